// Node exclusion of the override material: the list (include and exclude), layers, object
// ids, the on switch, the cache, and the production renderer's exclude interface.
#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"
#include "platform/prodrender/excludehelper.h"
#include "platform/prodrender/prodrenderer.h"

namespace {

// A block like the interactive renderer's override settings: 5 on, 47 kind, 48 ids, 49 layers.
ParamBlockDesc2* overrideDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"override");
    desc->AddParam(5, u"overrideMtl_on", TYPE_BOOL).Default(1);
    desc->AddParam(47, u"overrideMtl_excl_type", TYPE_INT).Default(0);
    desc->AddParam(48, u"overrideMtl_excl_objectIDs", TYPE_STRING).Default(u"");
    desc->AddParam(49, u"overrideMtl_excl_layers", TYPE_STRING_TAB, P_VARIABLE_SIZE);
    return desc;
  }();
  return d;
}

class ProdExcludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x77, 0x88));
    pb = owner->AddParamBlock(overrideDesc());
    for (INode*& n : nodes) n = new INode();
    nodes[0]->SetLayerName(u"Walls");
    nodes[1]->SetLayerName(u"glass");
    nodes[0]->SetGBufID(2);
    nodes[1]->SetGBufID(5);
    nodes[2]->SetGBufID(7);
    helper.init(pb, 47, 5);
    helper.addExcludeList(&list);
    helper.addExcludeItem(NodeExcludeHelper::kItemLayers, 49);
    helper.addExcludeItem(NodeExcludeHelper::kItemObjectIDs, 48);
  }
  void TearDown() override {
    for (INode* n : nodes) n->DeleteMe();
    owner->DeleteMe();
  }
  // The answers for the three nodes as "ynn".
  std::string answers() {
    helper.clearCache();
    std::string s;
    for (INode* n : nodes) s += helper.isExcluded(n) ? 'y' : 'n';
    return s;
  }
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  INode* nodes[3] = {};
  ExclList list;
  NodeExcludeHelper helper;
};

TEST_F(ProdExcludeTest, ExcludeAndIncludeLists) {
  EXPECT_EQ(helper.numItems(), 3);
  EXPECT_EQ(answers(), "nnn");  // an empty exclude list excludes nothing
  list.AddNode(nodes[1]);
  EXPECT_EQ(answers(), "nyn");
  list.SetFlag(NT_INCLUDE);  // an include list excludes everything else
  EXPECT_EQ(answers(), "yny");
  EXPECT_EQ(helper.isExcluded(nullptr), 0);
}

TEST_F(ProdExcludeTest, LayersCompareWithoutCase) {
  pb->SetValue(47, 0, 1);
  const MCHAR* layers[] = {u"GLASS", u"Lights"};
  pb->Append(49, 2, layers);
  EXPECT_EQ(answers(), "nyn");
  pb->SetValue(49, 0, u"walls", 1);
  EXPECT_EQ(answers(), "yyn");
}

TEST_F(ProdExcludeTest, ObjectIdRanges) {
  pb->SetValue(47, 0, 2);
  struct Case {
    const MCHAR* ids;
    const char* expected;
  };
  const Case cases[] = {
      {u"", "nnn"},    {u"5", "nyn"},     {u"1-5", "yyn"},
      {u"2,7", "yny"}, {u"3-4,6", "nnn"}, {u"7-x", "nnn"},  // malformed: nothing is excluded
  };
  for (const Case& c : cases) {
    pb->SetValue(48, 0, c.ids);
    EXPECT_EQ(answers(), c.expected) << MSTR(c.ids).ToUTF8();
  }
}

TEST_F(ProdExcludeTest, SwitchKindAndCache) {
  list.AddNode(nodes[0]);
  EXPECT_EQ(answers(), "ynn");
  pb->SetValue(5, 0, 0);  // the override is off: nothing is excluded
  EXPECT_EQ(answers(), "nnn");
  pb->SetValue(5, 0, 1);
  pb->SetValue(47, 0, 3);  // a kind without an item
  EXPECT_EQ(answers(), "nnn");
  pb->SetValue(47, 0, 0);
  // Answers are cached until the cache is cleared.
  EXPECT_EQ(answers(), "ynn");
  EXPECT_EQ(helper.numCached(), 3);
  list.RemoveNode(nodes[0]);
  EXPECT_EQ(helper.isExcluded(nodes[0]), 1);
  helper.clearCache();
  EXPECT_EQ(helper.isExcluded(nodes[0]), 0);
  // Unbound, the helper excludes nothing.
  NodeExcludeHelper unbound;
  EXPECT_EQ(unbound.isExcluded(nodes[0]), 0);
}

TEST_F(ProdExcludeTest, ProductionRendererHandsOutItsHelper) {
  auto* r = static_cast<TkProductionRenderer*>(GetTkRenderClassDesc()->Create(FALSE));
  auto* face = static_cast<ITkRenderExclude*>(r->GetInterface(TKRENDER_EXCLUDE_INTERFACE_ID));
  ASSERT_NE(face, nullptr);
  NodeExcludeHelper* h = face->getNodeExcludeHelper();
  ASSERT_NE(h, nullptr);
  IParamBlock2* options = r->GetParamBlockByID(14);
  EXPECT_EQ(h->getParamBlock(), options);
  face->getExcludeList()->AddNode(nodes[2]);
  EXPECT_EQ(h->isExcluded(nodes[2]), 0);  // override off (218)
  options->SetValue(218, 0, 1);           // the block's change clears the cache
  EXPECT_EQ(h->isExcluded(nodes[2]), 1);
  EXPECT_EQ(h->isExcluded(nodes[1]), 0);
  options->SetValue(353, 0, 2);  // object ids
  options->SetValue(354, 0, u"5");
  EXPECT_EQ(h->isExcluded(nodes[1]), 1);
  EXPECT_EQ(h->isExcluded(nodes[2]), 0);
  // A reset gives a new block; the helper is bound to it on the next request.
  r->ResetParams();
  EXPECT_NE(r->GetParamBlockByID(14), options);
  EXPECT_EQ(face->getNodeExcludeHelper()->getParamBlock(), r->GetParamBlockByID(14));
  EXPECT_EQ(face->getNodeExcludeHelper()->isExcluded(nodes[1]), 0);
  r->DeleteThis();
}

}  // namespace
