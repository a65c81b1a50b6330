// Helpers shared by the benchmark programs.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

#include "platform/core/commandqueue.h"
#include "plugins/paramregistry.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/pluginmanagerutils.h"

namespace benchutil {

// The core's plugin folder of the build tree: teskplugins beside the bench folder.
inline std::string pluginFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "teskplugins";
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/teskplugins";
}

// The core's plugin manager with the standard library, the exporters' factory over it with
// the parameter registry, and the command queue: the plugin scene an export writes into.
struct PluginScene {
  DefaultPluginManager pm;
  TUtils::CommandQueue queue;
  bool loaded = false;

  // requiredType: a type of the library the benchmark needs.
  explicit PluginScene(const char* requiredType) {
    loaded =
        TUtils::loadPlugins(&pm, pluginFolder().c_str(), "/tesk_*.dll", 0, nullptr) && pm.getPluginDesc(requiredType);
    PluginManagerUtils::global().configure(&pm, &ParamRegistry::global(), &queue);
  }
  // Frees the plugin scene and every parameter, as the end of a session does.
  void freeScene() {
    queue.clearBuffer();
    PluginManagerUtils::global().clear();
    PluginManagerUtils::global().freeMem();
    pm.deleteAllPlugins();
    ParamRegistry::deleteAll();
  }
};

}  // namespace benchutil
