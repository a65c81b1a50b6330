// Rays per second of the interactive engine on a 10,000-node scene, by thread count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/framebuffer.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/renderer.h"
#include "plugins/listparams.h"
#include "plugins/plainparams.h"

namespace {

using TUtils::Color;
using TUtils::Matrix;
using TUtils::PreciseTransform;
using TUtils::PreciseVector;
using TUtils::Vector;

// A core plugin that holds whatever parameters it is given, of one named type.
class BenchPlugin : public TUtils::TeskPlugin {
 public:
  explicit BenchPlugin(PluginDesc* d) : desc_(d) {}
  PluginDesc* getPluginDesc() override { return desc_; }
  // The attach runs first, as an argument, so the notification gets its result once the set has
  // dealt with the parameter.
  void setParameter(TUtils::TeskPluginParameter* p) override { notifyAttached(p, params_.attach(p)); }
  TUtils::TeskPluginParameter* getParam(const char* name) override { return params_.find(name); }
  int getNumParams() override { return params_.count(); }
  TUtils::TeskPluginParameter* getParam(int i) override { return params_.at(i); }
  TUtils::TeskPluginParameter* removeParam(const char* name) override { return params_.detach(name); }
  int enumParams(TUtils::EnumParamCallback* cb) override { return params_.enumerate(cb); }

 private:
  PluginDesc* desc_;
  TUtils::TeskParamSet params_;
};

// Describes one plugin type and makes its plugins. Each plugin keeps a pointer back to its
// descriptor, so a descriptor must outlive the plugins made from it.
class BenchDesc : public PluginDesc {
 public:
  BenchDesc(const char* name, uint64_t id) : name_(name), id_(id) {}
  uint64_t getPluginTypeID() override { return id_; }
  Plugin* newPlugin(void*) override { return new BenchPlugin(this); }
  void deletePlugin(Plugin* p) override { delete p; }
  const char* getPluginTypeName() override { return name_; }

 private:
  const char* name_;
  uint64_t id_;
};

PreciseTransform at(float x, float y, float z) { return PreciseTransform(Matrix::identity(), PreciseVector(x, y, z)); }

// Builds the whole scene in its constructor. Plugins are made through scene and released through
// pm, while descs and params own the descriptors and parameters that those plugins point to.
struct BenchScene {
  DefaultPluginManager pm;
  TUtils::TeskJxRenderer renderer;
  PluginManagerUtilsBase scene;
  std::vector<std::unique_ptr<BenchDesc>> descs;
  std::vector<std::unique_ptr<TUtils::TeskPluginParameter>> params;
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
  TUtils::JxEngine* engine = nullptr;

  template <class P>
  P* own(P* p) {
    // Takes ownership and hands back the same typed pointer, so a parameter can be created, stored
    // and attached in one expression.
    params.emplace_back(p);
    return p;
  }
  TUtils::TeskPlugin* make(const std::string& name, const char* type) {
    bool existed;
    return scene.newPlugin(name.c_str(), type, existed, false, false, false);
  }

  BenchScene(int width, int height) {
    renderer.init(&pm);
    const char* types[] = {"Node", "GeomStaticMesh", "BRDFDiffuse", "LightOmni", "LightDirect", "RenderView"};
    for (int i = 0; i < 6; i++) {
      // The ids run from 0x7f000001 to 0x7f000006, one for each type.
      descs.push_back(std::make_unique<BenchDesc>(types[i], 0x7f000001u + static_cast<uint64_t>(i)));
      pm.addSystemPluginDesc(descs.back().get(), 0);
    }
    // Comes after the registrations, since the make calls below look types up by name. No registry
    // or queue is passed; params owns the parameters instead.
    scene.configure(&pm, nullptr, nullptr);
    engine = static_cast<TUtils::JxEngine*>(make("jxEngine", "JxEngine"));
    // 100 box meshes of assorted proportions, 100 x 100 nodes on a grid.
    std::vector<TUtils::TeskPlugin*> meshes, brdfs;
    // Twelve triangles, two per side, wound counterclockwise seen from outside. Corner numbers are
    // bit codes: bit 0 picks the x side, bit 1 the top, bit 2 the z side, so 0 to 3 form the side
    // at -sx in z.
    static const int kFaces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (int m = 0; m < 100; m++) {
      TUtils::TeskPlugin* g = make("mesh" + std::to_string(m), "GeomStaticMesh");
      auto* v = own(new TUtils::DefVectorListParam("vertices", 0));
      // The units digit of m sets the width and the tens digit the height: mesh 37 gets sx 0.41
      // and sy 0.44, a box 0.82 wide and 0.88 high. The widest is 0.94, below the grid step of 1,
      // so neighbours don't touch.
      const float sx = 0.2f + 0.03f * static_cast<float>(m % 10), sy = 0.2f + 0.08f * static_cast<float>(m / 10);
      for (int i = 0; i < 8; i++)
        v->getValues().append(Vector((i & 1) ? sx : -sx, (i & 2) ? 2 * sy : 0.0f, (i & 4) ? sx : -sx));
      auto* f = own(new TUtils::DefIntListParam("faces", 0));
      for (int i : kFaces) f->getValues().append(i);
      g->setParameter(v);
      g->setParameter(f);
      meshes.push_back(g);
      TUtils::TeskPlugin* b = make("brdf" + std::to_string(m), "BRDFDiffuse");
      b->setParameter(own(new TUtils::DefColorParam("color", Color(0.3f + 0.005f * m, 0.6f, 0.8f - 0.005f * m), 0)));
      brdfs.push_back(b);
    }
    for (int i = 0; i < 10000; i++) {
      TUtils::TeskPlugin* n = make("node" + std::to_string(i), "Node");
      // 37 and 100 share no factor, so every run of 100 nodes uses each mesh once: node 1 takes
      // mesh 37, node 3 mesh 11.
      const int k = (i * 37) % 100;
      n->setParameter(own(new TUtils::DefPluginParam("geometry", meshes[static_cast<size_t>(k)], nullptr, 0)));
      n->setParameter(own(new TUtils::DefPluginParam("material", brdfs[static_cast<size_t>(k)], nullptr, 0)));
      // Node 1234 stands at x = 34 - 50 = -16 and z = 12 - 50 = -38.
      n->setParameter(
          own(new TUtils::DefTransformParam("transform", at((i % 100) - 50.0f, 0.0f, (i / 100) - 50.0f), 0)));
    }
    TUtils::TeskPlugin* l = make("omni", "LightOmni");
    l->setParameter(own(new TUtils::DefTransformParam("transform", at(0, 30, 0), 0)));
    l->setParameter(own(new TUtils::DefFloatParam("intensity", 900.0f, 0)));
    TUtils::TeskPlugin* sun = make("sun", "LightDirect");
    // Tilted down: its -z axis points into the grid.
    const float c = std::cos(0.9f), s = std::sin(0.9f);
    sun->setParameter(own(new TUtils::DefTransformParam(
        "transform", PreciseTransform(Matrix(Vector(1, 0, 0), Vector(0, c, s), Vector(0, -s, c)), PreciseVector()),
        0)));
    TUtils::TeskPlugin* view = make("renderView", "RenderView");
    const float vc = std::cos(-0.6f), vs = std::sin(-0.6f);
    // The third vector is about (0, 0.56, 0.83). Followed backwards from (0, 25, 60), it meets y =
    // 0 near z = 23.5, inside the grid.
    view->setParameter(own(new TUtils::DefTransformParam(
        "transform",
        PreciseTransform(Matrix(Vector(1, 0, 0), Vector(0, vc, vs), Vector(0, -vs, vc)), PreciseVector(0, 25, 60)),
        0)));
    view->setParameter(own(new TUtils::DefFloatParam("fov", 1.0f, 0)));
    tfb->setSize(width, height);
  }
  // Rendering stops before the plugins it reads are freed. The descriptors leave pm here because
  // descs is destroyed before pm, and params goes only after this body, when the plugins are gone.
  ~BenchScene() {
    renderer.abortRender();
    scene.freeMem();
    pm.deleteAllPlugins();
    pm.removeAllSystemPluginDescs(0);
    TUtils::deleteDefaultTeskTFB(tfb);
  }
};

void BM_EngineRays(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int kW = 640, kH = 480;
  BenchScene b(kW, kH);
  TUtils::TeskRenderSequence seq;
  seq.regionDone = b.tfb->getRegionDoneCallback(1);
  seq.width = kW;
  seq.height = kH;
  seq.numThreads = threads;
  b.renderer.beginSequence(&seq);
  b.renderer.renderBegin();  // scene read and hierarchy built outside the timing
  b.engine->setProductionMode(1);
  b.engine->setMaxPathsPerPixel(2);
  // The counter already has a value here, so only the difference across the loop is reported.
  const uint64_t start = b.engine->raysTraced();
  for (auto _ : state) b.renderer.renderImage();
  // kIsRate divides the total by the measured time: 3 million rays in 2 seconds give 1.5 million.
  state.counters["rays/s"] =
      benchmark::Counter(static_cast<double>(b.engine->raysTraced() - start), benchmark::Counter::kIsRate);
}
// Wall time is needed because the default, the main thread's CPU time, would miss work done on
// other threads and distort the rate.
BENCHMARK(BM_EngineRays)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reading the 10,000-node scene and building its hierarchy: the cost of a commit.
void BM_EngineSceneRead(benchmark::State& state) {
  // The scene is made once, outside the timing. The small image size is enough because the loop
  // renders nothing.
  BenchScene b(64, 48);
  for (auto _ : state) b.renderer.compileGeometry();
}
BENCHMARK(BM_EngineSceneRead)->Unit(benchmark::kMillisecond);

}  // namespace
