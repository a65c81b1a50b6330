// Rendering a tkscene file on its own: the core's plugin libraries loaded into a plugin
// manager of the render, one frame of the file made into its plugins, and the engine run in
// production mode until the image is complete.
#pragma once

#include <string>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

struct TksceneRenderOptions {
  const char* pluginFolders = nullptr;  // ';'-separated folders of the core's plugin libraries
  int frame = -1;                       // the frame of the file; -1: its first
  int maxPaths = 16;                    // paths per pixel; the scene's own limit applies too
  int progressiveRays = 1;              // samples per pixel and pass
  int numThreads = 0;                   // 0: every processor
  int width = 640, height = 480;        // the image size when the scene's settings give none
};

struct TksceneImage {
  int width = 0, height = 0;
  std::vector<AColor> pixels;  // rows top down
};

// False with a message when the file cannot be read, holds no such frame, or names a type
// the libraries do not make.
bool renderTkscene(const char* fileName, const TksceneRenderOptions& options, TksceneImage& image, std::string* error);

}  // namespace TUtils
