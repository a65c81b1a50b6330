// A tkscene file rendered on its own by the module.
#include "session/tksceneentry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/tkscenerender.h"
#include "session/sessionstart.h"

namespace teskjx {

int renderTksceneFile(const char* fileName, int frame, int maxPaths, int threads, int width, int height,
                      TksceneImageSink sink, void* context, char* error, int errorSize) {
  std::string message;
  char folders[1024];
  TUtils::TksceneImage image;
  bool ok = false;
  // Without the install variable nothing is rendered: ok stays false, and the message naming the
  // variable takes the path of a render error.
  if (!readInstallPath(kPluginsPathVariable, folders, sizeof folders)) {
    message = std::string("the install variable ") + kPluginsPathVariable + "_" + kPlatformTag + " is not set";
  } else {
    TUtils::TksceneRenderOptions o;
    o.pluginFolders = folders;
    o.frame = frame;
    o.maxPaths = maxPaths;
    o.numThreads = threads;
    // A size counts only when both values are positive; otherwise the options keep their defaults.
    if (width > 0 && height > 0) o.width = width, o.height = height;
    ok = TUtils::renderTkscene(fileName, o, image, &message);
  }
  if (ok && sink) {
    static_assert(sizeof(TUtils::AColor) == 4 * sizeof(float), "AColor is four floats");
    // The pixels belong to the local image, so the pointer is valid only during this call and the
    // sink has to copy what it keeps.
    sink(context, image.width, image.height, reinterpret_cast<const float*>(image.pixels.data()));
  }
  if (!ok && error && errorSize > 0) {
    // One byte is reserved for the terminator: an errorSize of 8 takes at most 7 characters.
    const size_t n = std::min(message.size(), static_cast<size_t>(errorSize) - 1);
    memcpy(error, message.data(), n);
    error[n] = 0;
  }
  return ok ? 0 : 1;
}

}  // namespace teskjx
