// The renderer's own parameters as the user changes them: engine and stereo settings reach
// the engine at once, and a renderer that does not run the session hands what it renders
// with on to the one that does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "session/rendererparams.h"
#include "session/tests/teskjxtest.h"

using namespace jxparams;

namespace {

// An engine that records the stereo set-ups it is given.
class StereoEngine : public TUtils::JxEngine {
 public:
  void setStereo(int mode, float eyeDistance, int layout) override {
    calls.push_back(std::to_string(mode) + " " + std::to_string(eyeDistance) + " " + std::to_string(layout));
    TUtils::JxEngine::setStereo(mode, eyeDistance, layout);
  }
  std::vector<std::string> calls;
};

bool isFloatParam(ParamType2 t) { return t == TYPE_FLOAT || t == TYPE_WORLD || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC; }

class RendererBlockTest : public TeskJxHostTest {
 protected:
  void SetUp() override {
    TeskJxHostTest::SetUp();
    own_ = createRenderer();
    session_ = createRenderer();
    ASSERT_NE(own_, nullptr);
    ASSERT_NE(session_, nullptr);
    own_->engineControl = &engine_;
    activeRenderer = session_;
    PendingSceneChanges::global().clear();
  }
  void TearDown() override {
    activeRenderer = nullptr;
    PendingSceneChanges::global().clear();
    own_->engineControl = nullptr;
    own_->DeleteMe();
    session_->DeleteMe();
    TeskJxHostTest::TearDown();
  }
  TeskJxMax* own_ = nullptr;
  TeskJxMax* session_ = nullptr;
  StereoEngine engine_;
};

TEST_F(RendererBlockTest, ARendererBesideTheSessionHandsItsSettingsOn) {
  struct Case {
    ParamID id;
    float value;
    // What the session's renderer has afterwards: its field's value, or without a field the
    // value of its block.
    float sessionValue;
    float (*field)(TeskJxMax*);
  } cases[] = {
      {msg_delay, 2.5f, 2.5f, [](TeskJxMax* r) { return r->messageDelay; }},
      {showStatistics, 1, 1, [](TeskJxMax* r) { return float(r->showStatisticsOn); }},
      {warn_unsupported, 0, 0, [](TeskJxMax* r) { return float(r->warnUnsupportedOn); }},
      {warn_nonPhysical, 0, 0, [](TeskJxMax* r) { return float(r->warnNonPhysicalOn); }},
      {traceDepth, 9, 9, nullptr},
      {gi_depth, 6, 6, nullptr},
      {fitToTFB, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    RendererParams own(own_->pblock), session(session_->pblock);
    const bool isFloat = isFloatParam(own_->pblock->GetParameterType(c.id));
    if (isFloat)
      own.setFloat(c.id, c.value);
    else
      own.setInt(c.id, int(c.value));
    if (c.field) {
      EXPECT_EQ(c.field(own_), c.value) << c.id;
      EXPECT_EQ(c.field(session_), c.sessionValue) << c.id;
    } else {
      EXPECT_EQ(isFloat ? session.getFloat(c.id) : float(session.getInt(c.id)), c.sessionValue) << c.id;
    }
  }
  // The renderer beside the session marks nothing of the session's scene.
  EXPECT_EQ(PendingSceneChanges::global().dirty & PendingSceneChanges::kDirtyEngineSettings, 0u);
}

TEST_F(RendererBlockTest, TheEyesReachTheEngineAndTheRenderViewFollowsAtTheFlush) {
  activeRenderer = own_;
  PendingSceneChanges::global().active = 1;
  RendererParams p(own_->pblock);
  p.setInt(stereo_type, 1);
  p.setInt(output_layout, 0);
  engine_.calls.clear();
  PendingSceneChanges::global().dirty = 0;
  struct Case {
    ParamID id;
    float value;
    const char* call;  // layout, eye distance, focus method
  } cases[] = {
      {stereo_eye_distance, 7.25f, "1 7.250000 2"},
      {stereo_focus, 1, "1 7.250000 1"},
      {top_merge_angle, 30, "1 7.250000 1"},
      {bottom_merge_angle, 40, "1 7.250000 1"},
  };
  for (const Case& c : cases) {
    engine_.calls.clear();
    PendingSceneChanges::global().dirty = 0;
    if (isFloatParam(own_->pblock->GetParameterType(c.id)))
      p.setFloat(c.id, c.value);
    else
      p.setInt(c.id, int(c.value));
    ASSERT_EQ(engine_.calls.size(), 1u) << c.id;
    EXPECT_EQ(engine_.calls[0].rfind(c.call, 0), 0u) << engine_.calls[0];
    EXPECT_EQ(PendingSceneChanges::global().dirty & PendingSceneChanges::kDirtyRenderView,
              PendingSceneChanges::kDirtyRenderView);
  }
  p.setInt(stereo_type, 0);
  PendingSceneChanges::global().active = 0;
}

}  // namespace
