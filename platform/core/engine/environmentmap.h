// What a ray that meets nothing shows when the environment's background is a texture: an
// image mapped onto the sphere around the scene (the "TexBitmap" of an HDRI map over its
// "UVWGenEnvironment", through its "TexMaxGamma" and "TexOutput" wrappers), or, for any other
// texture, its mean colour. The image is copied when read, so passes never touch plugins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector.h"

class PluginBase;

namespace TUtils {

// A spherical environment image: the world direction d shows the pixel of direction
// toMap * d, longitude atan2(y, x) across the width (+X in the middle, +Y at three quarters)
// and the angle from +Z down the height (+Z on the top row).
struct EnvironmentImage {
  int width = 0, height = 0;
  std::vector<Color> pixels;  // row by row from the top, times the wrappers' multipliers
  Matrix toMap = Matrix::identity();
  bool flipU = false, flipV = false;

  Color along(const Vector& dir) const;
};

// Reads the background texture tex: an image when it is an environment-mapped bitmap with
// pixels, else its mean colour in *constant (false when tex gives neither). notes receives
// a line for what the engine shows otherwise than the renderer would (another mapping type,
// a bitmap without pixels).
bool readEnvironmentTexture(PluginBase* tex, std::shared_ptr<const EnvironmentImage>* image, Color* constant,
                            std::vector<std::string>* notes);

}  // namespace TUtils
