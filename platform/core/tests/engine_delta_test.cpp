// The engine after its first read of a plugin scene with a command queue: each restart reads
// only the plugins the flushed commands name, keeps the meshes of geometry that did not
// change, refits the top level when no instance came or went, and renders exactly what a
// full read of the same scene renders.
#include <functional>
#include <string>
#include <vector>

#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::AColor;
using testsupport::Color;
using testsupport::EngineScene;
using testsupport::translation;
using testsupport::Vector;
using TUtils::TeskPlugin;

constexpr int kW = 48, kH = 36;
constexpr int kPaths = 2;

// A row of boxes with their own colours and two meshes between them, two lights, the view.
struct DeltaScene {
  EngineScene s;
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  std::vector<TeskPlugin*> boxes;
  TeskPlugin* small = nullptr;
  TeskPlugin* large = nullptr;
  TeskPlugin* key = nullptr;

  DeltaScene() {
    tfb->setSize(kW, kH);
    s.renderer.setPluginScene(&s.scene);
    small = s.boxMesh("small", 0.4f);
    large = s.boxMesh("large", 0.7f);
    for (int i = 0; i < 12; i++) {
      const std::string name = "box" + std::to_string(i);
      const float x = -5.5f + static_cast<float>(i) * 0.93f;
      const float y = 0.31f * static_cast<float>(i % 3) - 0.3f;
      boxes.push_back(s.node(name.c_str(), i % 2 ? small : large, translation(x, y, -0.17f * static_cast<float>(i)),
                             Color(0.2f + 0.05f * static_cast<float>(i), 0.7f, 0.9f - 0.04f * static_cast<float>(i))));
    }
    key = s.omni("key", Vector(-3.0f, 4.0f, 5.0f), 70.0f);
    s.omni("fill", Vector(4.0f, -1.0f, 6.0f), 25.0f);
    s.view(Vector(0.1f, 0.2f, 9.0f), 1.1f);
    s.scene.commitChanges();
  }
  ~DeltaScene() { TUtils::deleteDefaultTeskTFB(tfb); }

  // Renders kPaths passes in production mode through the engine given.
  std::vector<AColor> render(TUtils::JxEngine& engine) {
    TUtils::JxRenderTarget t;
    t.regionDone = tfb->getRegionDoneCallback(1);
    t.pluginManager = &s.pm;
    t.scene = &s.scene;
    t.lock = &s.renderer;
    t.numThreads = 2;
    t.width = kW;
    t.height = kH;
    engine.setProductionMode(1);
    engine.setMaxPathsPerPixel(kPaths);
    engine.clearAbort();
    EXPECT_EQ(engine.render(t), 0);
    return tfb->copyImage();
  }
  // An edit under the scene lock and its commit, as the session's flush makes them.
  void edit(const std::function<void(DeltaScene&)>& change) {
    s.renderer.lockScene();
    change(*this);
    s.scene.commitChanges();
    s.renderer.unlockScene();
  }
  TeskPlugin* brdfOf(int i) { return s.scene.getPlugin(("box" + std::to_string(i) + "@brdf").c_str()); }
};

int differingPixels(const std::vector<AColor>& a, const std::vector<AColor>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) n++;
  return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

struct EditCase {
  const char* what;
  std::function<void(DeltaScene&)> change;
  bool meshBuilt;   // a geometry plugin was read again and its mesh built anew
  bool topRebuilt;  // instances came or went, or a refit grew too loose: the top level is built
};

// Every kind of change the session makes, each after the previous ones: the delta image
// equals a full read's image, bit for bit, and only what changed is read and built.
TEST(EngineDelta, EachRestartMatchesAFullReadOfTheScene) {
  const std::vector<EditCase> cases = {
      {"a node moves", [](DeltaScene& d) { d.s.moveNode(d.boxes[3], translation(-2.6f, 1.1f, 0.4f)); }, false, false},
      // Across the whole row: the refitted tree grows too loose and is built again.
      {"two nodes move far",
       [](DeltaScene& d) {
         d.s.moveNode(d.boxes[0], translation(4.4f, -1.7f, 1.0f));
         d.s.moveNode(d.boxes[11], translation(-4.9f, 1.6f, -0.5f));
       },
       false, true},
      {"a material's colour changes",
       [](DeltaScene& d) {
         d.brdfOf(5)->setParameter(d.s.own(new TUtils::DefColorParam("color", Color(0.9f, 0.1f, 0.1f), 0)));
       },
       false, false},
      {"a node takes another material",
       [](DeltaScene& d) {
         d.boxes[6]->setParameter(d.s.own(new TUtils::DefPluginParam("material", d.brdfOf(2), nullptr, 0)));
       },
       false, false},
      {"a shared mesh changes its vertices",
       [](DeltaScene& d) {
         auto* v = d.s.own(new TUtils::DefVectorListParam("vertices", 0));
         for (int i = 0; i < 8; i++)
           v->getValues().append(Vector((i & 1) ? 0.3f : -0.5f, (i & 2) ? 0.6f : -0.2f, (i & 4) ? 0.3f : -0.3f));
         d.small->setParameter(v);
       },
       true, false},
      {"a light dims",
       [](DeltaScene& d) { d.key->setParameter(d.s.own(new TUtils::DefFloatParam("intensity", 20.0f, 0))); }, false,
       false},
      {"a light is added", [](DeltaScene& d) { d.s.omni("rim", Vector(0.0f, 5.0f, -4.0f), 40.0f); }, false, false},
      {"the view moves",
       [](DeltaScene& d) {
         TeskPlugin* v = d.s.scene.getPlugin("renderView");
         v->setParameter(d.s.own(new TUtils::DefTransformParam("transform", translation(0.6f, 0.4f, 8.5f), 0)));
       },
       false, false},
      {"a node is hidden",
       [](DeltaScene& d) { d.boxes[4]->setParameter(d.s.own(new TUtils::DefIntParam("visible", 0, 0))); }, false, true},
      {"a node is deleted", [](DeltaScene& d) { d.s.scene.deletePlugin(d.boxes[7]); }, false, true},
      {"a node is added with a mesh of its own",
       [](DeltaScene& d) {
         TeskPlugin* mesh = d.s.boxMesh("extraMesh", 0.5f);
         d.s.node("extra", mesh, translation(0.3f, -1.2f, 1.5f), Color(0.1f, 0.9f, 0.2f));
       },
       true, true},
      {"a node is made anew under its name",
       [](DeltaScene& d) {
         bool existed = true;
         TeskPlugin* n = d.s.scene.newPlugin("box9", "Node", existed, true, false, false);
         n->setParameter(d.s.own(new TUtils::DefPluginParam("geometry", d.large, nullptr, 0)));
         n->setParameter(d.s.own(new TUtils::DefTransformParam("transform", translation(1.9f, 1.4f, 0.2f), 0)));
         d.boxes[9] = n;
       },
       false, true},
      {"a light is deleted", [](DeltaScene& d) { d.s.scene.deletePlugin(d.key); }, false, false},
  };

  DeltaScene d;
  TUtils::JxEngine& engine = *d.s.engine;
  d.render(engine);  // the first read, a full one
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TUtils::SceneReader::Counts before = engine.sceneReadCounts();
    d.edit(c.change);
    engine.restart();
    const std::vector<AColor> delta = d.render(engine);
    const TUtils::SceneReader::Counts after = engine.sceneReadCounts();
    EXPECT_LT(after.pluginsRead - before.pluginsRead, 8u) << "only the named plugins are read";
    EXPECT_EQ(after.meshesBuilt - before.meshesBuilt, c.meshBuilt ? 1u : 0u);
    EXPECT_EQ(after.topBuilds - before.topBuilds, c.topRebuilt ? 1u : 0u);
    EXPECT_TRUE(d.s.queue.buffer().empty()) << "the restart took the committed commands";

    TUtils::JxEngine fresh;
    const std::vector<AColor> full = d.render(fresh);
    EXPECT_EQ(fresh.sceneReadCounts().topBuilds, 1u);
    EXPECT_EQ(differingPixels(delta, full), 0);
  }
  // The edits showed: the last image is not the first.
  DeltaScene untouched;
  TUtils::JxEngine first;
  EXPECT_GT(differingPixels(untouched.render(first), d.render(engine)), kW * kH / 20);
}

// A restart with nothing committed since reads nothing; commands logged without a commit
// wait for it.
TEST(EngineDelta, UncommittedChangesWaitForTheirCommit) {
  DeltaScene d;
  TUtils::JxEngine& engine = *d.s.engine;
  const std::vector<AColor> first = d.render(engine);
  const uint64_t read = engine.sceneReadCounts().pluginsRead;
  engine.restart();
  EXPECT_EQ(differingPixels(d.render(engine), first), 0);
  EXPECT_EQ(engine.sceneReadCounts().pluginsRead, read);

  d.s.renderer.lockScene();
  d.s.moveNode(d.boxes[2], translation(0.0f, 2.0f, 2.0f));
  d.s.renderer.unlockScene();
  engine.restart();
  EXPECT_EQ(differingPixels(d.render(engine), first), 0) << "the move is not committed";
  d.edit([](DeltaScene&) {});
  engine.restart();
  EXPECT_GT(differingPixels(d.render(engine), first), 0);
  EXPECT_EQ(engine.sceneReadCounts().pluginsRead, read + 1);
}

// A deletion logged without the plugin's id makes the engine check every record against the
// plugin scene; a plugin the scene still holds stays.
TEST(EngineDelta, ADeletionWithoutAnIdIsFoundByCheckingTheScene) {
  DeltaScene d;
  TUtils::JxEngine& engine = *d.s.engine;
  d.s.scene.setDeleteFromPluginManagerAndFactory(false);
  d.render(engine);
  d.s.renderer.lockScene();
  d.s.scene.deletePlugin(d.boxes[1]);
  d.s.queue.clearBuffer();
  d.s.queue.logDeletePlugin("box1");
  d.s.queue.logDeletePlugin("box2");  // still in the scene: kept
  d.s.queue.logCommit();
  d.s.renderer.unlockScene();
  engine.restart();
  const std::vector<AColor> delta = d.render(engine);
  TUtils::JxEngine fresh;
  EXPECT_EQ(differingPixels(delta, d.render(fresh)), 0);
  EXPECT_EQ(engine.sceneReadCounts().topBuilds, 2u) << "the full read, then the one after the deletion";
  d.s.pm.deletePlugin(d.boxes[1]);
}

// Without a plugin scene the engine has no queue to follow: every restart reads everything.
TEST(EngineDelta, WithoutAQueueEveryRestartReadsTheWholeScene) {
  DeltaScene d;
  d.s.renderer.setPluginScene(nullptr);
  TUtils::JxEngine& engine = *d.s.engine;
  TUtils::JxRenderTarget t;
  t.regionDone = d.tfb->getRegionDoneCallback(1);
  t.pluginManager = &d.s.pm;
  t.width = kW;
  t.height = kH;
  engine.setProductionMode(1);
  engine.setMaxPathsPerPixel(1);
  engine.render(t);
  const uint64_t once = engine.sceneReadCounts().pluginsRead;
  engine.restart();
  engine.render(t);
  EXPECT_EQ(engine.sceneReadCounts().pluginsRead, once) << "the counts start again at every full read";
  EXPECT_EQ(engine.sceneReadCounts().topBuilds, 1u);
  EXPECT_EQ(engine.sceneReadCounts().topRefits, 0u);
}

}  // namespace
