// The engine's settings plugin ("jxEngine_settings" of type "SettingsJxEngine") made from the
// renderer's parameter block (TeskJxMax::exportJxEngineSettings, defined beside), and the
// engine control calls the session makes with the renderer's parameters.
#pragma once

#include "platform/core/jxengine.h"
#include "platform/maxsdk/maxtypes.h"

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
// The trace settings: depth, bundle size, rays per pixel, coherent tracing, GI depth and
// progressive sampling; the termination: render time, noise threshold, mask and the path
// limit (2147483647 when the parameter is below 1); the stereo settings.
void applyEngineTraceSettings(TUtils::JxEngineControl* control, IParamBlock2* pb);
void applyEngineTermination(TUtils::JxEngineControl* control, IParamBlock2* pb);
void applyEngineStereo(TUtils::JxEngineControl* control, TeskJxMax* renderer);

// Whether the block parameter id is one of the trace or termination settings above.
bool isEngineSetting(ParamID id);
// The control call of the one setting id changed (a change of progressive sampling also
// gives the coherent tracing again); false, and nothing, when id is not an engine setting.
bool applyEngineSetting(TUtils::JxEngineControl* control, IParamBlock2* pb, ParamID id);
