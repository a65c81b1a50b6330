// Fixture of the texture export tests: the scene export's fixture with host maps made on
// demand (with their UV generator, XYZ generator and output object as references), a
// recording message sink for the session, and every texture table emptied after each test.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/tests/exporttest.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "platform/core/scenedump.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/scenedesc/scene.h"
#include "plugins/tests/golden.h"
#include "plugins/tests/recordingcallback.h"

namespace textest {

using TUtils::TeskPlugin;

inline void expectGolden(const std::string& text, const std::string& file) { golden::expectText(text, file); }

class TexTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    GetCOREInterface()->SetTime(0, FALSE);
    setSessionProgressCallback(&log);
  }
  void TearDown() override {
    setSessionProgressCallback(nullptr);
    clearTexmapTranslators();
    SceneExportState::motionBlur = 0;
    SceneExportState::uvwgenOverride = nullptr;
    endSceneExport();
    clearTextureNames();
    sequenceTexmaps().clear();
    // Maps refer to each other: each goes when its last holder lets it go.
    holder_.ReleaseAll();
    ExportTest::TearDown();
  }

  // A generic map of class cid; reference 0 is kept free for its UV generator.
  HostTexmap* map(Class_ID cid, const char16_t* name, const char16_t* className = u"Test Map") {
    HostTexmap* m = new HostTexmap(cid, className);
    m->SetName(name);
    m->SetNumRefs(1);
    holder_.Add(m);
    return m;
  }
  // A map of a described class (its block 0 at the class's defaults).
  DescribedMap* described(Class_ID cid, const char16_t* name) {
    DescribedMap* m = NewDescribedMap(cid);
    m->SetName(name);
    holder_.Add(m);
    return m;
  }
  StdUVGen* addUVGen(HostTexmap* m) {
    StdUVGen* gen = new StdUVGen();
    m->SetUVGen(gen, 0);
    return gen;
  }
  StdXYZGen* addXYZGen(HostTexmap* m) {
    StdXYZGen* gen = new StdXYZGen();
    m->SetXYZGen(gen, 0);
    return gen;
  }
  // A standard output object held by m (so that it goes with m).
  StdTexoutGen* addOutput(HostTexmap* m) {
    StdTexoutGen* out = new StdTexoutGen();
    m->AddRef(out);
    return out;
  }

  TeskPlugin* plugin(const char* name) { return factory().getPlugin(name); }
  std::string typeOf(const char* name) {
    TeskPlugin* p = plugin(name);
    const char* t = p ? TUtils::pluginTypeName(p) : nullptr;
    return t ? t : "";
  }
  // The value of a parameter as the plugin-scene dump writes it; "" when absent.
  std::string value(TeskPlugin* p, const char* param) {
    TUtils::TeskPluginParameter* v = p ? p->getParam(param) : nullptr;
    return v ? TUtils::formatParamValue(v, factory()) : "";
  }
  std::string value(const char* name, const char* param) { return value(plugin(name), param); }
  std::string dump() { return TUtils::dumpPluginScene(factory()); }

  NodeUpdateFlags flags;
  plugintest::RecordingCallback log;

 private:
  scenedesc::ObjectHolder holder_;
};

}  // namespace textest
