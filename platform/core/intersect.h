// Picking through the renderer: the object under an image position.
#pragma once

class PluginBase;

namespace TUtils {

class TeskJxRenderer;

class DefaultIntersectCallback {
 public:
  // The renderer whose engine scene is picked in, and the image size positions are in.
  DefaultIntersectCallback(TeskJxRenderer* renderer, int width, int height)
      : renderer_(renderer), width_(width), height_(height) {}

  // The closest "Node" plugin along the camera ray through pixel (x, y): 0 with dist and
  // plugin set on a hit, 1 on a miss (plugin null), -1 without a scene. The ray type, the
  // two flags, the offset and the exclusion table are accepted for the caller's sake; this
  // core traces camera rays only and excludes nothing.
  int intersect(int rayType, int flags0, int flags1, double offset, const void* excludeTable, double x, double y,
                double* dist, PluginBase** plugin);

 private:
  TeskJxRenderer* renderer_;
  int width_, height_;
};

}  // namespace TUtils
