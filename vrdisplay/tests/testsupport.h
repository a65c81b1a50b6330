// What the display's tests share: a message sink that records, float rows, and the fake
// headset runtimes' folders and control functions.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "platform/maxsdk/bitmap.h"

namespace vrtest {

// Records every message of the sink.
class RecordingSink : public TUtils::NullProgressCallback {
 public:
  struct Message {
    int level;
    std::string text;
  };
  void logMessage(int, int level, const char* format, ...) override {
    char text[2048];
    va_list a;
    va_start(a, format);
    vsnprintf(text, sizeof text, format, a);
    va_end(a);
    std::lock_guard<std::mutex> l(lock_);
    messages_.push_back({level, text});
  }
  std::vector<Message> messages() {
    std::lock_guard<std::mutex> l(lock_);
    return messages_;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const Message& m : messages()) n += m.text == text;
    return n;
  }
  bool has(int level, const std::string& text) {
    for (const Message& m : messages())
      if (m.level == level && m.text == text) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> l(lock_);
    messages_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<Message> messages_;
};

inline std::vector<BMM_Color_fl> row(int width, float r, float g, float b) {
  return std::vector<BMM_Color_fl>(static_cast<size_t>(width), BMM_Color_fl(r, g, b, 1.0f));
}

// A function of a fake runtime, from the library the views load (loaded here if needed).
template <class F>
F fakeFunction(const std::string& library, const char* name) {
  void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) h = dlopen(library.c_str(), RTLD_NOW);
  return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

inline std::string fakeOpenVRLibrary() { return std::string(TK_FAKE_OPENVR_DIR) + "/bin/win64/openvr_api.dll"; }
inline std::string fakeLibOVRLibrary() { return std::string(TK_FAKE_LIBOVR_DIR) + "/LibOVRRT64_1.dll"; }

}  // namespace vrtest

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/win32/window.h"

namespace vrtest {

// A temporary local application data folder (LOCALAPPDATA) holding an OpenVR path file.
class LocalAppData {
 public:
  LocalAppData() {
    char pattern[] = "/tmp/tkvr-XXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "";
    const char* old = getenv("LOCALAPPDATA");
    saved_ = old ? old : "";
    hadSaved_ = old != nullptr;
    setenv("LOCALAPPDATA", dir_.c_str(), 1);
  }
  ~LocalAppData() {
    if (hadSaved_)
      setenv("LOCALAPPDATA", saved_.c_str(), 1);
    else
      unsetenv("LOCALAPPDATA");
    std::error_code e;
    std::filesystem::remove_all(dir_, e);
  }
  // Writes openvr/openvrpaths.vrpath with text.
  void writePathFile(const std::string& text) {
    std::filesystem::create_directories(dir_ + "/openvr");
    FILE* f = std::fopen((dir_ + "/openvr/openvrpaths.vrpath").c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // A path file naming the fake runtime, as the runtime writes it.
  void pointAtFakeRuntime() {
    writePathFile(std::string("{\n  \"config\" : [ \"/tmp\" ],\n  \"runtime\" : [ \"") + TK_FAKE_OPENVR_DIR +
                  "\" ],\n  \"version\" : 1\n}\n");
  }

 private:
  std::string dir_, saved_;
  bool hadSaved_ = false;
};

// A plain window for a headset view's contexts, destroyed with the object.
class TestWindow {
 public:
  TestWindow(int width = 800, int height = 600) {
    static ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"TkVrTestWindow";
      return RegisterClassExW(&wc);
    }();
    (void)atom;
    hwnd = CreateWindowExW(0, u"TkVrTestWindow", u"headset", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
  }
  ~TestWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
  HWND hwnd = nullptr;
};

}  // namespace vrtest
