// The engine's settings plugin ("jxEngine_settings" of type "SettingsJxEngine") made from the
// renderer's parameter block (TeskJxMax::exportJxEngineSettings, defined beside), and the
// engine control calls the session makes with the renderer's parameters.
#pragma once

#include "platform/core/jxengine.h"

class IParamBlock2;
class TeskJxMax;

namespace TUtils {
class TeskPlugin;
}

// The settings plugin's instance name and type.
constexpr const char* kJxEngineSettingsName = "jxEngine_settings";
constexpr const char* kJxEngineSettingsType = "SettingsJxEngine";
constexpr int kJxEngineSettingsCount = 25;

// What the render-element switch depends on besides the block: whether render elements are
// forced (render to texture), whether the production setting's elements are active, whether
// the render is a production one, and whether the session shows a frame-buffer window.
// 0 keeps the render elements, 1 disables them.
int disableRenderElements(int renderElementsForced, bool elementsActive, int production, bool frameBuffer);

// The engine control calls with the block's values, null-safe (nothing without control).
// The path limit: parameter 37, 2147483647 when below 1.
void applyEngineTraceSettings(TUtils::JxEngineControl* control, IParamBlock2* pb);  // 7, 9, 10, 11, 18, 30
void applyEngineTermination(TUtils::JxEngineControl* control, IParamBlock2* pb);    // 12, 13, 14, 27
void applyEngineStereo(TUtils::JxEngineControl* control, TeskJxMax* renderer);      // 25
