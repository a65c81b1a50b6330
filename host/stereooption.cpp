// The stereo option of tkjxhost.
#include "host/stereooption.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/headsets/fakelibovrcontrol.h"
#include "platform/headsets/fakeopenvrcontrol.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "platform/win32/gdi.h"
#include "platform/win32/window.h"

namespace tkjxhost {

namespace {

// The interactive renderer's parameters (block 0).
constexpr ParamID kStereoType = 20;
constexpr ParamID kOutputLayout = 50;

struct ModeName {
  const char* name;
  int type;
  bool overUnder;
};
// Both two-window modes share type 1 and differ only in overUnder. StereoModeNames spells out the
// same names by hand, so a mode added here must be added there too.
const ModeName kModes[] = {
    {"side-by-side", 1, false}, {"over-under", 1, true},      {"interlaced", 2, false}, {"checkered", 3, false},
    {"anaglyph", 4, false},     {"anaglyph-green", 5, false}, {"duplicate", 7, false},  {"openvr-mono", 8, false},
    {"openvr", 9, false},       {"oculus-mono", 10, false},   {"oculus", 11, false},
};

// The folder PrepareHeadsetRuntime made, empty when it made none; ReleaseHeadsetRuntime deletes
// whatever this names.
std::string tempAppData;

// The display's windows by title, in creation order.
std::vector<HWND> stereoWindows() {
  std::vector<HWND> found;
  for (HWND h : win32::threadWindows(0)) {
    char16_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (std::u16string(cls) == u"gdiStereoClass" && IsWindowVisible(h)) found.push_back(h);
  }
  return found;
}

// The host writes images from linear values (encoded to sRGB for PNG): a picture's bytes go
// in decoded, so that the file holds the bytes shown.
float linearOf(uint8_t byte) {
  // Inverse of the sRGB curve: byte 10 (0.039) is the last on the straight part and gives about
  // 0.003, byte 128 (0.502) takes the power branch and gives about 0.216.
  const float v = static_cast<float>(byte) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::u16string titleOf(HWND h) {
  char16_t t[128] = {};
  GetWindowTextW(h, t, 128);
  return t;
}

// A window's surface (blue-green-red pixels) as an RGBA float image.
RgbaImage pictureOf(HWND h) {
  // Marks the whole window as needing paint, then has it painted before UpdateWindow returns, so
  // the surface read next holds the current picture and not an earlier one.
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
  const win32::SurfacePixels s = win32::windowSurface(h);
  RgbaImage image;
  image.width = s.width;
  image.height = s.height;
  image.pixels.resize(static_cast<size_t>(s.width) * s.height * 4);
  for (size_t i = 0; i < s.pixels.size(); i++) {
    // Red sits in bits 16 to 23: 0x00FF8000 gives red 1, green about 0.216 and blue 0. The top
    // byte is ignored and the image made opaque.
    const uint32_t p = s.pixels[i];
    image.pixels[i * 4 + 0] = linearOf(p >> 16 & 0xFF);
    image.pixels[i * 4 + 1] = linearOf(p >> 8 & 0xFF);
    image.pixels[i * 4 + 2] = linearOf(p & 0xFF);
    image.pixels[i * 4 + 3] = 1.0f;
  }
  return image;
}

// a beside b (or above it).
RgbaImage join(const RgbaImage& a, const RgbaImage& b, bool vertical) {
  RgbaImage out;
  // Two 640 x 480 pictures give 1280 x 480, or 640 x 960 when vertical. With unequal sizes the
  // larger one sets the shared side, and the uncovered area keeps the zeros assigned below, alpha
  // included.
  out.width = vertical ? std::max(a.width, b.width) : a.width + b.width;
  out.height = vertical ? a.height + b.height : std::max(a.height, b.height);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0.0f);
  // Copies row by row because source and target rows differ in length: with a 640 wide picture on
  // the left, row 0 of the right one starts at float 640 * 4 = 2560.
  auto place = [&](const RgbaImage& img, int x0, int y0) {
    for (int y = 0; y < img.height; y++)
      std::memcpy(&out.pixels[(static_cast<size_t>(y0 + y) * out.width + x0) * 4],
                  &img.pixels[static_cast<size_t>(y) * img.width * 4],
                  static_cast<size_t>(img.width) * 4 * sizeof(float));
  };
  place(a, 0, 0);
  place(b, vertical ? 0 : a.width, vertical ? a.height : 0);
  return out;
}

// RTLD_NOLOAD yields a handle only if the library is already in the process. Its submits live in
// that loaded copy, so a null here means that no session loaded the fake runtime, and nothing is
// loaded just by asking.
void* runtimeLibrary(const StereoChoice& choice) {
#if defined(TK_FAKE_OPENVR_DIR) && defined(TK_FAKE_LIBOVR_DIR)
  const std::string path = choice.openVR() ? std::string(TK_FAKE_OPENVR_DIR) + "/bin/win64/openvr_api.dll"
                                           : std::string(TK_FAKE_LIBOVR_DIR) + "/LibOVRRT64_1.dll";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
#else
  (void)choice;
  return nullptr;
#endif
}

}  // namespace

bool ParseStereoMode(const std::string& name, StereoChoice* choice) {
  for (const ModeName& m : kModes)
    if (name == m.name) {
      // A null choice is allowed, for a caller that only wants to know whether the name is valid.
      if (choice) *choice = StereoChoice{m.type, m.overUnder};
      return true;
    }
  return false;
}

const char* StereoModeNames() {
  return "side-by-side, over-under, interlaced, checkered, anaglyph, anaglyph-green, duplicate, openvr, "
         "openvr-mono, oculus, oculus-mono";
}

void ApplyStereoChoice(Renderer* renderer, const StereoChoice& choice) {
  IParamBlock2* pb = renderer ? renderer->GetParamBlockByID(0) : nullptr;
  if (!pb) return;
  pb->SetValue(kStereoType, 0, choice.type);
  pb->SetValue(kOutputLayout, 0, choice.overUnder ? 1 : 0);
}

void PrepareHeadsetRuntime(const StereoChoice& choice) {
#if defined(TK_FAKE_OPENVR_DIR) && defined(TK_FAKE_LIBOVR_DIR)
  if (choice.openVR()) {
    const char* appData = getenv("LOCALAPPDATA");
    // A path file of the user's own wins. Returning before tempAppData is set also keeps
    // ReleaseHeadsetRuntime from deleting the user's folder.
    if (appData && std::filesystem::exists(std::string(appData) + "/openvr/openvrpaths.vrpath")) return;
    char pattern[] = "/tmp/tkjxhost-vr-XXXXXX";
    // mkdtemp writes the final name over the X's, hence the writable array. On failure the
    // environment stays as it was.
    if (!mkdtemp(pattern)) return;
    tempAppData = pattern;
    std::filesystem::create_directories(tempAppData + "/openvr");
    if (FILE* f = std::fopen((tempAppData + "/openvr/openvrpaths.vrpath").c_str(), "wb")) {
      std::fprintf(f, "{\n  \"runtime\" : [ \"%s\" ],\n  \"version\" : 1\n}\n", TK_FAKE_OPENVR_DIR);
      std::fclose(f);
    }
    // Changes the environment of the whole process, so it has to happen before the OpenVR runtime
    // is looked up.
    setenv("LOCALAPPDATA", tempAppData.c_str(), 1);
    std::printf("Headset: the fake OpenVR runtime of the build (%s)\n", TK_FAKE_OPENVR_DIR);
  } else if (choice.oculus() && !getenv("LIBOVR_DLL_DIR")) {
    setenv("LIBOVR_DLL_DIR", TK_FAKE_LIBOVR_DIR, 1);
    std::printf("Headset: the fake Oculus runtime of the build (%s)\n", TK_FAKE_LIBOVR_DIR);
  }
#else
  (void)choice;
#endif
}

void ReleaseHeadsetRuntime() {
  if (tempAppData.empty()) return;
  // With an error code, remove_all reports failure without throwing; a folder that cannot be
  // deleted does not disturb the end of the run.
  std::error_code e;
  std::filesystem::remove_all(tempAppData, e);
  tempAppData.clear();
}

bool CaptureStereoWindows(const StereoChoice& choice, RgbaImage* image) {
  // Without stereo there is no window to read, and the headset modes are read by
  // CaptureHeadsetSubmits instead.
  if (choice.type == 0 || choice.headset()) return false;
  const std::vector<HWND> windows = stereoWindows();
  if (choice.type == 1) {
    HWND left = nullptr, right = nullptr;
    // Only "Left" is matched by title; any other window of the class counts as the right eye, and
    // the last one found wins. If either eye is missing the capture fails.
    for (HWND h : windows) (titleOf(h) == u"Left" ? left : right) = h;
    if (!left || !right) return false;
    *image = join(pictureOf(left), pictureOf(right), choice.overUnder);
    return true;
  }
  // The remaining modes combine both eyes in one window, so the first one found is the whole
  // picture.
  if (windows.empty()) return false;
  *image = pictureOf(windows.front());
  return true;
}

// Fetches both eyes before joining them, so a failure on either one leaves *image untouched.
bool CaptureHeadsetSubmits(const StereoChoice& choice, RgbaImage* image) {
  void* lib = runtimeLibrary(choice);
  if (!lib) return false;
  RgbaImage eyes[2];
  for (int eye = 0; eye < 2; eye++) {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (choice.openVR()) {
      auto last = reinterpret_cast<FakeVRLastSubmitFn>(dlsym(lib, "fakevr_lastSubmit"));
      FakeVRSubmit s{};
      // Called twice: without a buffer to learn the size, then with one of width * height * 4
      // bytes, 20000 for a 100 x 50 texture. A missing function or an eye without a submit ends
      // the capture.
      if (!last || !last(eye, &s, nullptr, 0)) return false;
      pixels.resize(static_cast<size_t>(s.width) * s.height * 4);
      last(eye, &s, pixels.data(), static_cast<int>(pixels.size()));
      w = s.width, h = s.height;
    } else {
      auto last = reinterpret_cast<FakeOVRLastSubmitFn>(dlsym(lib, "fakeovr_lastSubmit"));
      FakeOVRSubmit s{};
      if (!last || !last(eye, &s, nullptr, 0)) return false;
      pixels.resize(static_cast<size_t>(s.width) * s.height * 4);
      last(eye, &s, pixels.data(), static_cast<int>(pixels.size()));
      w = s.width, h = s.height;
    }
    // GL rows come bottom-up.
    eyes[eye].width = w;
    eyes[eye].height = h;
    eyes[eye].pixels.resize(static_cast<size_t>(w) * h * 4);
    // Row y is read from row h - 1 - y: with h = 3, the top row 0 comes from row 2. Colour is
    // decoded to linear as for windows, and the submitted alpha is replaced by 1.
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 4; c++)
          eyes[eye].pixels[(static_cast<size_t>(y) * w + x) * 4 + c] =
              c == 3 ? 1.0f : linearOf(pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c]);
  }
  *image = join(eyes[0], eyes[1], false);
  return true;
}

}  // namespace tkjxhost
