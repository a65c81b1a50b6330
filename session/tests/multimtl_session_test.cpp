// A multi/sub-object material edited while an ActiveShade session renders: changing one
// sub-material's colour re-exports the multi-material in one commit under the names it had,
// the edited sub-material's BRDF takes the new colour and the others keep theirs.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/tablemtl.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"

namespace {

using TUtils::TeskPlugin;

class SessionMultiMtlEditTest : public sessiontest::SessionEditTest {
 protected:
  void TearDown() override {
    host.Stop();
    if (node) node->SetMtl(nullptr);
    sessiontest::SessionEditTest::TearDown();
  }
  static StdMat* solid(const char16_t* name, float r, float g, float b) {
    StdMat* m = NewDefaultStdMat();
    m->SetName(name);
    m->SetDiffuse(Color(r, g, b));
    return m;
  }
  // The plugin scene as the engine reads it, under the scene lock: each plugin's name with
  // its type, and each diffuse BRDF's colour by plugin name.
  std::map<std::string, std::string> plugins() {
    theJxRenderer().lockScene();
    std::map<std::string, std::string> out;
    for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) {
      const char* type = TUtils::pluginTypeName(p);
      out[p->getPluginName()] = type ? type : "";
    }
    theJxRenderer().unlockScene();
    return out;
  }
  std::map<std::string, std::string> diffuseColours() {
    theJxRenderer().lockScene();
    std::map<std::string, std::string> out;
    for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) {
      const char* type = TUtils::pluginTypeName(p);
      if (!type || std::string(type) != "BRDFDiffuse") continue;
      TUtils::TeskPluginParameter* c = p->getParam("color");
      out[p->getPluginName()] = c ? TUtils::formatParamValue(c, PluginManagerUtils::global()) : "absent";
    }
    theJxRenderer().unlockScene();
    return out;
  }
};

TEST_F(SessionMultiMtlEditTest, EditingOneSubMaterialReexportsTheMultiMaterialOnceWithTheNewColour) {
  StdMat* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  StdMat* blue = solid(u"Blue", 0.1f, 0.1f, 0.9f);
  auto* multi = new TableMtl(kMultiMtlClass);
  multi->SetName(u"Tiles");
  IParamBlock2* pb = multi->Block();
  ASSERT_TRUE(pb->SetCount(0, 2));
  ASSERT_TRUE(pb->SetCount(1, 2));
  ASSERT_TRUE(pb->SetCount(3, 2));
  pb->SetValue(0, 0, static_cast<Mtl*>(red), 0);
  pb->SetValue(0, 0, static_cast<Mtl*>(blue), 1);
  for (int i = 0; i < 2; i++) {
    pb->SetValue(1, 0, 1, i);
    pb->SetValue(3, 0, i, i);
  }
  node->SetMtl(multi);
  startRendering();

  const std::map<std::string, std::string> before = plugins();
  const std::map<std::string, std::string> coloursBefore = diffuseColours();
  ASSERT_EQ(coloursBefore.size(), 2u) << ::testing::PrintToString(before);
  std::string redBrdf, blueBrdf;
  for (const auto& [name, colour] : coloursBefore) (name.rfind("Red@", 0) == 0 ? redBrdf : blueBrdf) = name;
  ASSERT_EQ(coloursBefore.at(redBrdf), "color (0.899999976 0.100000001 0.100000001)");
  ASSERT_EQ(coloursBefore.at(blueBrdf), "color (0.100000001 0.100000001 0.899999976)");
  const int commits = sceneCommits();

  blue->SetDiffuse(Color(0.1f, 0.9f, 0.1f));
  blue->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  // Same plugins under the same names and types: nothing left behind, nothing doubled.
  EXPECT_EQ(plugins(), before);
  const std::map<std::string, std::string> after = diffuseColours();
  EXPECT_EQ(after.at(blueBrdf), "color (0.100000001 0.899999976 0.100000001)");
  EXPECT_EQ(after.at(redBrdf), coloursBefore.at(redBrdf));
  host.Stop();
  expectCleanEnd();
}

}  // namespace
