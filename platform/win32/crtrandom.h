// The C runtime's pseudo-random generator as the Windows runtime has it: a linear
// congruential generator per thread (seed x 214013 + 2531011, the bits 16 to 30 of the state),
// so that a seeded sequence is the same as on Windows, whatever glibc's rand does.
#pragma once

// srand: seeds the calling thread's generator (a thread starts with seed 1).
void crt_srand(unsigned int seed);
// rand: 0 to 32767.
int crt_rand();
