// The multi-materials and selectors: packed and indexed lists with their IDs, the placeholder
// entry, selectors' bounds, and the bad input of many empty slots, a missing block and a
// material that holds itself.
#include <gtest/gtest.h>

#include "export/materials/tests/compositemtls_fixture.h"

namespace {

using namespace compositetest;

class MultiMtls : public CompositeMtlTest {};

// A shell class whose translator stands for the material by exporting it again, as a material
// that holds itself would.
Class_ID selfClass() { return Class_ID(0x6a87165b, 0x752a300f); }
TeskPlugin* holdsItself(TimeValue t, Mtl* mtl, const char*, NodeUpdateFlags* flags) {
  return mtlplugins::subMaterial(t, mtl, *flags);
}

// Sets the multi-material's entries: materials, switches and IDs, one per position.
void fillMulti(IParamBlock2* pb, std::vector<Mtl*> mtls, std::vector<int> on, std::vector<int> ids) {
  ASSERT_TRUE(pb->SetCount(0, int(mtls.size())));
  ASSERT_TRUE(pb->SetCount(1, int(on.size())));
  ASSERT_TRUE(pb->SetCount(3, int(ids.size())));
  for (size_t i = 0; i < mtls.size(); i++) pb->SetValue(0, 0, mtls[i], int(i));
  for (size_t i = 0; i < on.size(); i++) pb->SetValue(1, 0, on[i], int(i));
  for (size_t i = 0; i < ids.size(); i++) pb->SetValue(3, 0, ids[i], int(i));
}

TEST_F(MultiMtls, MultiAndSelectorsDump) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  Mtl* green = solid(u"Green", 0.1f, 0.9f, 0.1f);
  Mtl* blue = solid(u"Blue", 0.1f, 0.1f, 0.9f);
  Mtl* white = solid(u"White", 1.0f, 1.0f, 1.0f);
  TableMtl* multi = table(kMultiMtlClass, u"Tiles");
  // Entry 1 is switched off: three entries with the IDs of entries 0, 2 and 3.
  fillMulti(multi->Block(), {red, green, blue, white}, {1, 0, 1, 1}, {4, 5, 6, 7});
  TableMtl* pick = table(kIndexSelectMtlClass, u"Pick");
  pick->Block()->SetCount(1, 2);
  pick->Block()->SetValue(1, 0, green, 0);
  pick->Block()->SetValue(1, 0, blue, 1);
  pick->Block()->SetValue(0, 0, 2);
  TableMtl* twoWay = table(kTwoWaySwitchMtlClass, u"Switch");
  twoWay->Block()->SetValue(2, 0, red);
  twoWay->Block()->SetValue(3, 0, white);
  twoWay->Block()->SetValue(1, 0, 1);

  TeskPlugin* tiles = exportTop(multi);
  EXPECT_EQ(entries(tiles, "mtls_list"), "Red@mtl_1, Blue@mtl_2, White@mtl_3");
  EXPECT_EQ(ints(tiles, "ids_list"), "4, 6, 7");
  // The selectors stand for the material they choose, inside their own shells.
  EXPECT_EQ(nameOf(ref(exportTop(pick), "brdf")), "Blue@mtl_2");
  EXPECT_EQ(nameOf(ref(exportTop(twoWay), "brdf")), "White@mtl_3");
  expectGolden(dump(), "mtl_multi_selectors.txt");
}

TEST_F(MultiMtls, ListsTable) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  Mtl* blue = solid(u"Blue", 0.1f, 0.1f, 0.9f);
  struct Case {
    const char* what;
    const TableMtlClass* cls;
    std::vector<Mtl*> mtls;
    std::vector<int> on;
    const char* entries;
    const char* ids;
  };
  const Case cases[] = {
      {"every entry off keeps one empty entry with ID 0", &kMultiMtlClass, {red, blue}, {0, 0}, "(null)", "0"},
      {"an empty multi-material keeps one too", &kMultiMtlClass, {}, {}, "(null)", "0"},
      {"an empty switched-on slot is a null entry",
       &kMultiMtlClass,
       {red, nullptr},
       {1, 1},
       "Red@mtl_1, (null)",
       "10, 11"},
      {"the indexed multi-material keeps positions and numbers them",
       &kIndexedMultiMtlClass,
       {nullptr, red, nullptr, blue},
       {},
       "(null), Red@mtl_1, (null), Blue@mtl_2",
       "0, 1, 2, 3"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* m = table(*c.cls, (u"M" + std::u16string(1, char16_t(u'0' + k++))).c_str());
    IParamBlock2* pb = m->Block();
    pb->SetCount(0, int(c.mtls.size()));
    for (size_t i = 0; i < c.mtls.size(); i++) pb->SetValue(0, 0, c.mtls[i], int(i));
    if (c.cls == &kMultiMtlClass) {
      pb->SetCount(1, int(c.on.size()));
      pb->SetCount(3, int(c.on.size()));
      for (size_t i = 0; i < c.on.size(); i++) {
        pb->SetValue(1, 0, c.on[i], int(i));
        pb->SetValue(3, 0, int(10 + i), int(i));
      }
    }
    TeskPlugin* p = exportTop(m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(typeOf(p), "MtlMulti");
    EXPECT_EQ(entries(p, "mtls_list"), c.entries);
    EXPECT_EQ(ints(p, "ids_list"), c.ids);
    EXPECT_EQ(intOf(p, "wrap_id"), 1);
    clearMaterialNameMap();
  }
}

TEST_F(MultiMtls, SelectorsOutsideTheirListGiveNothing) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  TableMtl* pick = table(kIndexSelectMtlClass, u"Pick");
  pick->Block()->SetCount(1, 1);
  pick->Block()->SetValue(1, 0, red, 0);
  for (int index : {0, -3, 2, 1000}) {
    pick->Block()->SetValue(0, 0, index);
    NodeUpdateFlags f = flags;
    EXPECT_EQ(exportIndexSelectMaterial(0, pick, "x", &f), nullptr) << index;
  }
  pick->Block()->SetValue(0, 0, 1);
  NodeUpdateFlags f = flags;
  EXPECT_EQ(nameOf(exportIndexSelectMaterial(0, pick, "x", &f)), "Red@mtl_0");
}

TEST_F(MultiMtls, BadInputWarnsAndExportsTheRest) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  // 1,000 slots of which all but three are empty.
  TableMtl* sparse = table(kMultiMtlClass, u"Sparse");
  IParamBlock2* pb = sparse->Block();
  pb->SetCount(0, 1000);
  pb->SetCount(1, 1000);
  pb->SetCount(3, 1000);
  for (int i = 0; i < 1000; i++) {
    pb->SetValue(1, 0, 1, i);
    pb->SetValue(3, 0, i, i);
  }
  for (int i : {0, 500, 999}) pb->SetValue(0, 0, red, i);
  TeskPlugin* p = exportTop(sparse);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->getParam("mtls_list")->getCount(0.0), 1000);
  EXPECT_EQ(nameOf(TUtils::asTeskPlugin(p->getParam("mtls_list")->getObject(500, 0.0, nullptr))), "Red@mtl_1");
  EXPECT_EQ(p->getParam("ids_list")->getInt(999, 0.0), 999);

  // The host refuses a blend that holds itself; a material that reaches itself all the same
  // (here a class whose translator exports the material again) is left out with a warning.
  TableMtl* loop = table(kBlendMtlClass, u"Loop");
  EXPECT_FALSE(loop->Block()->SetValue(6, 0, loop));
  EXPECT_EQ(loop->Block()->GetMtl(6, 0), nullptr);
  overrideBrdf(selfClass(), holdsItself);
  Mtl* self = material(selfClass(), u"Ouroboros");
  INode* ball = node(u"Ball");
  EXPECT_EQ(exportTop(self, ball), nullptr);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0], "Material Ouroboros contains itself; the inner use is left out");

  // The top/bottom material has no translator: the node wears its wire colour, with a warning.
  TableMtl* layers = table(kTopBottomMtlClass, u"Strata");
  layers->Block()->SetValue(0, 0, red);
  EXPECT_EQ(nameOf(exportTop(layers, ball)), wireName("Ball", ball));
  EXPECT_EQ(warnings().back(), "Unsupported material Strata (TopBottom) for node Ball");

  // Without their blocks the multi-materials give nothing; the node falls back to its wire colour.
  auto* bare = own<HostMtl>(u"Bare", INDEXED_MULTI_MTL_CLASS_ID, u"Indexed");
  NodeUpdateFlags f = flags;
  EXPECT_EQ(exportMtlMultiIndexed(0, bare, "Bare@mtl_9", &f), nullptr);
  EXPECT_EQ(exportMtlMulti(0, bare, "Bare@mtl_9", &f), nullptr);
}

}  // namespace
