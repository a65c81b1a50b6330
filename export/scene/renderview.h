// The render view: the plugin "renderView" of type "RenderView" from the session's view,
// with the camera transform, field of view, focal distance, clipping and stereo settings.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/interval.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/sampledparams.h"

class INode;

// The interactive renderer's stereo settings; layout 0 writes no stereo parameter.
struct RenderViewStereoSettings {
  int layout = 0;  // 0 mono, 1 side by side, 2 over/under
  int focusMethod = 0;
  float eyeDistance = 0.0f;
  float topMergeAngle = 1.0471976f;     // radians
  float bottomMergeAngle = 1.0471976f;  // radians
};

// Degrees to radians for the sampled angles of cameras (× 3.1415927, then × 0.0055555557).
class FOVFunc : public Type2TypeFunc<float> {
 public:
  float convert(float value) override { return value * 3.1415927f * 0.0055555557f; }
  static FOVFunc* instance();
};

// Fills view from the camera node (its field of view, target distance and clipping at t) or,
// without one, from the viewport (its world-to-view matrix, field of view, projection and
// focal distance). False when there is neither.
bool getRenderViewParams(INode* cameraNode, ViewExp* viewport, TimeValue t, ViewParams& view);

// Makes or updates the render view from view (kept by the transform parameter: it must
// outlive the plugin) and the camera node (null for a viewport). cameraValidity, when given,
// receives the camera object's validity. Null when the factory gives no plugin.
TUtils::TeskPlugin* exportRenderView(ViewParams& view, INode* cameraNode, const NodeUpdateFlags& flags,
                                     Interval* cameraValidity, const RenderViewStereoSettings& stereo);
