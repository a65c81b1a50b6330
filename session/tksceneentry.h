// The module's render of a tkscene file on its own, for a host that renders the file
// without a 3ds Max scene: the core's plugin libraries are found through the same install
// variable a session reads.
#pragma once

namespace teskjx {

// Receives the image: width x height RGBA floats, rows top down.
using TksceneImageSink = void (*)(void* context, int width, int height, const float* rgba);

// Renders frame (-1: the first) of fileName with maxPaths paths per pixel on threads threads
// (0: all), at width x height unless the scene's settings give a size. 0 on success; else 1
// with a message in error (cut to errorSize, always terminated when errorSize > 0).
int renderTksceneFile(const char* fileName, int frame, int maxPaths, int threads, int width, int height,
                      TksceneImageSink sink, void* context, char* error, int errorSize);

}  // namespace teskjx
