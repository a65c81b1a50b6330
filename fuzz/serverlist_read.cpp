// Fuzzes the distributed-rendering server-list reader: whatever the file holds, the endpoint
// count matches the session table and every endpoint has a terminated address and a port
// 1..65535.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session/renderthread.h"
#include "session/sessionlater.h"

namespace {

// Names resolve to themselves when they are short dotted numbers; no name service is asked.
bool numericOnly(const char* name, char out[64]) {
  const size_t n = strlen(name);
  if (n == 0 || n > 15 || strspn(name, "0123456789.") != n) return false;
  memcpy(out, name, n + 1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  int autostart = 0, warning = 0;
  // Port ranges can list every port: build the table for small files only.
  const bool build = size < 512;
  const int endpoints = readServerListFile(f, &autostart, &warning, build, numericOnly);
  fclose(f);
  if (!build && endpoints != 0) std::abort();
  if (endpoints != drServerPorts.count()) std::abort();
  for (int i = 0; i < drServerPorts.count(); i++) {
    const TUtils::DRServerPort& e = drServerPorts[i];
    if (e.port < 1 || e.port > 65535 || memchr(e.address, 0, sizeof e.address) == nullptr) std::abort();
  }
  drServerNames.setCount(0);
  drServerPorts.setCount(0);
  return 0;
}
