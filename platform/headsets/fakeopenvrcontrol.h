// The control face of the fake OpenVR runtime (the shared library openvr_api.dll built from
// fakeopenvr/): what a test or the host sets before the headset view runs and what it reads
// back afterwards. The functions are exported by the runtime library; callers find them with
// dlsym in the library the view loaded.
#pragma once

#include <cstdint>

struct FakeVRCounts {
  int inits;      // VR_InitInternal calls that succeeded
  int shutdowns;  // VR_ShutdownInternal calls
  int waits;      // WaitGetPoses calls
  int submits;    // Submit calls
  int hmdPolls;   // VR_IsHmdPresent calls
  int lastApplicationType;
};

// One submitted eye texture as the compositor read it back (glReadPixels of the texture,
// rows bottom-up, RGBA bytes).
struct FakeVRSubmit {
  int eye;
  uint32_t texture;
  int textureType;
  int colorSpace;
  int hadBounds;
  int flags;
  int width, height;
  int internalFormat;
};

extern "C" {
using FakeVRResetFn = void (*)();
using FakeVRSetIntFn = void (*)(int value);
using FakeVRSetSizeFn = void (*)(uint32_t width, uint32_t height);
using FakeVRSetProjectionRawFn = void (*)(int eye, float left, float right, float top, float bottom);
using FakeVRSetPoseFn = void (*)(const float deviceToAbsolute[12]);
using FakeVRCountsFn = void (*)(FakeVRCounts* counts);
// Copies the last submit of an eye: its record, and its pixels when capacity (bytes) is
// enough. Answers 0 when the eye was never submitted.
using FakeVRLastSubmitFn = int (*)(int eye, FakeVRSubmit* info, uint8_t* pixels, int capacity);
}

// Export names: fakevr_reset, fakevr_setHmdPresent, fakevr_setRuntimeInstalled,
// fakevr_setInitError, fakevr_setRenderModelsMissing, fakevr_setRenderTargetSize,
// fakevr_setProjectionRaw, fakevr_setHmdPose, fakevr_setWaitError, fakevr_setFrameIntervalMs,
// fakevr_counts, fakevr_lastSubmit.
