// The OpenVR runtime library, found through the runtime's path file
// (<local application data>/openvr/openvrpaths.vrpath) and loaded once per process; the calls
// into it go through wrappers that answer 0 unless it is loaded. The runtime is initialised
// as a scene application; the system, compositor and render-model interfaces are cached
// until the runtime's init token changes.
#pragma once

#include <string>

#include "platform/headsets/openvr.h"

class VRViewLogger;

enum class OpenVRLibState { kNotTried, kLoaded, kFailed };

// Loads the runtime on the first call and logs why it could not (warnings); later calls
// answer from the state.
bool loadOpenVRLib(VRViewLogger* logger);
OpenVRLibState openVRLibState();
// Forgets the attempt so that the next call tries again (the library stays loaded).
void resetOpenVRLibState();

// The runtime folder of a path file's text: the string after the quoted key "runtime", up
// to its closing quote, without decoding escapes. False without the key or for a folder of
// 459 characters or more.
bool parseOpenVRPathFile(const char* text, std::string* runtimeFolder);

// Wrappers of the exports.
bool vrIsHmdPresent();
bool vrIsRuntimeInstalled();
const char* vrGetInitErrorAsEnglishDescription(vr::EVRInitError error);
void* vrGetGenericInterface(const char* version, vr::EVRInitError* error);

// VR_Init as a scene application with the check of the system interface's version; null
// with the error set on failure.
vr::IVRSystem* vrInit(vr::EVRInitError* error);
void vrShutdown();
vr::IVRSystem* vrSystem();
vr::IVRCompositor* vrCompositor();
vr::IVRRenderModels* vrRenderModels();
