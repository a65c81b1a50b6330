// Displacement and hair edited while an ActiveShade session renders: a new displacement
// amount and a new strand count each reach the plugin scene with one commit.
#include <string>

#include <gtest/gtest.h>

#include "export/scene/pendingchanges.h"
#include "platform/core/jxengine.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/hairplugins.h"
#include "platform/maxsdk/nodeevents.h"
#include "session/pendingcollector.h"
#include "session/pluginupdate.h"
#include "session/scenetracking.h"
#include "session/tests/sessionedits.h"

namespace {

using TUtils::TeskPlugin;

// Both tests follow one path: build the host object, start the session, check the exported value
// and note sceneCommits(). Then they change a parameter block, post NODE_EVENT_GEOMETRY_CHANGED,
// deliver it and wait for flushed(). Comparing with the noted count makes an update split over two
// commits fail just as a missing one does.
class SessionGeometryEditTest : public sessiontest::SessionEditTest {
 protected:
};

TEST_F(SessionGeometryEditTest, ANewDisplacementAmountReachesTheSceneWithOneCommit) {
  // The quad under the displacement modifier, displaced by a colour map.
  IDerivedObject* derived = CreateDerivedObject(node->GetObjectRef());
  auto* mod = new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(0x765f3fe6, 0x15716c20), u"Displacement");
  ParamBlockDesc2* desc = NewHostBlockDesc(0, u"displacement");
  desc->AddParam(0, u"amount", TYPE_FLOAT, P_ANIMATABLE);
  desc->AddParam(2, u"texmap", TYPE_TEXMAP);
  desc->AddParam(11, u"mode", TYPE_INT);
  IParamBlock2* block = mod->AddParamBlock(desc);
  block->SetValue(0, 0, 2.0f);
  block->SetValue(2, 0, static_cast<Texmap*>(NewDescribedMap(TK_COLOR_TEX_CLASS_ID)));
  block->SetValue(11, 0, 1);
  derived->AddModifier(mod);
  node->SetObjectRef(derived);
  startRendering();
  // The wrapper's name ends in the node's handle, so the same name must find it before and after
  // the edit.
  const std::string wrapper = "mesh_displaced_" + std::to_string(node->GetHandle());
  ASSERT_EQ(paramText(wrapper.c_str(), "displacement_amount"), "float 2");
  // Counted after the start, so that the commits of the first export stay out of the comparison.
  const int commits = sceneCommits();

  // The host tells the node's geometry changed, as it does for a modifier's parameter.
  block->SetValue(0, 0, 5.0f);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, node);
  MaxNodeEvents::deliverAll();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  EXPECT_EQ(paramText(wrapper.c_str(), "displacement_amount"), "float 5");
  host.Stop();
  expectCleanEnd();
}

TEST_F(SessionGeometryEditTest, ANewStrandCountReachesTheSceneWithOneCommit) {
  RegisterHairPlugins();
  auto* hair =
      static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, Class_ID(kHairFarmObjectClassA, kHairFarmObjectClassB)));
  ASSERT_NE(hair, nullptr);
  hair->GetParamBlock(0)->SetValue(FakeHairParam::kStrands, 0, 9);
  IDerivedObject* derived = CreateDerivedObject(hair);
  derived->AddModifier(NewHairFarmModifier());
  node->SetObjectRef(derived);
  startRendering();
  // The scene stays locked while its plugins are walked. The name is copied into a std::string,
  // which remains usable after the unlock.
  theJxRenderer().lockScene();
  std::string hairName;
  for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName())
    if (std::string(TUtils::pluginTypeName(p)) == "GeomMayaHair") hairName = p->getPluginName();
  theJxRenderer().unlockScene();
  ASSERT_FALSE(hairName.empty());
  // The list has one entry per strand, each the strand's vertex count: 9 strands give nine sixes,
  // and the later 4 strands give four.
  const std::string nine = "int list [6, 6, 6, 6, 6, 6, 6, 6, 6]";
  ASSERT_EQ(paramText(hairName.c_str(), "num_hair_vertices"), nine);
  const int commits = sceneCommits();

  hair->GetParamBlock(0)->SetValue(FakeHairParam::kStrands, 0, 4);
  MaxNodeEvents::post(NODE_EVENT_GEOMETRY_CHANGED, node);
  MaxNodeEvents::deliverAll();
  ASSERT_TRUE(flushed());
  EXPECT_EQ(sceneCommits(), commits + 1);
  theJxRenderer().lockScene();
  // The plugin is searched by type again, not by hairName, so the check does not depend on the
  // edit keeping the name. If none is found, counts stays empty and the comparison fails.
  std::string counts;
  for (TeskPlugin* p : PluginManagerUtils::global().getPluginsByName())
    if (std::string(TUtils::pluginTypeName(p)) == "GeomMayaHair")
      counts = TUtils::formatParamValue(p->getParam("num_hair_vertices"), PluginManagerUtils::global());
  theJxRenderer().unlockScene();
  EXPECT_EQ(counts, "int list [6, 6, 6, 6]");
  host.Stop();
  expectCleanEnd();
}

}  // namespace
