// Hair of the HairFarm and Ornatrix fakes: the storages' reading protocol, the readers'
// strands, widths and channels, the hair plugins and the hair-set nodes, and broken counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/hair_export.h"
#include "export/scene/hair_storages.h"
#include "export/scene/node_export.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/geomtest.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hairplugins.h"
#include "platform/maxsdk/hostmtl.h"
#include "plugins/hairlistparams.h"
#include "plugins/tests/golden.h"
#include "plugins/tests/keyframe_harness.h"

using TUtils::TeskPlugin;

namespace {

std::vector<std::string> warnings;
void collectWarning(const char* message) { warnings.push_back(message); }

// A width map whose value is the point's unscaled u.
class UMap : public HostTexmap {
 public:
  UMap() : HostTexmap(Class_ID(0x4321, 0x8765), u"UMap") {}
  float EvalMono(ShadeContext& sc) override { return sc.UVWRaw().x; }
};

FakeHairStrand strand(float x, int points, float width = 0.1f) {
  FakeHairStrand s;
  for (int i = 0; i < points; i++) {
    s.points.push_back(Point3(x, 0.0f, float(i)));
    s.widths.push_back(width);
  }
  return s;
}

class HairExportTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    warnings.clear();
    setGeometryWarningSink(collectWarning);
  }
  void TearDown() override {
    setGeometryWarningSink(nullptr);
    SceneExportState::motionBlur = 0;
    exporttest::ExportTest::TearDown();
    keep.release();
  }
  // A node whose stack holds modifiers (top first) over object.
  INode* hairNode(const MCHAR* name, Object* object, std::vector<Modifier*> mods) {
    INode* n = node(name);
    IDerivedObject* d = CreateDerivedObject(object);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) d->AddModifier(*it);
    n->SetObjectRef(d);
    return n;
  }
  HairFarmHairObject* farm(int sets) {
    auto* f = new HairFarmHairObject();
    for (int i = 0; i < sets; i++) {
      HairFarmHairObject::HairSet s;
      s.strands.push_back(strand(float(i), 3));
      s.strands.push_back(strand(float(i) + 0.5f, 1));  // 0 segments: no vertices
      s.strands.push_back(strand(float(i) + 0.25f, 2, 0.2f));
      s.material = material(u"SetMtl");
      f->sets.push_back(s);
    }
    return f;
  }
  OrnatrixHairObject* ornatrix() {
    auto* o = new OrnatrixHairObject();
    o->strands.push_back(strand(0.0f, 3));
    o->strands.push_back(strand(1.0f, 5));
    o->channels = 1;
    for (FakeHairStrand& s : o->strands)
      s.uvws.assign(1, std::vector<Point3>(s.points.size(), Point3(0.5f, 0.25f, 0.0f)));
    o->rootWidth = 2.0f;
    o->widthCurve = {Point2(0.0f, 1.0f), Point2(1.0f, 0.5f)};
    return o;
  }
  HostMtl* material(const MCHAR* name) {
    auto* m = new HostMtl(Class_ID(0x999, 0), name);
    keep(m);
    return m;
  }
  std::string value(TeskPlugin* p, const char* name) { return TUtils::formatParamValue(p->getParam(name), factory()); }
  exporttest::KeepAlive keep;
};

TEST_F(HairExportTest, AStorageReadsOncePerTime) {
  HairFarmHairObject* f = farm(1);
  f->SetAnimated(1.0f);
  INode* n = hairNode(u"Hair", f, {NewHairFarmModifier()});
  HairFarmHairStorage storage(n, 0);
  storage.refresh(0);
  const int reads = f->reads;
  EXPECT_GT(reads, 0);
  storage.refresh(0);
  EXPECT_EQ(f->reads, reads);
  storage.refresh(160);
  EXPECT_GT(f->reads, reads);
  EXPECT_EQ(storage.validity, Interval(160, 160));
  // Strand 1 has no segment: count 0 and no vertices; positions stay in object space.
  ASSERT_EQ(storage.strandVertexCounts().count(), 3);
  EXPECT_EQ(storage.strandVertexCounts()[1], 0);
  EXPECT_EQ(storage.vertices().count(), 5);
  EXPECT_FLOAT_EQ(storage.vertices()[0].z, 1.0f / 1.0f * 160.0f / float(GetTicksPerFrame()));
  // No settings modifier: the defaults.
  EXPECT_EQ(storage.data.generateWCoord, 0);
  EXPECT_EQ(storage.data.splineMode, 0);
  EXPECT_FLOAT_EQ(storage.data.tesselationMultiplier, 4.0f);
  EXPECT_EQ(storage.data.useGlobalHairTree, 1);
}

// Three hair sets give three hair plugins shared by every node of the object; their lists
// read the hair again at another time.
TEST_F(HairExportTest, ThreeHairSetsGiveThreeHairPluginsThatReReadAtASecondTime) {
  // Under motion blur the lists take a key frame at every time they are asked for.
  SceneExportState::motionBlur = 1;
  HairFarmHairObject* f = farm(3);
  f->SetAnimated(0.5f);
  INode* a = hairNode(u"Hair", f, {NewHairFarmModifier()});
  installHairExport();
  NodeUpdateFlags flags;
  flags.setFullExport();
  int changed = 0;
  TeskPlugin* last = exportHairFarmNodes(a, 0, &flags, &changed);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(changed, 1);
  golden::expectText(exporttest::withoutHandles(TUtils::dumpPluginScene(factory())), "hair_hairfarm.txt");

  std::vector<TeskPlugin*> hair;
  for (const char* name : {"mesh_0_0", "mesh_1_1", "mesh_2_2"}) hair.push_back(factory().getPlugin(name));
  for (TeskPlugin* p : hair) ASSERT_NE(p, nullptr) << TUtils::dumpPluginScene(factory());
  keyframetest::KeyframeHarness harness;
  for (TeskPlugin* p : hair) harness.add(p->getParam("hair_vertices"));
  harness.frame(2.0, 2.0, 1);
  for (TeskPlugin* p : hair)
    EXPECT_FLOAT_EQ(p->getParam("hair_vertices")->getVector(0, 2.0).z, 1.0f) << TUtils::pluginTypeName(p);

  // A second node instancing the object shares the hair plugins.
  INode* b = node(u"Copy");
  b->SetObjectRef(a->GetObjectRef());
  exportHairFarmNodes(b, 0, &flags, &changed);
  const char* output = nullptr;
  TUtils::CharString copyName = nodePluginName(b);
  copyName.append("_1");
  TeskPlugin* copy = factory().getPlugin(copyName.ptr());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TUtils::asTeskPlugin(copy->getParam("geometry")->getObject(0, 0, &output)), hair[1]);
  NodeTranslators::clearObjectTranslators();
}

TEST_F(HairExportTest, OrnatrixWidthsFollowTheRootWidthCurveAndMap) {
  OrnatrixHairObject* o = ornatrix();
  UMap widthMap;
  o->widthMap = &widthMap;
  auto* settings = new HairSettingsModifier();
  settings->splineMode = 1;
  settings->tesselationMult = 2.0f;
  INode* n = hairNode(u"Orna", o, {settings, NewOrnatrixModifier()});
  EXPECT_EQ(hasOrnatrixModifier(n), 1);
  EXPECT_EQ(hasHairFarmModifier(n), 0);
  NodeUpdateFlags flags;
  TeskPlugin* p = exportOrnatrixHair(n, nullptr, "mesh_orna", 0, &flags);
  ASSERT_NE(p, nullptr);
  golden::expectText(TUtils::dumpPlugin(factory(), p), "hair_ornatrix.txt");
  // Strand 0: 2 x curve(0, 0.5, 1) x u 0.5.
  TUtils::TeskPluginParameter* widths = p->getParam("widths");
  EXPECT_FLOAT_EQ(widths->getFloat(0, 0.0), 1.0f);
  EXPECT_FLOAT_EQ(widths->getFloat(1, 0.0), 0.75f);
  EXPECT_FLOAT_EQ(widths->getFloat(2, 0.0), 0.5f);
  // A disabled modifier does not count.
  static_cast<IDerivedObject*>(n->GetObjectRef())->GetModifier(1)->DisableMod();
  EXPECT_EQ(hasOrnatrixModifier(n), 0);
}

// An object that wraps another: the modifiers are looked for in what it wraps, innermost first.
class WrappingObject : public HostObject<GeomObject>, public IObjectWrapper {
 public:
  explicit WrappingObject(Object* inner) : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, Class_ID(0x77, 0x88)) {
    AddRef(inner);
  }
  BaseInterface* GetInterface(Interface_ID id) override {
    if (id == OBJECT_WRAPPER_INTERFACE_ID) return static_cast<IObjectWrapper*>(this);
    return HostObject<GeomObject>::GetInterface(id);
  }
  void* GetInterface(ULONG id) override { return HostObject<GeomObject>::GetInterface(id); }
  Object* GetWrappedObject(int) override { return static_cast<Object*>(GetReference(0)); }
};

TEST_F(HairExportTest, WrappedObjectsAreLookedThroughForTheHairModifiers) {
  IDerivedObject* derived = CreateDerivedObject(ornatrix());
  derived->AddModifier(NewOrnatrixModifier());
  INode* n = node(u"Wrapped");
  n->SetObjectRef(new WrappingObject(new WrappingObject(derived)));
  EXPECT_EQ(hasOrnatrixModifier(n), 1);
  EXPECT_EQ(hasHairFarmModifier(n), 0);
  INode* plain = node(u"Plain");
  plain->SetObjectRef(new WrappingObject(ornatrix()));
  EXPECT_EQ(hasOrnatrixModifier(plain), 0);
}

TEST_F(HairExportTest, MapChannelsFollowWhatTheMaterialRequires) {
  struct Case {
    bool withMaterial;
    std::vector<int> bump;
    const char* channels;
  } cases[] = {{true, {3}, "1 2 3"}, {true, {}, "1 2"}, {false, {}, "1 2 3"}};
  for (const Case& c : cases) {
    HairFarmHairObject* f = farm(1);
    f->sets[0].channels = 3;
    INode* n = hairNode(u"Hair", f, {NewHairFarmModifier()});
    if (c.withMaterial) {
      HostMtl* m = material(u"M");
      m->SetMappingsRequired({}, c.bump);
      n->SetMtl(m);
    }
    HairStoragePtr storage(new HairFarmHairStorage(n, 0));
    NodeUpdateFlags flags;
    TeskPlugin* p = exportHairGeometry(storage, 0, n, "hair", &flags);
    auto* param = dynamic_cast<TUtils::DefHairMapChannelsParam*>(p->getParam("map_channels"));
    ASSERT_NE(param, nullptr);
    std::string got;
    for (const auto& ch : param->findChannelSet(0.0, false)->channels) {
      got += (got.empty() ? "" : " ") + std::to_string(ch.index);
      EXPECT_EQ(std::string(ch.name.ptr()), "UVWChannel_" + std::to_string(ch.index - 1));
    }
    EXPECT_EQ(got, c.channels);
    // Seven parameters and the channels.
    EXPECT_EQ(p->getNumParams(), 8);
    factory().deletePluginAndParams(p, true);
  }
}

TEST_F(HairExportTest, MotionBlurSamplesTheListsWithTheNodesCount) {
  SceneExportState::motionBlur = 1;
  INode* n = hairNode(u"Hair", farm(1), {NewHairFarmModifier()});
  n->SetUserPropBuffer(u"Tesk_MoBlur_DefaultGeomSamples=false\r\nTesk_MoBlur_GeomSamples=5");
  HairStoragePtr storage(new HairFarmHairStorage(n, 0));
  TeskPlugin* p = exportHairGeometry(storage, 0, n, "hair", nullptr);
  for (const char* list : {"num_hair_vertices", "hair_vertices", "widths"}) {
    auto* a = TUtils::queryInterface<AnimatedParameterInterface>(p->getParam(list));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isAnimated());
    EXPECT_EQ(a->getNumSamples(), 5);
  }
}

// Counts a broken plug-in reports are clamped: nothing is read out of range and the sound
// sets are still exported.
TEST_F(HairExportTest, NegativeOrHugeCountsAreClampedWithAWarning) {
  HairFarmHairObject* f = farm(3);
  f->sets[0].countSet = true;
  f->sets[0].reportedCount = -7;
  f->sets[1].countSet = true;
  f->sets[1].reportedCount = 0x7fffffff;
  INode* n = hairNode(u"Hair", f, {NewHairFarmModifier()});
  HairFarmHairStorage negative(n, 0), huge(n, 1), sound(n, 2);
  negative.refresh(0);
  huge.refresh(0);
  sound.refresh(0);
  EXPECT_EQ(negative.strandVertexCounts().count(), 0);
  EXPECT_EQ(huge.strandVertexCounts().count(), kMaxHairStrands);
  EXPECT_EQ(huge.vertices().count(), 5);
  EXPECT_EQ(sound.vertices().count(), 5);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("reports -7 strands"), std::string::npos) << warnings[0];

  OrnatrixHairObject* o = ornatrix();
  o->reportSet = true;
  o->reportedStrands = 2;
  o->reportedPoints = 4;  // fewer than the strands hold: the rest are not asked for
  INode* on = hairNode(u"Orna", o, {NewOrnatrixModifier()});
  OrnaHairStorage orna(on);
  orna.refresh(0);
  EXPECT_EQ(orna.vertices().count(), 8);
}

}  // namespace

// The older Ornatrix classes without the hair interface: counts, points and channel 1 from the
// object's own operations, widths from its group records (the default one for a strand without
// a group), the width curve only while the core library is in the process.
TEST_F(HairExportTest, OlderOrnatrixClassesAreReadThroughTheirOwnOperations) {
  OrnaCurveDiagramData halving{{Point2(0.0f, 1.0f), Point2(1.0f, 0.5f)}};
  auto* o = new OrnatrixLegacyHairObject(Class_ID(kOrnatrixLegacyClassA3, kOrnatrixLegacyClassB3));
  o->strands = {strand(0.0f, 3), strand(1.0f, 2), strand(2.0f, 2)};
  for (FakeHairStrand& s : o->strands) s.uvws.assign(1, std::vector<Point3>(s.points.size(), Point3(0.5f, 0.0f, 0.0f)));
  OrnaGroupRecord thick;
  thick.rootWidth = 3.0f;
  thick.widthCurve = &halving;
  o->groups.Append(1, &thick);
  o->defaultGroup.rootWidth = 0.5f;
  o->groupNumbers = {1, 0, 7};  // group 1, none, past the table
  OrnaStrandGroupEntry entry;
  entry.value = 42;
  o->table.Append(1, &entry);
  o->tableEnabled = TRUE;
  INode* n = hairNode(u"OldOrna", o, {NewOrnatrixModifier()});
  HairStorageData data;
  OrnaModAccess access;
  struct Case {
    const char* what;
    bool coreLoaded;
    float middleWidth;  // strand 0, point 1: the curve at 0.5 when the core library is there
  };
  // Without the library first: once found, its function is kept for the process.
  for (const Case& c : {Case{"without the core library", false, 3.0f}, Case{"with it in the process", true, 2.25f}}) {
    SCOPED_TRACE(c.what);
    if (c.coreLoaded) LoadOrnaCoreModule();
    access.getHairData(n, o, data, 0, Matrix3());
    UnloadOrnaCoreModule();
    ASSERT_EQ(data.strands.vertexCounts.count(), 3);
    EXPECT_EQ(data.strands.firstVertices[2], 5);
    ASSERT_EQ(data.vertices.positions.count(), 7);
    EXPECT_FLOAT_EQ(data.vertices.positions[5].x, 2.0f);
    ASSERT_EQ(data.mapChannels.count(), 2);
    EXPECT_EQ(data.mapChannels[0].count(), 0);
    EXPECT_FLOAT_EQ(data.mapChannels[1][0].x, 0.5f);
    EXPECT_FLOAT_EQ(data.strands.widths[0], 3.0f);
    EXPECT_FLOAT_EQ(data.strands.widths[1], c.middleWidth);
    EXPECT_FLOAT_EQ(data.strands.widths[3], 0.5f) << "a group number past the records takes the default";
    // The third class's group table: group 1's entry for strand 0, nothing for no group or one
    // past the table.
    ASSERT_EQ(data.strandGroups.count(), 3);
    EXPECT_EQ(data.strandGroups[0], 42);
    EXPECT_EQ(data.strandGroups[1], 0);
    EXPECT_EQ(data.strandGroups[2], 0);
  }
  // An object of another class without the interfaces is not read.
  auto* other = new OrnatrixLegacyHairObject(Class_ID(0x1234, 0x5678));
  other->strands = {strand(0.0f, 3)};
  INode* m = hairNode(u"NotOrna", other, {NewOrnatrixModifier()});
  access.getHairData(m, other, data, 0, Matrix3());
  EXPECT_EQ(data.strands.vertexCounts.count(), 0);
}

TEST_F(HairExportTest, OrnatrixStrandGroupsAndTheGroupsChannel) {
  OrnatrixHairObject* o = ornatrix();
  o->strandGroups = {1, 0};
  OrnaStrandGroupEntry entries[2];
  entries[0].value = 5;
  entries[1].value = 9;
  o->groupTable.Append(2, entries);
  INode* n = hairNode(u"Orna", o, {NewOrnatrixModifier()});
  HairStorageData data;
  OrnaModAccess access;
  access.getHairData(n, o, data, 0, Matrix3());
  ASSERT_EQ(data.strandGroups.count(), 2);
  EXPECT_EQ(data.strandGroups[0], 9);
  EXPECT_EQ(data.strandGroups[1], 5);
  // Strand 0 asks for group 1, which the fake does not have: width 1 without a group. With a
  // "Groups" strand channel every strand is read as group 0 (root width 2).
  EXPECT_FLOAT_EQ(data.strands.widths[0], 1.0f);
  o->channelNames = {"Density", "Groups"};
  access.getHairData(n, o, data, 0, Matrix3());
  EXPECT_FLOAT_EQ(data.strands.widths[0], 2.0f);
  o->channelNames = {"Density"};
  access.getHairData(n, o, data, 0, Matrix3());
  EXPECT_FLOAT_EQ(data.strands.widths[0], 1.0f);
}
