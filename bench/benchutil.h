// Helpers shared by the benchmark programs.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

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

}  // namespace benchutil
