// The control face of the fake Oculus runtime (the shared library LibOVRRT64_1.dll built from
// fakelibovr/): configuration before a view runs, records afterwards. Callers find the
// functions with dlsym in the runtime library.
#pragma once

#include <cstdint>

#include "platform/headsets/libovr.h"

struct FakeOVRCounts {
  int initializes, shutdowns, creates, destroys, commits, submits, chainsAlive, mirrorsAlive;
  uint32_t lastInitFlags, lastMinorVersion, lastTimeoutMs;
  uintptr_t lastUserData;
  unsigned lastLayerFlags;
  int lastLayerType;
  int trackingOrigin;
};

struct FakeOVRSubmit {
  int eye;
  unsigned texture;
  int width, height;
};

struct FakeOVRConfig {
  ovrResult initializeResult;
  ovrResult createResult;
  ovrResult submitResult;
  uint32_t hmdLuidLow;
  int32_t hmdLuidHigh;
  ovrBool serviceRunning;
  ovrBool hmdConnected;
  ovrFovPort fov[2];
  float pixelsPerTan;  // texture pixels per unit of tangent
  ovrQuatf orientation;
  ovrVector3f position;
  unsigned connectedControllers;
};

extern "C" {
using FakeOVRResetFn = void (*)();
// The current configuration, and a new one.
using FakeOVRGetConfigFn = void (*)(FakeOVRConfig* config);
using FakeOVRSetConfigFn = void (*)(const FakeOVRConfig* config);
// The input state ovr_GetInputState answers for a controller type, and its result.
using FakeOVRSetInputFn = void (*)(int controllerType, const ovrInputState* state, ovrResult result);
// Sends a message through the log callback ovr_Initialize was given.
using FakeOVREmitLogFn = void (*)(int level, const char* message);
using FakeOVRCountsFn = void (*)(FakeOVRCounts* counts);
// The last submitted texture of an eye read back (RGBA rows bottom-up); 0 when none.
using FakeOVRLastSubmitFn = int (*)(int eye, FakeOVRSubmit* info, uint8_t* pixels, int capacity);
}

// Export names: fakeovr_reset, fakeovr_getConfig, fakeovr_setConfig, fakeovr_setInput,
// fakeovr_emitLog, fakeovr_counts, fakeovr_lastSubmit.
