// The host's default lights.
#include "export/scene/light_default.h"

#include "export/scene/light_transform.h"
#include "foundation/numbertext.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/lights.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

// Chooses the plugin type first, so an unsupported light returns before the factory is asked for
// anything.
TeskPlugin* exportDefaultLight(DefaultLight* light, int index, const NodeUpdateFlags& flags) {
  if (!light) return nullptr;
  const char* type = nullptr;
  switch (light->ls.type) {
    case OMNI_LGT: type = "LightOmni"; break;
    case DIRECT_LGT: type = "LightDirect"; break;
    default: return nullptr;
  }
  const TUtils::PreciseTransform transform = lightPreciseTransform(light->tm);
  // Room for seven characters and the terminator; index 3 gives the name "defaultlight_3".
  char number[8];
  TUtils::itoa(index, number, 10, int(sizeof number));
  TUtils::CharString name("defaultlight_");
  name.append(number);

  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* plugin =
      factory.newPlugin(name.ptr(), type, existed, {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0});
  if (!plugin) return nullptr;
  // Written even when the factory returned an existing plugin, so a changed light shows up without
  // a new plugin.
  plugin->setParameter(ParamRegistry::add(new TUtils::DefTransformParam("transform", transform, 0)));
  // Only the omni light gets a decay, set to 0.
  if (light->ls.type == OMNI_LGT) plugin->setParameter(ParamRegistry::add(new TUtils::DefFloatParam("decay", 0.0f, 0)));
  plugin->setParameter(ParamRegistry::add(new TUtils::DefIntParam("shadows", 0, 0)));
  // Registered under the DefaultLight pointer, as these lights have no scene node to register
  // with.
  factory.registerDefaultLightPlugin(light, plugin);
  return plugin;
}
