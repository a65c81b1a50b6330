// The C runtime's pseudo-random generator as the Windows runtime has it: a linear
// congruential generator per thread (seed x 214013 + 2531011, the bits 16 to 30 of the state),
// so that a seeded sequence is the same as on Windows, whatever glibc's rand does.
#pragma once

#include <cstdint>

// One such generator; srand and rand below keep one per thread.
class CrtRandom {
 public:
  void srand(unsigned seed) { state_ = seed; }
  // 0 to 32767.
  int rand() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7fffu);
  }

 private:
  uint32_t state_ = 1;
};

// srand: seeds the calling thread's generator (a thread starts with seed 1).
void crt_srand(unsigned int seed);
// rand: 0 to 32767.
int crt_rand();
