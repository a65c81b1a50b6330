// The production renderer's clipper: a scene object whose block says how it clips the scene's
// geometry (by its plane, or in mesh mode by a clip mesh: its own mesh object at reference 1
// or another scene node), and whose exclusion list names the nodes it applies to or leaves
// out.
#pragma once

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"

#define CLIPPER_EXCLUSION_INTERFACE_ID Interface_ID(0x0c9976f1, 0x2c8b35ca)

// The clipper's exclusion list; its NT_INCLUDE flag makes it an include list.
class IClipperExclusion : public BaseInterface {
 public:
  Interface_ID GetID() override { return CLIPPER_EXCLUSION_INTERFACE_ID; }
  virtual ExclList* GetExclusionList() = 0;
};

class ClipperObject : public HostObject<GeomObject> {
 public:
  // Block 0 (reference 0); reference 1 is the mesh object of mesh mode.
  enum : ParamID {
    enabled = 1,
    only_camera_rays = 2,
    use_obj_mtl = 3,
    set_material_id = 4,
    material_id = 5,
    clip_lights = 6,
    affect_light = 7,
    mesh_node = 8,
    invert_inside = 9,
    mesh_mode = 10,
    fill_cavities = 12,
  };
  static constexpr int kMeshObjectRef = 1;

  ClipperObject();
  BaseInterface* GetInterface(Interface_ID id) override;
  using HostObject<GeomObject>::GetInterface;
  IParamBlock2* Block() { return static_cast<IParamBlock2*>(GetReference(0)); }
  ExclList& exclusionList() { return exclusion_; }
  Interval ObjectValidity(TimeValue t) override;

 protected:
  HostObject<GeomObject>* NewInstance() override { return new ClipperObject(); }
  void CopyStateTo(HostObject<GeomObject>* c) override { static_cast<ClipperObject*>(c)->exclusion_ = exclusion_; }

 private:
  class ExclusionFace : public IClipperExclusion {
   public:
    explicit ExclusionFace(ClipperObject* owner) : owner_(owner) {}
    ExclList* GetExclusionList() override { return &owner_->exclusion_; }

   private:
    ClipperObject* owner_;
  };
  ExclusionFace face_{this};
  ExclList exclusion_;
};
