// The scene's frame of reference and global switches: units ("settingsUnits"), the
// production renderer's options ("settingsOptions"), the frame an interactive session shows
// ("settingsCurrentFrame") and the camera pair ("settingsCameraDOF", "settingsCamera").
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class ToneOperator;
class ViewParams;

namespace TUtils {
class TeskPlugin;
}

// π as the settings write it, in single precision.
constexpr float kSettingsPi = 3.1415927f;
// The physical scale without an exposure control.
constexpr float kDefaultPhysicalScale = 1500.0f;

// The exposure control's physical scale at time, 1500 without one. A scale that is not a
// positive number is refused with a settings warning: 1500 stands in for it, so that the
// photometric scale stays defined.
float getPhysicalScale(ToneOperator* exposure, TimeValue time);
// The colour space of the host's current renderer (its renderer interface), 1 without one.
int getRendererColorSpace();

TUtils::TeskPlugin* exportSettingsUnitsInfo(const NodeUpdateFlags& flags);
// While the session is live: marks the options group dirty and answers current. baking: the
// session renders to texture.
TUtils::TeskPlugin* exportSettingsOptions(TUtils::TeskPlugin* current, const NodeUpdateFlags& flags, bool baking);
// Null under the full-settings switch.
TUtils::TeskPlugin* exportSettingsCurrentFrame(const NodeUpdateFlags& flags);
// The depth-of-field plugin; the camera plugin goes to outCamera (left alone without the
// production renderer's camera block). The focal distance goes into view's distance and, with
// the field-of-view override, the field of view into view's.
TUtils::TeskPlugin* exportSettingsCamera(bool hasCameraFocus, float cameraFocus, INode* camera,
                                         TUtils::TeskPlugin*& outCamera, float fov, ViewParams& view,
                                         const NodeUpdateFlags& flags);
