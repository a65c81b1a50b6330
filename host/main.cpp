// tkjxhost: plays 3ds Max for the Tesk Jx plug-in on a scene file.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "host/hostoptions.h"
#include "host/hostrun.h"
#include "platform/scenedesc/classreference.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TKJXHOST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TKJXHOST_ASAN)
// Each plug-in module carries the foundation's operator new over malloc, and the host frees
// some of those blocks (texts the plug-ins hand over) with its own operator delete: both sit
// on the C heap, which the sanitizer's pairing check cannot see.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

int main(int argc, char** argv) {
  // One heap for every thread, as the Windows process heap the plug-ins are written for: C's
  // per-thread arenas would keep what a session's render thread freed away from the next one.
  mallopt(M_ARENA_MAX, 1);
  tkjxhost::HostOptions options;
  std::string error;
  tkjxhost::HostAction action = tkjxhost::HostAction::kRun;
  if (!tkjxhost::ParseHostOptions(argc, argv, options, &error, &action)) {
    std::fprintf(stderr, "tkjxhost: %s\n%s", error.c_str(), tkjxhost::HostUsage().c_str());
    return 2;
  }
  if (action == tkjxhost::HostAction::kHelp) {
    std::fputs(tkjxhost::HostUsage().c_str(), stdout);
    return 0;
  }
  if (action == tkjxhost::HostAction::kClasses) {
    std::fputs(scenedesc::ClassReferenceMarkdown().c_str(), stdout);
    return 0;
  }
  if (action == tkjxhost::HostAction::kVersion) {
    std::fputs(tkjxhost::HostVersion(), stdout);
    return 0;
  }
  return tkjxhost::RunHost(options, tkjxhost::DefaultHostPaths(options));
}
