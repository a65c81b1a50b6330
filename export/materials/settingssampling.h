// The smaller settings of the engine's set-up: the deterministic Monte Carlo sampler
// ("settingsDMCSampler"), the antialiasing filter ("aaFilter", its type chosen by the host
// filter's class), the render-region order ("settingsRegionsGenerator"), the raycaster
// ("settingsRaycaster"), motion blur ("settingsMotionBlur") and the default displacement
// ("settingsDefaultDisplacement").
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

namespace TUtils {
class TeskPlugin;
}

TUtils::TeskPlugin* exportSettingsDMCSampler(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsRegionsGenerator(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsRaycaster(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsMotionBlur(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsDefaultDisplacement(const NodeUpdateFlags& flags);
void exportImageFilter(const NodeUpdateFlags& flags);

// The filter plugin type of a host filter class, or null for a class the core has no filter
// for.
const char* imageFilterType(const Class_ID& filterClass);
