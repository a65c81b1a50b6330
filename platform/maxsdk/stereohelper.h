// The stereoscopic helper: a helper object whose block asks the renderer for a stereo image
// (eye distance, focus, the view to render, resolution adjustment, the shade map) and whose
// exclude list names the nodes the shade map leaves out.
#pragma once

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"

#define STEREO_HELPER_EXCLUDE_INTERFACE_ID Interface_ID(0x75c43a0e, 0x5a007129)

// The helper's exclusion nodes; the list's NT_INCLUDE flag makes it an include list.
class IStereoHelperExclude : public BaseInterface {
 public:
  Interface_ID GetID() override { return STEREO_HELPER_EXCLUDE_INTERFACE_ID; }
  virtual ExclList* GetExcludeList() = 0;
};

class StereoHelperObject : public HostObject<HelperObject> {
 public:
  // Block parameters (reference 0 is the block).
  enum : ParamID {
    enabled = 0,
    focus_method = 1,
    eye_distance = 2,
    view = 3,
    adjust_resolution = 4,
    sm_mode = 5,
    shademap_file = 6,
    reuse_threshold = 7,
    interocular_method = 8,
    specify_focus = 9,
    focus_distance = 10,
    float_colors_mode = 16,
    tkst_compression = 17,
    top_merge_angle = 19,
    bottom_merge_angle = 20,
  };

  StereoHelperObject();
  BaseInterface* GetInterface(Interface_ID id) override;
  using HostObject<HelperObject>::GetInterface;
  IParamBlock2* Block() { return static_cast<IParamBlock2*>(GetReference(0)); }
  ExclList& excludeList() { return exclude_; }

 protected:
  HostObject<HelperObject>* NewInstance() override { return new StereoHelperObject(); }
  void CopyStateTo(HostObject<HelperObject>* c) override { static_cast<StereoHelperObject*>(c)->exclude_ = exclude_; }

 private:
  class ExcludeFace : public IStereoHelperExclude {
   public:
    explicit ExcludeFace(StereoHelperObject* owner) : owner_(owner) {}
    ExclList* GetExcludeList() override { return &owner_->exclude_; }

   private:
    StereoHelperObject* owner_;
  };
  ExcludeFace face_{this};
  ExclList exclude_;
};
