// Parametric primitives.
#include "platform/scenedesc/primitives.h"

namespace scenedesc {

namespace {
// Makes box, sphere, cylinder and plane objects whose meshes are computed from parameter block 0
// at the time asked. CreatePrimitive turns a class id into a kind by its row in the table below,
// and the kind then selects the name, the block description and the mesh builder, so both tables
// must stay in the order of the Kind enum. The constructor adds the block and installs a callback
// to Build, which reads the dimensions at the given time. The callback captures the object it
// builds for, so a copy has to install its own.
struct KindInfo {
  Class_ID cid;
  const MCHAR* name;
};
const KindInfo kKinds[] = {
    {BOX_CLASS_ID, u"Box"}, {SPHERE_CLASS_ID, u"Sphere"}, {CYLINDER_CLASS_ID, u"Cylinder"}, {PLANE_CLASS_ID, u"Plane"}};

// The descriptions are made on the first call and shared by all primitives of a kind. Build reads
// values by the enum ids, so an id here must match the parameter it is read as there.
ParamBlockDesc2* blockDesc(PrimitiveObject::Kind kind) {
  static ParamBlockDesc2* descs[4] = {
      [] {
        ParamBlockDesc2* d = NewHostBlockDesc(0, u"boxParameters");
        d->AddParam(PrimitiveObject::box_length, u"length", TYPE_WORLD, P_ANIMATABLE).Default(25.0f);
        d->AddParam(PrimitiveObject::box_width, u"width", TYPE_WORLD, P_ANIMATABLE).Default(25.0f);
        d->AddParam(PrimitiveObject::box_height, u"height", TYPE_WORLD, P_ANIMATABLE).Default(25.0f);
        return d;
      }(),
      [] {
        ParamBlockDesc2* d = NewHostBlockDesc(0, u"sphereParameters");
        d->AddParam(PrimitiveObject::sphere_radius, u"radius", TYPE_WORLD, P_ANIMATABLE).Default(25.0f);
        d->AddParam(PrimitiveObject::sphere_segs, u"segs", TYPE_INT).Default(32).Range(4, 200);
        d->AddParam(PrimitiveObject::sphere_smooth, u"smooth", TYPE_BOOL).Default(1);
        d->AddParam(PrimitiveObject::sphere_hemisphere, u"hemisphere", TYPE_FLOAT).Default(0.0f).Range(0.0f, 1.0f);
        return d;
      }(),
      [] {
        ParamBlockDesc2* d = NewHostBlockDesc(0, u"cylinderParameters");
        d->AddParam(PrimitiveObject::cyl_radius, u"radius", TYPE_WORLD, P_ANIMATABLE).Default(15.0f);
        d->AddParam(PrimitiveObject::cyl_height, u"height", TYPE_WORLD, P_ANIMATABLE).Default(25.0f);
        d->AddParam(PrimitiveObject::cyl_heightsegs, u"heightsegs", TYPE_INT).Default(1).Range(1, 200);
        d->AddParam(PrimitiveObject::cyl_sides, u"sides", TYPE_INT).Default(18).Range(3, 200);
        d->AddParam(PrimitiveObject::cyl_smooth, u"smooth", TYPE_BOOL).Default(1);
        return d;
      }(),
      [] {
        ParamBlockDesc2* d = NewHostBlockDesc(0, u"planeParameters");
        d->AddParam(PrimitiveObject::plane_length, u"length", TYPE_WORLD, P_ANIMATABLE).Default(100.0f);
        d->AddParam(PrimitiveObject::plane_width, u"width", TYPE_WORLD, P_ANIMATABLE).Default(100.0f);
        return d;
      }(),
  };
  return descs[kind];
}

// Segment counts outside what the mesh builders take are clamped rather than refused: a key or an
// accessor may hand back any integer.
int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

// The kind indexes the tables unchecked and has to be one of the four enum values.
PrimitiveObject::PrimitiveObject(Kind kind) : HostGeomObject(kKinds[kind].cid, kKinds[kind].name), kind_(kind) {
  AddParamBlock(blockDesc(kind));
  InstallBuilder();
}

const MCHAR* PrimitiveObject::GetObjectName() { return kKinds[kind_].name; }

void PrimitiveObject::InstallBuilder() {
  SetBuilder([this](TimeValue t, Mesh& mesh, Interval& valid) { Build(t, mesh, valid); });
}

// A copy starts as the same kind, which gives it the matching block and makes the cast in
// CopyStateTo valid.
HostObject<GeomObject>* PrimitiveObject::NewInstance() { return new PrimitiveObject(kind_); }

void PrimitiveObject::CopyStateTo(HostObject<GeomObject>* c) {
  HostGeomObject::CopyStateTo(c);
  static_cast<PrimitiveObject*>(c)->InstallBuilder();  // the copied builder would read this object
}

void PrimitiveObject::Build(TimeValue t, Mesh& mesh, Interval& valid) {
  IParamBlock2* pb = Block();
  if (!pb) return;
  // Keys on the dimensions limit how long the mesh holds, so the block's validity at t goes into
  // the interval along with the mesh.
  pb->GetValidity(t, valid);
  switch (kind_) {
    case kBox:
      BuildBoxMesh(mesh, pb->GetFloat(box_length, t), pb->GetFloat(box_width, t), pb->GetFloat(box_height, t));
      break;
    case kSphere: {
      // The limits repeat the block's Range: 1000 segments build as 200, and 0 as 4. The
      // hemisphere fraction acts as a switch here: 0.4 passes false, 0.5 passes true.
      BuildSphereMesh(mesh, pb->GetFloat(sphere_radius, t), clampInt(pb->GetInt(sphere_segs, t), 4, 200),
                      pb->GetFloat(sphere_hemisphere, t) >= 0.5f);
      // Group 0 means no smoothing group, so clearing the groups after the build makes the faces
      // shade flat.
      if (!pb->GetInt(sphere_smooth, t))
        for (int f = 0; f < mesh.numFaces; ++f) mesh.faces[f].setSmGroup(0);
      break;
    }
    case kCylinder: {
      // Sides go before height segments, the reverse of their ids in the block; both are ints, so
      // a swap would compile unnoticed.
      BuildCylinderMesh(mesh, pb->GetFloat(cyl_radius, t), pb->GetFloat(cyl_height, t),
                        clampInt(pb->GetInt(cyl_sides, t), 3, 200), clampInt(pb->GetInt(cyl_heightsegs, t), 1, 200));
      if (!pb->GetInt(cyl_smooth, t))
        for (int f = 0; f < mesh.numFaces; ++f) mesh.faces[f].setSmGroup(0);
      break;
    }
    case kPlane: BuildPlaneMesh(mesh, pb->GetFloat(plane_length, t), pb->GetFloat(plane_width, t)); break;
  }
}

PrimitiveObject* CreatePrimitive(Class_ID cid) {
  // The loop index serves as both the table row and the Kind value.
  for (int k = 0; k < 4; ++k)
    if (kKinds[k].cid == cid) return new PrimitiveObject(PrimitiveObject::Kind(k));
  return nullptr;
}

}  // namespace scenedesc
