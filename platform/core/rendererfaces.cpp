// The core's scene object.
#include "platform/core/rendererfaces.h"

#include <atomic>

namespace TUtils {

namespace {
// Counts the scene objects alive in the process, atomically, since scenes may be made on different
// threads.
std::atomic<int> sceneCount{0};
}

TeskScene::TeskScene(PluginManager* pm) : pm_(pm) { sceneCount++; }

TeskScene::~TeskScene() { sceneCount--; }

int TeskScene::liveScenes() { return sceneCount.load(); }

}  // namespace TUtils
