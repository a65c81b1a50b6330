// Rendering a tkscene file through the plug-in module's export.
#include "host/hosttkscene.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "host/hostoptions.h"
#include "host/hostrun.h"
#include "host/imagefile.h"
#include "host/outputname.h"
#include "platform/maxsdk/classdesc.h"

namespace tkjxhost {

namespace {

// The module's export (see the plug-in's module exports).
using RenderFn = int (*)(const char* fileName, int frame, int maxPaths, int threads, int width, int height,
                         void (*sink)(void*, int, int, const float*), void* context, char* error, int errorSize);

constexpr int kDefaultPasses = 16;

// Copies the pixels, so the image doesn't depend on the module's buffer once this returns. The
// buffer must hold four floats per pixel: 640x480 reads 1,228,800 floats. Widening to size_t
// before multiplying keeps large sizes from overflowing int.
void takeImage(void* context, int width, int height, const float* rgba) {
  auto* image = static_cast<RgbaImage*>(context);
  image->width = width;
  image->height = height;
  image->pixels.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tkjxhost: %s\n", message.c_str());
  return 1;
}

}  // namespace

bool IsTksceneFileName(const std::string& path) {
  static const char kExtension[] = ".tkscene";
  // Leaves out the terminating zero, so n is 8; "a.tkscene" is compared from offset 1, and a bare
  // ".tkscene" is refused for having no more than 8 characters.
  const size_t n = sizeof kExtension - 1;
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, kExtension) == 0;
}

int RunTksceneRender(const HostOptions& o, const HostPaths& paths) {
  OutputChoice output;
  std::string error;
  // Settled before anything is loaded, so an unusable output name costs no render.
  if (!ChooseOutput(o.output, "", o.scene, output, &error)) return fail(error);
  DllDir& dlls = TheDllDir();
  // Declared ahead of the loading loop so that every later return unloads, even when only the
  // first library was loaded.
  struct Unload {
    ~Unload() { TheDllDir().UnloadAll(); }
  } unload;
  // The module imports the production plug-in's exports, as when the host loads both.
  for (const std::string* lib : {&paths.prodRender, &paths.teskJx})
    if (lib->empty() || dlls.LoadDll(lib->c_str(), &error) < 0)
      return fail("cannot load the plug-in library \"" + *lib + "\": " + error);
  // RTLD_NOLOAD only finds the copy loaded above, but still adds a reference that each path below
  // must close.
  void* module = dlopen(paths.teskJx.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto render = module ? reinterpret_cast<RenderFn>(dlsym(module, "tkRenderTksceneFile")) : nullptr;
  if (!render) {
    if (module) dlclose(module);
    return fail("the plug-in library \"" + paths.teskJx + "\" renders no tkscene files");
  }
  RgbaImage image;
  char message[512] = "";
  // Frame -1 stands for no frame given; zero or negative passes become 16.
  const int status = render(o.scene.c_str(), o.frameGiven ? o.frame : -1, o.passes > 0 ? o.passes : kDefaultPasses,
                            o.threads, o.width, o.height, &takeImage, &image, message, sizeof message);
  dlclose(module);
  if (status != 0) return fail(message);
  if (!WriteImage(output.path, image, &error)) return fail(error);
  std::printf("Wrote %s (%dx%d)\n", output.path.c_str(), image.width, image.height);
  return 0;
}

}  // namespace tkjxhost
