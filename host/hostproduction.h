// The main job's production and export modes: frames rendered through the renderer's
// production calls (Open, Render per frame, Close) and written one file per frame, and the
// scene written as a tkscene file through the plug-in's script function, without rendering.
#pragma once

#include <string>

class Renderer;

namespace tkjxhost {

struct HostOptions;

// out.exr and frame 3 give out0003.exr.
std::string frameImageName(const std::string& output, int frame);
// Renders frames firstFrame..lastFrame with renderer as the host's production renderer and
// writes each to frameImageName(output, frame). 0 on success, else 1 with a message.
int RunProductionFrames(const HostOptions& options, Renderer* renderer, const std::string& output);
// Writes the scene to options.tkscene. 0 on success, else 1 with a message.
int RunTksceneExport(const HostOptions& options, Renderer* renderer);

}  // namespace tkjxhost
