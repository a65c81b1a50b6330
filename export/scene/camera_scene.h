// The scene camera: the renderer's physical camera ("CameraPhysical") or dome camera
// ("CameraDome") of the view's camera node, as the one plugin "__theSceneCamera__".
#pragma once

#include "export/scene/exportstate.h"

class INode;
class Object;

constexpr const char* kSceneCameraPluginName = "__theSceneCamera__";

// The camera plugin of camera (the evaluated object of the view's camera node; node is not
// read but for the name in a warning), or null for another camera class or when the factory gives none. A new plugin
// gets its parameters; an existing one keeps them. The camera object is recorded with its validity every time. A film
// width of 0 or less is exported with a warning in the log.
TUtils::TeskPlugin* exportPhysicalCamera(Object* camera, INode* node, const NodeUpdateFlags& flags);
