// What a ray that meets nothing shows: the background colour of the scene's environment
// settings ("bg_color" of the "SettingsEnvironment" plugin), black without them, or the image
// of its background texture ("bg_tex") in the ray's direction. It fills the colour only; the
// alpha of such a ray stays 0, as nothing covers the pixel there.
#pragma once

#include <memory>

#include "foundation/vector.h"
#include "platform/core/engine/environmentmap.h"

namespace TUtils {

struct EngineEnvironment {
  Color background;
  std::shared_ptr<const EnvironmentImage> image;  // null without a background image

  Color along(const Vector& dir) const { return image ? image->along(dir) : background; }
};

}  // namespace TUtils
