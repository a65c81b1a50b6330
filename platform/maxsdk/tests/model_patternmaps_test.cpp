// The pattern map classes: every row makes its class with its settings block at the row's
// defaults in the row's reference, its generator, output object and curve where the row puts
// them, and the sub-anims that hand out its maps; the gradient ramp answers its keys.
#include <set>

#include <gtest/gtest.h>

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/patternmaps.h"

namespace {

// Checks the pattern maps from two sides: a loop over the class table builds an object for each
// row through the host factory and compares it with that row, and a gradient ramp built directly
// is filled through its key block and read back through its key methods. The expected values in
// the loop come from the row itself, so a new row is covered without a change here. Both tests
// work through pointers the map hands out, so DeleteMe has to come last.
TEST(ModelPatternMaps, EveryRowMakesItsClassAsTheRowSays) {
  std::set<std::pair<ULONG, ULONG>> ids;
  for (const PatternMapClass& row : PatternMapClasses()) {
    SCOPED_TRACE(MSTR(row.className).ToUTF8());
    EXPECT_TRUE(ids.insert({row.cid.PartA(), row.cid.PartB()}).second) << "a class id twice";
    EXPECT_EQ(FindDescribedMapClass(row.cid), nullptr) << "described twice";
    auto* m = dynamic_cast<PatternMap*>(CreateHostObject(TEXMAP_CLASS_ID, row.cid));
    // A failed ASSERT leaves the whole test, so the rows after this one go unchecked.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ClassID(), row.cid);
    IParamBlock2* pb = m->Block();
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(static_cast<ReferenceTarget*>(pb), m->GetReference(row.blockRef));
    EXPECT_EQ(pb->NumParams(), int(row.params.size()));
    for (const DescribedParam& p : row.params) {
      EXPECT_EQ(pb->GetParameterType(p.id), p.type) << MSTR(p.name).ToUTF8();
      if (p.type == TYPE_FLOAT) {
        EXPECT_FLOAT_EQ(pb->GetFloat(p.id), p.def[0]) << MSTR(p.name).ToUTF8();
      }
      if (p.type == TYPE_INT || p.type == TYPE_BOOL) {
        EXPECT_EQ(pb->GetInt(p.id), int(p.def[0]));
      }
      if (p.type == TYPE_RGBA) {
        EXPECT_EQ(pb->GetColor(p.id), Color(p.def[0], p.def[1], p.def[2]));
      }
    }
    // Comparing two truth values tests both directions: a kUV row must have this generator, and a
    // row of another kind must not.
    EXPECT_EQ(m->GetTheUVGen() != nullptr, row.gen == PatternGen::kUV);
    EXPECT_EQ(m->GetTheXYZGen() != nullptr, row.gen == PatternGen::kXYZ);
    // A negative number means the row has no such place; either one being set calls for an output
    // object.
    EXPECT_EQ(m->Output() != nullptr, row.outputParam >= 0 || row.outputRef >= 0);
    if (row.curveSubAnim >= 0) {
      auto* curve = dynamic_cast<ICurveCtl*>(m->SubAnim(row.curveSubAnim));
      ASSERT_NE(curve, nullptr);
      EXPECT_EQ(curve->GetNumCurves(), 1);
    }
    for (const auto& [sub, param] : row.mapSubAnims) {
      Texmap* child = static_cast<Texmap*>(CreateHostObject(TEXMAP_CLASS_ID, PATTERN_CHECKER_CLASS_ID));
      // Written by parameter id and read back by sub-anim number, which ties the two numberings
      // together.
      pb->SetValue(param, 0, child);
      EXPECT_EQ(m->SubAnim(sub), child);
    }
    m->DeleteMe();
  }
}

TEST(ModelPatternMaps, TheRampsKeysAnswerWhatTheirTablesHold) {
  auto* made = new GradientRampMap();
  GradientRampMap& ramp = *made;
  IParamBlock2* k = ramp.Keys();
  // The key tables have their own lengths: one position against three colours gives three keys.
  k->SetCount(GradientRamp::key_position, 1);
  k->SetValue(GradientRamp::key_position, 0, 0.25f, 0);
  k->SetCount(GradientRamp::key_color, 3);
  // The last argument is the table index, so this fills the third colour.
  k->SetValue(GradientRamp::key_color, 0, Color(1.0f, 0.0f, 0.0f), 2);
  EXPECT_EQ(ramp.NumKeys(), 3);
  float position = -1;
  EXPECT_TRUE(ramp.KeyPosition(0, 0, position));
  EXPECT_FLOAT_EQ(position, 0.25f);
  // Key 1 counts among the three keys but lies past the single position.
  EXPECT_FALSE(ramp.KeyPosition(1, 0, position)) << "no position controller";
  Color c;
  EXPECT_TRUE(ramp.KeyColor(2, 0, c));
  EXPECT_EQ(c, Color(1.0f, 0.0f, 0.0f));
  float own = 0;
  EXPECT_FALSE(ramp.KeyInterpolation(0, 0, own));
  EXPECT_EQ(ramp.KeyTexmap(2), nullptr);
  EXPECT_EQ(ramp.GetReference(1)->SuperClassID(), PARAMETER_BLOCK2_CLASS_ID) << "the settings in reference 1";
  made->DeleteMe();
}

}  // namespace
