// Picking through the engine's scene.
#include "platform/core/intersect.h"

#include "platform/core/renderer.h"

namespace TUtils {

int DefaultIntersectCallback::intersect(int rayType, int flags0, int flags1, double offset, const void* excludeTable,
                                        double x, double y, double* dist, PluginBase** plugin) {
  (void)rayType, (void)flags0, (void)flags1, (void)offset, (void)excludeTable;
  if (plugin) *plugin = nullptr;
  if (!renderer_) return -1;
  JxEngine* e = renderer_->getEngine();
  if (!e->hasScene()) {
    // Picking before the first render reads the scene itself.
    renderer_->compileGeometry();
    if (!e->hasScene()) return -1;
  }
  JxHit hit;
  if (!e->pick(x, y, width_, height_, &hit)) return 1;
  if (dist) *dist = hit.distance;
  if (plugin) *plugin = hit.node;
  return 0;
}

}  // namespace TUtils
