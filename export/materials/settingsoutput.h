// The image the session produces: the output settings "output_settings" (image size, render
// region, the receiving bitmap's size, the frame range and a production render's output
// file) and the frame buffer's lens effects and display switches "settingsTFB".
#pragma once

#include "export/scene/exportstate.h"

namespace TUtils {
class TeskPlugin;
class TeskTFB;
}  // namespace TUtils

// A frame number that stands for none (the animation range of an interactive session).
constexpr int kNoFrame = static_cast<int>(0x80000000u);

// The "SettingsOutput" plugin, or null when the factory makes none. region is null or four
// doubles (left, right, top, bottom).
TUtils::TeskPlugin* exportSettingsOutput(int animStart, int animEnd, const NodeUpdateFlags& flags,
                                         const double* region);
// The "SettingsTFB" plugin of the frame buffer, or null without one, when it offers no
// lens effects or cannot fill them.
TUtils::TeskPlugin* exportSettingsTFB(TUtils::TeskTFB* frameBuffer, const NodeUpdateFlags& flags);
