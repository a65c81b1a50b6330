// The plug-in module as 3ds Max loads it: its exports, its imports of the host, its class count
// before, during and after initialisation, and a renderer made through the class directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/render.h"
#include "testsupport/shell.h"

namespace {

const Class_ID kRendererClass(0x698a4b98, 0x4edd05f5);
const Class_ID kWrapperListClass(0x031c3df9, 0x31f14790);

// The names of a file's symbols as nm lists them with `options`, of the type letters in `types`
// (all types when empty).
std::set<std::string> nmSymbols(const std::string& options, const char* path, const std::string& types = "") {
  std::set<std::string> names;
  std::vector<testsupport::NmSymbol> symbols;
  EXPECT_TRUE(testsupport::listSymbols(options, path, &symbols)) << "nm " << options << " " << path;
  for (const testsupport::NmSymbol& s : symbols)
    if (types.empty() || types.find(s.type) != std::string::npos) names.insert(s.name);
  return names;
}

// The names of the defined dynamic symbols of a library.
std::set<std::string> exportedSymbols(const char* path) { return nmSymbols("-D --defined-only", path); }

std::vector<std::string> common(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

TEST(TeskJxModule, ExportsOnlyTheEntryPoints) {
  std::set<std::string> names = exportedSymbols(TK_TESKJX_PATH);
  // Symbols the linker defines in every shared object.
  for (const char* linker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) names.erase(linker);
  // The 3ds Max entry points, and the render of a tkscene file for hosts without a scene.
  EXPECT_EQ(names, (std::set<std::string>{"DllMain", "LibClassDesc", "LibDescription", "LibInitialize",
                                          "LibNumberClasses", "LibShutdown", "LibVersion", "tkRenderTksceneFile"}));
}

// The host's object model, windows and handles exist once, in the host process: a module holding
// a copy of the host or Win32 stand-in would keep state of its own behind the host's back.
TEST(TeskJxModule, ModulesImportTheHostStandInsInsteadOfHoldingCopies) {
  std::set<std::string> host = nmSymbols("--defined-only", TK_MAXSDK_ARCHIVE, "T");
  const std::set<std::string> win32 = nmSymbols("--defined-only", TK_WIN32_ARCHIVE, "T");
  ASSERT_FALSE(win32.empty());
  host.insert(win32.begin(), win32.end());
  for (const char* module : {TK_TESKJX_PATH, TK_PRODRENDER_PATH}) {
    const std::vector<std::string> copies = common(host, nmSymbols("--defined-only", module, "Tt"));
    EXPECT_TRUE(copies.empty()) << module << " defines " << copies.size() << " functions of the stand-ins, such as "
                                << copies.front();
    EXPECT_FALSE(common(host, nmSymbols("-D --undefined-only", module, "U")).empty())
        << module << " imports nothing of the stand-ins";
  }
}

TEST(TeskJxModule, HostLoadsItThroughItsEntryPoints) {
  MaxHost::reset();
  std::string error;
  ASSERT_GE(TheDllDir().LoadDll(TK_PRODRENDER_PATH, &error), 0) << error;

  // A reference of our own, to call the entry points outside the host's load.
  void* self = dlopen(TK_TESKJX_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(self, nullptr) << dlerror();
  auto numberClasses = reinterpret_cast<int (*)()>(dlsym(self, "LibNumberClasses"));
  ASSERT_NE(numberClasses, nullptr);
  EXPECT_EQ(numberClasses(), 0);

  const int index = TheDllDir().LoadDll(TK_TESKJX_PATH, &error);
  ASSERT_GE(index, 0) << error;
  EXPECT_EQ(numberClasses(), 2);
  const DllDesc& dll = TheDllDir()[index];
  EXPECT_EQ(dll.NumberOfClasses(), 2);
  EXPECT_EQ(MSTR(dll.Description()).ToUTF8(), "Tesk Jx");
  EXPECT_NE(TheDllDir().ClassDir().FindClass(REF_TARGET_CLASS_ID, kWrapperListClass), nullptr);

  auto* renderer = static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, kRendererClass));
  ASSERT_NE(renderer, nullptr);
  MSTR name;
  renderer->GetClassName(name);
  EXPECT_EQ(name.ToUTF8(), "Tesk Jx 3.60.03");
  // The hidden production renderer came from the production plug-in's class.
  ASSERT_EQ(renderer->NumRefs(), 2);
  ASSERT_NE(renderer->GetReference(1), nullptr);
  EXPECT_EQ(renderer->GetReference(1)->ClassID(), Class_ID(0x73bab286, 0x77f8fd0c));
  EXPECT_NE(renderer->GetInterface(ULONG(0x12345678)), nullptr);
  renderer->DeleteMe();

  ASSERT_TRUE(TheDllDir().UnloadDll(index));
  EXPECT_EQ(numberClasses(), 0);
  EXPECT_EQ(TheDllDir().ClassDir().FindClass(RENDERER_CLASS_ID, kRendererClass), nullptr);
  dlclose(self);
  MaxHost::reset();
}

}  // namespace

// The module allocates with its own operator new (the C heap, as every module here) and the
// host frees what the plug-in put into host records (parameter definitions) with its own
// operator delete. Both end in the C heap; the address sanitizer only sees two allocators.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
