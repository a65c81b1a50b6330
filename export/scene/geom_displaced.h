// Displaced and smoothed meshes: a node's geometry wrapped in a "GeomDisplacedMesh" (2D or 3D
// displacement) or "GeomStaticSmoothedMesh" (subdivision) plugin when the node carries the
// renderer's displacement modifier or its material asks for displacement, with the
// displacement texture found in the modifier or in the material.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/shaderclasses.h"

class INode;
class Mtl;
class Texmap;

namespace TUtils {
class TeskPlugin;
}

// The displacement modifier's parameter ids (I: int, F: float).
namespace DisplacementModParam {
constexpr int kAmount = 0;               // F
constexpr int kResolution = 1;           // I, 2D
constexpr int kTexmap = 2;               // the modifier's own map
constexpr int kPrecision = 3;            // I, 2D
constexpr int kTightBounds2D = 4;        // I, 2D
constexpr int kShift = 5;                // F
constexpr int kMapChannel = 7;           // I
constexpr int kUseWaterLevel = 8;        // I
constexpr int kWaterLevel = 9;           // F
constexpr int kFilterTexture = 10;       // I
constexpr int kMode = 11;                // I: 0 2D, 1 3D, 2 subdivision
constexpr int kMaxSubdivs = 12;          // I
constexpr int kUseMaterial = 13;         // I: 0 the modifier's own map
constexpr int kKeepContinuity = 17;      // I
constexpr int kEdgeLength = 20;          // F
constexpr int kTightBounds = 21;         // I, 3D
constexpr int kViewDependent = 22;       // I
constexpr int kRelativeAmount = 23;      // I
constexpr int kFilterBlur = 24;          // F
constexpr int kVectorDisplacement = 25;  // I
constexpr int kMinBound = 27;            // F
constexpr int kMaxBound = 28;            // F
constexpr int kStatic = 31;              // I: static subdivision or displacement
constexpr int kClassicCatmark = 32;      // I
}  // namespace DisplacementModParam

// Displacement modes of the modifier.
constexpr int kDisplacement2D = 0, kDisplacement3D = 1, kDisplacementSubdivision = 2;
// Requirement bit of a material that displaces.
constexpr ULONG kMtlRequiresDisplacement = 1u << 20;
// Interface through which a material outside this system takes the node's wrapper: the
// host's displacement holder, whose second operation stores it (null when none was made) and
// whose first gives it back to the material's translator.
constexpr ULONG kDisplacementReceiverInterface = kMtlDisplacementHolderInterface;
using DisplacementReceiver = MtlDisplacementHolder;

// The plugin node is to use as its geometry: the wrapper, or geometry unchanged. validity is
// narrowed by what the wrapper read; mtlDisplacement receives 1 when the node's material
// supplies the displacement (the node then keeps its base material).
TUtils::TeskPlugin* exportDisplacedMesh(INode* node, TimeValue t, TUtils::TeskPlugin* geometry,
                                        const NodeUpdateFlags* flags, Interval* validity, int* mtlDisplacement);

// The texture plugin of mtl's displacement map, or null; amount is multiplied in place by the
// material's displacement amount once its map is reached.
TUtils::TeskPlugin* exportDisplacementTexture(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags,
                                              float* amount);

// Texture maps of the geometry exporters go through the texture export, which sits above the
// scene export; the plug-in start installs it. Null: the maps translate to nothing.
using GeometryTexmapExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);
namespace GeometryTranslators {
extern GeometryTexmapExportFn texmap;
}  // namespace GeometryTranslators

// Installs the displaced-mesh translator in the node export's displacement slot.
void installDisplacedMeshExport();
