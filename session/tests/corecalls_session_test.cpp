// The calls a scripted editing session makes into the renderer core, compared line by line
// with written sequences: the exports, replacements and deletions each edit makes, one
// commit per flush followed by the engine's restart and resumed progress, the engine
// settings the renderer's own parameters reach; in deferred mode (changes wait for a flush)
// and in immediate mode (handlers commit at once), with the scene lock busy and with a
// flush that fails.
// TK_UPDATE_GOLDENS=1 writes the sequences instead (read them line by line before committing).
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/node_export.h"
#include "export/scene/pendingchanges.h"
#include "export/textures/texbuilders.h"
#include "platform/core/corecalllog.h"
#include "platform/core/jxengine.h"
#include "platform/maxsdk/environmentholder.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/lights.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/maxsdk/patternmaps.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sessionhooks.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/rendererparams.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"

namespace {

using TUtils::CoreCallLog;

// The engine control as the session reaches it, each operation it calls recorded in the
// core-call log before it goes on to the engine. Statistics are the engine threads' asking.
class RecordingEngineControl : public TUtils::JxEngineControl {
 public:
  explicit RecordingEngineControl(TUtils::JxEngineControl* engine) : engine_(engine) {}
  PluginBase* getPlugin() override { return engine_->getPlugin(); }
  void restart() override {
    call("restart", [&] { engine_->restart(); });
  }
  void setOutOfProcess(int on) override {
    call("setOutOfProcess " + num(on), [&] { engine_->setOutOfProcess(on); });
  }
  void setTraceDepth(int depth) override {
    call("setTraceDepth " + num(depth), [&] { engine_->setTraceDepth(depth); });
  }
  void setBundleSize(int size) override {
    call("setBundleSize " + num(size), [&] { engine_->setBundleSize(size); });
  }
  void setRaysPerPixel(int n) override {
    call("setRaysPerPixel " + num(n), [&] { engine_->setRaysPerPixel(n); });
  }
  void setCoherentTracing(int on) override {
    call("setCoherentTracing " + num(on), [&] { engine_->setCoherentTracing(on); });
  }
  void setMaxRenderTime(float minutes) override {
    call("setMaxRenderTime " + num(minutes), [&] { engine_->setMaxRenderTime(minutes); });
  }
  void setNoiseThreshold(float threshold) override {
    call("setNoiseThreshold " + num(threshold), [&] { engine_->setNoiseThreshold(threshold); });
  }
  void setShowMask(int on) override {
    call("setShowMask " + num(on), [&] { engine_->setShowMask(on); });
  }
  void setCallback(TUtils::JxEngineCallback* cb) override {
    call("setCallback", [&] { engine_->setCallback(cb); });
  }
  void setGIDepth(int depth) override {
    call("setGIDepth " + num(depth), [&] { engine_->setGIDepth(depth); });
  }
  void setRegion(int w, int h, int x, int y, int rw, int rh) override {
    call("setRegion " + num(w) + " " + num(h) + " " + num(x) + " " + num(y) + " " + num(rw) + " " + num(rh),
         [&] { engine_->setRegion(w, h, x, y, rw, rh); });
  }
  void getStatistics(TUtils::JxEngineStats* out) override { engine_->getStatistics(out); }
  void setPaused(bool paused) override {
    call("setPaused " + num(paused), [&] { engine_->setPaused(paused); });
  }
  void resumeProgress() override {
    call("resumeProgress", [&] { engine_->resumeProgress(); });
  }
  void setStereo(int mode, float eyeDistance, int layout) override {
    call("setStereo " + num(mode) + " " + num(eyeDistance) + " " + num(layout),
         [&] { engine_->setStereo(mode, eyeDistance, layout); });
  }
  void setProductionMode(int on) override {
    call("setProductionMode " + num(on), [&] { engine_->setProductionMode(on); });
  }
  void setMaxPathsPerPixel(int n) override {
    call("setMaxPathsPerPixel " + num(n), [&] { engine_->setMaxPathsPerPixel(n); });
  }
  void setProgressiveRaysPerPixel(int n) override {
    call("setProgressiveRaysPerPixel " + num(n), [&] { engine_->setProgressiveRaysPerPixel(n); });
  }
  void setMainFolder(const char* folder) override {
    call(std::string("setMainFolder ") + (folder ? folder : "null"), [&] { engine_->setMainFolder(folder); });
  }

  TUtils::JxEngineControl* engine() const { return engine_; }

 private:
  template <class F>
  static void call(const std::string& line, F&& forward) {
    if (CoreCallLog::recording()) CoreCallLog::add(line);
    forward();
  }
  template <class T>
  static std::string num(T v) {
    std::ostringstream s;
    s << v;
    return s.str();
  }
  TUtils::JxEngineControl* engine_;
};

// The production settings' override material and its switch (options block).
constexpr ParamID kProdOverrideMtlOn = 218, kProdOverrideMtl = 219;

// One edit of the script: a name for the record, and what the user (or the host) does.
struct Edit {
  const char* name;
  std::function<void()> apply;
};

class CoreCallSessionTest : public sessiontest::SessionEditTest {
 protected:
  void SetUp() override {
    sessiontest::SessionEditTest::SetUp();
    Interface* ip = GetCOREInterface();
    // The quad wears a material with a checker; a second quad and a light stand beside it.
    checker = NewPatternMap(PATTERN_CHECKER_CLASS_ID);
    ASSERT_NE(checker, nullptr);
    checker->SetName(u"Checks");
    mtl = NewDefaultStdMat();
    mtl->SetName(u"Paint");
    mtl->SetDiffuse(Color(0.2f, 0.4f, 0.6f));
    mtl->SetSubTexmap(ID_DI, checker);
    mtl->EnableMap(ID_DI, TRUE);
    mtl->SetTexmapAmt(ID_DI, 1.0f);
    node->SetMtl(mtl);
    other = makeQuad(u"other", 20.0f);
    omni = new HostLight(OMNI_LIGHT_CLASS_ID, u"Omni");
    light = placeNode(omni, Point3(0, 0, 50), u"omni");
    MaxHost::environmentHolder();
    // The renderer is the host's production renderer too: the session reads the production
    // settings from its hidden production renderer and records their blocks.
    ip->AssignRenderer(RS_Production, renderer);
    // The override material the production settings' switch puts on the scene's nodes (with
    // the renderer as the production renderer the session renders with those settings).
    overrideMtl = NewDefaultStdMat();
    overrideMtl->SetName(u"Override");
    renderer->productionBlock(prodparams::optionsBlock)->SetValue(kProdOverrideMtl, 0, overrideMtl);
  }
  void TearDown() override {
    stopRecording();
    host.Stop();
    for (INode* n : {light, other, added})
      if (n) n->DeleteMe();
    if (node) node->SetMtl(nullptr);
    if (generator) generator->DeleteMe();
    if (IParamBlock2* options = renderer->productionBlock(prodparams::optionsBlock)) {
      options->SetValue(kProdOverrideMtlOn, 0, 0);
      options->SetValue(kProdOverrideMtl, 0, static_cast<Mtl*>(nullptr));
    }
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    sessiontest::SessionEditTest::TearDown();
  }

  INode* makeQuad(const char16_t* name, float x) {
    auto* quad = new TriObject();
    quad->mesh = static_cast<TriObject*>(node->GetObjectRef())->mesh;
    INode* n = new INode();
    n->SetName(name);
    n->SetObjectRef(quad);
    Matrix3 tm(1);
    tm.SetTrans(Point3(x, 0.0f, 0.0f));
    n->SetNodeTM(0, tm);
    GetCOREInterface()->GetRootNode()->AttachChild(n);
    return n;
  }

  // The session renders its first image; from then on the calls of this thread into the core
  // are recorded, the engine control's among them.
  void startRecording() {
    startRendering();
    // A UVW generator with a record of its own, as a translator would register it.
    generator = new StdUVGen();
    generator->SetMapChannel(2);
    ASSERT_NE(sessiontest::exportRecordedUVWGen(generator, "Checks"), nullptr);
    engine = renderer->engineControl;
    recorder = std::make_unique<RecordingEngineControl>(engine);
    renderer->engineControl = recorder.get();
    ASSERT_TRUE(idle());
    CoreCallLog::start();
  }
  void stopRecording() {
    CoreCallLog::stop();
    if (recorder && renderer->engineControl == recorder.get()) renderer->engineControl = engine;
  }

  // The engine has taken every commit up and completed its image (it reads the scene no more
  // until the next restart).
  bool idle() {
    return waitFor([&] { return renderer->imageCompleted && !PendingSceneChanges::global().anyPending(); });
  }

  // Runs the script: each edit, then the flush that applies what it left, then the engine's
  // image. immediate: every handler runs as before the session defers its changes, under the
  // scene lock as a flush runs them (the engine may be reading the scene meanwhile).
  // flush: wait for the flush and the image after each edit.
  void play(const std::vector<Edit>& script, bool immediate, bool flush = true) {
    for (const Edit& e : script) {
      CoreCallLog::add(std::string("# ") + e.name);
      if (immediate)
        applyImmediately(e.apply);
      else
        e.apply();
      if (!flush) continue;
      ASSERT_TRUE(flushed()) << e.name;
      ASSERT_TRUE(idle()) << e.name;
    }
  }

  // The record against its golden file. A flush that found the engine reading the scene
  // left everything for the next one: such attempts are left out unless asked for. Node
  // plugins are named after the nodes' handles, which count the nodes the process made:
  // they read "H".
  void expectGolden(const std::string& name, bool keepBusy = false) {
    static const std::regex handle("((?:node|light|wirecolor)_)[0-9]+");
    std::vector<std::string> lines;
    for (const std::string& l : CoreCallLog::lines())
      if (keepBusy || l != "tryLockScene -> busy") lines.push_back(std::regex_replace(l, handle, "$1H"));
    stopRecording();
    const std::string path = std::string(TK_TEST_DATA) + "/" + name;
    const char* update = std::getenv("TK_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
      std::ofstream out(path);
      for (const std::string& l : lines) out << l << "\n";
      ASSERT_TRUE(out.good()) << path;
      return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::vector<std::string> want;
    for (std::string l; std::getline(in, l);) want.push_back(l);
    const size_t n = std::max(want.size(), lines.size());
    for (size_t i = 0; i < n; i++) {
      const std::string got = i < lines.size() ? lines[i] : "(nothing)";
      const std::string expected = i < want.size() ? want[i] : "(nothing)";
      if (got != expected) {
        ADD_FAILURE() << name << " line " << i + 1 << ": got \"" << got << "\", expected \"" << expected << "\"";
        return;
      }
    }
  }

  // Every change a user can make that the session follows, one edit each.
  std::vector<Edit> script() {
    return {
        {"move the quad",
         [&] {
           Matrix3 tm(1);
           tm.SetTrans(Point3(5, 0, 0));
           node->SetNodeTM(0, tm);
           MaxNodeEvents::post(NODE_EVENT_CONTROLLER_OTHER, node);
           MaxNodeEvents::deliverAll();
         }},
        {"edit the material interactively",
         [&] {
           mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT);
           mtl->SetDiffuse(Color(0.9f, 0.1f, 0.1f));
           mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
           mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
         }},
        {"change the checker's colour", [&] { checker->Block()->SetValue(1, 0, AColor(0.0f, 0.0f, 1.0f)); }},
        {"change the UVW generator",
         [&] {
           // The generator tells its dependents itself.
           generator->SetMapChannel(3);
         }},
        {"edit the light interactively",
         [&] {
           light->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT);
           omni->Switches()->SetValue(HostLight::shadows, 0, 1);
           for (int i = 0; i < 2; i++) light->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
           light->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
         }},
        {"hide the other quad",
         [&] {
           other->Hide(TRUE);
           other->NotifyDependents(FOREVER, 0, REFMSG_NODE_DISPLAY_PROP_CHANGED);
         }},
        {"show the other quad",
         [&] {
           other->Hide(FALSE);
           other->NotifyDependents(FOREVER, 0, REFMSG_NODE_DISPLAY_PROP_CHANGED);
         }},
        {"add a quad",
         [&] {
           added = makeQuad(u"added", -20.0f);
           MaxNodeEvents::post(NODE_EVENT_ADDED, added);
           MaxNodeEvents::deliverAll();
         }},
        {"delete the added quad",
         [&] {
           MaxNodeEvents::post(NODE_EVENT_DELETED, added);
           added->Delete(0);
           added = nullptr;
           MaxNodeEvents::deliverAll();
         }},
        // The host tells the environment holder's dependents itself.
        {"change the background", [&] { GetCOREInterface()->SetBackGround(0, Color(1.0f, 0.5f, 0.0f)); }},
        {"colour mapping gamma", [&] { production(9)->SetValue(265, 0, 2.2f); }},
        {"environment GI on", [&] { production(7)->SetValue(60, 0, 1); }},
        {"image sampler shading rate", [&] { production(prodparams::imageSamplerBlock)->SetValue(314, 0, 8); }},
        {"GI on", [&] { production(prodparams::giBlock)->SetValue(prodparams::giOn, 0, 1); }},
        {"motion blur duration",
         [&] { production(prodparams::cameraBlock)->SetValue(prodparams::motionBlurDuration, 0, 0.25f); }},
        {"hidden lights off",
         [&] { production(prodparams::optionsBlock)->SetValue(prodparams::hiddenLightsOn, 0, 0); }},
        {"the quad's geometry changes",
         [&] {
           static_cast<TriObject*>(node->GetObjectRef())->mesh.setVert(0, -25, -20, -10);
           MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, node);
           MaxNodeEvents::deliverAll();
         }},
        {"the host tells of the quad as created", [&] { BroadcastNotification(NOTIFY_NODE_CREATED, node); }},
        {"render properties of the quad", [&] { notifyNodes(NOTIFY_NODE_RENDER_PROPS_CHANGED, {node}); }},
        {"ignore the other quad",
         [&] {
           other->SetUserPropBool(u"Ignore_In_TeskJx", TRUE);
           notifyNodes(NOTIFY_NODE_USER_PROPS_CHANGED, {other});
         }},
        {"trace depth 5", [&] { RendererParams(renderer->pblock).setInt(jxparams::traceDepth, 5); }},
        {"max paths per pixel 0, then 1 again",
         [&] {
           RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 0);
           RendererParams(renderer->pblock).setInt(jxparams::max_paths_per_pixel, 1);
         }},
        {"production override material on",
         [&] { production(prodparams::optionsBlock)->SetValue(kProdOverrideMtlOn, 0, 1); }},
        {"stereo eye distance",
         [&] { RendererParams(renderer->pblock).setFloat(jxparams::stereo_eye_distance, 7.5f); }},
        {"delete the light",
         [&] {
           light->Delete(0);
           light = nullptr;
         }},
        {"pause and go on",
         [&] {
           BroadcastNotification(20);
           BroadcastNotification(21);
         }},
    };
  }

  IParamBlock2* production(BlockID id) {
    IParamBlock2* block = renderer->productionBlock(id);
    EXPECT_NE(block, nullptr) << "block " << id;
    return block;
  }

  static void notifyNodes(int code, std::vector<INode*> nodes) {
    INodeTab tab;
    for (INode* n : nodes) tab.AppendNode(n);
    BroadcastNotification(code, &tab);
  }

  PatternMap* checker = nullptr;
  StdMat* mtl = nullptr;
  StdMat* overrideMtl = nullptr;
  StdUVGen* generator = nullptr;
  HostLight* omni = nullptr;
  INode* light = nullptr;
  INode* other = nullptr;
  INode* added = nullptr;
  TUtils::JxEngineControl* engine = nullptr;
  std::unique_ptr<RecordingEngineControl> recorder;
};

TEST_F(CoreCallSessionTest, ADeferredEditingSessionMakesItsGoldenCalls) {
  startRecording();
  // The environment the scene scan found: the settings that the root's (0x2222, 0) dependent
  // refers to, recorded as the environment.
  SceneEnvironmentHolder* holder = MaxHost::environmentHolder();
  PluginRecord* environment = PluginManagerUtils::global().getRecord(holder->Settings());
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->category, kCategoryEnvironment);
  EXPECT_EQ(PluginManagerUtils::global().getRecord(holder), nullptr);
  play(script(), false);
  expectGolden("corecalls_deferred.txt");
  // The production settings' override reached the quad.
  EXPECT_NE(paramText(pluginOf(node), "material").find("Override@mtl"), std::string::npos)
      << paramText(pluginOf(node), "material");
}

TEST_F(CoreCallSessionTest, AnImmediateEditingSessionMakesItsGoldenCalls) {
  startRecording();
  play(script(), true);
  expectGolden("corecalls_immediate.txt");
}

// A translator that fails on every node, as an exporter may.
TUtils::TeskPlugin* failingTranslator(INode*, Object*, const char*, View*, TimeValue, TUtils::TeskPlugin*,
                                      NodeUpdateFlags, int*) {
  throw std::runtime_error("exporter failed");
}

TEST_F(CoreCallSessionTest, AFlushWaitsWhileTheSceneIsLockedAndAFailedOneCommitsNothing) {
  startRecording();
  // The render side holds the scene lock: the end of the node-event cycle and the timer's
  // flush each find it busy and leave the move queued.
  sessiontest::RenderSideLock renderSide;
  play({script()[0]}, false, false);
  CoreCallLog::add("# the timer's flush");
  flushPendingChanges();
  EXPECT_EQ(PendingSceneChanges::global().nodes().size(), 1u);
  renderSide.release();
  CoreCallLog::add("# the lock is free again");
  ASSERT_TRUE(flushed());
  ASSERT_TRUE(idle());

  // An exporter that throws inside the flush: the lock is given back and nothing committed;
  // the next edit is followed as before.
  CoreCallLog::add("# the quad's exporter fails");
  node->NotifyDependents(FOREVER, 0, REFMSG_NODE_GI_PROP_CHANGED);
  NodeTranslators::objectTranslators[0] = failingTranslator;
  EXPECT_THROW(flushPendingChanges(), std::runtime_error);
  NodeTranslators::objectTranslators[0] = nullptr;
  EXPECT_FALSE(PendingSceneChanges::global().anyPending());
  play({script()[1]}, false);
  expectGolden("corecalls_busy_failed.txt", true);
}

}  // namespace
