// One run of tkjxhost: the plug-ins loaded through their entry points, the host filled from
// the scene file, ActiveShade sessions of the interactive renderer with the edit script played
// into them on the host's main thread, and the final image written.
#pragma once

#include <string>

#include "host/hostoptions.h"

namespace tkjxhost {

// Where the program finds what it loads; defaults come from the build.
struct HostPaths {
  std::string prodRender;   // tkrender2013.dlr
  std::string teskJx;       // teskjx2013.dlr
  std::string corePlugins;  // the core's plugin libraries (tesk_*.dll)
  std::string mainFolder;   // the installation's main folder
};

HostPaths DefaultHostPaths(const HostOptions& options);

// The exit code: 0 when every session ran and the image was written, 1 for an error, with
// the message on standard error.
int RunHost(const HostOptions& options, const HostPaths& paths);

}  // namespace tkjxhost
