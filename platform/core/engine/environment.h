// What a ray that meets nothing shows: the background colour of the scene's environment
// settings ("bg_color" of the "SettingsEnvironment" plugin), black without them. It fills the
// colour only; the alpha of such a ray stays 0, as nothing covers the pixel there.
#pragma once

#include "foundation/vector.h"

namespace TUtils {

struct EngineEnvironment {
  Color background;
};

}  // namespace TUtils
