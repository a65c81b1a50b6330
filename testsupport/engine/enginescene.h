// A plugin scene for tests of the engine and of what the exporters show in its image: the
// renderer (which brings the engine type), the plugin manager with the core's standard
// plugins, builders for boxes, lights and the view, and the frame buffer a render goes to.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/progress.h"
#include "platform/core/framebuffer.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/renderer.h"
#include "plugins/listparams.h"
#include "plugins/contract/pluginloading.h"
#include "plugins/plainparams.h"
#include "testsupport/buildpaths.h"

namespace testsupport {

using TUtils::AColor;
using TUtils::Color;
using TUtils::Matrix;
using TUtils::PreciseTransform;
using TUtils::PreciseVector;
using TUtils::Vector;

inline PreciseTransform translation(float x, float y, float z) {
  return PreciseTransform(Matrix::identity(), PreciseVector(x, y, z));
}

struct EngineScene {
  DefaultPluginManager pm;
  TUtils::TeskJxRenderer renderer;
  TUtils::CommandQueue queue;
  PluginManagerUtilsBase scene;
  std::vector<std::unique_ptr<TUtils::TeskPluginParameter>> params;
  TUtils::JxEngine* engine = nullptr;

  EngineScene() {
    renderer.init(&pm);  // before the libraries: the engine type is the renderer's
    EXPECT_TRUE(TUtils::loadPlugins(&pm, corePluginFolder(), "/tesk_*.dll", 0, nullptr));
    scene.configure(&pm, nullptr, &queue);
    bool existed = true;
    engine = dynamic_cast<TUtils::JxEngine*>(scene.newPlugin("jxEngine", "JxEngine", existed, false, false, false));
    EXPECT_NE(engine, nullptr);
  }
  ~EngineScene() {
    renderer.abortRender();
    scene.freeMem();
    pm.deleteAllPlugins();
  }

  template <class P>
  P* own(P* p) {
    params.emplace_back(p);
    return p;
  }
  TUtils::TeskPlugin* make(const char* name, const char* type) {
    bool existed = true;
    TUtils::TeskPlugin* p = scene.newPlugin(name, type, existed, false, false, false);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // An axis-aligned box mesh of half size h.
  TUtils::TeskPlugin* boxMesh(const char* name, float h) {
    TUtils::TeskPlugin* g = make(name, "GeomStaticMesh");
    auto* v = own(new TUtils::DefVectorListParam("vertices", 0));
    for (int i = 0; i < 8; i++) v->getValues().append(Vector((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
    auto* f = own(new TUtils::DefIntListParam("faces", 0));
    static const int kFaces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (int i : kFaces) f->getValues().append(i);
    g->setParameter(v);
    g->setParameter(f);
    return g;
  }
  TUtils::TeskPlugin* node(const char* name, TUtils::TeskPlugin* geom, const PreciseTransform& tm, const Color& color) {
    std::string brdfName = std::string(name) + "@brdf";
    TUtils::TeskPlugin* brdf = make(brdfName.c_str(), "BRDFDiffuse");
    brdf->setParameter(own(new TUtils::DefColorParam("color", color, 0)));
    TUtils::TeskPlugin* n = make(name, "Node");
    n->setParameter(own(new TUtils::DefPluginParam("geometry", geom, nullptr, 0)));
    n->setParameter(own(new TUtils::DefPluginParam("material", brdf, nullptr, 0)));
    n->setParameter(own(new TUtils::DefTransformParam("transform", tm, 0)));
    return n;
  }
  void moveNode(TUtils::TeskPlugin* n, const PreciseTransform& tm) {
    n->setParameter(own(new TUtils::DefTransformParam("transform", tm, 0)));
  }
  TUtils::TeskPlugin* omni(const char* name, const Vector& pos, float intensity) {
    TUtils::TeskPlugin* l = make(name, "LightOmni");
    l->setParameter(own(new TUtils::DefTransformParam("transform", translation(pos.x, pos.y, pos.z), 0)));
    l->setParameter(own(new TUtils::DefFloatParam("intensity", intensity, 0)));
    l->setParameter(own(new TUtils::DefFloatParam("decay", 2.0f, 0)));
    l->setParameter(own(new TUtils::DefIntParam("shadows", 1, 0)));
    return l;
  }
  TUtils::TeskPlugin* view(const Vector& pos, float fov) {
    TUtils::TeskPlugin* v = make("renderView", "RenderView");
    v->setParameter(own(new TUtils::DefTransformParam("transform", translation(pos.x, pos.y, pos.z), 0)));
    v->setParameter(own(new TUtils::DefFloatParam("fov", fov, 0)));
    return v;
  }

  // Two grey boxes side by side, a light up and to the left, a camera looking down -z.
  void buildTwoBoxes() {
    TUtils::TeskPlugin* mesh = boxMesh("boxMesh", 1.0f);
    leftBox = node("leftBox", mesh, translation(-2.0f, 0.0f, 0.0f), Color(0.8f, 0.8f, 0.8f));
    rightBox = node("rightBox", mesh, translation(2.0f, 0.0f, 0.0f), Color(0.8f, 0.8f, 0.8f));
    omni("light", Vector(-4.0f, 3.0f, 4.0f), 60.0f);
    view(Vector(0.0f, 0.0f, 10.0f), 0.8f);
    scene.commitChanges();
  }

  TUtils::TeskPlugin* leftBox = nullptr;
  TUtils::TeskPlugin* rightBox = nullptr;
};

// A frame buffer of a fixed size that receives the regions of a render, deleted with it.
struct RenderTarget {
  RenderTarget(int w, int h) : width(w), height(h) { tfb->setSize(w, h); }
  ~RenderTarget() { TUtils::deleteDefaultTeskTFB(tfb); }
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Begins a sequence of the target's size on renderer with its default channels and reads
  // the scene, as a session does; numThreads 0 renders on every processor. The renderer's
  // answer to beginSequence.
  int begin(TUtils::TeskJxRenderer& renderer, int numThreads = 0, TUtils::ProgressCallback* progress = nullptr) {
    TUtils::TeskRenderSequence seq;
    seq.regionDone = tfb->getRegionDoneCallback(1);
    seq.progress = progress;
    seq.width = width;
    seq.height = height;
    seq.numThreads = numThreads;
    const int begun = renderer.beginSequence(&seq);
    renderer.setDefaultRenderChannels(nullptr);
    renderer.renderBegin();
    return begun;
  }
  // Renders scene's engine in production mode up to paths per pixel (renderImage returns at
  // completion) and gives the image.
  std::vector<AColor> render(EngineScene& scene, int paths) {
    scene.engine->setProductionMode(1);
    scene.engine->setMaxPathsPerPixel(paths);
    EXPECT_EQ(scene.renderer.renderImage(), 0);
    return tfb->copyImage();
  }

  const int width, height;
  TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
};

inline size_t fileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fclose(f);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

// Records completions.
struct CompleteRecorder : TUtils::JxEngineCallback {
  void imageComplete(int reason) override {
    reasons.push_back(reason);
    count++;
  }
  std::vector<int> reasons;
  std::atomic<int> count{0};
};

// Records the messages logged, each with its level in front ("2 text").
class RecordingProgress : public TUtils::NullProgressCallback {
 public:
  void logMessage(int, int level, const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    messages.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> messages;
};

}  // namespace testsupport
