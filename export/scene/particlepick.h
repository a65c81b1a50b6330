// Which source object a particle shows: by its id or at random from the particle id and a
// seed, with a share of the particles left out, reproducing the host runtime's random numbers.
#pragma once

#include <cstdint>

#include "platform/win32/crtrandom.h"

class INode;

// The host C runtime's rand(), as the picks must repeat it.
using HostRuntimeRandom = CrtRandom;

// Pick modes.
constexpr int kPickRandom = 1;  // any other mode picks by particle id

// The source index in 0 .. sourceCount - 1 that the particle shows, or -1 when it is left out.
int pickParticleInstance(int particleId, int sourceCount, int mode, unsigned seed, float visiblePercent);

// x degrees in radians, as x * 3.1415927 * 0.0055555557 in single precision.
float degToRad(float x);

// The node's object-offset transform as 12 floats (three axis rows, then the translation).
void getObjectOffsetTM(INode* node, float out[12]);
