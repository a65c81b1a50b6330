// The renderer's fur over a base node: the hair plugin with its settings, the selected faces,
// the textured properties' sub-plugins, and its re-exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_displaced.h"
#include "export/scene/geom_fur.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/geomtest.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "plugins/listparams.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

// Exports a fur object over a base node and checks the hair plugin that results, the sub-plugins
// of its textured properties and what a second export changes. The fixture's fur fills two
// parameter blocks and links the base node; exportOnce then runs exportGeometry on the fur's own
// node. installFurExport must run before any export, and TearDown removes the exporter again. The
// descriptions of both blocks are built once and shared by every fur of the run.
ParamBlockDesc2* settingsDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"fur");
    desc->AddParam(0, u"base", TYPE_INODE);
    for (int id : {3, 4, 5, 6, 9, 10, 11, 12, 25, 38, 41, 42, 46, 47, 48})
      desc->AddParam(ParamID(id), u"f", TYPE_FLOAT);
    for (int id : {1, 2, 7, 8, 13, 14, 16, 17, 18, 40, 43, 44, 45}) desc->AddParam(ParamID(id), u"i", TYPE_INT);
    return desc;
  }();
  return d;
}
// Switches and maps come in pairs, and each map's id is that of its switch plus one: 19 switches
// 20, and 49 switches 50.
ParamBlockDesc2* mapsDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(1, u"furmaps");
    for (int id : {19, 21, 23, 26, 29, 31, 36, 49}) desc->AddParam(ParamID(id), u"on", TYPE_INT);
    for (int id : {20, 22, 24, 27, 30, 32, 37, 50}) desc->AddParam(ParamID(id), u"map", TYPE_TEXMAP);
    return desc;
  }();
  return d;
}

// A base without a mesh. It matters for TheFurIsNeverItsOwnBase, as this kind of object gives back
// an existing plugin it is handed.
class InfinitePlane : public GeomObject {
 public:
  Class_ID ClassID() override { return Class_ID(kInfinitePlaneClassA, kInfinitePlaneClassB); }
};

class FurTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    GeometryTranslators::texmap = exporttest::namedTexmap;
    installFurExport();
  }
  void TearDown() override {
    GeometryTranslators::texmap = nullptr;
    setFurExporter(nullptr);
    exporttest::ExportTest::TearDown();
    keep.release();
  }
  // A fur object on base (may be null) with a few settings and the length and curl maps.
  HostObject<GeomObject>* fur(INode* base, int placement) {
    auto* f = new HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(kFurClassA, kFurClassB), u"Fur");
    keep(f);
    // Added first, so the settings are block 0 and the maps block 1; the re-export test fetches
    // the maps by that index.
    IParamBlock2* s = f->AddParamBlock(settingsDesc());
    // Without a base the node parameter stays unset, which is the case
    // FurWithoutABaseNodeGivesNothing needs.
    if (base) s->SetValue(0, 0, base);
    s->SetValue(5, 0, 12.0f);
    s->SetValue(3, 0, 0.2f);
    s->SetValue(1, 0, 3);
    s->SetValue(2, 0, 8);
    // With 1 the fur grows on the selected faces and the plugin gets a face list; with 0 there is
    // none.
    s->SetValue(13, 0, placement);
    IParamBlock2* m = f->AddParamBlock(mapsDesc());
    m->SetValue(19, 0, 1);
    m->SetValue(20, 0, map(u"LengthMap"));
    // Bend has a map but its switch is off, which shows that the switch decides and not the
    // presence of a map.
    m->SetValue(23, 0, 0);
    m->SetValue(24, 0, map(u"BendMap"));
    m->SetValue(49, 0, 1);
    m->SetValue(50, 0, map(u"CurlMap"));
    return f;
  }
  Texmap* map(const MCHAR* name) {
    auto* m = new HostTexmap(Class_ID(0x1234, 0x5678), name);
    keep(m);
    return m;
  }
  INode* baseBox() {
    INode* n = node(u"Base");
    TriObject* o = new TriObject();
    BuildBoxMesh(o->mesh, 2, 2, 2);
    // The selection is a bit set and has to be sized to the face count before bits are set. It
    // keeps no order, so setting 9, 2, 5 selects the same faces as 2, 5, 9.
    o->mesh.faceSel.SetSize(o->mesh.getNumFaces());
    for (int i : {9, 2, 5}) o->mesh.faceSel.Set(i);
    n->SetObjectRef(o);
    return n;
  }
  TeskPlugin* exportOnce(INode* n, TeskPlugin* existing = nullptr, bool replace = false) {
    NodeUpdateFlags flags;
    if (replace) flags.nodeFlags = NodeUpdateFlags::kReplace;
    return exportGeometry(n, n->GetObjectRef(), "fur", nullptr, 0, existing, &flags, nullptr, 0, 0, nullptr);
  }
  exporttest::KeepAlive keep;
};

TEST_F(FurTest, FurOnABaseBoxBecomesAHairPluginOverTheBoxMesh) {
  INode* f = node(u"Fur");
  f->SetObjectRef(fur(baseBox(), 1));
  TeskPlugin* p = exportOnce(f);
  ASSERT_NE(p, nullptr);
  golden::expectText(TUtils::dumpPluginScene(factory()), "fur_box.txt");
}

TEST_F(FurTest, PlacementOtherThanSelectedFacesHasNoFaceList) {
  INode* f = node(u"Fur");
  f->SetObjectRef(fur(baseBox(), 0));
  TeskPlugin* p = exportOnce(f);
  ASSERT_NE(p, nullptr);
  // The box still has its three selected faces, so it is the placement, not an empty selection,
  // that leaves the list out.
  EXPECT_EQ(p->getParam("faceList"), nullptr);
  // The bend map is switched off: no sub-plugin and no parameter.
  EXPECT_EQ(factory().getPlugin("fur_texbend"), nullptr);
  EXPECT_EQ(p->getParam("bend_tex"), nullptr);
}

TEST_F(FurTest, FurWithoutABaseNodeGivesNothing) {
  INode* f = node(u"Fur");
  f->SetObjectRef(fur(nullptr, 0));
  EXPECT_EQ(exportOnce(f), nullptr);
  // The length and curl maps are switched on, yet not even their sub-plugins remain in the factory
  // when there is no base.
  EXPECT_TRUE(TUtils::dumpPluginScene(factory()).empty());
}

TEST_F(FurTest, AReExportKeepsTheHairAndSetsItsMapsAgain) {
  INode* f = node(u"Fur");
  HostObject<GeomObject>* o = fur(baseBox(), 0);
  f->SetObjectRef(o);
  TeskPlugin* first = exportOnce(f);
  o->GetParamBlock(1)->SetValue(20, 0, map(u"OtherLength"));
  // Passed without the replace bit, so the hair plugin itself is kept. The changed length map must
  // still arrive, through the sub-plugin checked below.
  TeskPlugin* second = exportOnce(f, first);
  EXPECT_EQ(second, first);
  TeskPlugin* op = factory().getPlugin("fur_texlength");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(TUtils::formatParamValue(op->getParam("color_a"), factory()), "plugin \"OtherLength\"");
}

// The fur's own plugin is never handed to the base geometry as the base's existing plugin:
// an infinite plane would give it straight back as the fur's base mesh.
TEST_F(FurTest, TheFurIsNeverItsOwnBase) {
  INode* plane = node(u"Ground");
  plane->SetObjectRef(new InfinitePlane());
  INode* f = node(u"Fur");
  f->SetObjectRef(fur(plane, 0));
  TeskPlugin* first = exportOnce(f);
  ASSERT_NE(first, nullptr);
  // A first export has no existing plugin that could be passed down to the base, so only this
  // second one, given the first hair, can tell.
  TeskPlugin* second = exportOnce(f, first, true);
  ASSERT_NE(second, nullptr);
  const char* output = nullptr;
  TeskPlugin* base = TUtils::asTeskPlugin(second->getParam("mesh")->getObject(0, 0.0, &output));
  ASSERT_NE(base, nullptr);
  // The base has to be the plane's own plugin; had the hair been passed down, it would show up
  // here as its own mesh.
  EXPECT_STREQ(TUtils::pluginTypeName(base), "GeomPlane");
  EXPECT_NE(base, second);
}

}  // namespace
