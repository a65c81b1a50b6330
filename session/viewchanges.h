// The interactive image follows the view: a moved viewport, a switch between a user view and
// a camera view, or a redraw after the user dragged the view updates the render view (and
// marks the camera settings), recorded for the collector's next flush while the session
// renders. Also the comparison of view transforms and the projection of camera-space points
// to ActiveShade pixels.
#pragma once

#include "platform/maxsdk/maxtypes.h"

class Interface;
class INode;
class TeskJxMax;
namespace TUtils {
class TeskPlugin;
}
class Point2;
class Point3;
class Matrix3;

// Whether two view transforms differ enough to render again: a rotation element by more than
// 1e-5, or the translations by a squared distance above 1e-8 of (|translation of a|^2 + 1).
bool viewTransformChanged(const Matrix3& a, const Matrix3& b);

// A camera-space point in ActiveShade pixel coordinates (perspective or orthographic as the
// renderer's view record says; the bitmap's size and aspect, 640 x 480 and 1 without one).
void projectToImage(TeskJxMax* renderer, Point2& out, const Point3& p);

// The two view updates of the renderer: apply 0 records them for the next flush (the node
// becomes the render view's node), apply 1 exports them now from the renderer's view record.
void updateCameraSettings(TeskJxMax* renderer, INode* viewNode, int apply);
void updateRenderView(TeskJxMax* renderer, INode* viewNode, int apply);

// A camera object the host deletes leaves the cameras dropped since the last flush (its
// plugin's deletion is queued with the object's).
class ReferenceTarget;
void forgetDroppedCamera(ReferenceTarget* object);

// The flush's part: the recorded view updates are exported.
void applyPendingViewUpdates(TeskJxMax* renderer);

// The host redrew its viewports (outside production renders, while a session runs).
void onRedrawViews(TeskJxMax* renderer, Interface* ip);
// The host's viewport-change notification, followed while the use-active-view switch is on.
void onViewportChanged(TeskJxMax* renderer);

// Remembers the active viewport's type and transform when the session's scene is set up.
void recordSessionView(TeskJxMax* renderer);

// The "renderView" plugin of the renderer's view (its camera node, or its viewport) from the
// renderer's view record as the caller filled it, with the stereo record given.
struct RenderViewStereoSettings;
TUtils::TeskPlugin* exportSessionRenderView(TeskJxMax* renderer, const RenderViewStereoSettings& stereo);
