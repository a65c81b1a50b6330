// The scene's look beyond objects and materials: the environment ("renderEnvironment": the
// background, the overrides that global illumination, reflections, refractions and
// secondary mattes see, and the atmospherics hooked to it), the colour mapping
// ("colorMapping", with the exposure control's response to white) and the light linker
// ("settingsLightLinker": per light, the objects its include/exclude list names).
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class ReferenceTarget;
class View;

namespace TUtils {
class TeskPlugin;
}

// The output slots of the environment plugin in their order: a colour and a texture
// parameter each.
struct EnvironmentSlot {
  const char* color;
  const char* texture;
};
constexpr int kEnvironmentSlotCount = 5;
extern const EnvironmentSlot kEnvironmentSlots[kEnvironmentSlotCount];

// While the session is live: marks the environment dirty and answers current. environment
// is the scene's environment object (null when none was found); view goes to the
// atmospherics' gizmo meshes.
TUtils::TeskPlugin* exportSettingsEnvironment(TimeValue time, ReferenceTarget* environment, View* view,
                                              TUtils::TeskPlugin* current, const NodeUpdateFlags& flags);
// While the session is live: marks the colour mapping dirty and answers current. A physical
// camera brings its own exposure: an active exposure control is then left out.
TUtils::TeskPlugin* exportSettingsColorMapping(TUtils::TeskPlugin* physicalCamera, TUtils::TeskPlugin* current,
                                               const NodeUpdateFlags& flags);
// Null when no exported light has an include/exclude list.
TUtils::TeskPlugin* exportSettingsLightLinker(const NodeUpdateFlags& flags);
