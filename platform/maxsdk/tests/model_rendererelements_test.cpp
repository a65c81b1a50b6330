// The production renderer's render-element classes described as data: every row makes an element
// of its class with block 0 at the row's defaults and the render-channel face of its own alias;
// the two families hold the classes the render-element export lists.
#include <set>

#include <gtest/gtest.h>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/max.h"
#include "platform/maxsdk/rendererelements.h"

namespace {

TEST(ModelRendererElements, EveryRowMakesItsClassWithItsBlockAndChannel) {
  std::set<std::pair<ULONG, ULONG>> ids;
  std::set<int> aliases;
  std::set<std::u16string> names;
  int mapped = 0, plain = 0;
  for (const RendererElementClass& row : RendererElementClasses()) {
    SCOPED_TRACE(MSTR(row.className.c_str()).ToUTF8());
    EXPECT_TRUE(ids.insert({row.cid.PartA(), row.cid.PartB()}).second) << "a class id twice";
    EXPECT_TRUE(aliases.insert(row.alias).second) << "an alias twice";
    EXPECT_TRUE(names.insert(row.className).second) << "a name twice";
    EXPECT_NE(row.alias, 125);  // the alpha and colour channels every image has
    EXPECT_NE(row.alias, 126);
    mapped += row.kind == RendererElementKind::kMappedColor;
    plain += row.kind == RendererElementKind::kPlainColor;
    auto* e = dynamic_cast<RendererElement*>(CreateHostObject(RENDER_ELEMENT_CLASS_ID, row.cid));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->SuperClassID(), RENDER_ELEMENT_CLASS_ID);
    EXPECT_EQ(e->ClassID(), row.cid);
    IParamBlock2* pb = e->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    for (const DescribedParam& p : row.params) EXPECT_GE(pb->IDtoIndex(p.id), 0) << p.id;
    // Every class has the switch that turns an element off, on by default.
    EXPECT_EQ(pb->GetInt(TkElement::on), 1);
    auto* face = static_cast<IRenderElementChannel*>(e->GetInterface(IRENDERELEMENT_CHANNEL_INTERFACE_ID));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetRenderChannelID(), row.alias);
    e->DeleteMe();
    // Without its block for a scene that declares its own.
    ReferenceTarget* bare = CreateUndescribedHostObject(RENDER_ELEMENT_CLASS_ID, row.cid);
    EXPECT_EQ(bare->NumParamBlocks(), 0);
    EXPECT_NE(bare->GetInterface(IRENDERELEMENT_CHANNEL_INTERFACE_ID), nullptr);
    bare->DeleteMe();
  }
  EXPECT_EQ(mapped, 37);
  EXPECT_EQ(plain, 6);
  EXPECT_EQ(FindRendererElementClass(Class_ID(0x1234, 0x5678)), nullptr);
  // A render element of another class has no face.
  ReferenceTarget* other = CreateHostObject(RENDER_ELEMENT_CLASS_ID, Class_ID(0x1234, 0x5678));
  EXPECT_EQ(other->GetInterface(IRENDERELEMENT_CHANNEL_INTERFACE_ID), nullptr);
  other->DeleteMe();
}

}  // namespace
