// The plug-in module as 3ds Max loads it: its exports, its class count before, during and after
// initialisation, and a renderer made through the class directory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/render.h"

namespace {

const Class_ID kRendererClass(0x698a4b98, 0x4edd05f5);
const Class_ID kWrapperListClass(0x031c3df9, 0x31f14790);

// The names of the defined dynamic symbols of a library, as nm reads them.
std::set<std::string> exportedSymbols(const char* path) {
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only '") + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe)) {
    char address[64], type[8], name[512];
    if (std::sscanf(line, "%63s %7s %511s", address, type, name) == 3) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(TeskJxModule, ExportsOnlyTheEntryPoints) {
  std::set<std::string> names = exportedSymbols(TK_TESKJX_PATH);
  // Symbols the linker defines in every shared object.
  for (const char* linker : {"_init", "_fini", "_edata", "_end", "__bss_start"}) names.erase(linker);
  EXPECT_EQ(names, (std::set<std::string>{"DllMain", "LibClassDesc", "LibDescription", "LibInitialize",
                                          "LibNumberClasses", "LibShutdown", "LibVersion"}));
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
