// The mean colours of the procedural map pack's textures and of the dirt and distance maps,
// read from their parameters: a pack texture shows the mean of its colour slots (a slot's
// texture where it has one), the distortion map its source, the dirt map its unoccluded
// colour and the distance map its far colour (what a surface away from the listed objects
// shows). The pack's gradient is averaged like a gradient ramp, in texturemeans.
#pragma once

#include "platform/core/engine/texturemeans.h"

namespace TUtils {

// The mean of a texture of one of these types into out; false for another type.
bool mapPackTextureMean(TeskPlugin* p, const char* type, TextureMeanSource& source, Color* out);

}  // namespace TUtils
