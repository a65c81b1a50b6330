// The Windows runtime's rand and srand.
#include "platform/win32/crtrandom.h"

#include <cstdint>

namespace {
thread_local uint32_t randState = 1;
}  // namespace

void crt_srand(unsigned int seed) { randState = seed; }

int crt_rand() {
  randState = randState * 214013u + 2531011u;
  return int((randState >> 16) & 0x7FFF);
}
