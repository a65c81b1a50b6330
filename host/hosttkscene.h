// The main job on a tkscene file: the plug-in module renders the file on its own (no 3ds Max
// scene is made) and the host writes the image.
#pragma once

#include <string>

namespace tkjxhost {

struct HostOptions;
struct HostPaths;

// Whether the scene file is a tkscene file (by its extension, any case).
bool IsTksceneFileName(const std::string& path);
// Renders options.scene (frame --frame, else its first) with --passes paths per pixel (16 when
// not given) and writes the image. 0 on success, else 1 with a message.
int RunTksceneRender(const HostOptions& options, const HostPaths& paths);

}  // namespace tkjxhost
