// Finding, loading and calling the OpenVR runtime.
#include "vrdisplay/openvrloader.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/modules.h"
#include "platform/win32/shellfolders.h"
#include "platform/win32/text.h"
#include "vrdisplay/vrviewlogger.h"

namespace {

// Reads the runtime folder from the path file, loads the runtime DLL from it and keeps the
// addresses of its exports. loadOpenVRLib has to succeed first; until then the wrappers get an
// empty table from current() and answer false, null or an empty string. vrInit then starts the
// runtime, and the interface getters fetch their pointers on first use and keep them while the
// init token stays the same. The load state and the exports are guarded by loaderLock, the
// interface cache by cacheLock. The getters take cacheLock first and loaderLock inside it, so code
// holding loaderLock must not ask for an interface.
const char* const kLoad = "loadOpenVRLib";
constexpr DWORD kPathFileLimit = 60001;
constexpr size_t kFolderLimit = 459;

struct Exports {
  vr::PFN_VR_IsHmdPresent isHmdPresent = nullptr;
  vr::PFN_VR_IsRuntimeInstalled isRuntimeInstalled = nullptr;
  vr::PFN_VR_RuntimePath runtimePath = nullptr;
  vr::PFN_VR_GetVRInitErrorAsSymbol errorAsSymbol = nullptr;
  vr::PFN_VR_GetVRInitErrorAsEnglishDescription errorAsEnglish = nullptr;
  vr::PFN_VR_GetGenericInterface genericInterface = nullptr;
  vr::PFN_VR_IsInterfaceVersionValid interfaceVersionValid = nullptr;
  vr::PFN_VR_GetInitToken initToken = nullptr;
  vr::PFN_VR_InitInternal initInternal = nullptr;
  vr::PFN_VR_ShutdownInternal shutdownInternal = nullptr;
};

// Guards state and exports. It is not recursive and is held during the whole load, so the logger
// passed in must not call back into this loader.
std::mutex loaderLock;
OpenVRLibState state = OpenVRLibState::kNotTried;
Exports exports;

// The interfaces of the current initialisation.
struct InterfaceCache {
  uint32_t token = 0;
  vr::IVRSystem* system = nullptr;
  vr::IVRCompositor* compositor = nullptr;
  vr::IVRRenderModels* renderModels = nullptr;
};
InterfaceCache cache;
std::mutex cacheLock;  // the draw thread and the UI thread both reach the interfaces

bool loaded() { return state == OpenVRLibState::kLoaded; }

// Stores null in out when the module lacks the name, so the result and the pointer agree. T has to
// match the signature of the export, since the casts drop the type check.
template <class T>
bool resolve(HMODULE m, const char* name, T* out) {
  *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return *out != nullptr;
}

// The caller holds loaderLock. The result becomes the lasting state, so a failure here is not
// tried again until resetOpenVRLibState.
bool loadLocked(VRViewLogger* logger) {
  WCHAR folder[MAX_PATH];
  const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  if (hr != S_OK) {
    if (logger) logger->warning("%s : could not load openvr_api.dll. SHGetFolderPath() failed (%i)", kLoad, hr);
    return false;
  }
  std::u16string pathFile(folder);
  pathFile += u"/openvr/openvrpaths.vrpath";
  HANDLE f = CreateFileW(pathFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    if (logger)
      logger->warning("%s : could not load openvr_api.dll. Could not open the confguration file (%i)", kLoad,
                      static_cast<int>(GetLastError()));
    return false;
  }
  // One byte more than ReadFile may fill, so the terminator written at text[read] fits even when
  // the limit is reached.
  std::vector<char> text(kPathFileLimit + 1, 0);
  DWORD read = 0;
  const BOOL ok = ReadFile(f, text.data(), kPathFileLimit, &read, nullptr);
  CloseHandle(f);
  if (!ok) {
    if (logger)
      logger->warning("%s : could not load openvr_api.dll. Could not read the confguration file (%i)", kLoad,
                      static_cast<int>(GetLastError()));
    return false;
  }
  text[read] = 0;
  std::string runtime;
  if (!parseOpenVRPathFile(text.data(), &runtime)) {
    if (logger) logger->warning("%s : could not load openvr_api.dll. Could not parse confguration file", kLoad);
    return false;
  }
  const std::string library = runtime + "/bin/win64/openvr_api.dll";
  HMODULE m = LoadLibraryA(library.c_str());
  if (!m) {
    if (logger) logger->warning("%s : could not load openvr_api.dll (%i)", kLoad, static_cast<int>(GetLastError()));
    return false;
  }
  // Filled locally and copied to exports after the check, so a partly linked table is not
  // published. One non-null export therefore means that the others are there too.
  Exports e;
  // Every export is looked up, also after a missing one.
  bool all = true;
  for (bool found :
       {resolve(m, "VR_IsHmdPresent", &e.isHmdPresent), resolve(m, "VR_IsRuntimeInstalled", &e.isRuntimeInstalled),
        resolve(m, "VR_RuntimePath", &e.runtimePath), resolve(m, "VR_GetVRInitErrorAsSymbol", &e.errorAsSymbol),
        resolve(m, "VR_GetVRInitErrorAsEnglishDescription", &e.errorAsEnglish),
        resolve(m, "VR_GetGenericInterface", &e.genericInterface),
        resolve(m, "VR_IsInterfaceVersionValid", &e.interfaceVersionValid), resolve(m, "VR_GetInitToken", &e.initToken),
        resolve(m, "VR_InitInternal", &e.initInternal), resolve(m, "VR_ShutdownInternal", &e.shutdownInternal)})
    all = all && found;
  if (!all) {
    if (logger) logger->warning("%s : error loading openvr_api.dll - could not link all exports", kLoad);
    return false;
  }
  exports = e;
  return true;
}

// Returns a copy, so the lock is released before the runtime is called and a slow call does not
// block other threads.
Exports current() {
  std::lock_guard<std::mutex> l(loaderLock);
  return loaded() ? exports : Exports();
}

// The cached interfaces, fetched again when the init token has changed.
InterfaceCache& interfaces() {
  const Exports e = current();
  if (!e.initToken) {
    cache = InterfaceCache();
    return cache;
  }
  // The caller holds cacheLock. A new token means that pointers from the earlier initialisation no
  // longer hold, so the three slots are emptied together.
  const uint32_t token = e.initToken();
  if (token != cache.token) {
    cache = InterfaceCache();
    cache.token = token;
  }
  return cache;
}

template <class T>
T* fetch(T*& slot, const char* version) {
  // A failed fetch leaves the slot null, and the next call asks the runtime again.
  if (!slot) {
    vr::EVRInitError error = vr::VRInitError_None;
    slot = static_cast<T*>(vrGetGenericInterface(version, &error));
  }
  return slot;
}

}  // namespace

bool parseOpenVRPathFile(const char* text, std::string* runtimeFolder) {
  if (!text) return false;
  const char* key = std::strstr(text, "\"runtime\"");
  if (!key) return false;
  // The quoted key is 9 characters long, so the search starts behind its closing quote. In
  // "runtime" : ["C:/vr"] the next quote opens the value and the result is C:/vr; the bracket is
  // skipped unread.
  const char* open = std::strchr(key + 9, '"');
  if (!open) return false;
  const char* close = std::strchr(open + 1, '"');
  if (!close || static_cast<size_t>(close - open - 1) >= kFolderLimit) return false;
  if (runtimeFolder) runtimeFolder->assign(open + 1, close);
  return true;
}

bool loadOpenVRLib(VRViewLogger* logger) {
  std::lock_guard<std::mutex> l(loaderLock);
  if (state == OpenVRLibState::kNotTried)
    state = loadLocked(logger) ? OpenVRLibState::kLoaded : OpenVRLibState::kFailed;
  return loaded();
}

OpenVRLibState openVRLibState() {
  std::lock_guard<std::mutex> l(loaderLock);
  return state;
}

// The interface cache is not touched here; interfaces() empties it on its next call, when it finds
// no initToken.
void resetOpenVRLibState() {
  std::lock_guard<std::mutex> l(loaderLock);
  state = OpenVRLibState::kNotTried;
  exports = Exports();
}

bool vrIsHmdPresent() {
  const Exports e = current();
  return e.isHmdPresent ? e.isHmdPresent() : false;
}

bool vrIsRuntimeInstalled() {
  const Exports e = current();
  return e.isRuntimeInstalled ? e.isRuntimeInstalled() : false;
}

const char* vrGetInitErrorAsEnglishDescription(vr::EVRInitError error) {
  const Exports e = current();
  return e.errorAsEnglish ? e.errorAsEnglish(error) : "";
}

void* vrGetGenericInterface(const char* version, vr::EVRInitError* error) {
  const Exports e = current();
  // The runtime does not get to set the error in this case, so it is set here for callers that
  // test the error and not the pointer.
  if (!e.genericInterface) {
    if (error) *error = vr::VRInitError_Init_NotInitialized;
    return nullptr;
  }
  return e.genericInterface(version, error);
}

vr::IVRSystem* vrInit(vr::EVRInitError* error) {
  const Exports e = current();
  // This error stands when the library is not loaded; otherwise initInternal overwrites it.
  vr::EVRInitError err = vr::VRInitError_Init_InstallationNotFound;
  vr::IVRSystem* system = nullptr;
  if (e.initInternal) {
    e.initInternal(&err, vr::VRApplication_Scene);
    if (err == vr::VRInitError_None) {
      if (!e.interfaceVersionValid(vr::IVRSystem_Version)) {
        // The runtime is already running at this point, so it is shut down again before the
        // version mismatch is reported.
        e.shutdownInternal();
        err = vr::VRInitError_Init_InterfaceNotFound;
      } else {
        system = vrSystem();
        if (!system) err = vr::VRInitError_Init_InterfaceNotFound;
      }
    }
  }
  if (error) *error = err;
  return system;
}

void vrShutdown() {
  const Exports e = current();
  if (e.shutdownInternal) e.shutdownInternal();
  std::lock_guard<std::mutex> l(cacheLock);
  // The pointers belong to the initialisation that has just ended. Without this a getter could
  // hand out a stale one.
  cache = InterfaceCache();
}

vr::IVRSystem* vrSystem() {
  std::lock_guard<std::mutex> l(cacheLock);
  return fetch(interfaces().system, vr::IVRSystem_Version);
}

vr::IVRCompositor* vrCompositor() {
  std::lock_guard<std::mutex> l(cacheLock);
  return fetch(interfaces().compositor, vr::IVRCompositor_Version);
}

vr::IVRRenderModels* vrRenderModels() {
  std::lock_guard<std::mutex> l(cacheLock);
  return fetch(interfaces().renderModels, vr::IVRRenderModels_Version);
}
