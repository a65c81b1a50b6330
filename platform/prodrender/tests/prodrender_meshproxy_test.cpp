// Proxy tags and visibility lists.
#include <gtest/gtest.h>

#include <string>

#include "platform/maxsdk/max.h"
#include "platform/prodrender/meshproxy.h"

namespace {

TEST(ProdMeshProxy, TagsAreReplaced) {
  INode* node = new INode();
  node->SetName(u"Tree\u00e401");  // a non-ASCII name arrives as UTF-8
  node->SetLayerName(u"Plants");
  const std::string handle = std::to_string(node->GetHandle());
  MaxTime::SetCurrent(12 * GetTicksPerFrame());
  struct Case {
    const char* file;
    const char* expected;
  };
  const std::string withHandle = "c:/proxies/" + handle + ".vrmesh";
  const Case cases[] = {
      {"c:/proxies/tree.tkmesh", "c:/proxies/tree.tkmesh"},
      {"c:/proxies/<nodename>.tkmesh",
       "c:/proxies/Tree\xc3\xa4"
       "01.tkmesh"},
      {"c:/proxies/<NodeName>_<layer>.tkmesh",
       "c:/proxies/Tree\xc3\xa4"
       "01_Plants.tkmesh"},
      {"c:/proxies/<handle>.vrmesh", withHandle.c_str()},
      {"anim_<frame>.tkmesh", "anim_12.tkmesh"},
      {"anim_####.tkmesh", "anim_0012.tkmesh"},
      {"anim_#.tkmesh", "anim_12.tkmesh"},
      {"<unknown>/x<.tkmesh", "<unknown>/x<.tkmesh"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TUtils::CharString out = MeshProxy::resolveTags(c.file, node);
    ASSERT_NE(out.ptr(), nullptr) << c.file;
    EXPECT_STREQ(out.ptr(), c.expected) << c.file;
  }
  MaxTime::SetCurrent(-3 * GetTicksPerFrame());
  EXPECT_STREQ(MeshProxy::resolveTags("f###", node).ptr(), "f-003");
  // Without a node, node tags stay; the frame is still known.
  EXPECT_STREQ(MeshProxy::resolveTags("<nodename>_<frame>", nullptr).ptr(), "<nodename>_-3");
  EXPECT_EQ(MeshProxy::resolveTags(nullptr, node).ptr(), nullptr);
  MaxTime::Reset();
  node->DeleteMe();
}

ParamBlockDesc2* proxyDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* desc = NewHostBlockDesc(0, u"proxy");
    desc->AddParam(11, u"visibility_list_names", TYPE_STRING_TAB, P_VARIABLE_SIZE);
    desc->AddParam(12, u"visibility_list_names_added", TYPE_INT_TAB, P_VARIABLE_SIZE);
    desc->AddParam(13, u"visibility_list_ids", TYPE_INT_TAB, P_VARIABLE_SIZE);
    desc->AddParam(14, u"visibility_list_ids_added", TYPE_INT_TAB, P_VARIABLE_SIZE);
    return desc;
  }();
  return d;
}

TEST(ProdMeshProxy, VisibilityListsHoldTheAddedEntries) {
  auto* owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x99, 0x1));
  IParamBlock2* pb = owner->AddParamBlock(proxyDesc());
  const MCHAR* names[] = {u"leaves", u"trunk", nullptr, u"bl\u00fcte"};
  const int namesAdded[] = {1, 0, 1, 1};
  const int ids[] = {10, 20, 30};
  const int idsAdded[] = {0, 1};  // shorter than the ids: the last is not added
  pb->Append(11, 4, names);
  pb->Append(12, 4, namesAdded);
  pb->Append(13, 3, ids);
  pb->Append(14, 2, idsAdded);

  // The tables come filled from an earlier use; the helpers empty them first. Their storage
  // is grown inside the plug-in and freed here.
  TUtils::Table<TUtils::CharString> nameList;
  nameList.append(TUtils::CharString("stale"));
  ASSERT_EQ(getAddedToNameVisibilityList(pb, nameList, 11, 12), 3);
  ASSERT_EQ(nameList.count(), 3);
  EXPECT_STREQ(nameList[0].ptr(), "leaves");
  EXPECT_EQ(nameList[1].ptr(), nullptr);
  EXPECT_STREQ(nameList[2].ptr(), "bl\xc3\xbcte");
  TUtils::Table<int> idList;
  for (int i = 0; i < 150; ++i) idList.append(i);
  ASSERT_EQ(getAddedToIDVisibilityList(pb, idList, 13, 14), 1);
  EXPECT_EQ(idList[0], 20);
  // Missing parameters or block: empty lists.
  EXPECT_EQ(getAddedToIDVisibilityList(pb, idList, 40, 41), 0);
  EXPECT_EQ(idList.count(), 0);
  EXPECT_EQ(getAddedToNameVisibilityList(nullptr, nameList, 11, 12), 0);
  EXPECT_EQ(nameList.count(), 0);
  // Filled from scratch in the plug-in, freed here.
  TUtils::Table<TUtils::CharString> fresh;
  EXPECT_EQ(getAddedToNameVisibilityList(pb, fresh, 11, 12), 3);
  owner->DeleteMe();
}

}  // namespace
