// The scene set-up the render settings read: system units, the exposure control behind its
// core interface, layers by name, the file-name splitter and the stereoscopic helper.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/maxsdk/max.h"
#include "platform/maxsdk/scenesetup.h"
#include "platform/maxsdk/stereohelper.h"

namespace {

// Host state is shared by the whole process, so it is reset on both sides of each test. Units, the
// exposure control and the node tree set by one test then cannot reach the next, whatever order
// they run in.
class SceneSetup : public ::testing::Test {
 protected:
  void SetUp() override { MaxHost::reset(); }
  void TearDown() override { MaxHost::reset(); }
};

TEST_F(SceneSetup, MasterScaleConvertsTheSystemUnit) {
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.0254);  // inches by default
  ASSERT_TRUE(SetSystemUnits(UNITS_CENTIMETERS, 2.5f));
  // With a unit of 2.5 cm, the scale is how many target units one system unit makes: 0.025 m, 25
  // mm or 2.5e-5 km.
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.025);
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_MILLIMETERS), 25.0);
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_KILOMETERS), 2.5e-5);
  // A type of 0 gives a scale of 0 instead of a conversion, so a caller that divides by the result
  // has to check it.
  EXPECT_EQ(GetMasterScale(0), 0.0);
  int type = 0;
  float scale = 0.0f;
  GetSystemUnitInfo(&type, &scale);
  EXPECT_EQ(type, UNITS_CENTIMETERS);
  EXPECT_EQ(scale, 2.5f);
  // A negative scale and an unknown unit type are both refused through the return value.
  EXPECT_FALSE(SetSystemUnits(UNITS_FEET, -1.0f));
  EXPECT_FALSE(SetSystemUnits(42, 1.0f));
  MaxHost::reset();
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_INCHES), 1.0);
}

TEST_F(SceneSetup, TheExposureControlIsACoreInterfaceWithAnAnimatedScale) {
  auto* face = static_cast<ToneOperatorInterface*>(GetCOREInterface(TONE_OPERATOR_INTERFACE_ID));
  ASSERT_EQ(face, GetToneOperatorInterface());
  EXPECT_EQ(face->GetToneOperator(), nullptr);
  auto* op = new ToneOperator();
  face->SetToneOperator(op);
  // The getter narrows the interval it is handed, so it starts as FOREVER. A value without keys
  // leaves it untouched.
  Interval valid = FOREVER;
  EXPECT_EQ(op->GetPhysicalUnit(0, valid), 1500.0f);
  EXPECT_TRUE(valid == FOREVER);
  op->SetPhysicalUnitKey(0, 100.0f);
  op->SetPhysicalUnitKey(4800, 300.0f);
  valid = FOREVER;
  // Time 2400 is halfway between the keys: 100 + (300 - 100) * 2400 / 4800 = 200. The value is
  // changing there, so it holds for that single tick.
  EXPECT_EQ(op->GetPhysicalUnit(2400, valid), 200.0f);
  EXPECT_TRUE(valid == Interval(2400, 2400));
  valid = FOREVER;
  // Outside the keyed range the nearest key's value holds.
  EXPECT_EQ(op->GetPhysicalUnit(-10, valid), 100.0f);
  EXPECT_EQ(op->GetPhysicalUnit(9600, valid), 300.0f);
  // A plain set replaces the animation: time 4800, where a key gave 300, now reads 7.
  op->SetPhysicalUnit(7.0f);
  EXPECT_EQ(op->GetPhysicalUnit(4800, valid), 7.0f);
  // The reset detaches the operator without deleting it, so the test still has to delete it.
  MaxHost::reset();
  EXPECT_EQ(face->GetToneOperator(), nullptr);
  op->DeleteMe();
}

TEST_F(SceneSetup, LayersAreFoundByNameWithTheirNodes) {
  INode* root = GetCOREInterface()->GetRootNode();
  auto make = [&](const char16_t* name, const char16_t* layer, INode* parent) {
    auto* n = new INode();
    n->SetName(name);
    n->SetLayerName(layer);
    parent->AttachChild(n);
    return n;
  };
  INode* a = make(u"a", u"walls", root);
  make(u"b", u"0", root);
  // This node hangs under a, not under the root, so the layer has to search the whole tree to find
  // it.
  INode* c = make(u"c", u"walls", a);
  auto* layers = static_cast<ILayerManager*>(GetCOREInterface(LAYER_MANAGER_INTERFACE_ID));
  ASSERT_EQ(layers, GetLayerManager());
  ILayer* walls = layers->GetLayer(u"walls");
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(layers->GetLayer(u"walls"), walls);
  INodeTab nodes;
  walls->Nodes(nodes);
  ASSERT_EQ(nodes.Count(), 2);
  // Nodes come parent first, then child.
  EXPECT_EQ(nodes[0], a);
  EXPECT_EQ(nodes[1], c);
  EXPECT_EQ(layers->GetLayer(u"nowhere"), nullptr);
  EXPECT_NE(layers->GetLayer(u"0"), nullptr);
}

TEST_F(SceneSetup, FileNamesSplitIntoFolderNameAndExtension) {
  struct Case {
    const char16_t *name, *path, *file, *ext;
  } cases[] = {
      {u"C:\\out\\render.0001.exr", u"C:\\out\\", u"render.0001", u".exr"},
      {u"/tmp/a.b/plain", u"/tmp/a.b/", u"plain", u""},
      {u"bare.png", u"", u"bare", u".png"},
      {u"D:name.tif", u"D:", u"name", u".tif"},
      {u"", u"", u"", u""},
  };
  // The folder keeps its trailing separator and the extension its dot, so the three parts joined
  // give the name back. Only the last dot of the file part counts, and a dot in a folder such as
  // a.b does not.
  for (const Case& c : cases) {
    MSTR path, file, ext;
    SplitFilename(c.name, &path, &file, &ext);
    EXPECT_EQ(path, MSTR(c.path)) << MSTR(c.name).ToUTF8();
    EXPECT_EQ(file, MSTR(c.file));
    EXPECT_EQ(ext, MSTR(c.ext));
  }
  SplitFilename(u"x.y", nullptr, nullptr, nullptr);  // every output may be left out
}

TEST_F(SceneSetup, TheStereoscopicHelperHasItsBlockAndExcludeList) {
  auto* h = static_cast<StereoHelperObject*>(CreateHostObject(HELPER_CLASS_ID, STEREO_HELPER_CLASS_ID));
  ASSERT_NE(h->Block(), nullptr);
  EXPECT_EQ(h->GetReference(0), h->Block());
  EXPECT_EQ(h->Block()->GetInt(StereoHelperObject::enabled), 1);
  EXPECT_EQ(h->Block()->GetStr(StereoHelperObject::shademap_file), nullptr);
  auto* face = static_cast<IStereoHelperExclude*>(h->GetInterface(STEREO_HELPER_EXCLUDE_INTERFACE_ID));
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetExcludeList(), &h->excludeList());
  // Set before cloning, so the flag on the copy shows that the list's state was carried over.
  h->excludeList().SetFlag(NT_INCLUDE);
  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<StereoHelperObject*>(h->Clone(*remap));
  remap->DeleteThis();
  EXPECT_TRUE(copy->excludeList().GetInclude());
  EXPECT_NE(copy->Block(), h->Block());
  copy->DeleteMe();
  h->DeleteMe();
}

}  // namespace
