// The stereoscopic helper's block and exclude list.
#include "platform/maxsdk/stereohelper.h"

namespace {

ParamBlockDesc2* helperBlockDesc() {
  // The lambda runs once, on the first call, so all helpers share one descriptor, which stays
  // allocated for the life of the program.
  static ParamBlockDesc2* desc = [] {
    using H = StereoHelperObject;
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"stereoscopic");
    d->AddParam(H::enabled, u"enabled", TYPE_INT).Default(1);
    d->AddParam(H::focus_method, u"focus_method", TYPE_INT).Default(0);
    // Only this distance and focus_distance are flagged animatable; the other parameters are
    // declared without the flag.
    d->AddParam(H::eye_distance, u"eye_distance", TYPE_FLOAT, P_ANIMATABLE).Default(6.5f);
    d->AddParam(H::view, u"view", TYPE_INT).Default(0);
    d->AddParam(H::adjust_resolution, u"adjust_resolution", TYPE_INT).Default(0);
    d->AddParam(H::sm_mode, u"sm_mode", TYPE_INT).Default(0);
    d->AddParam(H::shademap_file, u"shademap_file", TYPE_STRING);
    d->AddParam(H::reuse_threshold, u"reuse_threshold", TYPE_FLOAT).Default(0.5f);
    d->AddParam(H::interocular_method, u"interocular_method", TYPE_INT).Default(0);
    d->AddParam(H::specify_focus, u"specify_focus", TYPE_INT).Default(0);
    d->AddParam(H::focus_distance, u"focus_distance", TYPE_FLOAT, P_ANIMATABLE).Default(200.0f);
    // The ids jump from 10 to 16 here and from 17 to 19 below, so a parameter's id is not its
    // position in the block. Look parameters up by id.
    d->AddParam(H::float_colors_mode, u"float_colors_mode", TYPE_INT).Default(0);
    d->AddParam(H::tkst_compression, u"tkst_compression", TYPE_INT).Default(1);
    d->AddParam(H::top_merge_angle, u"top_merge_angle", TYPE_FLOAT).Default(60.0f);
    d->AddParam(H::bottom_merge_angle, u"bottom_merge_angle", TYPE_FLOAT).Default(60.0f);
    return d;
  }();
  return desc;
}

}  // namespace

StereoHelperObject::StereoHelperObject()
    : HostObject<HelperObject>(HELPER_CLASS_ID, STEREO_HELPER_CLASS_ID, u"Stereo Helper") {
  // Block() casts reference 0 to a parameter block without a check, so the block must stay at this
  // number.
  AddParamBlock(helperBlockDesc(), 0);
}

BaseInterface* StereoHelperObject::GetInterface(Interface_ID id) {
  // The face is a member of the helper and hands out a pointer to the helper's own list. Edits
  // through it take effect directly, and neither pointer may outlive the helper.
  if (id == STEREO_HELPER_EXCLUDE_INTERFACE_ID) return &face_;
  return HostObject<HelperObject>::GetInterface(id);
}
