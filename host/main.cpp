// tkjxhost: plays 3ds Max for the Tesk Jx plug-in on a scene file.
#include <cstdio>
#include <string>

#include "host/hostoptions.h"
#include "host/hostrun.h"

int main(int argc, char** argv) {
  tkjxhost::HostOptions options;
  std::string error;
  bool help = false;
  if (!tkjxhost::ParseHostOptions(argc, argv, options, &error, &help)) {
    std::fprintf(stderr, "tkjxhost: %s\n%s", error.c_str(), tkjxhost::HostUsage());
    return 2;
  }
  if (help) {
    std::fputs(tkjxhost::HostUsage(), stdout);
    return 0;
  }
  return tkjxhost::RunHost(options, tkjxhost::DefaultHostPaths(options));
}
