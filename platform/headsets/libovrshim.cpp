// The Oculus loader shim: the runtime library is loaded from LIBOVR_DLL_DIR by ovr_Initialize
// (and ovr_Detect) and every call is forwarded to it; without it the calls fail as the shim
// does (ovrError_LibLoad, or an empty answer). ovr_Shutdown lets the library go.
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/headsets/libovr.h"
#include "platform/win32/modules.h"

namespace {

// Forwards the runtime calls through a table of function pointers filled from a library loaded at
// run time, and computes the projection and eye poses locally. This list expands twice, into the
// pointer fields of Runtime and into the lookups in load, so a new call needs an entry here and a
// wrapper below. One mutex guards the shared table; wrappers copy it under the lock and call
// through the copy. ovr_Detect and ovr_Initialize load on demand, the others use only what is
// loaded, and ovr_Shutdown unloads.
#define TK_OVR_CALLS(X)                                                                                          \
  X(ovr_Detect, ovrDetectResult, (int))                                                                          \
  X(ovr_Initialize, ovrResult, (const ovrInitParams*))                                                           \
  X(ovr_Shutdown, void, ())                                                                                      \
  X(ovr_Create, ovrResult, (ovrSession*, ovrGraphicsLuid*))                                                      \
  X(ovr_Destroy, void, (ovrSession))                                                                             \
  X(ovr_GetHmdDesc, ovrHmdDesc, (ovrSession))                                                                    \
  X(ovr_GetFovTextureSize, ovrSizei, (ovrSession, ovrEyeType, ovrFovPort, float))                                \
  X(ovr_GetRenderDesc, ovrEyeRenderDesc, (ovrSession, ovrEyeType, ovrFovPort))                                   \
  X(ovr_CreateTextureSwapChainGL, ovrResult, (ovrSession, const ovrTextureSwapChainDesc*, ovrTextureSwapChain*)) \
  X(ovr_GetTextureSwapChainLength, ovrResult, (ovrSession, ovrTextureSwapChain, int*))                           \
  X(ovr_GetTextureSwapChainCurrentIndex, ovrResult, (ovrSession, ovrTextureSwapChain, int*))                     \
  X(ovr_GetTextureSwapChainBufferGL, ovrResult, (ovrSession, ovrTextureSwapChain, int, unsigned*))               \
  X(ovr_CommitTextureSwapChain, ovrResult, (ovrSession, ovrTextureSwapChain))                                    \
  X(ovr_DestroyTextureSwapChain, void, (ovrSession, ovrTextureSwapChain))                                        \
  X(ovr_CreateMirrorTextureGL, ovrResult, (ovrSession, const ovrMirrorTextureDesc*, ovrMirrorTexture*))          \
  X(ovr_GetMirrorTextureBufferGL, ovrResult, (ovrSession, ovrMirrorTexture, unsigned*))                          \
  X(ovr_DestroyMirrorTexture, void, (ovrSession, ovrMirrorTexture))                                              \
  X(ovr_SetTrackingOriginType, ovrResult, (ovrSession, int))                                                     \
  X(ovr_GetPredictedDisplayTime, double, (ovrSession, long long))                                                \
  X(ovr_GetTrackingState, ovrTrackingState, (ovrSession, double, ovrBool))                                       \
  X(ovr_SubmitFrame, ovrResult,                                                                                  \
    (ovrSession, long long, const ovrViewScaleDesc*, ovrLayerHeader const* const*, unsigned))                    \
  X(ovr_GetConnectedControllerTypes, unsigned, (ovrSession))                                                     \
  X(ovr_GetInputState, ovrResult, (ovrSession, int, ovrInputState*))

// Each pointer field carries the name and signature of its export. A set module means the pointers
// are set too, since load fills a local table and stores it only after every lookup succeeded.
struct Runtime {
  HMODULE module = nullptr;
#define TK_OVR_POINTER(name, result, args) result(*name) args = nullptr;
  TK_OVR_CALLS(TK_OVR_POINTER)
#undef TK_OVR_POINTER
};

std::mutex runtimeLock;
Runtime runtime;

// Loads the runtime when it is not loaded; false when it cannot be, or lacks a call.
bool load() {
  std::lock_guard<std::mutex> l(runtimeLock);
  // A repeated call takes no further reference on the library, so the one FreeLibrary in
  // ovr_Shutdown balances it however often ovr_Initialize ran.
  if (runtime.module) return true;
  const char* dir = std::getenv("LIBOVR_DLL_DIR");
  if (!dir || !*dir) return false;
  const std::string path = std::string(dir) + "/" + kLibOVRRuntimeName;
  HMODULE m = LoadLibraryA(path.c_str());
  if (!m) return false;
  Runtime r;
  r.module = m;
  bool all = true;
// #name turns the list entry into the export's string, and the cast gives the address the listed
// signature, which nothing checks against the library.
#define TK_OVR_RESOLVE(name, result, args)                                                      \
  r.name = reinterpret_cast<result(*) args>(reinterpret_cast<void*>(GetProcAddress(m, #name))); \
  all = all && r.name;
  TK_OVR_CALLS(TK_OVR_RESOLVE)
#undef TK_OVR_RESOLVE
  if (!all) {
    FreeLibrary(m);
    return false;
  }
  runtime = r;
  return true;
}

// Returns a copy, so the lock is not held while a runtime call blocks. The copy does not keep the
// library loaded: calls through it must have ended before ovr_Shutdown frees the module.
Runtime loaded() {
  std::lock_guard<std::mutex> l(runtimeLock);
  return runtime;
}

}  // namespace

extern "C" {

// Leaves the library loaded, so a later ovr_Initialize reuses it and ovr_Shutdown releases it.
// Without a library both answers are false.
ovrDetectResult ovr_Detect(int timeoutMilliseconds) {
  if (!load()) return ovrDetectResult{ovrFalse, ovrFalse};
  return loaded().ovr_Detect(timeoutMilliseconds);
}

ovrResult ovr_Initialize(const ovrInitParams* params) {
  // Reports only that the library could not be loaded. A failure inside it comes back as its own
  // result, and the library then stays loaded.
  if (!load()) return ovrError_LibLoad;
  return loaded().ovr_Initialize(params);
}

void ovr_Shutdown() {
  Runtime r = loaded();
  if (!r.module) return;
  // Must precede FreeLibrary, since the function lives in the module being freed.
  r.ovr_Shutdown();
  std::lock_guard<std::mutex> l(runtimeLock);
  FreeLibrary(runtime.module);
  // Clears module and pointers together, so later calls take their fallbacks and the next
  // ovr_Initialize loads afresh.
  runtime = Runtime();
}

// Expands to a whole function body: it declares r and returns on both paths, so nothing may follow
// it. fallback is the answer while no library is loaded.
#define TK_OVR_FORWARD(name, fallback, ...) \
  Runtime r = loaded();                     \
  if (!r.module) return fallback;           \
  return r.name(__VA_ARGS__);

ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid) {
  TK_OVR_FORWARD(ovr_Create, ovrError_Initialize, session, luid)
}
void ovr_Destroy(ovrSession session) {
  Runtime r = loaded();
  if (r.module) r.ovr_Destroy(session);
}
// The return type of the next function stands at the end of this line, and so on down the run.
// Without a library the record is all zeros, so Resolution is 0 by 0.
ovrHmdDesc ovr_GetHmdDesc(ovrSession session){TK_OVR_FORWARD(ovr_GetHmdDesc, ovrHmdDesc{}, session)} ovrSizei
    ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float pixels){
        TK_OVR_FORWARD(ovr_GetFovTextureSize, ovrSizei{}, session, eye, fov, pixels)} ovrEyeRenderDesc
    ovr_GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov){
        TK_OVR_FORWARD(ovr_GetRenderDesc, ovrEyeRenderDesc{}, session, eye, fov)} ovrResult
    ovr_CreateTextureSwapChainGL(ovrSession session, const ovrTextureSwapChainDesc* desc, ovrTextureSwapChain* chain){
        TK_OVR_FORWARD(ovr_CreateTextureSwapChainGL, ovrError_Initialize, session, desc, chain)} ovrResult
    ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length){
        TK_OVR_FORWARD(ovr_GetTextureSwapChainLength, ovrError_Initialize, session, chain, length)} ovrResult
    ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index){
        TK_OVR_FORWARD(ovr_GetTextureSwapChainCurrentIndex, ovrError_Initialize, session, chain, index)} ovrResult
    ovr_GetTextureSwapChainBufferGL(ovrSession session, ovrTextureSwapChain chain, int index, unsigned* textureId){
        TK_OVR_FORWARD(ovr_GetTextureSwapChainBufferGL, ovrError_Initialize, session, chain, index,
                       textureId)} ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
  TK_OVR_FORWARD(ovr_CommitTextureSwapChain, ovrError_Initialize, session, chain)
}
void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain) {
  Runtime r = loaded();
  if (r.module) r.ovr_DestroyTextureSwapChain(session, chain);
}
ovrResult ovr_CreateMirrorTextureGL(ovrSession session, const ovrMirrorTextureDesc* desc, ovrMirrorTexture* mirror){
    TK_OVR_FORWARD(ovr_CreateMirrorTextureGL, ovrError_Initialize, session, desc, mirror)} ovrResult
    ovr_GetMirrorTextureBufferGL(ovrSession session, ovrMirrorTexture mirror, unsigned* textureId) {
  TK_OVR_FORWARD(ovr_GetMirrorTextureBufferGL, ovrError_Initialize, session, mirror, textureId)
}
void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror) {
  Runtime r = loaded();
  if (r.module) r.ovr_DestroyMirrorTexture(session, mirror);
}
ovrResult ovr_SetTrackingOriginType(ovrSession session, int origin) {
  TK_OVR_FORWARD(ovr_SetTrackingOriginType, ovrError_Initialize, session, origin)
}
double ovr_GetPredictedDisplayTime(ovrSession session, long long frameIndex){
    TK_OVR_FORWARD(ovr_GetPredictedDisplayTime, 0.0, session, frameIndex)} ovrTrackingState
    ovr_GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker){
        TK_OVR_FORWARD(ovr_GetTrackingState, ovrTrackingState{}, session, absTime, latencyMarker)} ovrResult
    ovr_SubmitFrame(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                    ovrLayerHeader const* const* layers, unsigned layerCount) {
  TK_OVR_FORWARD(ovr_SubmitFrame, ovrError_Initialize, session, frameIndex, viewScale, layers, layerCount)
}
// The fallback 0 equals ovrControllerType_None, so without a library no controller appears
// connected.
unsigned ovr_GetConnectedControllerTypes(ovrSession session){
    TK_OVR_FORWARD(ovr_GetConnectedControllerTypes, 0u, session)} ovrResult
    ovr_GetInputState(ovrSession session, int controllerType, ovrInputState* state) {
  TK_OVR_FORWARD(ovr_GetInputState, ovrError_Initialize, session, controllerType, state)
}

#undef TK_OVR_FORWARD

// ---- Utilities ----

ovrMatrix4f ovrMatrix4f_Projection(ovrFovPort fov, float znear, float zfar, unsigned) {
  // Right-handed, OpenGL clip depth: the frustum of the four tangents.
  const float xScale = 2.0f / (fov.LeftTan + fov.RightTan);
  // Shifts an off-centre frustum back to the middle. Left 1.5 and right 0.5 give xScale 1 and
  // xOffset 0.5; with M[0][2] = -0.5 the point x = -1.5, z = -1 lands on -1.5 + 0.5 = -1, the left
  // clip edge.
  const float xOffset = (fov.LeftTan - fov.RightTan) * xScale * 0.5f;
  const float yScale = 2.0f / (fov.UpTan + fov.DownTan);
  const float yOffset = (fov.UpTan - fov.DownTan) * yScale * 0.5f;
  ovrMatrix4f m{};
  m.M[0][0] = xScale;
  m.M[0][2] = -xOffset;
  m.M[1][1] = yScale;
  // Positive where M[0][2] is negated: yOffset is already the positive side minus the negative (up
  // minus down), while xOffset is left minus right.
  m.M[1][2] = yOffset;
  // Maps z = -znear to -1 and z = -zfar to 1 after the divide by w = -z. Distances 1 and 3 give
  // the terms -2 and -3: z = -1 yields (2 - 3) / 1 = -1 and z = -3 yields (6 - 3) / 3 = 1. The two
  // distances must differ.
  m.M[2][2] = -(zfar + znear) / (zfar - znear);
  m.M[2][3] = -2.0f * zfar * znear / (zfar - znear);
  m.M[3][2] = -1.0f;
  return m;
}

void ovr_GetEyePoses(ovrSession session, long long frameIndex, ovrBool latencyMarker,
                     const ovrVector3f hmdToEyeOffset[2], ovrPosef outEyePoses[2], double* outSensorSampleTime) {
  // With no library t is 0 and the tracking state all zeros; each eye position then equals its
  // bare offset, and the orientation is a zero quaternion, not the identity.
  const double t = ovr_GetPredictedDisplayTime(session, frameIndex);
  const ovrTrackingState s = ovr_GetTrackingState(session, t, latencyMarker);
  const ovrQuatf q = s.HeadPose.ThePose.Orientation;
  for (int eye = 0; eye < 2; eye++) {
    // The offset turned by the head's orientation (q v q*).
    const ovrVector3f v = hmdToEyeOffset ? hmdToEyeOffset[eye] : ovrVector3f{0, 0, 0};
    // The vector t is 2 (q x v), and the turned offset is v + w t + q x t, which holds for a unit
    // quaternion. A quarter turn about y, q = (0, 0.707, 0, 0.707), with v = (0.03, 0, 0) gives t
    // = (0, 0, -0.0424) and the offset (0, 0, -0.03).
    const float tx = 2.0f * (q.y * v.z - q.z * v.y), ty = 2.0f * (q.z * v.x - q.x * v.z),
                tz = 2.0f * (q.x * v.y - q.y * v.x);
    ovrPosef& p = outEyePoses[eye];
    p.Orientation = q;
    p.Position.x = s.HeadPose.ThePose.Position.x + v.x + q.w * tx + (q.y * tz - q.z * ty);
    p.Position.y = s.HeadPose.ThePose.Position.y + v.y + q.w * ty + (q.z * tx - q.x * tz);
    p.Position.z = s.HeadPose.ThePose.Position.z + v.z + q.w * tz + (q.x * ty - q.y * tx);
  }
  // Hands out the time stamped on the head pose, not the t that was asked for; a null pointer
  // skips it.
  if (outSensorSampleTime) *outSensorSampleTime = s.HeadPose.TimeInSeconds;
}

}  // extern "C"
