// A tkscene file rendered on its own.
#include "platform/core/tkscenerender.h"

#include "platform/core/commandqueue.h"
#include "platform/core/engine/rendersettings.h"
#include "platform/core/framebuffer.h"
#include "platform/core/jxengine.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/tksceneloader.h"
#include "plugins/contract/pluginloading.h"

namespace TUtils {

namespace {

// The core's plugin libraries, as a session loads them.
constexpr char kCorePluginMask[] = "/tesk_*.dll";

}  // namespace

bool renderTkscene(const char* fileName, const TksceneRenderOptions& o, TksceneImage& image, std::string* error) {
  TksceneDocument doc;
  if (!readTksceneFile(fileName, doc, error)) return false;
  // A frame of changes is rendered over the whole frame before it.
  TksceneFrameText whole;
  if (!resolveTksceneFrame(doc, o.frame, whole)) {
    if (error) *error = std::string(fileName) + ": no frame " + std::to_string(o.frame);
    return false;
  }
  const TksceneFrameText* frame = &whole;
  // Declared in this order, so that the scene lets go of its plugins before the manager
  // deletes them and the parameters outlive both.
  LoadedTkscene loaded;
  DefaultPluginManager pm;
  CommandQueue queue;
  PluginManagerUtilsBase scene;
  if (!o.pluginFolders || !loadPlugins(&pm, o.pluginFolders, kCorePluginMask, 0, nullptr)) {
    if (error) *error = "the core's plugin libraries cannot be loaded";
    return false;
  }
  scene.configure(&pm, nullptr, &queue);
  const bool built = loaded.build(*frame, scene, error);
  bool ok = built;
  if (built) {
    const EngineRenderSettings settings = readEngineRenderSettings(&pm, &scene);
    image.width = settings.width > 0 ? settings.width : o.width;
    image.height = settings.height > 0 ? settings.height : o.height;
    TeskTFB tfb(nullptr);
    tfb.setSize(image.width, image.height);
    JxEngine engine;
    engine.setProductionMode(1);
    engine.setMaxPathsPerPixel(o.maxPaths);
    engine.setProgressiveRaysPerPixel(o.progressiveRays);
    JxRenderTarget target;
    target.regionDone = tfb.getRegionDoneCallback(1);
    target.pluginManager = &pm;
    target.scene = &scene;
    target.numThreads = o.numThreads;
    target.width = image.width;
    target.height = image.height;
    ok = engine.render(target) == 0;
    image.pixels = tfb.copyImage();
    if (!ok && error) *error = "the engine did not render";
  }
  scene.freeMem();
  pm.deleteAllPlugins();
  return ok;
}

}  // namespace TUtils
