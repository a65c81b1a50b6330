// Fixture of the settings exporters' tests: the production renderer as the host's renderer,
// a session the test describes (or none), the settings warnings recorded, and a checker that
// gives every source parameter of an exporter a value of its own and finds it again in the
// exported plugin.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "export/materials/settingsframe.h"
#include "export/materials/tests/mtltest.h"
#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/prodrender/prodrenderer.h"

namespace settingstest {

using TUtils::TeskPlugin;

// The session as the test wants it; sessionRunning false stands for no session.
class FakeSessionLink : public SettingsSessionLink {
 public:
  bool sessionRunning() override { return running; }
  int imageWidth() override { return width; }
  int imageHeight() override { return height; }
  int renderWidth() override { return bmpWidth; }
  int renderHeight() override { return bmpHeight; }
  bool renderRegion(int box[4]) override {
    if (!hasRegion) return false;
    for (int i = 0; i < 4; i++) box[i] = region[i];
    return true;
  }
  int stereoLayout(Renderer*) override { return layout; }
  bool hasVelocityRenderElement() override { return velocity; }

  bool running = false;
  int width = 640, height = 480, bmpWidth = 0, bmpHeight = 0;
  bool hasRegion = false;
  int region[4] = {0, 0, 0, 0};
  int layout = 0;
  bool velocity = false;
};

inline std::vector<std::string>& warningTexts() {
  static std::vector<std::string> texts;
  return texts;
}
inline void recordWarning(int kind, const char* text) { warningTexts().push_back(std::to_string(kind) + " " + text); }

// One parameter an exporter writes from a block: its plugin name, kind ('i' int, 'f' float)
// and source.
struct SourceRow {
  const char* name;
  char kind;
  BlockID block;
  ParamID id;
};

class SettingsTest : public mtltest::MtlTest {
 protected:
  void SetUp() override {
    MtlTest::SetUp();
    production = static_cast<TkProductionRenderer*>(GetTkRenderClassDesc()->Create(FALSE));
    ASSERT_NE(production, nullptr);
    GetCOREInterface()->AssignCurRenderer(production);
    warningTexts().clear();
    setSettingsWarningHandler(recordWarning);
    setSettingsSessionLink(&session);
  }
  void TearDown() override {
    setSettingsSessionLink(nullptr);
    setSettingsWarningHandler(nullptr);
    PendingSceneChanges::global().active = 0;
    SceneExportState::stripPaths = SceneExportState::motionBlur = 0;
    SceneExportState::useProductionSettings = SceneExportState::interactiveSession = 0;
    SceneExportState::gpuEngine = 0;
    GetCOREInterface()->AssignCurRenderer(nullptr);
    MtlTest::TearDown();
    production->DeleteThis();
  }

  IParamBlock2* block(BlockID id) { return production->GetParamBlockByID(id); }

  static NodeUpdateFlags fresh() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  static NodeUpdateFlags replacing() {
    NodeUpdateFlags f = fresh();
    f.nodeFlags = NodeUpdateFlags::kReplace;
    return f;
  }

  // The k-th distinct value a parameter can take: inside its declared range, else a number
  // that no other parameter of a table gets.
  float distinct(BlockID b, ParamID id, char kind, int k) {
    const ParamDef* def = block(b)->GetDesc()->GetParamDefByID(id);
    EXPECT_NE(def, nullptr) << "block " << b << " parameter " << id;
    if (def && def->hasRange) {
      const float lo = def->range_low.f[0], hi = def->range_high.f[0];
      if (kind == 'i') return lo + static_cast<float>(k % static_cast<int>(hi - lo + 1));
      return lo + (hi - lo) * (0.05f + 0.9f * static_cast<float>((k * 37) % 101) / 101.0f);
    }
    return kind == 'i' ? static_cast<float>(100 + k) : 1.25f + 0.5f * static_cast<float>(k);
  }
  // Gives each row's source its distinct value.
  void setSources(const std::vector<SourceRow>& rows, int offset = 0) {
    for (size_t k = 0; k < rows.size(); k++) {
      const SourceRow& r = rows[k];
      const float v = distinct(r.block, r.id, r.kind, static_cast<int>(k) + offset);
      if (r.kind == 'i')
        block(r.block)->SetValue(r.id, 0, static_cast<int>(v));
      else
        block(r.block)->SetValue(r.id, 0, v);
    }
  }
  // Every row is on the plugin with its type and its source's value.
  void expectSources(TeskPlugin* p, const std::vector<SourceRow>& rows, int offset = 0) {
    ASSERT_NE(p, nullptr);
    for (size_t k = 0; k < rows.size(); k++) {
      const SourceRow& r = rows[k];
      TUtils::TeskPluginParameter* q = p->getParam(r.name);
      ASSERT_NE(q, nullptr) << r.name;
      const float v = distinct(r.block, r.id, r.kind, static_cast<int>(k) + offset);
      if (r.kind == 'i') {
        EXPECT_EQ(q->getType(0, 0.0), TUtils::kParamInt) << r.name;
        EXPECT_EQ(q->getInt(0, 0.0), static_cast<int>(v)) << r.name;
      } else {
        EXPECT_EQ(q->getType(0, 0.0), TUtils::kParamFloat) << r.name;
        EXPECT_FLOAT_EQ(q->getFloat(0, 0.0), v) << r.name;
      }
    }
  }
  // The names of a plugin's parameters in attach order.
  static std::vector<std::string> names(TeskPlugin* p) {
    std::vector<std::string> out;
    for (int i = 0; p && i < p->getNumParams(); i++) out.push_back(p->getParam(i)->getName());
    return out;
  }
  bool warned(const std::string& text) const {
    for (const std::string& w : warningTexts())
      if (w.find(text) != std::string::npos) return true;
    return false;
  }

  TkProductionRenderer* production = nullptr;
  FakeSessionLink session;
};

}  // namespace settingstest
