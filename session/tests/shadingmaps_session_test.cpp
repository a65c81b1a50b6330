// Maps edited while an ActiveShade session renders: a changed normal-bump strength re-exports
// the material's bump chain once under the names it had, and a camera that a projection map
// uses may be deleted: the next export warns and every plugin reference still names a plugin
// of the scene.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "export/textures/bumpmaps.h"
#include "export/textures/projectionmaps.h"
#include "export/textures/texexport.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hostmtl.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"

namespace {

using TUtils::TeskPlugin;

// Bump requests that reached the normal-bump map's translator.
int bumpRequests = 0;
TeskPlugin* countingNormalBump(TexExportContext* ctx) {
  if (ctx->normalUVWGen) bumpRequests++;
  return exportNormalBumpMap(ctx);
}

class SessionMapEditTest : public sessiontest::SessionEditTest {
 protected:
  void TearDown() override {
    registerTexmapTranslator(NORMAL_BUMP_CLASS_ID, exportNormalBumpMap);
    host.Stop();
    if (node) node->SetMtl(nullptr);
    if (camera) camera->DeleteMe();
    sessiontest::SessionEditTest::TearDown();
  }
  // Read under the scene lock, as the engine reads.
  TeskPlugin* ref(TeskPlugin* owner, const char* name) {
    theJxRenderer().lockScene();
    TUtils::TeskPluginParameter* p = owner ? owner->getParam(name) : nullptr;
    TeskPlugin* target = p ? TUtils::asTeskPlugin(p->getObject(0, 0.0, nullptr)) : nullptr;
    theJxRenderer().unlockScene();
    return target;
  }
  std::set<std::string> pluginNames() {
    theJxRenderer().lockScene();
    std::set<std::string> names;
    for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName()) names.insert(p->getPluginName());
    theJxRenderer().unlockScene();
    return names;
  }
  // Every plugin parameter of every plugin names nothing or a plugin of the scene.
  std::vector<std::string> danglingReferences() {
    theJxRenderer().lockScene();
    std::vector<TeskPlugin*> all = PluginManagerUtils::global().getPluginsByName();
    const std::set<TeskPlugin*> scene(all.begin(), all.end());
    std::vector<std::string> dangling;
    for (TeskPlugin* p : all)
      for (int i = 0; i < p->getNumParams(); i++) {
        TUtils::TeskPluginParameter* param = p->getParam(i);
        if (!param || param->getType(0, 0.0) != TUtils::kParamPlugin || param->getCount(0.0) > 0) continue;
        TeskPlugin* target = TUtils::asTeskPlugin(param->getObject(0, 0.0, nullptr));
        if (target && !scene.count(target))
          dangling.push_back(std::string(p->getPluginName()) + "." + param->getName());
      }
    theJxRenderer().unlockScene();
    return dangling;
  }
  // A standard material on the quad whose slot holds map.
  StdMat* wear(int slot, Texmap* map, float amount) {
    StdMat* mtl = NewDefaultStdMat();
    mtl->SetSubTexmap(slot, map);
    mtl->EnableMap(slot, TRUE);
    mtl->SetTexmapAmt(slot, amount);
    node->SetMtl(mtl);
    return mtl;
  }

  INode* camera = nullptr;
};

TEST_F(SessionMapEditTest, EditingANormalBumpStrengthReexportsTheChainOnceUnderItsNames) {
  DescribedMap* colour = NewDescribedMap(TK_COLOR_TEX_CLASS_ID);
  DescribedMap* normals = NewDescribedMap(NORMAL_BUMP_CLASS_ID);
  normals->SetName(u"Normals");
  normals->GetParamBlock(0)->SetValue(NormalBumpMap::normal_map, 0, static_cast<Texmap*>(colour));
  StdMat* mtl = wear(ID_BU, normals, 0.5f);
  startRendering();
  TeskPlugin* shell = pluginOf(mtl);
  ASSERT_NE(shell, nullptr);
  TeskPlugin* chain = ref(shell, "brdf");
  ASSERT_NE(chain, nullptr);
  TeskPlugin* own = PluginManagerUtils::global().getPlugin(findTextureName(normals, false));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(paramText(chain, "bump_tex_mult"), "float 0.5");
  const std::string chainName = chain->getPluginName(), ownName = own->getPluginName();
  const std::set<std::string> before = pluginNames();
  const int commits = sceneCommits();
  bumpRequests = 0;
  registerTexmapTranslator(NORMAL_BUMP_CLASS_ID, countingNormalBump);

  normals->GetParamBlock(0)->SetValue(NormalBumpMap::normal_mult, 0, 3.0f);
  ASSERT_EQ(PendingSceneChanges::global().objects().size(), 1u);
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_EQ(bumpRequests, 1);
  // The plugins made anew under the names they had: the map's multiplier as edited, the
  // material's copy scaled by its amount once.
  EXPECT_EQ(pluginNames(), before);
  chain = ref(pluginOf(mtl), "brdf");
  EXPECT_EQ(chain, PluginManagerUtils::global().getPlugin(chainName.c_str()));
  EXPECT_EQ(paramText(PluginManagerUtils::global().getPlugin(ownName.c_str()), "bump_tex_mult"), "float 3");
  EXPECT_EQ(paramText(chain, "bump_tex_mult"), "float 1.5");
  EXPECT_TRUE(danglingReferences().empty());
  host.Stop();
  expectCleanEnd();
}

TEST_F(SessionMapEditTest, DeletingAProjectionsCameraWarnsAndLeavesDefinedPlugins) {
  camera = new INode();
  camera->SetName(u"Projector");
  camera->SetObjectRef(new HostCamera());
  GetCOREInterface()->GetRootNode()->AttachChild(camera);
  DescribedMap* projection = NewDescribedMap(CAMERA_MAP_CLASS_ID);
  projection->SetName(u"Slides");
  projection->GetParamBlock(0)->SetValue(CameraMap::camera, 0, camera);
  projection->GetParamBlock(0)->SetValue(CameraMap::texture, 0,
                                         static_cast<Texmap*>(NewDescribedMap(TK_COLOR_TEX_CLASS_ID)));
  StdMat* mtl = wear(ID_DI, projection, 1.0f);
  startRendering();
  const std::string projectionName = std::string(findTextureName(projection, false)) + "_uvwgenproj";
  TeskPlugin* view = PluginManagerUtils::global().getPlugin(kCameraMapViewName);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ref(PluginManagerUtils::global().getPlugin(projectionName.c_str()), "camera_view"), view);

  camera->DeleteMe();
  camera = nullptr;
  EXPECT_EQ(projection->GetParamBlock(0)->GetINode(CameraMap::camera), nullptr);
  // The next change of the material exports the projection again, now without a camera.
  mtl->SetDiffuse(Color(0.9f, 0.1f, 0.1f));
  mtl->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  ASSERT_TRUE(flushed());
  EXPECT_TRUE(logged("Camera map Slides has no camera; its projection has no view"))
      << ::testing::PrintToString(lines());
  EXPECT_NE(PluginManagerUtils::global().getPlugin(projectionName.c_str()), nullptr);
  EXPECT_TRUE(danglingReferences().empty()) << ::testing::PrintToString(danglingReferences());
  host.Stop();
  expectCleanEnd();
}

}  // namespace
