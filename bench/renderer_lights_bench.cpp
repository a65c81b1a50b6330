// Export of N of the renderer's own lights (rectangles, spheres, domes and IES lights in turn,
// each on its own node) into the plugin scene, and the commit: the time per light should stay
// flat from 1k to 10k lights. Plugins come from the core's standard library.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/bench/benchscene.h"

#include "export/scene/exportertables.h"
#include "export/scene/light_export.h"
#include "export/scene/light_own.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendererlights.h"
#include "plugins/pluginmanagerutils.h"

namespace {

struct Core : testsupport::PluginScene {
  Core() : PluginScene("LightRectangle") {}
};

Core& core() {
  static Core c;
  return c;
}

struct Lights {
  std::vector<INode*> nodes;
  std::vector<Object*> objects;
  explicit Lights(int count) {
    static const Class_ID kClasses[] = {TK_AREA_LIGHT_CLASS_ID, TK_AREA_LIGHT_CLASS_ID, TK_AREA_LIGHT_CLASS_ID,
                                        TK_IES_LIGHT_CLASS_ID};
    static const int kTypes[] = {TkAreaLight::kPlane, TkAreaLight::kSphere, TkAreaLight::kDome, -1};
    for (int i = 0; i < count; i++) {
      RendererLight* light = new RendererLight(kClasses[i % 4]);
      if (kTypes[i % 4] >= 0) light->Block()->SetValue(TkAreaLight::type, 0, kTypes[i % 4]);
      INode* n = new INode();
      char narrow[32];
      std::snprintf(narrow, sizeof narrow, "Light%06d", i);
      char16_t name[32];
      int k = 0;
      for (; narrow[k]; k++) name[k] = char16_t(narrow[k]);
      name[k] = 0;
      n->SetName(name);
      n->SetObjectRef(light);
      Matrix3 tm(1);
      tm.SetTrans(Point3(float(i % 100), float(i / 100), 10.0f));
      n->SetNodeTM(0, tm);
      nodes.push_back(n);
      objects.push_back(light);
    }
  }
  ~Lights() {
    for (Object* o : objects) o->DeleteMe();
    for (INode* n : nodes) n->DeleteMe();
  }
};

void BM_ExportRendererLights(benchmark::State& state) {
  if (!core().ready(state)) return;
  installOwnLightWriters();
  const int n = int(state.range(0));
  Lights lights(n);
  NodeUpdateFlags flags;
  flags.setFullExport();
  for (auto _ : state) {
    for (INode* node : lights.nodes) benchmark::DoNotOptimize(exportLight(node, flags, nullptr, nullptr));
    PluginManagerUtils::global().commitChanges();
    state.PauseTiming();
    endSceneExport();
    core().freeScene();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_ExportRendererLights)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
