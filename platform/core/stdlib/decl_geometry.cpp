// Parameters of the scene node and geometry types.
#include "platform/core/stdlib/typedecls.h"

namespace teskstd {
namespace {

using namespace TUtils;

const TeskParamDef kNode[] = {
    {"transform", kValueTransform}, {"nsamples", kValueInt},           {"objectID", kValueInt},
    {"visible", kValueInt},         {"primary_visibility", kValueInt}, {"geometry", kValuePlugin},
    {"material", kValuePlugin},     {"user_attributes", kValueString}, {"volume", kValuePlugin},
};

const TeskParamDef kGeomStaticMesh[] = {
    {"smooth_derivs", kValueInt},   {"dynamic_geometry", kValueInt},    {"vertices", kValueVectorList},
    {"faces", kValueIntList},       {"edge_visibility", kValueIntList}, {"velocities", kValueVectorList},
    {"normals", kValueVectorList},  {"faceNormals", kValueIntList},     {"map_channels", kValueListOfLists},
    {"face_mtlIDs", kValueIntList},
};

// The instance list reports its first element, the frame, as a float.
const TeskParamDef kInstancer[] = {
    {"use_additional_params", kValueInt},
    {"use_time_instancing", kValueInt},
    {"shading_needs_ids", kValueInt},
    {"instances", kValueDouble},
};

}  // namespace

const TypeDecl kGeometryDecls[] = {
    TK_TYPE_DECL("Node", kNode),
    TK_TYPE_DECL("GeomStaticMesh", kGeomStaticMesh),
    {"GeomPlane", nullptr, 0},  // the infinite plane has no parameters
    TK_TYPE_DECL("Instancer", kInstancer),
    // GeomMeshFile is declared with the other geometry kinds (decl_geometrykinds.cpp).
};
const int kGeometryDeclCount = static_cast<int>(sizeof kGeometryDecls / sizeof kGeometryDecls[0]);

}  // namespace teskstd
