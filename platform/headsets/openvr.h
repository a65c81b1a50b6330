// The OpenVR runtime's interface as the headset view uses it: the types, the three interface
// versions, the ten exports of openvr_api.dll and the interfaces reached through
// VR_GetGenericInterface (only the operations the view calls, in this order).
#pragma once

#include <cstdint>

namespace vr {

enum EVREye { Eye_Left = 0, Eye_Right = 1 };

enum EVRInitError {
  VRInitError_None = 0,
  VRInitError_Unknown = 1,
  VRInitError_Init_InstallationNotFound = 100,
  VRInitError_Init_InterfaceNotFound = 105,
  VRInitError_Init_HmdNotFound = 108,
  VRInitError_Init_NotInitialized = 109,
};

enum EVRApplicationType { VRApplication_Other = 0, VRApplication_Scene = 1 };
enum EGraphicsAPIConvention { API_DirectX = 0, API_OpenGL = 1 };
enum ETextureType { TextureType_DirectX = 0, TextureType_OpenGL = 1 };
enum EColorSpace { ColorSpace_Auto = 0, ColorSpace_Gamma = 1, ColorSpace_Linear = 2 };
enum EVRSubmitFlags { Submit_Default = 0 };
enum EVRCompositorError {
  VRCompositorError_None = 0,
  VRCompositorError_RequestFailed = 1,
  VRCompositorError_DoNotHaveFocus = 101,
};

struct HmdMatrix34_t {
  float m[3][4];
};
struct HmdMatrix44_t {
  float m[4][4];
};
struct HmdVector3_t {
  float v[3];
};

struct TrackedDevicePose_t {
  HmdMatrix34_t mDeviceToAbsoluteTracking;
  HmdVector3_t vVelocity;
  HmdVector3_t vAngularVelocity;
  int eTrackingResult;
  bool bPoseIsValid;
  bool bDeviceIsConnected;
};

struct Texture_t {
  void* handle;  // the GL texture name
  ETextureType eType;
  EColorSpace eColorSpace;
};

struct VRTextureBounds_t {
  float uMin, vMin, uMax, vMax;
};

constexpr uint32_t k_unMaxTrackedDeviceCount = 16;

class IVRSystem {
 public:
  virtual void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) = 0;
  // Row-major.
  virtual HmdMatrix44_t GetProjectionMatrix(EVREye eye, float nearZ, float farZ, EGraphicsAPIConvention api) = 0;
  // Tangents of the eye's frustum half-angles; top is negative (y grows downward).
  virtual void GetProjectionRaw(EVREye eye, float* left, float* right, float* top, float* bottom) = 0;

 protected:
  ~IVRSystem() = default;
};

class IVRCompositor {
 public:
  // Blocks until the compositor wants the next frame.
  virtual EVRCompositorError WaitGetPoses(TrackedDevicePose_t* renderPoses, uint32_t renderCount,
                                          TrackedDevicePose_t* gamePoses, uint32_t gameCount) = 0;
  virtual EVRCompositorError Submit(EVREye eye, const Texture_t* texture, const VRTextureBounds_t* bounds,
                                    EVRSubmitFlags flags) = 0;

 protected:
  ~IVRCompositor() = default;
};

class IVRRenderModels {
 public:
  virtual uint32_t GetRenderModelCount() = 0;

 protected:
  ~IVRRenderModels() = default;
};

constexpr const char* IVRSystem_Version = "IVRSystem_012";
constexpr const char* IVRCompositor_Version = "IVRCompositor_016";
constexpr const char* IVRRenderModels_Version = "IVRRenderModels_005";

// The exports of openvr_api.dll.
using PFN_VR_IsHmdPresent = bool (*)();
using PFN_VR_IsRuntimeInstalled = bool (*)();
using PFN_VR_RuntimePath = const char* (*)();
using PFN_VR_GetVRInitErrorAsSymbol = const char* (*)(EVRInitError error);
using PFN_VR_GetVRInitErrorAsEnglishDescription = const char* (*)(EVRInitError error);
using PFN_VR_GetGenericInterface = void* (*)(const char* version, EVRInitError* error);
using PFN_VR_IsInterfaceVersionValid = bool (*)(const char* version);
using PFN_VR_GetInitToken = uint32_t (*)();
using PFN_VR_InitInternal = uint32_t (*)(EVRInitError* error, EVRApplicationType type);
using PFN_VR_ShutdownInternal = void (*)();

}  // namespace vr
