// A fake Oculus runtime, built as LibOVRRT64_1.dll: sessions on a configurable adapter LUID,
// eye fields of view and texture sizes, GL swap chains and a mirror texture, a head pose,
// controller input states, a log callback, and a frame submit that reads each eye's texture
// back with glReadPixels on the submitting thread's context.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/headsets/fakelibovrcontrol.h"
#include "platform/headsets/fakereadback.h"

// Plays the headset runtime from settings a test supplies and records what the application did
// with it. The config, counts, single session, input table and last image per eye are shared, and
// functions that touch them take one lock. The normal order is ovr_Initialize, ovr_Create, chain
// creation, drawing into the chain's current texture, commit, then submit, which copies the
// committed texture into the record. The fakeovr_ functions set answers and read records from
// outside that path. C linkage and default visibility let dlsym find the exports by their plain
// names.
#define FAKEOVR_EXPORT extern "C" __attribute__((visibility("default")))

struct ovrHmdStruct {
  int id;
};
// A ring of GL textures owned by the chain. The application draws into textures[current], while a
// submit reads textures[committed].
struct ovrTextureSwapChainData {
  std::vector<GLuint> textures;
  int current = 0;
  // Stays -1 until the first commit; ovr_SubmitFrame skips a chain in that state.
  int committed = -1;
  int width = 0, height = 0;
};
struct ovrMirrorTextureData {
  GLuint texture = 0;
};

namespace {

// The stored answer for one controller type. The state is handed out even when result is an error
// code.
struct Input {
  ovrInputState state{};
  ovrResult result = ovrSuccess;
};

using Submitted = fakeheadset::Submitted<FakeOVRSubmit>;

// Describes a connected headset whose calls succeed. Each eye sees to tangent 1 (45 degrees) on
// each side, which at 32 pixels per unit gives a 64 by 64 texture. The orientation is the identity
// quaternion, w last.
FakeOVRConfig defaults() {
  FakeOVRConfig c{};
  c.initializeResult = ovrSuccess;
  c.createResult = ovrSuccess;
  c.submitResult = ovrSuccess;
  c.hmdLuidLow = 0x0000C0DEu;  // the default adapter of the DXGI stand-in
  c.hmdLuidHigh = 0;
  c.serviceRunning = ovrTrue;
  c.hmdConnected = ovrTrue;
  c.fov[0] = c.fov[1] = ovrFovPort{1.0f, 1.0f, 1.0f, 1.0f};
  c.pixelsPerTan = 32.0f;
  c.orientation = ovrQuatf{0, 0, 0, 1};
  c.position = ovrVector3f{0, 0, 0};
  c.connectedControllers = 0;
  return c;
}

// Recursive, so a thread that already holds it can enter another locking function without
// deadlock.
std::recursive_mutex lock;
FakeOVRConfig config = defaults();
FakeOVRCounts counts{};
ovrLogCallback logCallback = nullptr;
uintptr_t logUserData = 0;
bool initialised = false;
// ovr_Create hands out this object's address; sessionOpen, not the pointer, says whether it is in
// use.
ovrHmdStruct theSession{1};
bool sessionOpen = false;
std::map<int, Input> inputs;
Submitted submitted[2];

// Compares addresses without dereferencing, so null or a foreign pointer is rejected, and so is
// the right pointer after ovr_Destroy.
bool validSession(ovrSession s) { return s == &theSession && sessionOpen; }

}  // namespace

FAKEOVR_EXPORT ovrDetectResult ovr_Detect(int) {
  std::lock_guard<std::recursive_mutex> l(lock);
  return ovrDetectResult{config.serviceRunning, config.hmdConnected};
}

FAKEOVR_EXPORT ovrResult ovr_Initialize(const ovrInitParams* params) {
  std::lock_guard<std::recursive_mutex> l(lock);
  // The attempt and its parameters are recorded before the configured result is checked, so a test
  // can inspect a failed call too. Null params leave the last values as they were.
  counts.initializes++;
  if (params) {
    counts.lastInitFlags = params->Flags;
    counts.lastMinorVersion = params->RequestedMinorVersion;
    counts.lastTimeoutMs = params->ConnectionTimeoutMS;
    counts.lastUserData = params->UserData;
  }
  if (!OVR_SUCCESS(config.initializeResult)) return config.initializeResult;
  // Reached on success alone: a failed call keeps the previous callback, and a successful one
  // without params clears it.
  logCallback = params ? params->LogCallback : nullptr;
  logUserData = params ? params->UserData : 0;
  initialised = true;
  return ovrSuccess;
}

FAKEOVR_EXPORT void ovr_Shutdown() {
  std::lock_guard<std::recursive_mutex> l(lock);
  counts.shutdowns++;
  initialised = false;
  // With no callback, fakeovr_emitLog does nothing until a later ovr_Initialize supplies one.
  logCallback = nullptr;
}

// Failures are tested in order: not initialised, the configured createResult, then no headset. The
// caller's session is nulled before these tests, so it holds null after each of them. Successes
// alone are counted, and a second call while open returns the same session.
FAKEOVR_EXPORT ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!session) return ovrError_InvalidParameter;
  *session = nullptr;
  if (!initialised) return ovrError_Initialize;
  if (!OVR_SUCCESS(config.createResult)) return config.createResult;
  if (!config.hmdConnected) return ovrError_NoHmd;
  counts.creates++;
  sessionOpen = true;
  *session = &theSession;
  if (luid) {
    // The low half goes first and the high half after it, as in a Windows LUID. On a little-endian
    // machine the default gives the bytes DE C0 00 00 00 00 00 00.
    std::memset(luid, 0, sizeof *luid);
    std::memcpy(luid->Reserved, &config.hmdLuidLow, 4);
    std::memcpy(luid->Reserved + 4, &config.hmdLuidHigh, 4);
  }
  return ovrSuccess;
}

FAKEOVR_EXPORT void ovr_Destroy(ovrSession session) {
  std::lock_guard<std::recursive_mutex> l(lock);
  // A repeated destroy returns here, so it is not counted twice.
  if (!validSession(session)) return;
  counts.destroys++;
  sessionOpen = false;
}

FAKEOVR_EXPORT ovrHmdDesc ovr_GetHmdDesc(ovrSession session) {
  std::lock_guard<std::recursive_mutex> l(lock);
  ovrHmdDesc d{};
  // Without a session the descriptor stays zeroed, including its type and resolution.
  if (!validSession(session)) return d;
  d.Type = 14;
  std::strcpy(d.ProductName, "Fake Rift");
  std::strcpy(d.Manufacturer, "Tesk Jx tests");
  d.DefaultEyeFov[0] = d.MaxEyeFov[0] = config.fov[0];
  d.DefaultEyeFov[1] = d.MaxEyeFov[1] = config.fov[1];
  d.Resolution = ovrSizei{2160, 1200};
  d.DisplayRefreshRate = 90.0f;
  return d;
}

FAKEOVR_EXPORT ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType, ovrFovPort fov, float pixels) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session)) return ovrSizei{0, 0};
  // Opposite tangents add up to the full extent, so 1 + 1 at 32 pixels per unit gives 64 for a
  // density of 1 and 96 for 1.5. The result is rounded to the nearest pixel.
  const float k = config.pixelsPerTan * pixels;
  return ovrSizei{static_cast<int>(std::lround((fov.LeftTan + fov.RightTan) * k)),
                  static_cast<int>(std::lround((fov.UpTan + fov.DownTan) * k))};
}

FAKEOVR_EXPORT ovrEyeRenderDesc ovr_GetRenderDesc(ovrSession, ovrEyeType eye, ovrFovPort fov) {
  ovrEyeRenderDesc d{};
  d.Eye = eye;
  d.Fov = fov;
  // The eyes sit 0.064 apart about the head's centre, left on negative x. Neither session nor
  // config is consulted.
  d.HmdToEyeOffset = ovrVector3f{eye == ovrEye_Left ? -0.032f : 0.032f, 0.0f, 0.0f};
  return d;
}

// Needs a current GL context, because the textures are created in it. Of the descriptor just the
// width and height are used, and both must be positive; the chain has three textures.
// GL_TEXTURE_2D is left unbound, so a caller must rebind its own texture afterwards.
FAKEOVR_EXPORT ovrResult ovr_CreateTextureSwapChainGL(ovrSession session, const ovrTextureSwapChainDesc* desc,
                                                      ovrTextureSwapChain* chain) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session) || !desc || !chain || desc->Width <= 0 || desc->Height <= 0)
    return ovrError_InvalidParameter;
  auto* c = new ovrTextureSwapChainData;
  c->width = desc->Width;
  c->height = desc->Height;
  c->textures.resize(3);
  glGenTextures(3, c->textures.data());
  for (GLuint t : c->textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    // A null pointer allocates storage and leaves the contents undefined until the application
    // draws.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc->Width, desc->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  counts.chainsAlive++;
  *chain = c;
  return ovrSuccess;
}

FAKEOVR_EXPORT ovrResult ovr_GetTextureSwapChainLength(ovrSession, ovrTextureSwapChain chain, int* length) {
  if (!chain || !length) return ovrError_InvalidParameter;
  *length = static_cast<int>(chain->textures.size());
  return ovrSuccess;
}

FAKEOVR_EXPORT ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession, ovrTextureSwapChain chain, int* index) {
  if (!chain || !index) return ovrError_InvalidParameter;
  *index = chain->current;
  return ovrSuccess;
}

FAKEOVR_EXPORT ovrResult ovr_GetTextureSwapChainBufferGL(ovrSession, ovrTextureSwapChain chain, int index,
                                                         unsigned* texture) {
  if (!chain || !texture || index < 0 || index >= static_cast<int>(chain->textures.size()))
    return ovrError_InvalidParameter;
  *texture = chain->textures[static_cast<size_t>(index)];
  return ovrSuccess;
}

FAKEOVR_EXPORT ovrResult ovr_CommitTextureSwapChain(ovrSession, ovrTextureSwapChain chain) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!chain) return ovrError_InvalidParameter;
  counts.commits++;
  // Publishes the texture just drawn, then steps on. With three textures, the first commit gives
  // committed 0 and current 1; the third gives committed 2 and wraps current to 0.
  chain->committed = chain->current;
  chain->current = (chain->current + 1) % static_cast<int>(chain->textures.size());
  return ovrSuccess;
}

FAKEOVR_EXPORT void ovr_DestroyTextureSwapChain(ovrSession, ovrTextureSwapChain chain) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!chain) return;
  // The textures belong to the chain, so their names are deleted before the record that holds
  // them. The GL context, or one sharing with it, must be current.
  glDeleteTextures(static_cast<GLsizei>(chain->textures.size()), chain->textures.data());
  counts.chainsAlive--;
  delete chain;
}

// Allocates a single texture under the same rules as a swap chain. No function here copies eye
// images into it.
FAKEOVR_EXPORT ovrResult ovr_CreateMirrorTextureGL(ovrSession session, const ovrMirrorTextureDesc* desc,
                                                   ovrMirrorTexture* mirror) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session) || !desc || !mirror || desc->Width <= 0 || desc->Height <= 0)
    return ovrError_InvalidParameter;
  auto* m = new ovrMirrorTextureData;
  glGenTextures(1, &m->texture);
  glBindTexture(GL_TEXTURE_2D, m->texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc->Width, desc->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  counts.mirrorsAlive++;
  *mirror = m;
  return ovrSuccess;
}

FAKEOVR_EXPORT ovrResult ovr_GetMirrorTextureBufferGL(ovrSession, ovrMirrorTexture mirror, unsigned* texture) {
  if (!mirror || !texture) return ovrError_InvalidParameter;
  *texture = mirror->texture;
  return ovrSuccess;
}

FAKEOVR_EXPORT void ovr_DestroyMirrorTexture(ovrSession, ovrMirrorTexture mirror) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!mirror) return;
  glDeleteTextures(1, &mirror->texture);
  counts.mirrorsAlive--;
  delete mirror;
}

FAKEOVR_EXPORT ovrResult ovr_SetTrackingOriginType(ovrSession session, int origin) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session)) return ovrError_InvalidSession;
  counts.trackingOrigin = origin;
  return ovrSuccess;
}

FAKEOVR_EXPORT double ovr_GetPredictedDisplayTime(ovrSession, long long frameIndex) {
  // Frame 90 is due at 1.0 second, in step with the 90 Hz that ovr_GetHmdDesc reports.
  return static_cast<double>(frameIndex) / 90.0;
}

FAKEOVR_EXPORT ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, ovrBool) {
  std::lock_guard<std::recursive_mutex> l(lock);
  ovrTrackingState s{};
  if (!validSession(session)) return s;
  s.HeadPose.ThePose.Orientation = config.orientation;
  s.HeadPose.ThePose.Position = config.position;
  // The requested time is echoed back; the pose is the configured one and does not vary with it.
  s.HeadPose.TimeInSeconds = absTime;
  s.StatusFlags = 3;
  return s;
}

// Looks at the first layer alone, and reads images when it is an eye-field-of-view layer. Must run
// with the GL context that can see the chain's textures.
FAKEOVR_EXPORT ovrResult ovr_SubmitFrame(ovrSession session, long long, const ovrViewScaleDesc*,
                                         ovrLayerHeader const* const* layers, unsigned layerCount) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session)) return ovrError_InvalidSession;
  counts.submits++;
  if (layers && layerCount > 0 && layers[0]) {
    counts.lastLayerType = layers[0]->Type;
    counts.lastLayerFlags = layers[0]->Flags;
    if (layers[0]->Type == ovrLayerType_EyeFov) {
      // Valid because the type was checked first: the header is the leading part of the larger
      // layer record.
      const auto* layer = reinterpret_cast<const ovrLayerEyeFov*>(layers[0]);
      for (int eye = 0; eye < 2; eye++) {
        ovrTextureSwapChainData* c = layer->ColorTexture[eye];
        // An eye without a committed texture is passed over, and its earlier record stays.
        if (!c || c->committed < 0) continue;
        Submitted s;
        s.info.eye = eye;
        // The committed index is used, since current has already moved on to the texture for the
        // next frame.
        s.info.texture = c->textures[static_cast<size_t>(c->committed)];
        s.info.width = c->width;
        s.info.height = c->height;
        fakeheadset::readTexture(s.info.texture, &s.info.width, &s.info.height, &s.pixels);
        s.valid = true;
        submitted[eye] = std::move(s);
      }
    }
  }
  // Returned after recording, so a test that configures a failure still sees the count and the
  // images.
  return config.submitResult;
}

FAKEOVR_EXPORT unsigned ovr_GetConnectedControllerTypes(ovrSession session) {
  std::lock_guard<std::recursive_mutex> l(lock);
  return validSession(session) ? config.connectedControllers : 0u;
}

FAKEOVR_EXPORT ovrResult ovr_GetInputState(ovrSession session, int type, ovrInputState* state) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (!validSession(session) || !state) return ovrError_InvalidSession;
  auto it = inputs.find(type);
  *state = it == inputs.end() ? ovrInputState{} : it->second.state;
  // Overwrites whatever type the stored state carried, so the answer matches the question. A type
  // that was never set yields a zeroed state and success.
  state->ControllerType = type;
  return it == inputs.end() ? ovrSuccess : it->second.result;
}

// ---- The control face ----

FAKEOVR_EXPORT void fakeovr_reset() {
  std::lock_guard<std::recursive_mutex> l(lock);
  // Restores answers and clears records, but leaves initialisation, the session and the log
  // callback alone. Destroy chains and mirrors first, because the live counts restart from zero.
  config = defaults();
  counts = FakeOVRCounts{};
  inputs.clear();
  submitted[0] = Submitted();
  submitted[1] = Submitted();
}

FAKEOVR_EXPORT void fakeovr_getConfig(FakeOVRConfig* out) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (out) *out = config;
}

FAKEOVR_EXPORT void fakeovr_setConfig(const FakeOVRConfig* in) {
  std::lock_guard<std::recursive_mutex> l(lock);
  // Replaces the whole configuration, so fetch it with fakeovr_getConfig, change fields and pass
  // it back. A zeroed one would mean no service and no headset.
  if (in) config = *in;
}

FAKEOVR_EXPORT void fakeovr_setInput(int type, const ovrInputState* state, ovrResult result) {
  std::lock_guard<std::recursive_mutex> l(lock);
  Input& in = inputs[type];
  // A null state stores a zeroed one, which lets a test set just the result code.
  in.state = state ? *state : ovrInputState{};
  in.result = result;
}

FAKEOVR_EXPORT void fakeovr_emitLog(int level, const char* message) {
  ovrLogCallback cb;
  uintptr_t user;
  {
    // The callback and its user value are copied together under the lock and called after it is
    // released, so a slow callback does not block other threads.
    std::lock_guard<std::recursive_mutex> l(lock);
    cb = logCallback;
    user = logUserData;
  }
  if (cb) cb(user, level, message);
}

FAKEOVR_EXPORT void fakeovr_counts(FakeOVRCounts* out) {
  std::lock_guard<std::recursive_mutex> l(lock);
  if (out) *out = counts;
}

FAKEOVR_EXPORT int fakeovr_lastSubmit(int eye, FakeOVRSubmit* info, uint8_t* pixels, int capacity) {
  std::lock_guard<std::recursive_mutex> l(lock);
  // The eye is checked before it indexes the two records; other values answer 0.
  return eye == 0 || eye == 1 ? submitted[eye].copyTo(info, pixels, capacity) : 0;
}
