// The engine driven as a render session drives it: a render thread blocked in renderImage,
// the image of a two-box scene, a move and commit, convergence and completion.
#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/progress.h"
#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::CompleteRecorder;
using testsupport::EngineScene;
using testsupport::RenderTarget;
using testsupport::translation;
using testsupport::Vector;

// Box centres are looked up at a quarter and three quarters of the width, columns 16 and 48, in
// row 24.
constexpr int kW = 64, kH = 48;

// A two-box scene with rendering already begun, shared by most tests here. tfb is read from
// target, so it must stay declared after it.
struct Session {
  EngineScene s;
  RenderTarget target{kW, kH};
  TUtils::TeskTFB* tfb = target.tfb;
  CompleteRecorder complete;

  Session() {
    s.buildTwoBoxes();
    s.engine->setCallback(&complete);
    // One ray per pixel in a pass makes passes and paths per pixel equal, which the statistics
    // checks rely on.
    s.engine->setProgressiveRaysPerPixel(1);
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(target.begin(s.renderer, 2), 1);
  }

  // Renders in production mode up to n paths per pixel; renderImage returns at completion.
  std::vector<AColor> renderTo(int n) { return target.render(s, n); }
};

// Polls about once a millisecond and returns as soon as the condition holds. Sleeps may overrun,
// so ms is a least waiting time, not an exact one. The last check catches a change during the
// final sleep.
template <class Pred>
bool waitFor(Pred pred, int ms = 10000) {
  for (int i = 0; i < ms; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// An unweighted mean of the channels: enough to compare images, not a perceptual brightness.
float luminance(const AColor& c) { return (c.r + c.g + c.b) / 3.0f; }

// The mean colour of a column range of the middle rows.
float meanOver(const std::vector<AColor>& img, int x0, int x1) {
  double sum = 0;
  int n = 0;
  // Rows 16 to 31, the middle third, which keeps clear of the empty bands above and below. The
  // column range must not be empty, since the sum is divided by its pixel count.
  for (int y = kH / 3; y < 2 * kH / 3; y++) {
    for (int x = x0; x < x1; x++) {
      sum += luminance(img[static_cast<size_t>(y * kW + x)]);
      n++;
    }
  }
  return static_cast<float>(sum / n);
}

double meanAbsDiff(const std::vector<AColor>& a, const std::vector<AColor>& b) {
  double d = 0;
  // Both images must have the same size, as b is read at a's indices. Alpha counts too, so a
  // change at an object's edge shows even where the colours agree.
  for (size_t i = 0; i < a.size(); i++) d += std::fabs(luminance(a[i]) - luminance(b[i])) + std::fabs(a[i].a - b[i].a);
  return d / static_cast<double>(a.size());
}

TEST(EngineRender, RenderThreadBlocksUntilAborted) {
  Session t;
  t.s.engine->setMaxPathsPerPixel(2);  // completes early, and must go on blocking
  // Starts at a value other than the expected 0, so the check after the join proves that
  // renderImage returned it.
  int result = 1;
  std::thread render([&] { result = t.s.renderer.renderImage(); });
  ASSERT_TRUE(waitFor([&] { return t.complete.count.load() == 1; }));
  // Leaves time for a wrong return after completion; the thread must still be rendering when the
  // pause ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(t.s.renderer.isRendering());
  EXPECT_EQ(t.tfb->completions(), 1);
  // Statistics are read from this thread while the render thread holds on.
  TUtils::JxEngineStats stats;
  t.s.engine->getStatistics(&stats);
  EXPECT_EQ(stats.pathsPerPixel, 2u);
  EXPECT_EQ(stats.passes, 2u);
  EXPECT_GT(stats.pathsPerSecond, 0.0);
  EXPECT_GT(stats.memory.total, stats.memory.geometry);
  // The abort has to come before the join: outside production mode renderImage does not return by
  // itself, and join would wait forever.
  t.s.renderer.abortRender();
  render.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(t.s.renderer.isRendering());
}

// The session stops the render thread through the progress object's abort setter.
struct AbortingProgress : TUtils::NullProgressCallback {
  int getAbort() override { return abort.load(); }
  void setAbort(int v) override { abort = v; }
  // Atomic because the test thread sets it while the render thread polls it.
  std::atomic<int> abort{0};
};

TEST(EngineRender, ProgressAbortEndsTheRender) {
  EngineScene s;
  s.buildTwoBoxes();
  RenderTarget target(kW, kH);
  AbortingProgress progress;
  ASSERT_EQ(target.begin(s.renderer, 0, &progress), 1);
  std::thread render([&] { s.renderer.renderImage(); });
  // Waits for two passes so that the abort meets a render in progress and not one still starting.
  // No path limit is set, so only the abort ends it.
  ASSERT_TRUE(waitFor([&] { return s.engine->passesDone() >= 2; }));
  progress.setAbort(1);
  render.join();
  // Read after the join and again 20 ms later: an equal count shows that no worker carries on once
  // renderImage has returned.
  const int passes = s.engine->passesDone();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s.engine->passesDone(), passes);
  EXPECT_GT(target.tfb->imageUpdates(), 0);
}

TEST(EngineRender, SequenceWithoutCallbackIsRefused) {
  EngineScene s;
  TUtils::TeskRenderSequence seq;
  EXPECT_EQ(s.renderer.beginSequence(&seq), 0);
  EXPECT_EQ(s.renderer.beginSequence(nullptr), 0);
  // With no sequence begun the answer is -1, distinct from the 0 of a render that was aborted or
  // completed.
  EXPECT_EQ(s.renderer.renderImage(), -1);
}

TEST(EngineRender, BoxNearerTheLightIsBrighter) {
  Session t;
  std::vector<AColor> img = t.renderTo(4);
  // The start values lie outside the range of the image, so the first pixel replaces both.
  float lo = 1e9f, hi = -1e9f;
  for (const AColor& c : img) lo = std::min(lo, luminance(c)), hi = std::max(hi, luminance(c));
  EXPECT_GT(hi - lo, 0.1f) << "uniform image";
  // Background corner: nothing hit.
  EXPECT_EQ(img[0].a, 0.0f);
  EXPECT_EQ(luminance(img[0]), 0.0f);
  // Box centres: at x = -2 and 2 in a view 10 units away with fov 0.8.
  const float left = meanOver(img, kW / 4 - 4, kW / 4 + 4);
  const float right = meanOver(img, 3 * kW / 4 - 4, 3 * kW / 4 + 4);
  EXPECT_GT(right, 0.0f);
  EXPECT_GT(left, right * 1.2f);
  EXPECT_EQ(img[static_cast<size_t>(kH / 2 * kW + kW / 4)].a, 1.0f);
}

TEST(EngineRender, MoveAndCommitChangesOnlyWhereItMoved) {
  Session t;
  t.s.engine->setMaxPathsPerPixel(4);
  std::thread render([&] { t.s.renderer.renderImage(); });
  ASSERT_TRUE(waitFor([&] { return t.complete.count.load() == 1; }));
  // Copied after completion, when the passes have stopped and the image holds still at 4 paths per
  // pixel.
  std::vector<AColor> before = t.tfb->copyImage();

  // The right box moves further right and up; under the lock as a flush does.
  t.s.renderer.lockScene();
  t.s.moveNode(t.s.rightBox, translation(2.6f, 0.8f, 0.0f));
  const int changed = t.s.scene.commitChanges();
  t.s.renderer.unlockScene();
  // Counts the changed plugins: only the moved node, not the mesh or the other box.
  EXPECT_EQ(changed, 1);
  // Called after the unlock, since the render thread needs the scene lock to read the new state.
  t.s.engine->restart();
  // The second image also stops at 4 paths, so the two are comparable pixel by pixel.
  ASSERT_TRUE(waitFor([&] { return t.complete.count.load() == 2; }));
  std::vector<AColor> after = t.tfb->copyImage();
  t.s.renderer.abortRender();
  render.join();
  // The first start of the render is not counted, only the restart asked for above.
  EXPECT_EQ(t.s.engine->restartCount(), 1);

  int changedLeft = 0, changedRight = 0;
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) {
      const size_t i = static_cast<size_t>(y * kW + x);
      // Colours get a small tolerance for rounding, while alpha has to match exactly. The left
      // half passes only if the same pixels get the same samples after a restart.
      const bool differs = std::fabs(luminance(before[i]) - luminance(after[i])) > 1e-4f || before[i].a != after[i].a;
      if (!differs) continue;
      (x < kW / 2 ? changedLeft : changedRight)++;
    }
  }
  EXPECT_EQ(changedLeft, 0) << "the left box did not move";
  EXPECT_GT(changedRight, 40);
}

TEST(EngineRender, RestartReadsTheSceneUnderTheLock) {
  Session t;
  std::thread render([&] { t.s.renderer.renderImage(); });
  ASSERT_TRUE(waitFor([&] { return t.s.engine->passesDone() > 0; }));
  t.s.renderer.lockScene();  // as a flush holds it
  // Only a request: it returns at once although the lock is held, and the render thread carries it
  // out later.
  t.s.engine->restart();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(t.s.engine->restartCount(), 0) << "the scene was read while the lock was held";
  EXPECT_TRUE(t.s.renderer.tryLockScene()) << "the lock is re-entrant for its holder";
  // Two unlocks, one for lockScene and one for the successful tryLockScene. After only one the
  // render thread would still be shut out and the wait below would time out.
  t.s.renderer.unlockScene();
  t.s.renderer.unlockScene();
  EXPECT_TRUE(waitFor([&] { return t.s.engine->restartCount() == 1; }));
  t.s.renderer.abortRender();
  render.join();
}

TEST(EngineRender, ConvergesAndCompletesAtThePathLimit) {
  Session t;
  // Declarators are initialised in order, so the renders run from 2 up to 32 paths.
  std::vector<AColor> i2 = t.renderTo(2), i4 = t.renderTo(4), i16 = t.renderTo(16), i32 = t.renderTo(32);
  const double early = meanAbsDiff(i2, i4), late = meanAbsDiff(i16, i32);
  EXPECT_GT(early, 0.0);
  // Noise that falls with the square root of the path count would put late at about 0.35 of early,
  // which leaves room below the limit of a half.
  EXPECT_LT(late, early * 0.5) << early << " then " << late;
  ASSERT_EQ(t.complete.reasons.size(), 4u);
  for (int r : t.complete.reasons) EXPECT_EQ(r, TUtils::kJxCompletePaths);
  TUtils::JxEngineStats stats;
  t.s.engine->getStatistics(&stats);
  // 32 and not 54, the sum of 2, 4, 16 and 32: the figures describe the last image, not the whole
  // session.
  EXPECT_EQ(stats.pathsPerPixel, 32u);
  EXPECT_EQ(stats.passes, 32u);
  EXPECT_GT(stats.memory.geometry, 0u);
}

// A light level with the boxes, on the left: the left box shadows the right box's side that
// faces the light (and the camera, which sits between them).
TEST(EngineRender, ShadowsFollowTheLightSwitch) {
  // Indexed by the switch: 0 is the mean without shadows, 1 with them. A fresh scene for each
  // value keeps the two renders independent.
  float rightHalf[2];
  for (int shadows = 0; shadows < 2; shadows++) {
    EngineScene s;
    TUtils::TeskPlugin* mesh = s.boxMesh("mesh", 1.0f);
    s.node("left", mesh, translation(-2, 0, 0), TUtils::Color(0.8f, 0.8f, 0.8f));
    s.node("right", mesh, translation(2, 0, 0), TUtils::Color(0.8f, 0.8f, 0.8f));
    TUtils::TeskPlugin* l = s.omni("light", Vector(-12, 0, 0), 100.0f);
    l->setParameter(s.own(new TUtils::DefIntParam("shadows", shadows, 0)));
    s.view(Vector(0, 0, 10), 0.8f);
    RenderTarget target(kW, kH);
    EXPECT_EQ(target.begin(s.renderer), 1);
    // Columns 32 to 63 hold only the right box, so light falling on the left one does not enter
    // the comparison.
    rightHalf[shadows] = meanOver(target.render(s, 1), kW / 2, kW);
  }
  EXPECT_GT(rightHalf[0], 0.0f);
  EXPECT_LT(rightHalf[1], rightHalf[0] * 0.5f) << "no shadow from the left box";
}

TEST(EngineRender, RegionRendersOnlyItsRectangle) {
  Session t;
  // The image size comes first, then the rectangle: here the left half over the full height.
  t.s.engine->setRegion(kW, kH, 0, 0, kW / 2, kH);
  std::vector<AColor> img = t.renderTo(1);
  // The right box lies outside the region: its pixels stay cleared.
  EXPECT_EQ(img[static_cast<size_t>(kH / 2 * kW + 3 * kW / 4)].a, 0.0f);
  EXPECT_EQ(img[static_cast<size_t>(kH / 2 * kW + kW / 4)].a, 1.0f);
}

TEST(EngineRender, NoiseThresholdAndTimeEndTheImage) {
  Session t;
  // Production mode lets renderImage return at completion, so it can be called on this thread
  // without an abort.
  t.s.engine->setProductionMode(1);
  t.s.engine->setNoiseThreshold(1000.0f);  // reached as soon as it is measured
  EXPECT_EQ(t.s.renderer.renderImage(), 0);
  ASSERT_EQ(t.complete.reasons.size(), 1u);
  EXPECT_EQ(t.complete.reasons[0], TUtils::kJxCompleteNoise);
  // Switched off first, or the next render would end on noise again and never show the time limit.
  t.s.engine->setNoiseThreshold(0.0f);
  t.s.engine->setMaxRenderTime(1e-6f);
  EXPECT_EQ(t.s.renderer.renderImage(), 0);
  ASSERT_EQ(t.complete.reasons.size(), 2u);
  EXPECT_EQ(t.complete.reasons[1], TUtils::kJxCompleteTime);
}

TEST(EngineRender, PauseHoldsThePasses) {
  Session t;
  // Set before the thread starts, so not even the first pass can slip through.
  t.s.engine->setPaused(true);
  std::thread render([&] { t.s.renderer.renderImage(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(t.s.engine->passesDone(), 0);
  t.s.engine->resumeProgress();
  EXPECT_TRUE(waitFor([&] { return t.s.engine->passesDone() > 0; }));
  t.s.renderer.abortRender();
  render.join();
}

TEST(EngineRender, ControlInterfaceIsOnTheEnginePlugin) {
  EngineScene s;
  PluginInterface* i = s.engine->newInterface(2008031102u);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->getInterfaceID(), 2008031102u);
  // The cast goes through TeskPlugin to name which PluginBase of the engine is meant, because
  // pointers to different bases of one object can differ.
  EXPECT_EQ(i->getPlugin(), static_cast<PluginBase*>(static_cast<TUtils::TeskPlugin*>(s.engine)));
  EXPECT_EQ(s.renderer.getEngine(), s.engine);
  // Parameters the session attaches are kept.
  TUtils::DefIntParam enabled("enabled", 1, 0);
  s.engine->setParameter(&enabled);
  EXPECT_EQ(s.engine->getParam("enabled"), &enabled);
  // The engine keeps the pointer it was given, as the check above shows, so the local parameter
  // has to be taken out before it goes out of scope.
  s.engine->removeParam("enabled");
}

TEST(EngineRender, MissingParametersFallBackToDefaults) {
  EngineScene s;
  // A node without transform or material, a mesh with a face past its vertices.
  TUtils::TeskPlugin* g = s.make("mesh", "GeomStaticMesh");
  auto* v = s.own(new TUtils::DefVectorListParam("vertices", 0));
  v->getValues().append(Vector(-1, -1, 0));
  v->getValues().append(Vector(1, -1, 0));
  v->getValues().append(Vector(0, 1, 0));
  auto* f = s.own(new TUtils::DefIntListParam("faces", 0));
  // The second triangle names vertex 7 of only three. It must be skipped without spoiling the
  // first.
  for (int i : {0, 1, 2, 0, 1, 7}) f->getValues().append(i);
  g->setParameter(v);
  g->setParameter(f);
  TUtils::TeskPlugin* n = s.make("node", "Node");
  n->setParameter(s.own(new TUtils::DefPluginParam("geometry", g, nullptr, 0)));
  s.make("light", "LightOmni");  // at the origin, no parameters
  s.view(Vector(0, 0, 5), 0.8f);
  // Reads the scene directly, with no render begun: pick needs only the geometry and the view.
  s.engine->readScene(&s.pm, nullptr);
  TUtils::JxHit hit;
  ASSERT_TRUE(s.engine->pick(kW / 2, kH / 2, kW, kH, &hit));
  EXPECT_EQ(hit.node, n);
  // The camera is at z = 5 and the triangle at z = 0, so a distance of 5 shows that the missing
  // transform acts as identity.
  EXPECT_NEAR(hit.distance, 5.0f, 0.05f);
  EXPECT_FALSE(s.engine->pick(0, 0, kW, kH, &hit));
}

}  // namespace
