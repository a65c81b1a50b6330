// The standard plugin library as a loaded module: what it exports, and the types it offers.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/teskplugin.h"
#include "plugins/contract/pluginloading.h"
#include "testsupport/shell.h"

namespace {

const std::string kLibrary = std::string(TK_CORE_PLUGIN_DIR) + "/tesk_std.dll";

TEST(CoreStdLib, ExportsOnlyItsEntry) {
  // The dynamic symbol table as binutils reads it: defined code and data symbols only.
  std::vector<testsupport::NmSymbol> symbols;
  ASSERT_TRUE(testsupport::listSymbols("-D --defined-only", kLibrary, &symbols)) << kLibrary;
  std::set<std::string> exported;
  for (const testsupport::NmSymbol& s : symbols)
    if (std::string("TDBWVR").find(s.type) != std::string::npos) exported.insert(s.name);
  EXPECT_EQ(exported, std::set<std::string>{"getLibDesc"});
}

TEST(CoreStdLib, TypesHaveUniqueNamesAndIdsAndMakeCorePlugins) {
  DefaultPluginManager pm;
  ASSERT_TRUE(TUtils::loadPlugins(&pm, TK_CORE_PLUGIN_DIR, "/tesk_*.dll", 0, nullptr));
  struct Collect : EnumPluginDescCallback {
    std::set<std::string> names;
    std::set<uint64_t> ids;
    int count = 0;
    int process(PluginDesc* d) override {
      count++;
      names.insert(d->getPluginTypeName());
      ids.insert(d->getPluginTypeID());
      return 1;
    }
  } all;
  pm.enumPluginDescs(&all);
  EXPECT_GT(all.count, 100);
  EXPECT_EQ(all.names.size(), static_cast<size_t>(all.count));
  EXPECT_EQ(all.ids.size(), static_cast<size_t>(all.count));

  // The ids the exporters compare.
  const std::pair<const char*, uint64_t> fixed[] = {{"GeomStaticMesh", 0x777476de},
                                                    {"Instancer", 0x77ce55dd},
                                                    {"GeomDisplacedMesh", 0x7792b375},
                                                    {"GeomStaticSmoothedMesh", 0x7782fa11},
                                                    {"BRDFBump", 0x7782cbfa}};
  for (auto [name, id] : fixed) {
    PluginDesc* d = pm.getPluginDesc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->getPluginTypeID(), id) << name;
  }
  // Types of the main road, each making a core plugin that knows its descriptor.
  for (const char* type :
       {"Node", "GeomStaticMesh", "MtlSingleBRDF", "BRDFDiffuse", "TexBitmap", "BitmapBuffer", "UVWGenChannel",
        "SettingsJxEngine", "RenderView", "SettingsOutput", "CameraPhysical", "LightOmni"}) {
    Plugin* p = pm.newPlugin(type, nullptr, 0);
    ASSERT_NE(p, nullptr) << type;
    TUtils::TeskPlugin* tp = TUtils::asTeskPlugin(p);
    ASSERT_NE(tp, nullptr) << type;
    EXPECT_STREQ(TUtils::pluginTypeName(tp), type);
    EXPECT_EQ(tp->getNumParams(), 0);
  }
  EXPECT_EQ(TUtils::asTeskPlugin(nullptr), nullptr);
  pm.deleteAllPlugins();
}

}  // namespace
