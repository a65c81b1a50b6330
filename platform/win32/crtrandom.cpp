// The Windows runtime's rand and srand.
#include "platform/win32/crtrandom.h"

namespace {
thread_local CrtRandom threadRandom;
}  // namespace

void crt_srand(unsigned int seed) { threadRandom.srand(seed); }

int crt_rand() { return threadRandom.rand(); }
