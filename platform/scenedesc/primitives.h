// The host's parametric primitives for scene descriptions: box, sphere, cylinder and plane. Each keeps
// its dimensions in block 0 and builds its mesh from the block at the time asked, so an edit of a
// dimension (or a key on it) changes the geometry the way the host's primitives do.
#pragma once

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/object.h"

namespace scenedesc {

class PrimitiveObject : public HostGeomObject {
 public:
  enum Kind { kBox, kSphere, kCylinder, kPlane };
  // Block 0 parameter ids.
  enum { box_length = 0, box_width = 1, box_height = 2 };
  enum { sphere_radius = 0, sphere_segs = 1, sphere_smooth = 2, sphere_hemisphere = 3 };
  enum { cyl_radius = 0, cyl_height = 1, cyl_heightsegs = 2, cyl_sides = 3, cyl_smooth = 4 };
  enum { plane_length = 0, plane_width = 1 };

  explicit PrimitiveObject(Kind kind);
  Kind GetKind() const { return kind_; }
  IParamBlock2* Block() { return GetParamBlockByID(0); }
  const MCHAR* GetObjectName() override;

 protected:
  HostObject<GeomObject>* NewInstance() override;
  void CopyStateTo(HostObject<GeomObject>* c) override;

 private:
  void InstallBuilder();
  void Build(TimeValue t, Mesh& mesh, Interval& valid);
  Kind kind_;
};

// A new primitive of the class (box, sphere, cylinder or plane), or null for any other class.
PrimitiveObject* CreatePrimitive(Class_ID cid);

}  // namespace scenedesc
