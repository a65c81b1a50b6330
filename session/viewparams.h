// The view record read from the node the image is rendered from: a camera gives its clipping,
// field of view, target distance and environment range; a light used as the view looks along
// its beam (a spot light's hotspot is the field of view, a directional light is a parallel
// view); any other object keeps the record's view and gives the default environment range.
// Also whether a camera changed enough to be exported again.
#pragma once

#include "platform/maxsdk/maxtypes.h"

class INode;
class Matrix3;
class ViewParams;

// Clipping of a view without manual clipping.
constexpr float kViewNoClipNear = 0.1f;
constexpr float kViewNoClipFar = -1e30f;

// Fills record from node's object at t; false (nothing changed) when the node has no object
// then. The caller gives the renderer's render view the record afterwards.
bool readViewParams(INode* node, ViewParams& record, TimeValue t);

// Whether the camera of node differs from the record: the transform given (by more than 1e-6
// in any element), or, for a camera object at the host's current time, its clipping or its
// field of view.
bool cameraChanged(const ViewParams& record, INode* node, const Matrix3& viewTransform);
