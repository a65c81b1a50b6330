// Maps whose classes are described as data: every row makes a map of its class with block 0 at
// the row's defaults, its map parameters as sub-maps, and the output map its output object.
#include <set>

#include <gtest/gtest.h>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/describedmaps.h"
#include "platform/maxsdk/max.h"

namespace {

// Takes each row through lookup, creation, defaults and cloning. A failed ASSERT ends the whole
// test, so the rows after it aren't tried; the trace names the row it stopped at.
TEST(ModelDescribedMaps, EveryRowMakesItsClassWithItsBlock) {
  std::set<std::pair<ULONG, ULONG>> ids;
  for (const DescribedMapClass& row : DescribedMapClasses()) {
    SCOPED_TRACE(MSTR(row.className).ToUTF8());
    // The insertion reports false for a pair already in the set. Both parts of the ID count, so
    // classes may share one of them.
    EXPECT_TRUE(ids.insert({row.cid.PartA(), row.cid.PartB()}).second) << "a class id twice";
    // Compares addresses, so the lookup must return the row in the list and not an equal copy.
    EXPECT_EQ(FindDescribedMapClass(row.cid), &row);
    // Made as the scene files make objects of a class.
    ReferenceTarget* made = CreateHostObject(TEXMAP_CLASS_ID, row.cid);
    auto* m = dynamic_cast<DescribedMap*>(made);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_EQ(m->ClassID(), row.cid);
    MSTR className;
    m->GetClassName(className);
    EXPECT_EQ(className, MSTR(row.className));
    IParamBlock2* pb = m->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    // Index and block ID are separate lookups; for these maps both are 0 and must reach the same
    // block.
    EXPECT_EQ(pb, m->GetParamBlockByID(0));
    EXPECT_EQ(pb->NumParams(), int(row.params.size()));
    int maps = 0;
    for (const DescribedParam& p : row.params) {
      EXPECT_EQ(pb->GetParameterType(p.id), p.type) << MSTR(p.name).ToUTF8();
      // A negative size marks a parameter that isn't a table.
      if (p.tab >= 0) {
        EXPECT_EQ(pb->Count(p.id), p.tab);
      }
      // Defaults are stored as floats whatever the type, so int and bool ones are converted before
      // comparing. Types without a case have only their type checked.
      switch (p.type) {
        case TYPE_FLOAT: EXPECT_FLOAT_EQ(pb->GetFloat(p.id), p.def[0]); break;
        case TYPE_INT:
        case TYPE_BOOL: EXPECT_EQ(pb->GetInt(p.id), int(p.def[0])); break;
        case TYPE_RGBA: EXPECT_EQ(pb->GetColor(p.id), Color(p.def[0], p.def[1], p.def[2])); break;
        case TYPE_TEXMAP: maps++; break;
        default: break;
      }
    }
    // Only parameters of exactly TYPE_TEXMAP were counted, so each of them needs one sub-map slot
    // and no other type may add one.
    EXPECT_EQ(m->NumSubTexmaps(), maps);
    if (row.outputParam >= 0) {
      ReferenceTarget* out = pb->GetReferenceTarget(row.outputParam);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->SuperClassID(), TEXOUTPUT_CLASS_ID);
    }
    // A clone is of the class, with a block (and output object) of its own.
    RemapDir* remap = NewRemapDir();
    auto* copy = static_cast<DescribedMap*>(m->Clone(*remap));
    remap->DeleteThis();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassID(), row.cid);
    ASSERT_NE(copy->Block(), nullptr);
    EXPECT_NE(copy->Block(), pb);
    if (row.outputParam >= 0) {
      // With a shared output object, an edit of the copy would also change the original.
      EXPECT_NE(copy->Block()->GetReferenceTarget(row.outputParam), pb->GetReferenceTarget(row.outputParam));
    }
    copy->DeleteMe();
    m->DeleteMe();
  }
  // An unknown ID gives null, and so does the ID of a host map that no row describes.
  EXPECT_EQ(NewDescribedMap(Class_ID(0x1234, 0x5678)), nullptr);
  EXPECT_EQ(FindDescribedMapClass(CHECKER_CLASS_ID), nullptr);
}

TEST(ModelDescribedMaps, SubMapsAreTheBlocksMapsAndClonesKeepTheValues) {
  DescribedMap* normals = NewDescribedMap(TK_NORMAL_MAP_CLASS_ID);
  DescribedMap* bump = NewDescribedMap(TK_BUMP_MAP_CLASS_ID);
  // Slots number the map parameters alone, so slot 1 is bump_map wherever it stands in the block.
  // The block must then return the same pointer, as the slot is a view of the parameter and not a
  // second store.
  normals->SetSubTexmap(1, bump);  // the bump map slot, the second map parameter
  EXPECT_EQ(normals->GetParamBlock(0)->GetTexmap(TkNormalMap::bump_map), bump);
  EXPECT_EQ(normals->GetSubTexmap(0), nullptr);
  EXPECT_EQ(MSTR(normals->GetSubTexmapSlotName(1)).ToUTF8(), "bump_map");
  normals->GetParamBlock(0)->SetValue(TkNormalMap::normal_amount, 0, 0.25f);

  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<DescribedMap*>(normals->Clone(*remap));
  remap->DeleteThis();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Block(), normals->Block());
  // The value written before cloning must arrive in the copy's own block.
  EXPECT_FLOAT_EQ(copy->Block()->GetFloat(TkNormalMap::normal_amount), 0.25f);
  ASSERT_NE(copy->GetSubTexmap(1), nullptr);
  // The sub-map is cloned along with its parent: another object, but of the same class.
  EXPECT_NE(copy->GetSubTexmap(1), bump);
  EXPECT_EQ(copy->GetSubTexmap(1)->ClassID(), TK_BUMP_MAP_CLASS_ID);
  copy->DeleteMe();
  normals->DeleteMe();
}

}  // namespace
