// Global illumination and its caches: "gi_settings" (switches, engines, multipliers, ambient
// occlusion), "settingsDMCGI" (brute force), "settingsIMAP" (irradiance map),
// "settingsLightCache", "settingsPhotonMap" and "settingsCaustics", whose cache files are
// resolved by the host or written bare.
#pragma once

#include "export/scene/exportstate.h"

namespace TUtils {
class TeskPlugin;
}

// GI engine codes as the GI block holds them: the engine whose settings are the light cache.
constexpr int kGIEngineBruteForce = 2;
constexpr int kGIEngineLightCache = 3;

// While the session is live: marks the GI group dirty and answers current.
TUtils::TeskPlugin* exportSettingsGI(TUtils::TeskPlugin* current, const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsDMCGI(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsIrradianceMap(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsLightCache(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsPhotonMap(const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportSettingsCaustics(const NodeUpdateFlags& flags);
