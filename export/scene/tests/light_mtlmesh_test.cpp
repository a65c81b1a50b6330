// Mesh lights from the light material: the colour, texture and opacity networks against their
// dump, nodes that are not mesh lights, a second export and a mesh without faces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/light_mtlmesh.h"
#include "export/scene/light_transform.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/tests/golden.h"

namespace {

using TUtils::TeskPlugin;
// Block 0 of the light material.
namespace L {
// Ids of the parameters these tests set. They must match the ids that the exporter reads from
// block 0, because the block is addressed by id and not by name.
enum : ParamID {
  color = 0,
  multiplier = 1,
  texmap = 2,
  opacity_texmap = 5,
  direct_light_on = 7,
  opacity_multiplies_color = 14
};
}  // namespace L

// Each map translates to a TexChecker plugin named after the map's class name.
TeskPlugin* translateByName(TimeValue, Texmap* map, const NodeUpdateFlags&) {
  // The map's name becomes the plugin's name, so maps translated in one test need different names.
  // The dump then shows by name which map ended up in which network.
  MSTR name;
  map->GetClassName(name);
  bool existed = false;
  return PluginManagerUtils::global().newPlugin(name.ToUTF8().c_str(), "TexChecker", existed, {});
}

class LightMtlMeshTest : public exporttest::ExportTest {
 protected:
  // The base fixture is set up first, then the process-wide state the exporter reads: the log, the
  // current time, the texture hook and the current renderer. The tests read the light count back
  // from that same renderer.
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    TheLog()->clear();
    GetCOREInterface()->SetTime(0, FALSE);
    LightTranslators::texmap = translateByName;
    SceneExportState::currentRenderer = &renderer;
  }
  void TearDown() override {
    // The hook is a static shared with other tests, so it must not keep pointing at this file's
    // translator.
    LightTranslators::texmap = nullptr;
    // Maps before the materials that hold them.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) (*it)->DeleteMe();
    exporttest::ExportTest::TearDown();
  }
  // Registers an object for deletion in TearDown and hands the same pointer back. The order of
  // registration matters, since deletion runs backwards: a material made before its maps outlives
  // them.
  template <class T>
  T* own(T* o) {
    owned_.push_back(o);
    return o;
  }
  // A node holding a two-triangle quad (or no faces) with a light material.
  INode* lightNode(const char16_t* name, Mtl* mtl, bool faces = true) {
    auto* tri = own(new TriObject());
    tri->mesh.setNumVerts(4);
    // Indices 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1) in the plane z = 0.
    for (int i = 0; i < 4; i++) tri->mesh.setVert(i, float(i % 2), float(i / 2), 0.0f);
    tri->mesh.setNumFaces(faces ? 2 : 0);
    if (faces) {
      // Both triangles run counterclockwise seen from +z and share the edge between corners 1 and
      // 2, so the quad has one consistent facing.
      tri->mesh.faces[0].setVerts(0, 1, 2);
      tri->mesh.faces[1].setVerts(1, 3, 2);
    }
    INode* n = node(name);
    n->SetObjectRef(tri);
    n->SetMtl(mtl);
    return n;
  }
  // Creates the light material through the host's class registry. With direct set to false the
  // material keeps its class but has its direct light switched off, which is the case that must
  // not become a mesh light.
  Mtl* mtl(bool direct = true) {
    auto* m = own(static_cast<Mtl*>(CreateHostObject(MATERIAL_CLASS_ID, LIGHT_MTL_CLASS_ID)));
    m->GetParamBlock(0)->SetValue(L::direct_light_on, 0, direct ? 1 : 0);
    return m;
  }
  // The maps all carry one class id; only the name tells them apart in the dump.
  HostTexmap* map(const char16_t* name) { return own(new HostTexmap(Class_ID(0x200, 0), name)); }
  static NodeUpdateFlags flags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // Runs one full export at the node. Pass null for a first export, or the plugin of an earlier
  // export to repeat it.
  TeskPlugin* exportOnce(INode* n, TeskPlugin* existing = nullptr) {
    NodeUpdateFlags f = flags();
    return exportLightMtlMesh(n, nullptr, &f, existing);
  }

 private:
  std::vector<ReferenceTarget*> owned_;
};

TEST_F(LightMtlMeshTest, LightMtlMeshNetworksMatchTheirDump) {
  // A plain colour; a colour texture; colour and opacity textures with the opacity multiplying
  // the colour and without; an opacity texture alone.
  Mtl* plain = mtl();
  plain->GetParamBlock(0)->SetValue(L::color, 0, Color(1.0f, 0.5f, 0.25f));
  plain->GetParamBlock(0)->SetValue(L::multiplier, 0, 4.0f);
  Mtl* textured = mtl();
  textured->GetParamBlock(0)->SetValue(L::texmap, 0, map(u"ColorMap"));
  Mtl* both = mtl();
  both->GetParamBlock(0)->SetValue(L::texmap, 0, map(u"ColorMapB"));
  both->GetParamBlock(0)->SetValue(L::opacity_texmap, 0, map(u"OpacityMapB"));
  both->GetParamBlock(0)->SetValue(L::opacity_multiplies_color, 0, 1);
  // This material leaves opacity_multiplies_color at its default, so it differs from the previous
  // one in that switch and in its map names.
  Mtl* bothPlain = mtl();
  bothPlain->GetParamBlock(0)->SetValue(L::texmap, 0, map(u"ColorMapC"));
  bothPlain->GetParamBlock(0)->SetValue(L::opacity_texmap, 0, map(u"OpacityMapC"));
  Mtl* opacityOnly = mtl();
  opacityOnly->GetParamBlock(0)->SetValue(L::opacity_texmap, 0, map(u"OpacityMapD"));
  int made = 0;
  for (auto [name, m] : std::vector<std::pair<const char16_t*, Mtl*>>{{u"Plain", plain},
                                                                      {u"Textured", textured},
                                                                      {u"Both", both},
                                                                      {u"BothPlain", bothPlain},
                                                                      {u"OpacityOnly", opacityOnly}}) {
    TeskPlugin* p = exportOnce(lightNode(name, m));
    // Adds 1 for a plugin and 0 for null, so a failed export shows up in the total without
    // stopping the loop.
    made += p != nullptr;
  }
  EXPECT_EQ(made, 5);
  EXPECT_EQ(renderer.sceneLightCount, 5);
  std::string dump = TUtils::dumpPluginScene(factory());
  // Node handles vary with the tests run before.
  for (size_t at = dump.find("@light_"); at != std::string::npos; at = dump.find("@light_", at + 1)) {
    // "@light_" is 7 characters long, so at + 7 is the first digit of the handle. "@light_123"
    // becomes "@light_#", whatever the number of digits, which keeps the text equal between runs.
    size_t end = at + 7;
    while (end < dump.size() && isdigit(static_cast<unsigned char>(dump[end]))) end++;
    dump.replace(at + 7, end - at - 7, "#");
  }
  golden::expectText(dump, "light_mtlmesh.txt");
  EXPECT_TRUE(factory().getParamReports().empty());
}

TEST_F(LightMtlMeshTest, LightMtlMeshOnlyForTheLightMaterialWithDirectLight) {
  INode* other = lightNode(u"Standard", nullptr);
  // The material is replaced after the node is made, so this node has a real material of another
  // class, unlike the node "None", which has no material.
  other->SetMtl(own(new HostMtl(Class_ID(2, 0))));
  INode* off = lightNode(u"Off", mtl(false));
  INode* none = lightNode(u"None", nullptr);
  for (INode* n : {other, off, none}) {
    EXPECT_EQ(exportOnce(n), nullptr);
    // A refused node leaves no record either. This differs from a switched-off light of the
    // renderer's own, which is recorded with a null plugin.
    EXPECT_EQ(factory().getRecord(n), nullptr);
  }
  EXPECT_EQ(renderer.sceneLightCount, 0);
}

TEST_F(LightMtlMeshTest, LightMtlMeshSecondExportRegistersAgainAndWritesNothing) {
  INode* n = lightNode(u"Panel", mtl());
  TeskPlugin* p = exportOnce(n);
  ASSERT_NE(p, nullptr);
  // The count is taken before the second export, so a parameter added by that export would make
  // the comparison below fail.
  const int params = p->getNumParams();
  EXPECT_EQ(exportOnce(n, p), p);
  EXPECT_EQ(p->getNumParams(), params);
  EXPECT_EQ(renderer.sceneLightCount, 1);  // counted once
  PluginRecord* record = factory().getRecord(n);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->category, kCategoryGeometryNode);
  // The record is valid for all time, from the start to the end of FOREVER.
  EXPECT_EQ(record->validStart, FOREVER.Start());
  EXPECT_EQ(record->validEnd, FOREVER.End());
}

TEST_F(LightMtlMeshTest, LightMtlMeshWithoutFacesWarnsAndExportsTheRest) {
  INode* n = lightNode(u"Empty", mtl(), false);
  TeskPlugin* p = exportOnce(n);
  ASSERT_NE(p, nullptr);
  // The lack of faces drops neither parameter: the plugin still gets its geometry and its colour,
  // and the log carries the warning.
  EXPECT_NE(p->getParam("geometry"), nullptr);
  EXPECT_NE(p->getParam("color"), nullptr);
  const std::vector<std::string> warnings = TheLog()->texts(SYSLOG_WARN);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Mesh light \"Empty\" has no faces; it emits no light"),
            warnings.end());
}

}  // namespace
