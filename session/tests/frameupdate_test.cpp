// The per-frame update of scene plugins: the order of the operations a plugin offers, the
// frame record's time while they run, plugins without the marker left alone; and in a
// production render the update before every frame at a new time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/sequencedata.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/prodrender/prodrenderer.h"
#include "plugins/contract/frameupdate.h"
#include "plugins/pluginmanagerutils.h"
#include "session/corerenderer.h"
#include "session/frameupdate.h"
#include "session/tests/sessionfixture.h"

namespace {

// What the operations saw: their names and the frame record's time.
struct Calls {
  // Grows in step with the times: entry i of both lists belongs to the same call.
  std::vector<std::string> names;
  std::vector<double> times;
  // Used unless the session flag is set. When it is null, the time is noted as -1, which no frame
  // in these cases has.
  const TUtils::TeskFrameData* frame = nullptr;
  bool sessionFrame = false;  // the session's frame record instead
  PluginBase* renderer = nullptr;
  void note(const char* name, PluginBase* r) {
    // The record is read during the call, not afterwards, because the updater changes its time
    // only while the operations run.
    const TUtils::TeskFrameData* f = sessionFrame ? theDistRend().frame : frame;
    names.push_back(name);
    times.push_back(f ? f->frameStart : -1.0);
    EXPECT_EQ(r, renderer) << name;
  }
};

// It carries no operations; its presence on a plugin is what admits that plugin to the update.
struct Marker : TUtils::FrameUpdatableInterface {
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
};

template <class I>
struct Recorder : I {
  // The two names are kept as pointers, so they must outlive the recorder; string literals do.
  Recorder(Calls& c, const char* setup, const char* update) : calls(c), setupName(setup), updateName(update) {}
  PluginBase* getPlugin() override { return nullptr; }
  void release() override {}
  void frameSetup(PluginBase* r) override { calls.note(setupName, r); }
  void frameUpdate(PluginBase* r) override { calls.note(updateName, r); }
  Calls& calls;
  const char* setupName;
  const char* updateName;
};

// A core plugin whose parameter list has per-frame operations of its own.
class FramePlugin : public TUtils::TeskPlugin, public TUtils::ParameterListFrameOperations {
 public:
  explicit FramePlugin(Calls& c) : calls_(c) {}
  // The parameter calls all forward to one set. They are needed to make the class concrete and
  // play no part in the order under test.
  void setParameter(TUtils::TeskPluginParameter* p) override { params_.attach(p); }
  TUtils::TeskPluginParameter* getParam(const char* name) override { return params_.find(name); }
  int getNumParams() override { return params_.count(); }
  TUtils::TeskPluginParameter* getParam(int i) override { return params_.at(i); }
  TUtils::TeskPluginParameter* removeParam(const char* name) override { return params_.detach(name); }
  int enumParams(TUtils::EnumParamCallback* cb) override { return params_.enumerate(cb); }
  void listFrameSetup(PluginBase* r) override { calls_.note("list setup", r); }
  void listFrameUpdate(PluginBase* r) override { calls_.note("list update", r); }

 private:
  Calls& calls_;
  TUtils::TeskParamSet params_;
};

// The frame starts at 7.0 while the update is asked for 3.5, so a time taken from the wrong place
// shows at once.
TEST(FrameUpdate, APluginRunsItsPerFrameOperationsInOrderAtTheFramesTime) {
  Calls calls;
  TUtils::TeskFrameData frame;
  frame.frameStart = 7.0;
  calls.frame = &frame;
  Plugin renderer;
  calls.renderer = &renderer;
  Marker marker;
  Recorder<TUtils::PluginFrameInterface> own(calls, "own setup", "own update");
  Recorder<TUtils::PluginFrameInterface2> last(calls, "last setup", "last update");

  FramePlugin full(calls);
  full.addInterface(&marker, 0);
  full.addInterface(&own, 0);
  full.addInterface(&last, 0);
  // It has list operations too, through its class, so the empty call list below proves that the
  // marker gates these as well.
  FramePlugin unmarked(calls);  // offers everything but the marker
  unmarked.addInterface(&own, 0);
  Plugin bare;  // the marker only
  bare.addInterface(&marker, 0);

  // Three and a half frames in ticks. The half makes sure the time is not rounded to a whole
  // frame.
  const TimeValue t = 3 * GetTicksPerFrame() + GetTicksPerFrame() / 2;
  UpdateTeskScenePluginsForFrame visitor(&renderer, &frame, t);
  // The result is 1 for a skipped plugin and for null as well, so it does not tell whether
  // anything was updated.
  EXPECT_EQ(visitor.process(&unmarked), 1);
  EXPECT_TRUE(calls.names.empty());
  EXPECT_EQ(visitor.process(&full), 1);
  EXPECT_EQ(visitor.process(&bare), 1);
  EXPECT_EQ(visitor.process(nullptr), 1);
  // Counts the plugins that carry the marker, so the bare one is included although it had nothing
  // to run; the unmarked one and null are not.
  EXPECT_EQ(visitor.updated(), 2);
  // The list's operations are nested between the plugin's own setup and update, and the second
  // interface runs only after both.
  EXPECT_EQ(calls.names, (std::vector<std::string>{"own setup", "list setup", "list update", "own update", "last setup",
                                                   "last update"}));
  for (double seen : calls.times) EXPECT_DOUBLE_EQ(seen, 3.5);
  // The frame's own time is back once the visitor is done: 3.5 was in force only during the calls.
  EXPECT_DOUBLE_EQ(frame.frameStart, 7.0);

  // Without a frame record the operations run all the same.
  calls.names.clear();
  // Must be cleared too, or the recorder would go on reading the old record. Only the names are
  // checked from here on, as the times still hold the first run's entries.
  calls.frame = nullptr;
  UpdateTeskScenePluginsForFrame noFrame(&renderer, nullptr, t);
  noFrame.process(&full);
  EXPECT_EQ(calls.names.size(), 6u);
}

class SessionFrameUpdateTest : public sessiontest::SessionTest {
 protected:
  // The base comes first, since the renderer assigned below is set up by it.
  void SetUp() override {
    SessionTest::SetUp();
    loadLibrariesOnce();
    GetCOREInterface()->AssignRenderer(RS_Production, renderer);
    rp.width = 32;
    rp.height = 24;
    BitmapInfo bi;
    bi.SetWidth(32);
    bi.SetHeight(24);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bitmap = TheManager->Create(&bi);
  }
  void TearDown() override {
    // Reached with the render still open when a fatal assertion ended the case early. It is closed
    // before the bitmap and the base's objects go away.
    if (renderer && renderer->productionMode) renderer->Close(nullptr);
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    GetCOREInterface()->SetTime(0, FALSE);
    if (bitmap) bitmap->DeleteThis();
    SessionTest::TearDown();
  }
  RendParams rp;
  FrameRendParams frp;
  Bitmap* bitmap = nullptr;
};

// Production rendering calls the update itself here; the test only attaches recorders to the
// plugin of a scene node and counts what arrives.
TEST_F(SessionFrameUpdateTest, TheProductionLoopUpdatesThePluginsBeforeEachFrameAtANewTime) {
  rp.firstFrame = 0;
  ASSERT_NE(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, window), 0);
  PluginRecord* record = PluginManagerUtils::global().getRecord(node);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->plugin, nullptr);
  Calls calls;
  // The session's own frame record is read, as this case has no record of its own to pass in.
  calls.sessionFrame = true;
  calls.renderer = &theJxRenderer();
  Marker marker;
  // One interface with two operations, so each updated frame adds exactly two calls.
  Recorder<TUtils::PluginFrameInterface> own(calls, "setup", "update");
  record->plugin->addInterface(&marker, 0);
  record->plugin->addInterface(&own, 0);

  // The first frame is at the render's own time: nothing to bring up to date.
  struct Frame {
    // The call counts are running totals: none after frame 0, 2 after frame 2 and 4 after frame 5.
    int frame;
    size_t calls;
  } frames[] = {{0, 0}, {2, 2}, {5, 4}};
  for (const Frame& f : frames) {
    ASSERT_NE(renderer->Render(f.frame * GetTicksPerFrame(), bitmap, frp, window), 0) << f.frame;
    EXPECT_EQ(calls.names.size(), f.calls) << "after frame " << f.frame;
  }
  // Fatal, because the entries are indexed next. Entries 0 and 1 belong to frame 2, entries 2 and
  // 3 to frame 5.
  ASSERT_EQ(calls.times.size(), 4u);
  EXPECT_DOUBLE_EQ(calls.times[0], 2.0);
  EXPECT_DOUBLE_EQ(calls.times[3], 5.0);
  // Both objects live on this function's stack, so the plugin must let go of them before they are
  // destroyed; it is done ahead of Close, while the plugin is still there.
  record->plugin->removeInterface(&own);
  record->plugin->removeInterface(&marker);
  renderer->Close(window);
  expectCleanEnd();
}

}  // namespace
