// Displaced and smoothed meshes: the wrapper's parameters in each modifier mode, the
// displacement found in each kind of material, the amount's scaling and the bad inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "export/scene/geom_displaced.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/geom_staticmesh.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/geomtest.h"
#include "platform/core/scenedump.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/object.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;
namespace P = DisplacementModParam;

namespace {

// Hangs a displacement modifier on a box, runs exportDisplacedMesh over the node and checks the
// wrapper plugin that comes back, by parameter or against golden text. displacedNode builds the
// input, displace runs the export with the fixture's base plugin as the geometry to wrap, and
// value reads a parameter back as text. Textures go through namedTexmap, and geometry warnings end
// in this list. The session switch, the warning sink, the texture translator and the node size map
// are global, so SetUp and TearDown have to leave them clear for the next test.
std::vector<std::string> warnings;
// The text is copied into a std::string, so an entry stays readable after the caller's buffer is
// gone.
void collectWarning(const char* message) { warnings.push_back(message); }

// The description is made once, by the static's initializer, and shared by every modifier of the
// run. A test may change values in a block but must not add parameters here, or later tests would
// see them.
ParamBlockDesc2* modifierDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"displacement");
    for (int id : {P::kResolution, P::kPrecision, P::kTightBounds2D, P::kMapChannel, P::kUseWaterLevel,
                   P::kFilterTexture, P::kMode, P::kMaxSubdivs, P::kUseMaterial, P::kKeepContinuity, P::kTightBounds,
                   P::kViewDependent, P::kRelativeAmount, P::kVectorDisplacement, P::kStatic, P::kClassicCatmark})
      desc->AddParam(ParamID(id), u"i", TYPE_INT);
    for (int id : {P::kAmount, P::kShift, P::kWaterLevel, P::kEdgeLength, P::kFilterBlur, P::kMinBound, P::kMaxBound})
      desc->AddParam(ParamID(id), u"f", TYPE_FLOAT);
    // A general reference target rather than a texture map type, so the parameter also accepts a
    // material; AMapThatIsNotATextureIsWarnedAboutAndLeftOut depends on that.
    desc->AddParam(P::kTexmap, u"map", TYPE_REFTARG);
    return desc;
  }();
  return d;
}

// A block description of ints, floats, maps and materials by id (tables when tab is set).
ParamBlockDesc2* tableDesc(BlockID id, std::vector<int> ints, std::vector<int> floats, std::vector<int> maps,
                           std::vector<int> mtls, bool tab = false) {
  ParamBlockDesc2* d = NewHostBlockDesc(id, u"mtl");
  // With tab set each parameter is an array, which the caller sizes with SetCount before writing
  // an element, as the list row of the materials test does.
  for (int i : ints) d->AddParam(ParamID(i), u"i", tab ? TYPE_INT_TAB : TYPE_INT);
  for (int i : floats) d->AddParam(ParamID(i), u"f", tab ? TYPE_FLOAT_TAB : TYPE_FLOAT);
  for (int i : maps) d->AddParam(ParamID(i), u"m", tab ? TYPE_REFTARG_TAB : TYPE_REFTARG);
  for (int i : mtls) d->AddParam(ParamID(i), u"s", tab ? TYPE_MTL_TAB : TYPE_MTL);
  return d;
}

class DisplacedMeshTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    warnings.clear();
    setGeometryWarningSink(collectWarning);
    GeometryTranslators::texmap = exporttest::namedTexmap;
    // With this at 0 the export hands the geometry back unwrapped, so every test but the first
    // needs it on.
    SceneExportState::displacementOn = 1;
    // displace passes this plugin as the geometry to wrap, and tests tell a wrapped result from an
    // unwrapped one by comparing with it.
    base = make("Mesh_base", "GeomStaticMesh");
  }
  void TearDown() override {
    GeometryTranslators::texmap = nullptr;
    SceneExportState::displacementOn = 0;
    setGeometryWarningSink(nullptr);
    // Sizes are keyed by node handle. An entry left behind could be taken for the size of a later
    // node with the same handle, and the relative amount would scale by it.
    nodeSizeMap().clear();
    exporttest::ExportTest::TearDown();
    // Released after the base class has torn down, so the maps and materials outlive whatever it
    // clears.
    keep.release();
  }

  // A node over a box with the displacement modifier (mode, own map or the material's).
  INode* displacedNode(int mode, bool ownMap, Mtl* mtl = nullptr, IParamBlock2** blockOut = nullptr) {
    INode* n = node(u"Plane");
    HostGeomObject* geom = new HostGeomObject(Class_ID(0x10, 0));
    Mesh m;
    BuildBoxMesh(m, 10, 10, 10);
    geom->SetMesh(m);
    // The modifier sits on a derived object over the box, and the node refers to that derived
    // object. The parameters are therefore reached through the modifier stack and not through the
    // geometry itself.
    IDerivedObject* derived = CreateDerivedObject(geom);
    auto* mod = new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(0x765f3fe6, 0x15716c20), u"Displacement");
    IParamBlock2* b = mod->AddParamBlock(modifierDesc());
    b->SetValue(P::kMode, 0, mode);
    // The two sources exclude each other: ownMap writes 0 here and fills the map parameter below,
    // while without it this is 1 and the map stays empty, so a texture can only come from the
    // node's material.
    b->SetValue(P::kUseMaterial, 0, ownMap ? 0 : 1);
    b->SetValue(P::kAmount, 0, 2.0f);
    b->SetValue(P::kShift, 0, 0.5f);
    b->SetValue(P::kResolution, 0, 256);
    b->SetValue(P::kPrecision, 0, 8);
    b->SetValue(P::kTightBounds2D, 0, 1);
    b->SetValue(P::kEdgeLength, 0, 4.0f);
    b->SetValue(P::kMaxSubdivs, 0, 64);
    b->SetValue(P::kClassicCatmark, 0, 1);
    b->SetValue(P::kStatic, 0, 1);
    // Each bound is one float here but a grey color in the wrapper: -1 comes back as color (-1 -1
    // -1).
    b->SetValue(P::kMinBound, 0, -1.0f);
    b->SetValue(P::kMaxBound, 0, 3.0f);
    // The cast picks the SetValue overload for reference targets, matching the type the parameter
    // was declared with; a bare Texmap pointer would pick the texture map overload.
    if (ownMap) b->SetValue(P::kTexmap, 0, static_cast<ReferenceTarget*>(map(u"ModMap")));
    derived->AddModifier(mod);
    n->SetObjectRef(derived);
    if (mtl) n->SetMtl(mtl);
    // Hands the block out so that a test can change a parameter once the modifier is in place and
    // before the export reads it.
    if (blockOut) *blockOut = b;
    return n;
  }
  Texmap* map(const MCHAR* name) {
    auto* m = new HostTexmap(Class_ID(0x1234, 0x5678), name);
    keep(m);
    return m;
  }
  HostMtl* material(Class_ID cid) {
    auto* m = new HostMtl(cid, u"mtl");
    keep(m);
    return m;
  }
  TeskPlugin* displace(INode* n, int* mtlFlag = nullptr, Interval* validity = nullptr, bool replace = false) {
    NodeUpdateFlags flags;
    // Without the bit an existing wrapper may come back as it is. The scaling test sets it for its
    // second export, after it has recorded a size.
    if (replace) flags.nodeFlags = NodeUpdateFlags::kReplace;
    Interval v = FOREVER;
    int flag = 0;
    TeskPlugin* p = exportDisplacedMesh(n, 0, base, &flags, validity ? validity : &v, &flag);
    if (mtlFlag) *mtlFlag = flag;
    return p;
  }
  // The materials loop, where a parameter can be missing, tests getParam before it calls this.
  std::string value(TeskPlugin* p, const char* name) { return TUtils::formatParamValue(p->getParam(name), factory()); }

  TeskPlugin* base = nullptr;
  exporttest::KeepAlive keep;
};

TEST_F(DisplacedMeshTest, SwitchedOffForTheSessionLeavesTheGeometry) {
  SceneExportState::displacementOn = 0;
  INode* n = displacedNode(kDisplacement3D, true);
  EXPECT_EQ(displace(n), base);
  // The returned pointer alone would not show a wrapper that was made and then dropped, so the
  // factory is asked as well.
  EXPECT_EQ(factory().getPlugin("mesh_displaced_1"), nullptr);
  // Geometry, flags, interval and flag output are all null here, so the test of the switch has to
  // come before any of them is dereferenced.
  EXPECT_EQ(exportDisplacedMesh(n, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(DisplacedMeshTest, EachModeWritesItsParameters) {
  struct Case {
    int mode;
    // The subdivision case has neither its own map nor a material, so it covers a wrapper without
    // a texture: the export still has to make one, and without a warning.
    bool ownMap;
  } cases[] = {{kDisplacement2D, true}, {kDisplacement3D, true}, {kDisplacementSubdivision, false}};
  std::string text;
  for (const Case& c : cases) {
    INode* n = displacedNode(c.mode, c.ownMap);
    TeskPlugin* p = displace(n);
    ASSERT_NE(p, base);
    // The three dumps are joined into one golden text, so the order of the cases is part of what
    // is expected.
    text += TUtils::dumpPlugin(factory(), p);
  }
  golden::expectText(exporttest::withoutHandles(text), "displaced_modes.txt");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DisplacedMeshTest, TheModifiersOwnMapIgnoresTheMaterial) {
  HostMtl* mtl = material(Class_ID(0x32db443c, 0x5bd633c));
  // Starts at 1 so that the 0 checked below is known to have been written by displace.
  int flag = 1;
  TeskPlugin* p = displace(displacedNode(kDisplacement3D, true, mtl), &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(value(p, "displacement_tex_color"), "plugin \"ModMap\"");
  EXPECT_EQ(value(p, "use_bounds"), "int 1");
  EXPECT_EQ(value(p, "min_bound"), "color (-1 -1 -1)");
}

// Every material kind the displacement is looked for in: the texture rows with their
// switches and amount scales, and the container materials walked into.
TEST_F(DisplacedMeshTest, TheMaterialsDisplacementIsFoundInEachKindOfMaterial) {
  struct Row {
    const char* label;
    // Called inside the loop, not while the table is filled, so each material is made just before
    // its own export.
    std::function<Mtl*()> build;
  };
  // byId says how the block is to be found. If true, block is its block id; if false, block is its
  // position, reached by adding that many filler blocks in front. The rows that go by position
  // pass 0, so their block comes first.
  auto textureRow = [&](Class_ID cid, bool byId, int block, int on, int mapId, int amountId, float amount) {
    HostMtl* m = material(cid);
    ParamBlockDesc2* d = tableDesc(BlockID(byId ? block : 0), {on}, {amountId}, {mapId}, {});
    // Filler ids start at 50 to keep clear of id 0, which the real block has when it goes by
    // position.
    for (int i = 0; !byId && i < block; i++) m->AddParamBlock(tableDesc(BlockID(50 + i), {}, {}, {}, {}));
    IParamBlock2* b = m->AddParamBlock(d);
    b->SetValue(ParamID(on), 0, 1);
    b->SetValue(ParamID(amountId), 0, amount);
    b->SetValue(ParamID(mapId), 0, static_cast<ReferenceTarget*>(map(u"MtlMap")));
    return m;
  };
  // A leaf material with displacement (amount 3) and one without.
  auto leaf = [&]() { return textureRow(Class_ID(0x7ccf263e, 0x3f5b39b9), false, 0, 11, 9, 10, 3.0f); };
  // This class is in no other row, so a walk that arrives here finds no displacement and has to go
  // on.
  auto bare = [&]() { return material(Class_ID(0x999, 0)); };
  // Each pair is a parameter id and the material stored under it. The description is derived from
  // the same pairs, so a declared slot and the filled one cannot differ; every id in ints is
  // switched to 1.
  auto walkRow = [&](Class_ID cid, bool byId, std::vector<int> ints, std::vector<std::pair<int, Mtl*>> subs) {
    HostMtl* m = material(cid);
    std::vector<int> ids;
    for (auto& s : subs) ids.push_back(s.first);
    IParamBlock2* b = m->AddParamBlock(tableDesc(byId ? 0 : 0, ints, {}, {}, ids));
    for (int i : ints) b->SetValue(ParamID(i), 0, 1);
    for (auto& s : subs) b->SetValue(ParamID(s.first), 0, s.second);
    return m;
  };
  const Row rows[] = {
      {"(0x7ccf263e, 0x3f5b39b9)", leaf},
      {"(0x37bf3f2f, 0x7034695c) x0.01",
       [&] { return textureRow(Class_ID(0x37bf3f2f, 0x7034695c), true, 4, 156, 106, 206, 50.0f); }},
      {"(0x37bf3f2f, 0x7034695c) amount 0",
       [&] { return textureRow(Class_ID(0x37bf3f2f, 0x7034695c), true, 4, 156, 106, 206, 0.0f); }},
      {"(0x70b05735, 0x4a163654)",
       [&] { return textureRow(Class_ID(0x70b05735, 0x4a163654), false, 0, 168, 138, 198, -2.0f); }},
      {"(0x38312c74, 0x47280883)",
       [&] { return textureRow(Class_ID(0x38312c74, 0x47280883), true, 0, 63, 62, 64, 10.0f); }},
      {"(0x3f2c5faa, 0x750008bc)",
       [&] { return textureRow(Class_ID(0x3f2c5faa, 0x750008bc), true, 0, 70, 69, 71, 20.0f); }},
      {"(0x78d87de0, 0x525f3b8f)",
       [&] { return textureRow(Class_ID(0x78d87de0, 0x525f3b8f), true, 0, 9, 8, 10, 30.0f); }},
      {"(0x7d080943, 0x54fe7f7d)",
       [&] { return textureRow(Class_ID(0x7d080943, 0x54fe7f7d), true, 0, 30, 29, 31, 40.0f); }},
      {"Standard (2, 0) slot 11",
       [&] {
         // A Standard material keeps its maps in numbered slots, each with a switch and an amount
         // of its own, so this row goes through the StdMat calls and needs no parameter block.
         StdMat* m = new StdMat(Class_ID(2, 0));
         keep(m);
         m->SetSubTexmap(ID_DP, map(u"StdMap"));
         m->EnableMap(ID_DP, TRUE);
         m->SetTexmapAmt(ID_DP, 0.25f);
         return m;
       }},
      {"blend (0x6066686a, 0x11731b4b) second",
       [&] {
         // The first material is bare, so a texture in the result can only have come from the
         // second.
         return walkRow(Class_ID(0x6066686a, 0x11731b4b), false, {3}, {{0, bare()}, {1, leaf()}});
       }},
      {"layers (0x15d20e6b, 0x54e217eb) third",
       [&] {
         return walkRow(Class_ID(0x15d20e6b, 0x54e217eb), false, {1, 5}, {{0, bare()}, {2, leaf()}, {4, leaf()}});
       }},
      {"(0x250, 0) sub 6",
       [&] {
         return walkRow(Class_ID(0x250, 0), false, {8, 9}, {{5, bare()}, {6, leaf()}});
       }},
      {"(0x210, 0) sub 0",
       [&] {
         return walkRow(Class_ID(0x210, 0), false, {2}, {{0, leaf()}, {1, bare()}});
       }},
      {"(0x409517df, 0x3a5f44b6)",
       [&] {
         return walkRow(Class_ID(0x409517df, 0x3a5f44b6), false, {}, {{0, leaf()}});
       }},
      {"(0x430f52fa, 0x10763f37)",
       [&] {
         return walkRow(Class_ID(0x430f52fa, 0x10763f37), true, {}, {{0, leaf()}});
       }},
      {"wrapper (0x272c0d4b, 0x432a414b)",
       [&] {
         HostMtl* m = material(Class_ID(0x272c0d4b, 0x432a414b));
         // The children are plain references here instead of block parameters. The references are
         // created first, then the slots that point at them; slot 0 stays empty and only slot 1
         // holds displacement.
         m->SetNumRefs(2);
         m->SetSubMtlSlots({SubSlot::Ref(0, u"base"), SubSlot::Ref(1, u"wrapped")});
         m->SetSubMtl(1, leaf());
         return m;
       }},
      {"(0x255, 0) switch off: sub 2",
       [&] {
         // No switch parameter is declared, so there is none to read as on. The leaf sits at 2 and
         // the bare material at 3, so finding a texture shows that 2 was taken.
         return walkRow(Class_ID(0x255, 0), false, {}, {{2, leaf()}, {3, bare()}});
       }},
      {"list (0x200, 0) second enabled",
       [&] {
         HostMtl* m = material(Class_ID(0x200, 0));
         IParamBlock2* b = m->AddParamBlock(tableDesc(0, {1}, {}, {}, {0}, true));
         b->SetCount(0, 3);
         b->SetCount(1, 3);
         b->SetValue(0, 0, bare(), 0);
         b->SetValue(0, 0, leaf(), 1);
         b->SetValue(0, 0, leaf(), 2);
         // Element 0 is on but bare, element 1 has displacement but is off, and element 2 is on
         // and has displacement. Only the last meets both conditions, so neither the first enabled
         // nor the first displaced element is enough.
         b->SetValue(1, 0, 1, 0);
         b->SetValue(1, 0, 0, 1);
         b->SetValue(1, 0, 1, 2);
         return m;
       }},
      {"(0x9350465d, 0x60d9022e) element I 0 - 1",
       [&] {
         HostMtl* m = material(Class_ID(0x9350465d, 0x60d9022e));
         ParamBlockDesc2* d = NewHostBlockDesc(0, u"pick");
         d->AddParam(0, u"index", TYPE_INT);
         d->AddParam(1, u"list", TYPE_MTL_TAB);
         IParamBlock2* b = m->AddParamBlock(d);
         b->SetCount(1, 2);
         b->SetValue(1, 0, bare(), 0);
         b->SetValue(1, 0, leaf(), 1);
         // The index counts from 1: a value of 2 picks element 2 - 1 = 1, the leaf. Taken as
         // counting from 0 it would point past the two entries.
         b->SetValue(0, 0, 2);
         return m;
       }},
      {"(0x3da0041b, 0xf436e31) list after sub 0",
       [&] {
         HostMtl* m = material(Class_ID(0x3da0041b, 0xf436e31));
         ParamBlockDesc2* d = NewHostBlockDesc(0, u"layered");
         d->AddParam(0, u"base", TYPE_MTL);
         d->AddParam(1, u"list", TYPE_MTL_TAB);
         IParamBlock2* b = m->AddParamBlock(d);
         // The base and the first list entry are both bare, so the texture is reached only by
         // walking past them to the end of the list.
         b->SetValue(0, 0, bare());
         b->SetCount(1, 2);
         b->SetValue(1, 0, bare(), 0);
         b->SetValue(1, 0, leaf(), 1);
         return m;
       }},
      {"unknown class", bare},
  };
  std::string text;
  for (const Row& r : rows) {
    Mtl* mtl = r.build();
    // Set on the material the node carries, not on those inside a container. The bare row gets it
    // too, which covers a material that asks for displacement but has no texture to give.
    mtl->SetRequirements(kMtlRequiresDisplacement);
    INode* n = displacedNode(kDisplacement3D, false, mtl);
    int flag = 0;
    TeskPlugin* p = displace(n, &flag);
    text += std::string(r.label) + ": flag " + std::to_string(flag);
    // A row that finds nothing is written out as text instead of failing, so the golden file also
    // records where no texture is expected.
    if (p->getParam("displacement_tex_color"))
      text += ", " + value(p, "displacement_tex_color") + ", amount " + value(p, "displacement_amount");
    else
      text += ", no texture";
    text += "\n";
  }
  golden::expectText(text, "displaced_materials.txt");
}

TEST_F(DisplacedMeshTest, AWrapperIsNeverWrappedAgain) {
  INode* n = displacedNode(kDisplacement3D, true);
  TeskPlugin* first = displace(n);
  NodeUpdateFlags replace;
  replace.nodeFlags = NodeUpdateFlags::kReplace;
  Interval v = FOREVER;
  int flag = 0;
  // The first wrapper goes in as the geometry, in place of base. Its inner mesh has to be taken
  // out again, or the new wrapper would hold a wrapper and displace the surface twice.
  TeskPlugin* second = exportDisplacedMesh(n, 0, first, &replace, &v, &flag);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(value(second, "mesh"), "plugin \"Mesh_base\"");
  // Kept without the replace bit: the existing wrapper comes back as it is.
  NodeUpdateFlags keep;
  EXPECT_EQ(exportDisplacedMesh(n, 0, second, &keep, &v, &flag), second);
}

TEST_F(DisplacedMeshTest, ARelativeAmountScalesByTheNodeSizeAlsoForSharedGeometry) {
  IParamBlock2* b = nullptr;
  INode* n = displacedNode(kDisplacement3D, true, nullptr, &b);
  b->SetValue(P::kRelativeAmount, 0, 1);
  // No size was recorded (the geometry came from the cache): it is measured from the
  // object's box, 10 x 10 x 10, so a tenth of its diagonal.
  TeskPlugin* p = displace(n);
  // The modifier's amount of 2 times a tenth of sqrt(10*10 + 10*10 + 10*10), about 17.32, gives
  // about 3.46.
  EXPECT_NEAR(p->getParam("displacement_amount")->getFloat(0, 0.0), 2.0f * 0.1f * std::sqrt(300.0f), 1e-4);
  *nodeSizeMap()[uint32_t(n->GetHandle())] = 0.5f;
  // A recorded size takes the place of the measured one, and it is used as it stands: 2 * 0.5 = 1.
  p = displace(n, nullptr, nullptr, true);
  EXPECT_FLOAT_EQ(p->getParam("displacement_amount")->getFloat(0, 0.0), 1.0f);
}

TEST_F(DisplacedMeshTest, AMapThatIsNotATextureIsWarnedAboutAndLeftOut) {
  IParamBlock2* b = nullptr;
  INode* n = displacedNode(kDisplacement2D, true, nullptr, &b);
  b->SetValue(P::kTexmap, 0, static_cast<ReferenceTarget*>(material(Class_ID(0x999, 0))));
  TeskPlugin* p = displace(n);
  ASSERT_NE(p, base);
  EXPECT_EQ(p->getParam("displacement_tex_color"), nullptr);
  // The bounds go with the texture, so leaving the map out drops them too, while settings that do
  // not depend on it, such as the resolution, are still written.
  EXPECT_EQ(p->getParam("use_bounds"), nullptr);
  EXPECT_EQ(value(p, "resolution"), "int 256");
  // ASSERT because the next line reads warnings[0], which does not exist in an empty list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is not a texture"), std::string::npos) << warnings[0];
}

// A material outside this system takes the wrapper through its interface.
TEST_F(DisplacedMeshTest, AReceivingMaterialIsHandedTheWrapper) {
  // The object is handed over as a void pointer and read back as a DisplacementReceiver, so that
  // has to stay its first base; with another base in front the address would no longer match.
  struct Receiver : DisplacementReceiver {
    TeskPlugin* displacedMesh() override { return got; }
    void setDisplacedMesh(TeskPlugin* w) override { got = w; }
    TeskPlugin* got = nullptr;
  } receiver;
  // This class is in none of the texture or container rows, so the interface is the only way the
  // wrapper can reach the material.
  HostMtl* mtl = material(Class_ID(0x999, 0));
  mtl->AddInterface(kDisplacementReceiverInterface, static_cast<void*>(&receiver));
  TeskPlugin* p = displace(displacedNode(kDisplacement3D, true, mtl));
  EXPECT_EQ(receiver.got, p);
}

}  // namespace
