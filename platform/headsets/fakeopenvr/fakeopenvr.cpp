// A fake OpenVR runtime, built as openvr_api.dll: the ten exports, an IVRSystem with a
// configurable render-target size and frustum, an IVRCompositor whose WaitGetPoses paces
// frames and answers a configurable head pose, and whose Submit reads the eye texture back
// with glReadPixels (on the submitting thread's context) for the caller to compare.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headsets/fakeopenvrcontrol.h"
#include "platform/headsets/fakereadback.h"
#include "platform/headsets/openvr.h"

// Answers the OpenVR entry points from a settable configuration and keeps what the application
// submitted for a test to read. VR_InitInternal opens the runtime, VR_GetGenericInterface then
// hands out static system, compositor and render-model objects, and a frame is WaitGetPoses
// followed by one Submit per eye. The fakevr_ functions change the configuration or copy out
// counts and images. One mutex guards the configuration, counts and submitted records, and it is
// released during sleeping and GL reads.
#define FAKEVR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Submitted = fakeheadset::Submitted<FakeVRSubmit>;

struct Config {
  bool hmdPresent = true;
  bool runtimeInstalled = true;
  int initError = vr::VRInitError_None;
  bool renderModelsMissing = false;
  uint32_t width = 64, height = 64;
  float raw[2][4] = {{-1, 1, -1, 1}, {-1, 1, -1, 1}};  // left, right, top, bottom
  // Three rows of four, row by row: an identity rotation with the translation in the last entry of
  // each row, here zero.
  float pose[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  int waitError = vr::VRCompositorError_None;
  int frameIntervalMs = 0;
};

// Not recursive: a function that holds it must not call another that takes it.
std::mutex lock;
Config config;
FakeVRCounts counts{};
// Changes on each successful init and each shutdown, so a caller can tell that interface pointers
// it cached are out of date.
uint32_t initToken = 1;
bool initialised = false;
Submitted submitted[2];
std::chrono::steady_clock::time_point lastFrame;

class FakeSystem final : public vr::IVRSystem {
 public:
  void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override {
    std::lock_guard<std::mutex> l(lock);
    if (width) *width = config.width;
    if (height) *height = config.height;
  }
  // Builds an off-centre OpenGL projection from the raw tangents. It takes no lock itself because
  // GetProjectionRaw does, and holding the mutex here would deadlock. With left -1 and right 0.5,
  // m[0][0] is 2 / 1.5 = 1.333 and m[0][2] is -0.5 / 1.5 = -0.333. The near and far distances must
  // differ.
  vr::HmdMatrix44_t GetProjectionMatrix(vr::EVREye eye, float n, float f, vr::EGraphicsAPIConvention) override {
    float l, r, t, b;
    GetProjectionRaw(eye, &l, &r, &t, &b);
    // OpenGL clip space, y up: the raw top (negative) is the frustum's upper edge.
    const float up = -t, down = -b;
    vr::HmdMatrix44_t m{};
    m.m[0][0] = 2.0f / (r - l);
    m.m[0][2] = (r + l) / (r - l);
    m.m[1][1] = 2.0f / (up - down);
    m.m[1][2] = (up + down) / (up - down);
    // Maps depth to -1 at the near plane and 1 at the far one. For n = 1 and f = 3 the entries are
    // -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    m.m[2][2] = -(f + n) / (f - n);
    m.m[2][3] = -2.0f * f * n / (f - n);
    m.m[3][2] = -1.0f;
    return m;
  }
  void GetProjectionRaw(vr::EVREye eye, float* l, float* r, float* t, float* b) override {
    std::lock_guard<std::mutex> g(lock);
    // Any eye other than the right one gets the left eye's values. The four outputs must not be
    // null.
    const float* raw = config.raw[eye == vr::Eye_Right ? 1 : 0];
    *l = raw[0], *r = raw[1], *t = raw[2], *b = raw[3];
  }
};

class FakeCompositor final : public vr::IVRCompositor {
 public:
  vr::EVRCompositorError WaitGetPoses(vr::TrackedDevicePose_t* render, uint32_t renderCount,
                                      vr::TrackedDevicePose_t* game, uint32_t gameCount) override {
    int interval;
    {
      // Held just long enough to count the call and copy the interval, so other threads can use
      // the runtime while this one sleeps.
      std::lock_guard<std::mutex> l(lock);
      counts.waits++;
      interval = config.frameIntervalMs;
    }
    // Pacing: the compositor wants a frame every interval.
    if (interval > 0) {
      // With an interval of 11 ms and the last frame at 100, a call at 104 sleeps until 111, while
      // a call at 120 does not sleep.
      const auto next = lastFrame + std::chrono::milliseconds(interval);
      const auto now = std::chrono::steady_clock::now();
      if (next > now) std::this_thread::sleep_until(next);
      // Taken after waking, so a late frame starts a fresh interval and the following frames do
      // not rush to catch up.
      lastFrame = std::chrono::steady_clock::now();
    }
    std::lock_guard<std::mutex> l(lock);
    // A configured error comes after the count and the pacing, and leaves both pose arrays
    // untouched.
    if (config.waitError != vr::VRCompositorError_None) return static_cast<vr::EVRCompositorError>(config.waitError);
    for (uint32_t i = 0; render && i < renderCount; i++) {
      render[i] = vr::TrackedDevicePose_t{};
      // Index 0 is the headset in OpenVR. The other entries stay zeroed, which marks them as
      // invalid and disconnected.
      if (i == 0) {
        std::memcpy(render[i].mDeviceToAbsoluteTracking.m, config.pose, sizeof config.pose);
        render[i].bPoseIsValid = true;
        render[i].bDeviceIsConnected = true;
      }
    }
    // The predicted game poses are cleared, so none of them is valid, not even the headset's.
    for (uint32_t i = 0; game && i < gameCount; i++) game[i] = vr::TrackedDevicePose_t{};
    return vr::VRCompositorError_None;
  }
  vr::EVRCompositorError Submit(vr::EVREye eye, const vr::Texture_t* texture, const vr::VRTextureBounds_t* bounds,
                                vr::EVRSubmitFlags flags) override {
    // The eye is checked here because it later indexes the two submitted records.
    if (!texture || (eye != vr::Eye_Left && eye != vr::Eye_Right)) return vr::VRCompositorError_RequestFailed;
    Submitted s;
    s.info.eye = eye;
    // For OpenGL the handle is not an address but the texture name carried in a pointer.
    s.info.texture = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texture->handle));
    s.info.textureType = texture->eType;
    s.info.colorSpace = texture->eColorSpace;
    s.info.hadBounds = bounds != nullptr;
    s.info.flags = flags;
    // Other texture types are still recorded, but with no pixels, since GL cannot read them.
    if (texture->eType == vr::TextureType_OpenGL) {
      fakeheadset::readTexture(s.info.texture, &s.info.width, &s.info.height, &s.pixels);
      GLint format = 0, old = 0;
      // The level query works on the bound texture, so the application's binding is saved first
      // and put back afterwards.
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &old);
      glBindTexture(GL_TEXTURE_2D, s.info.texture);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old));
      s.info.internalFormat = format;
    }
    s.valid = true;
    // Taken after the GL work, so a reader waits just for the finished record to be moved in and
    // never sees half of one.
    std::lock_guard<std::mutex> l(lock);
    counts.submits++;
    submitted[eye] = std::move(s);
    return vr::VRCompositorError_None;
  }
};

class FakeRenderModels final : public vr::IVRRenderModels {
 public:
  uint32_t GetRenderModelCount() override { return 0; }
};

FakeSystem fakeSystem;
FakeCompositor fakeCompositor;
FakeRenderModels fakeRenderModels;

}  // namespace

// ---- The runtime's exports ----

FAKEVR_EXPORT bool VR_IsHmdPresent() {
  std::lock_guard<std::mutex> l(lock);
  // Counts each query, whatever the answer, so a test can see how often the application polls.
  counts.hmdPolls++;
  return config.hmdPresent;
}

FAKEVR_EXPORT bool VR_IsRuntimeInstalled() {
  std::lock_guard<std::mutex> l(lock);
  return config.runtimeInstalled;
}

FAKEVR_EXPORT const char* VR_RuntimePath() { return "fake OpenVR runtime"; }

FAKEVR_EXPORT const char* VR_GetVRInitErrorAsSymbol(vr::EVRInitError error) {
  // The results are string literals, so the caller keeps no ownership and need not copy them.
  switch (error) {
    case vr::VRInitError_None: return "VRInitError_None";
    case vr::VRInitError_Init_InstallationNotFound: return "VRInitError_Init_InstallationNotFound";
    case vr::VRInitError_Init_InterfaceNotFound: return "VRInitError_Init_InterfaceNotFound";
    case vr::VRInitError_Init_HmdNotFound: return "VRInitError_Init_HmdNotFound";
    case vr::VRInitError_Init_NotInitialized: return "VRInitError_Init_NotInitialized";
    default: return "VRInitError_Unknown";
  }
}

FAKEVR_EXPORT const char* VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError error) {
  switch (error) {
    case vr::VRInitError_None: return "No Error (0)";
    case vr::VRInitError_Init_InstallationNotFound: return "Installation Not Found (100)";
    case vr::VRInitError_Init_InterfaceNotFound: return "Interface Not Found (105)";
    case vr::VRInitError_Init_HmdNotFound: return "Hmd Not Found (108)";
    case vr::VRInitError_Init_NotInitialized: return "Not Initialized (109)";
    default: return "Unknown error";
  }
}

// Looks an interface up by its exact version string, and needs a successful VR_InitInternal first.
// The pointer is to a static object, so the caller must not delete it.
FAKEVR_EXPORT void* VR_GetGenericInterface(const char* version, vr::EVRInitError* error) {
  std::lock_guard<std::mutex> l(lock);
  void* result = nullptr;
  if (initialised && version) {
    // Converted to the interface type before becoming void*, because the caller casts the void*
    // straight back to that interface.
    if (!std::strcmp(version, vr::IVRSystem_Version)) result = static_cast<vr::IVRSystem*>(&fakeSystem);
    if (!std::strcmp(version, vr::IVRCompositor_Version)) result = static_cast<vr::IVRCompositor*>(&fakeCompositor);
    if (!std::strcmp(version, vr::IVRRenderModels_Version) && !config.renderModelsMissing)
      result = static_cast<vr::IVRRenderModels*>(&fakeRenderModels);
  }
  // A null result has two causes: after init it means an unknown, null or withheld name, and
  // before init it means not initialised.
  if (error)
    *error = result        ? vr::VRInitError_None
             : initialised ? vr::VRInitError_Init_InterfaceNotFound
                           : vr::VRInitError_Init_NotInitialized;
  return result;
}

// Judges the name alone. Render models stay valid here even when fakevr_setRenderModelsMissing
// makes VR_GetGenericInterface refuse them.
FAKEVR_EXPORT bool VR_IsInterfaceVersionValid(const char* version) {
  return version && (!std::strcmp(version, vr::IVRSystem_Version) || !std::strcmp(version, vr::IVRCompositor_Version) ||
                     !std::strcmp(version, vr::IVRRenderModels_Version));
}

FAKEVR_EXPORT uint32_t VR_GetInitToken() {
  std::lock_guard<std::mutex> l(lock);
  return initToken;
}

FAKEVR_EXPORT uint32_t VR_InitInternal(vr::EVRInitError* error, vr::EVRApplicationType type) {
  std::lock_guard<std::mutex> l(lock);
  // Recorded even when the init then fails, unlike counts.inits.
  counts.lastApplicationType = type;
  // A configured error wins over a missing headset, so a test can force any code whether or not a
  // headset is present.
  const int e = config.initError != vr::VRInitError_None ? config.initError
                : !config.hmdPresent                     ? static_cast<int>(vr::VRInitError_Init_HmdNotFound)
                                                         : static_cast<int>(vr::VRInitError_None);
  if (error) *error = static_cast<vr::EVRInitError>(e);
  // Failure answers 0 and leaves the token and the initialised flag as they were.
  if (e != vr::VRInitError_None) return 0;
  initialised = true;
  counts.inits++;
  // The token starts at 1, so the first successful init returns 2 and a shutdown after it moves it
  // to 3.
  initToken++;
  // Pacing is measured from here, so the first WaitGetPoses waits out at most one interval.
  lastFrame = std::chrono::steady_clock::now();
  return initToken;
}

FAKEVR_EXPORT void VR_ShutdownInternal() {
  std::lock_guard<std::mutex> l(lock);
  initialised = false;
  counts.shutdowns++;
  initToken++;
}

// ---- The control face ----

FAKEVR_EXPORT void fakevr_reset() {
  std::lock_guard<std::mutex> l(lock);
  // Restores the defaults and drops recorded images, but keeps the initialised flag and the token,
  // so a reset does not stand in for a shutdown.
  config = Config();
  counts = FakeVRCounts{};
  submitted[0] = Submitted();
  submitted[1] = Submitted();
}
FAKEVR_EXPORT void fakevr_setHmdPresent(int on) {
  std::lock_guard<std::mutex> l(lock);
  config.hmdPresent = on != 0;
}
FAKEVR_EXPORT void fakevr_setRuntimeInstalled(int on) {
  std::lock_guard<std::mutex> l(lock);
  config.runtimeInstalled = on != 0;
}
FAKEVR_EXPORT void fakevr_setInitError(int error) {
  std::lock_guard<std::mutex> l(lock);
  config.initError = error;
}
FAKEVR_EXPORT void fakevr_setRenderModelsMissing(int on) {
  std::lock_guard<std::mutex> l(lock);
  config.renderModelsMissing = on != 0;
}
FAKEVR_EXPORT void fakevr_setRenderTargetSize(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> l(lock);
  config.width = width;
  config.height = height;
}
FAKEVR_EXPORT void fakevr_setProjectionRaw(int eye, float left, float right, float top, float bottom) {
  std::lock_guard<std::mutex> l(lock);
  // Only 1 selects the right eye; other values write the left one.
  float* raw = config.raw[eye == 1 ? 1 : 0];
  raw[0] = left, raw[1] = right, raw[2] = top, raw[3] = bottom;
}
FAKEVR_EXPORT void fakevr_setHmdPose(const float deviceToAbsolute[12]) {
  std::lock_guard<std::mutex> l(lock);
  // Reads twelve floats in the row order of config.pose, so the pointer must not be null.
  std::memcpy(config.pose, deviceToAbsolute, sizeof config.pose);
}
FAKEVR_EXPORT void fakevr_setWaitError(int error) {
  std::lock_guard<std::mutex> l(lock);
  config.waitError = error;
}
FAKEVR_EXPORT void fakevr_setFrameIntervalMs(int ms) {
  std::lock_guard<std::mutex> l(lock);
  // Zero or a negative value turns pacing off.
  config.frameIntervalMs = ms;
}
FAKEVR_EXPORT void fakevr_counts(FakeVRCounts* out) {
  std::lock_guard<std::mutex> l(lock);
  if (out) *out = counts;
}
FAKEVR_EXPORT int fakevr_lastSubmit(int eye, FakeVRSubmit* info, uint8_t* pixels, int capacity) {
  std::lock_guard<std::mutex> l(lock);
  // Eyes other than 0 and 1 answer 0 without touching the records.
  return eye == 0 || eye == 1 ? submitted[eye].copyTo(info, pixels, capacity) : 0;
}
