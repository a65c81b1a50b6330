// Key frames of the plugin scene: the key times a histogram of sample counts gives, the sample
// times of a parameter, and a collection in a running session that steps the host's time
// through the motion-blur interval of a moving node and puts everything back.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/control.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "plugins/sampledparams.h"
#include "session/keyframes.h"
#include "session/pluginupdate.h"
#include "session/tests/sessionfixture.h"

namespace {

TUtils::Table<int> table(const std::vector<int>& v) {
  TUtils::Table<int> t;
  for (int x : v) t.append(x);
  return t;
}

std::vector<int> values(const TUtils::Table<int>& t) { return std::vector<int>(t.begin(), t.end()); }

TEST(KeyTimes, FollowTheHistogramOfSampleCounts) {
  const int tpf = GetTicksPerFrame();
  struct Case {
    const char* what;
    std::vector<int> histogram;
    KeyIntervalRecord record;
    int motionBlur, velocity;
    std::vector<int> times;
  } cases[] = {
      {"one and three samples", {0, 1, 0, 1}, {80, 0, 160, 2}, 1, 0, {0, 80, 160}},
      {"two and three share their ends", {0, 0, 1, 1}, {80, 0, 160, 2}, 1, 0, {0, 80, 160}},
      {"only one sample: the frame's time", {0, 1}, {80, 0, 160, 2}, 1, 0, {80}},
      {"truncated sample times", {0, 0, 0, 0, 1}, {0, 0, 100, 2}, 1, 0, {0, 33, 66, 100}},
      {"nothing wants samples", {}, {80, 0, 160, 2}, 1, 0, {}},
      {"velocity without motion blur", {0, 0, 0, 1}, {320, 0, 160, 2}, 0, 1, {320, 320 + tpf}},
      {"velocity with motion blur follows the histogram", {0, 0, 1}, {80, 0, 160, 2}, 1, 1, {0, 160}},
  };
  for (const Case& c : cases) {
    TUtils::Table<int> times;
    times.append(-1);  // emptied first
    keyTimes(c.record, table(c.histogram), times, c.motionBlur, c.velocity);
    EXPECT_EQ(values(times), c.times) << c.what;
  }
}

TEST(KeyTimes, SampleTimesOfAParameter) {
  const double tpf = GetTicksPerFrame();
  const KeyIntervalRecord r{80, 0, 160, 2};
  struct Case {
    double ticks;
    int samples;
    bool sample;
  } cases[] = {
      {0, 3, true},     {80, 3, true},  {160, 3, true}, {80.99998, 3, true},  {81, 3, false},
      {40, 3, false},   {40, 5, true},  {80, 1, true},  {80.00001, 1, false}, {0, 1, false},
      {12345, 0, true}, {-7, -1, true}, {160, 2, true}, {80, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isSampleTime(c.ticks / tpf, r, c.samples), c.sample) << c.ticks << " ticks, " << c.samples << " samples";
}

// A session over the quad moving 10 units along x in 10 frames, with motion blur.
class SessionKeyFramesTest : public sessiontest::SessionTest {
 protected:
  void TearDown() override {
    host.Stop();
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    MaxTime::SetCurrent(0);
    SessionTest::TearDown();
  }
  // Records what the host's time-change callbacks see while the collection steps the time.
  struct TimeWatch : TimeChangeCallback {
    void TimeChanged(TimeValue t) override {
      times.push_back(t);
      ranges.push_back(GetCOREInterface()->GetAnimRange());
      started.push_back(renderer->sessionStarted);
    }
    TeskJxMax* renderer = nullptr;
    std::vector<TimeValue> times;
    std::vector<Interval> ranges;
    std::vector<int> started;
  };

  void startMoving() {
    Matrix3 at0(1), at10(1);
    at10.SetTrans(Point3(10, 0, 0));
    node->GetTMController()->SetKey(0, &at0);
    node->GetTMController()->SetKey(10 * GetTicksPerFrame(), &at10);
    RendererParams(renderer->pblock).setInt(jxparams::geometry_motionBlur, 1);
    // The production settings come from the renderer's hidden production renderer.
    GetCOREInterface()->AssignRenderer(RS_Production, renderer);
    IParamBlock2* camera = renderer->productionBlock(prodparams::cameraBlock);
    ASSERT_NE(camera, nullptr);
    camera->SetValue(prodparams::motionBlurOn, 0, 1);
    GetCOREInterface()->SetTime(0, FALSE);
    loadLibrariesOnce();
    ASSERT_TRUE(host.Start(renderer));
    ASSERT_TRUE(waitFor([&] { return renderer->renderStarted.load(); }));
    ASSERT_EQ(renderer->motionBlurOn, 1);
  }

  TUtils::TeskPluginParameter* transformOfQuad() {
    PluginRecord* record = PluginManagerUtils::global().getRecord(node);
    return record && record->plugin ? record->plugin->getParam("transform") : nullptr;
  }

  std::vector<double> keyTimesOf(TUtils::TeskPluginParameter* p) {
    std::vector<double> times;
    if (auto* i = TUtils::queryInterface<TUtils::MyInterpolatingInterface>(p))
      for (int k = 0; k < i->getNumKeyFrames(); k++) times.push_back(i->getKeyFrameTime(k));
    return times;
  }

  // The collection under the scene lock, as the engine reads the scene on its own thread.
  void collect(const KeyIntervalRecord& record) {
    theJxRenderer().lockSceneForEdit();
    collectKeyFrames(renderer, record, 1);
    theJxRenderer().unlockScene();
  }
};

TEST_F(SessionKeyFramesTest, AMovingNodeTakesAKeyAtEveryKeyTimeAndTheHostComesBack) {
  startMoving();
  TUtils::TeskPluginParameter* transform = transformOfQuad();
  ASSERT_NE(transform, nullptr);
  TUtils::TeskPlugin* plugin = PluginManagerUtils::global().getRecord(node)->plugin;

  Interface* ip = GetCOREInterface();
  const Interval range(0, 100);
  ip->SetAnimRange(range);
  const TimeDisp mode = GetTimeDisplayMode();
  const int commits = sceneCommits();
  TimeWatch watch;
  watch.renderer = renderer;
  ip->RegisterTimeChangeCallback(&watch);
  collect({80, 0, 160, 3});
  ip->UnRegisterTimeChangeCallback(&watch);

  // Three samples over [0, 160] ticks: frames 0, 0.5 and 1 (beside those the session's start
  // took), read from the host at those times.
  const std::vector<double> times = keyTimesOf(transform);
  for (double frame : {0.0, 0.5, 1.0})
    EXPECT_NE(std::find(times.begin(), times.end(), frame), times.end()) << "no key at frame " << frame;
  EXPECT_NEAR(transform->getTransform(0, 0.5).offs.x, 0.5, 1e-6);
  EXPECT_NEAR(transform->getTransform(0, 1.0).offs.x, 1.0, 1e-6);

  // The host stepped through the key times (it stood at 0 already) with the range widened and
  // the session's edits off, then came back to the frame's time.
  EXPECT_EQ(watch.times, (std::vector<TimeValue>{80, 160, 80}));
  ASSERT_EQ(watch.ranges.size(), 3u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(watch.ranges[i].Start(), 0);
    EXPECT_EQ(watch.ranges[i].End(), 160);
  }
  EXPECT_EQ(watch.started, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(ip->GetAnimRange().Start(), range.Start());
  EXPECT_EQ(ip->GetAnimRange().End(), range.End());
  EXPECT_EQ(GetTimeDisplayMode(), mode);
  EXPECT_EQ(renderer->sessionStarted, 1);
  EXPECT_EQ(ip->GetTime(), 80);

  // The steps were no edits: nothing was re-exported or committed.
  EXPECT_EQ(PluginManagerUtils::global().getRecord(node)->plugin, plugin);
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  EXPECT_EQ(sceneCommits(), commits);
  host.Stop();
  expectCleanEnd();
}

TEST_F(SessionKeyFramesTest, ANodeThatWantsOneSampleGetsItsKeyAtTheFramesTimeOnly) {
  node->SetUserPropBool(u"Tesk_MoBlur_DefaultGeomSamples", FALSE);
  node->SetUserPropInt(u"Tesk_MoBlur_GeomSamples", 1);
  startMoving();
  TUtils::TeskPluginParameter* transform = transformOfQuad();
  ASSERT_NE(transform, nullptr);
  const std::vector<double> before = keyTimesOf(transform);
  collect({80, 0, 160, 3});
  std::vector<double> expected = before;
  expected.push_back(0.5);
  EXPECT_EQ(keyTimesOf(transform), expected);

  // Without onlySampleTimes every animated parameter takes a key at the time given (the host's
  // time set there first, as the callers do; not through the host, which would re-export).
  MaxTime::SetCurrent(120);
  theJxRenderer().lockSceneForEdit();
  createKeyFrames(renderer, 120, {80, 0, 160, 3}, 0);
  theJxRenderer().unlockScene();
  expected.push_back(0.75);
  EXPECT_EQ(keyTimesOf(transform), expected);
  EXPECT_NEAR(transform->getTransform(0, 0.75).offs.x, 0.75, 1e-6);
  MaxTime::SetCurrent(0);
  host.Stop();
  expectCleanEnd();
}

}  // namespace
