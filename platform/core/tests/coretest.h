// A plugin scene for the core's tests: the program's plugin manager with the standard
// plugin library loaded through the loader, a command queue, and the parameters the tests
// make, which outlive the plugins as in a session.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/pluginmanagerutilsbase.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/plainparams.h"

namespace coretest {

// Owns the parameters made through it; they go after every plugin.
class OwningParamFactory : public TUtils::TeskParamFactory {
 public:
  template <class P>
  P* own(P* p) {
    params_.emplace_back(p);
    return p;
  }
  TUtils::TeskPluginParameter* newIntParam(const char* name, int v) override {
    return own(new TUtils::DefIntParam(name, v, 1));
  }
  TUtils::TeskPluginParameter* newFloatParam(const char* name, float v) override {
    return own(new TUtils::DefFloatParam(name, v, 1));
  }
  TUtils::TeskPluginParameter* newStringParam(const char* name, const char* text) override {
    return own(new TUtils::DefStringParam(name, text, 1));
  }
  size_t count() const { return params_.size(); }

 private:
  std::vector<std::unique_ptr<TUtils::TeskPluginParameter>> params_;
};

struct CoreScene {
  DefaultPluginManager pm;  // declared first: destroyed after the scene let go of its plugins
  OwningParamFactory params;
  TUtils::CommandQueue queue;
  PluginManagerUtilsBase scene;

  CoreScene() {
    EXPECT_TRUE(TUtils::loadPlugins(&pm, TK_CORE_PLUGIN_DIR, "/tesk_*.dll", 0, nullptr));
    scene.configure(&pm, &params, &queue);
  }
  ~CoreScene() {
    scene.freeMem();
    pm.deleteAllPlugins();
  }

  TUtils::TeskPlugin* make(const char* name, const char* type) {
    bool existed = true;
    TUtils::TeskPlugin* p = scene.newPlugin(name, type, existed, false, false, false);
    EXPECT_NE(p, nullptr) << name << " of type " << type;
    EXPECT_FALSE(existed);
    return p;
  }
  TUtils::DefIntParam* intParam(const char* name, int v) { return params.own(new TUtils::DefIntParam(name, v, 0)); }
  TUtils::DefPluginParam* pluginParam(const char* name, PluginBase* p, const char* output = nullptr) {
    return params.own(new TUtils::DefPluginParam(name, p, output, 0));
  }
  // The formatted commands of the queue's buffer, one per line.
  std::string bufferText() const {
    std::string s;
    for (const TUtils::SceneCommand& c : queue.buffer()) s += TUtils::CommandQueue::format(c) + "\n";
    return s;
  }
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares text with an expected file of the test data; with TK_UPDATE_GOLDEN set the file
// is written instead.
inline void expectGolden(const std::string& text, const std::string& dataDir, const std::string& file) {
  std::string path = dataDir + "/" + file;
  if (std::getenv("TK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, readFile(path)) << "expected text in " << path;
}

}  // namespace coretest
