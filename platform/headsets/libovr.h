// The Oculus runtime's C interface as the headset view and the VR controllers use it: the
// records, the calls and the utility functions. The calls go through the loader shim
// (libovrshim.cpp), which loads the runtime library LibOVRRT64_1.dll from the folder named by
// LIBOVR_DLL_DIR on ovr_Initialize (or ovr_Detect) and forwards to it; the utilities are the
// shim's own.
#pragma once

#include <cstdint>

extern "C" {

// Describes the C records and functions a program uses to open a headset session, draw into swap
// chains it shares with the runtime, and submit them as a layer. The records reach a separately
// built library by pointer or by value, so field order, types and sizes must agree on both sides.
// ovr_Initialize comes first, then ovr_Create for the session. In a frame the eye poses are
// fetched, a chain's current texture is drawn and committed, and ovr_SubmitFrame takes chains and
// poses together.
typedef int32_t ovrResult;
typedef char ovrBool;
#define ovrTrue 1
#define ovrFalse 0
// Zero and positive codes both count as success: 0 passes, ovrError_LibLoad (-3001) does not.
#define OVR_SUCCESS(r) ((r) >= 0)

// Two of these come from the shim itself: ovrError_LibLoad when the library cannot be loaded, and
// ovrError_Initialize when a call that answers with a result code finds none loaded.
enum {
  ovrSuccess = 0,
  ovrError_MemoryAllocationFailure = -1000,
  ovrError_InvalidSession = -1002,
  ovrError_InvalidParameter = -1005,
  ovrError_Initialize = -3000,
  ovrError_LibLoad = -3001,
  ovrError_ServiceConnection = -3006,
  ovrError_NoHmd = -6000,
  ovrError_DisplayLost = -6000 - 1,
};

// Handles to structs that have no body here, so callers can only pass the pointers back; each kind
// is released by its own destroy call.
typedef struct ovrHmdStruct* ovrSession;
typedef struct ovrTextureSwapChainData* ovrTextureSwapChain;
typedef struct ovrMirrorTextureData* ovrMirrorTexture;

typedef struct {
  char Reserved[8];
} ovrGraphicsLuid;

// Tangents measured outward from the view axis, positive on both sides: left 1 and right 1 span 90
// degrees, and the projection adds the two.
typedef struct {
  float UpTan, DownTan, LeftTan, RightTan;
} ovrFovPort;
typedef struct {
  int w, h;
} ovrSizei;
typedef struct {
  int x, y;
} ovrVector2i;
typedef struct {
  ovrVector2i Pos;
  ovrSizei Size;
} ovrRecti;
typedef struct {
  float x, y;
} ovrVector2f;
typedef struct {
  float x, y, z;
} ovrVector3f;
// The scalar part w comes last, so the identity rotation is {0, 0, 0, 1}.
typedef struct {
  float x, y, z, w;
} ovrQuatf;
typedef struct {
  ovrQuatf Orientation;
  ovrVector3f Position;
} ovrPosef;
typedef struct {
  float M[4][4];  // row-major
} ovrMatrix4f;

// The eye values double as indices into the two-element per-eye arrays.
typedef enum { ovrEye_Left = 0, ovrEye_Right = 1, ovrEye_Count = 2 } ovrEyeType;

typedef struct {
  int Type;
  char ProductName[64];
  char Manufacturer[64];
  ovrFovPort DefaultEyeFov[2];
  ovrFovPort MaxEyeFov[2];
  ovrSizei Resolution;
  float DisplayRefreshRate;
} ovrHmdDesc;

typedef struct {
  ovrEyeType Eye;
  ovrFovPort Fov;
  ovrRecti DistortedViewport;
  ovrVector2f PixelsPerTanAngleAtCenter;
  // Given in the head's own frame; ovr_GetEyePoses rotates it by the head orientation before
  // adding it.
  ovrVector3f HmdToEyeOffset;
} ovrEyeRenderDesc;

typedef void (*ovrLogCallback)(uintptr_t userData, int level, const char* message);
enum { ovrLogLevel_Debug = 0, ovrLogLevel_Info = 1, ovrLogLevel_Error = 2 };
enum { ovrInit_Debug = 0x1, ovrInit_RequestVersion = 0x4 };

typedef struct {
  uint32_t Flags;
  uint32_t RequestedMinorVersion;
  ovrLogCallback LogCallback;
  uintptr_t UserData;
  uint32_t ConnectionTimeoutMS;
} ovrInitParams;

typedef struct {
  ovrBool IsOculusServiceRunning;
  ovrBool IsOculusHMDConnected;
} ovrDetectResult;

enum { ovrTexture_2D = 0 };
enum { OVR_FORMAT_UNKNOWN = 0, OVR_FORMAT_R8G8B8A8_UNORM = 4 };
typedef struct {
  int Type;
  int Format;
  int ArraySize;
  int Width;
  int Height;
  int MipLevels;
  int SampleCount;
  ovrBool StaticImage;
  unsigned MiscFlags;
  unsigned BindFlags;
} ovrTextureSwapChainDesc;

typedef struct {
  int Format;
  int Width;
  int Height;
  unsigned MiscFlags;
} ovrMirrorTextureDesc;

enum { ovrLayerType_EyeFov = 1 };
enum { ovrLayerFlag_HighQuality = 0x01, ovrLayerFlag_TextureOriginAtBottomLeft = 0x02 };
// Common start of a layer: ovr_SubmitFrame takes pointers to this, and Type tells the runtime
// which full record it heads. Header therefore has to stay the first member of ovrLayerEyeFov.
typedef struct {
  int Type;
  unsigned Flags;
} ovrLayerHeader;
typedef struct {
  ovrLayerHeader Header;
  ovrTextureSwapChain ColorTexture[2];
  ovrRecti Viewport[2];
  ovrFovPort Fov[2];
  // The poses the eyes were drawn from, which let the runtime correct for head movement since
  // then.
  ovrPosef RenderPose[2];
  double SensorSampleTime;
} ovrLayerEyeFov;

// Incomplete type: only pointers to it can be passed, null included.
typedef struct ovrViewScaleDesc ovrViewScaleDesc;

enum { ovrTrackingOrigin_EyeLevel = 0, ovrTrackingOrigin_FloorLevel = 1 };

typedef struct {
  ovrPosef ThePose;
  ovrVector3f AngularVelocity, LinearVelocity, AngularAcceleration, LinearAcceleration;
  double TimeInSeconds;
} ovrPoseStatef;
typedef struct {
  ovrPoseStatef HeadPose;
  unsigned StatusFlags;
} ovrTrackingState;

// Bit values: Touch is LTouch | RTouch (0x01 | 0x02 = 0x03), so test a mask from
// ovr_GetConnectedControllerTypes with & and not with ==.
enum {
  ovrControllerType_None = 0,
  ovrControllerType_LTouch = 0x01,
  ovrControllerType_RTouch = 0x02,
  ovrControllerType_Touch = 0x03,
  ovrControllerType_Remote = 0x04,
  ovrControllerType_XBox = 0x10,
};

typedef struct {
  double TimeInSeconds;
  unsigned Buttons;
  unsigned Touches;
  // Index 0 is the left hand and 1 the right, here and in the other two-element arrays.
  float IndexTrigger[2];
  float HandTrigger[2];
  ovrVector2f Thumbstick[2];
  int ControllerType;
  float IndexTriggerNoDeadzone[2];
  float HandTriggerNoDeadzone[2];
  ovrVector2f ThumbstickNoDeadzone[2];
} ovrInputState;

// Calls (forwarded by the shim to the runtime library).
ovrDetectResult ovr_Detect(int timeoutMilliseconds);
ovrResult ovr_Initialize(const ovrInitParams* params);
void ovr_Shutdown();
ovrResult ovr_Create(ovrSession* session, ovrGraphicsLuid* luid);
void ovr_Destroy(ovrSession session);
ovrHmdDesc ovr_GetHmdDesc(ovrSession session);
ovrSizei ovr_GetFovTextureSize(ovrSession session, ovrEyeType eye, ovrFovPort fov, float pixelsPerDisplayPixel);
ovrEyeRenderDesc ovr_GetRenderDesc(ovrSession session, ovrEyeType eye, ovrFovPort fov);
ovrResult ovr_CreateTextureSwapChainGL(ovrSession session, const ovrTextureSwapChainDesc* desc,
                                       ovrTextureSwapChain* chain);
ovrResult ovr_GetTextureSwapChainLength(ovrSession session, ovrTextureSwapChain chain, int* length);
// A commit moves the chain on, so ask for the index again before drawing the next frame.
ovrResult ovr_GetTextureSwapChainCurrentIndex(ovrSession session, ovrTextureSwapChain chain, int* index);
ovrResult ovr_GetTextureSwapChainBufferGL(ovrSession session, ovrTextureSwapChain chain, int index,
                                          unsigned* textureId);
ovrResult ovr_CommitTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);
void ovr_DestroyTextureSwapChain(ovrSession session, ovrTextureSwapChain chain);
ovrResult ovr_CreateMirrorTextureGL(ovrSession session, const ovrMirrorTextureDesc* desc, ovrMirrorTexture* mirror);
ovrResult ovr_GetMirrorTextureBufferGL(ovrSession session, ovrMirrorTexture mirror, unsigned* textureId);
void ovr_DestroyMirrorTexture(ovrSession session, ovrMirrorTexture mirror);
ovrResult ovr_SetTrackingOriginType(ovrSession session, int origin);
double ovr_GetPredictedDisplayTime(ovrSession session, long long frameIndex);
ovrTrackingState ovr_GetTrackingState(ovrSession session, double absTime, ovrBool latencyMarker);
ovrResult ovr_SubmitFrame(ovrSession session, long long frameIndex, const ovrViewScaleDesc* viewScale,
                          ovrLayerHeader const* const* layers, unsigned layerCount);
unsigned ovr_GetConnectedControllerTypes(ovrSession session);
ovrResult ovr_GetInputState(ovrSession session, int controllerType, ovrInputState* state);

// Utilities (the shim's own).
ovrMatrix4f ovrMatrix4f_Projection(ovrFovPort fov, float znear, float zfar, unsigned projectionModFlags);
// The eye poses of a frame: the head pose predicted for the frame, moved by each eye's offset.
void ovr_GetEyePoses(ovrSession session, long long frameIndex, ovrBool latencyMarker,
                     const ovrVector3f hmdToEyeOffset[2], ovrPosef outEyePoses[2], double* outSensorSampleTime);

}  // extern "C"

// The runtime library's file name, looked for in LIBOVR_DLL_DIR.
constexpr const char* kLibOVRRuntimeName = "LibOVRRT64_1.dll";
