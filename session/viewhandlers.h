// Changes of the objects the interactive image is seen through: the scene camera's object,
// the node the view looks from and the production renderer's camera settings block. Each
// handler records the view updates for the collector's next flush, so that one flush exports
// the camera settings, the camera plugin and the render view together and commits once.
// Also the stereo record a render view is exported with.
#pragma once

#include "export/scene/renderview.h"
#include "platform/maxsdk/maxtypes.h"

class ReferenceTarget;
class TeskJxMax;
struct PluginRecord;

// The renderer's stereo layout and its stereo parameters at t.
RenderViewStereoSettings readStereoParams(TeskJxMax* renderer, TimeValue t);
// The stereo record of a render-view update: the host's current renderer's at the current
// time when it is an interactive renderer, mono with merge angles of pi/3 otherwise.
RenderViewStereoSettings currentStereoParams();

// Whether the host's mouse manager reports a drag in progress (a camera dragged in a
// viewport changes many times; its edit is applied when the drag ends).
bool mouseDragInProgress();

// The handlers; editingParams is set while the host runs a parameter edit. A deleted target
// (message 0x20) leaves the view without its camera; the caller removes the target's record
// and plugin afterwards.
void cameraObjectMessage(TeskJxMax* renderer, RefMessage message, PartID part, PluginRecord* record,
                         ReferenceTarget* target, int editingParams);
void renderViewMessage(TeskJxMax* renderer, RefMessage message, PartID part, ReferenceTarget* target);
void cameraSettingsBlockMessage(TeskJxMax* renderer, RefMessage message, PartID part, PluginRecord* record,
                                int editingParams);
