// Parameter blocks: descriptions as data, reads and validity, tables, accessors, automatic blocks,
// failure injection and the older index-based block.
#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"

namespace {
// The IDs run from 0 in the order testDesc adds the parameters, so each ID is also its index. The
// tests rely on that when they compare an index with an ID, so a new parameter belongs at the end
// of both lists.
enum {
  pFloat = 0,
  pInt = 1,
  pColor = 2,
  pStr = 3,
  pMap = 4,
  pNode = 5,
  pTab = 6,
  pStrTab = 7,
  pBool = 8,
  pAColor = 9,
  pPoint3 = 10,
  pMtl = 11,
  pFile = 12
};

// The description is built on the first call and then shared by all tests of the fixture. Tests
// may change values in their own block, but a change to the description would reach the tests that
// run later.
ParamBlockDesc2* testDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(3, u"test");
    d->AddParam(pFloat, u"amount", TYPE_FLOAT, P_ANIMATABLE).Default(0.5f).Range(0.0f, 1.0f);
    d->AddParam(pInt, u"count", TYPE_INT).Default(7);
    d->AddParam(pColor, u"tint", TYPE_RGBA, P_ANIMATABLE).Default(Color(0.1f, 0.2f, 0.3f));
    d->AddParam(pStr, u"label", TYPE_STRING);
    d->AddParam(pMap, u"map", TYPE_TEXMAP);
    d->AddParam(pNode, u"node", TYPE_INODE);
    // The default belongs to each entry, so the table starts as three times 2.0.
    d->AddParam(pTab, u"weights", TYPE_FLOAT_TAB, P_ANIMATABLE).Default(2.0f).TabSize(3);
    // No size is given, so this table starts empty.
    d->AddParam(pStrTab, u"names", TYPE_STRING_TAB, P_VARIABLE_SIZE);
    d->AddParam(pBool, u"on", TYPE_BOOL).Default(1);
    d->AddParam(pAColor, u"acolor", TYPE_FRGBA).Default(AColor(1.0f, 0.5f, 0.25f, 0.75f));
    d->AddParam(pPoint3, u"offset", TYPE_POINT3).Default(Point3(1.0f, 2.0f, 3.0f));
    d->AddParam(pMtl, u"mtl", TYPE_MTL);
    // The empty default is deliberate: it makes the value an empty string, where the label above,
    // with no default, reads as null.
    d->AddParam(pFile, u"file", TYPE_FILENAME).Default(u"");
    return d;
  }();
  return d;
}

// Each test gets a new owner whose block has index 0 but ID 3, so a mix-up of the two lookups
// shows. Deleting the owner is the only cleanup: tests don't delete pb, and TearDown also runs
// after a failed ASSERT.
struct BlockFixture : ::testing::Test {
  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  void SetUp() override {
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x77, 0x88));
    pb = owner->AddParamBlock(testDesc());
  }
  void TearDown() override { owner->DeleteMe(); }
};
}  // namespace

using ModelParamBlock = BlockFixture;

TEST_F(ModelParamBlock, DefaultsAndTypedReads) {
  EXPECT_EQ(pb->ID(), 3);
  EXPECT_EQ(owner->GetParamBlockByID(3), pb);
  EXPECT_EQ(owner->GetParamBlock(0), pb);
  EXPECT_EQ(owner->GetParamBlockByID(0), nullptr);  // by index and by id are different questions
  EXPECT_FLOAT_EQ(pb->GetFloat(pFloat), 0.5f);
  EXPECT_EQ(pb->GetInt(pInt), 7);
  EXPECT_FLOAT_EQ(pb->GetFloat(pInt), 7.0f);  // numeric reads convert
  EXPECT_EQ(pb->GetColor(pColor), Color(0.1f, 0.2f, 0.3f));
  // A colour without alpha reads as opaque, with alpha 1. The other way round, two lines below,
  // the alpha of 0.75 is dropped.
  EXPECT_EQ(pb->GetAColor(pColor), AColor(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(pb->GetAColor(pAColor), AColor(1.0f, 0.5f, 0.25f, 0.75f));
  EXPECT_EQ(pb->GetColor(pAColor), Color(1.0f, 0.5f, 0.25f));
  EXPECT_EQ(pb->GetPoint3(pPoint3), Point3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(pb->GetInt(pBool), 1);
  // A string without a default is absent (null); one with an empty default is empty.
  EXPECT_EQ(pb->GetStr(pStr), nullptr);
  ASSERT_NE(pb->GetStr(pFile), nullptr);
  EXPECT_EQ(pb->GetStr(pFile)[0], u'\0');
  EXPECT_EQ(pb->GetTexmap(pMap), nullptr);
  EXPECT_EQ(pb->Count(pTab), 3);
  EXPECT_FLOAT_EQ(pb->GetFloat(pTab, 0, 2), 2.0f);
  EXPECT_EQ(pb->Count(pStrTab), 0);
  EXPECT_EQ(pb->IDtoIndex(pMtl), 11);
  // An unknown ID gives -1, which must not be used as an index.
  EXPECT_EQ(pb->IDtoIndex(99), -1);
  // The parameter was added as "count", so the name lookup ignores case.
  EXPECT_EQ(pb->GetDesc()->NameToIndex(u"COUNT"), pInt);
}

// Each case is a read that must return false: an absent ID, a type that doesn't convert, or an
// entry that isn't there. Numbers convert into each other, but a string isn't parsed as a number
// and a map isn't handed out as a node.
TEST_F(ModelParamBlock, ReadsOfAbsentIdsAndWrongTypesFail) {
  struct Case {
    const char* what;
    std::function<BOOL(Interval&)> read;
  } cases[] = {
      {"absent float",
       [&](Interval& v) {
         float f = 9;
         return pb->GetValue(42, 0, f, v);
       }},
      {"absent int",
       [&](Interval& v) {
         int i = 9;
         return pb->GetValue(-3, 0, i, v);
       }},
      {"string as float",
       [&](Interval& v) {
         float f = 9;
         return pb->GetValue(pStr, 0, f, v);
       }},
      {"float as map",
       [&](Interval& v) {
         Texmap* m = nullptr;
         return pb->GetValue(pFloat, 0, m, v);
       }},
      {"map as node",
       [&](Interval& v) {
         INode* n = nullptr;
         return pb->GetValue(pMap, 0, n, v);
       }},
      {"tab index past the end",
       [&](Interval& v) {
         float f = 9;
         // The table has entries 0 to 2, so 3 is the first index past the end.
         return pb->GetValue(pTab, 0, f, v, 3);
       }},
      {"negative tab index",
       [&](Interval& v) {
         float f = 9;
         return pb->GetValue(pTab, 0, f, v, -1);
       }},
      {"index 1 of a plain value",
       [&](Interval& v) {
         float f = 9;
         // A plain value has only entry 0; a higher index is refused and not ignored.
         return pb->GetValue(pFloat, 0, f, v, 1);
       }},
  };
  for (const Case& c : cases) {
    // Starts at FOREVER so that any narrowing by a failed read would show.
    Interval v = FOREVER;
    EXPECT_FALSE(c.read(v)) << c.what;
    EXPECT_EQ(v, FOREVER) << c.what;  // a failed read leaves the validity alone
  }
  // The short getters have no result flag, so a failure looks like a real 0 or null. Code that
  // must tell them apart needs GetValue.
  EXPECT_EQ(pb->GetInt(42), 0);
  EXPECT_EQ(pb->GetStr(42), nullptr);
  EXPECT_FALSE(pb->SetValue(42, 0, 1.0f));
  EXPECT_FALSE(pb->SetValue(pFloat, 0, u"text"));
}

TEST_F(ModelParamBlock, AnimatedValuesNarrowValidityStaticOnesDoNot) {
  Interval v = FOREVER;
  float f = 0;
  ASSERT_TRUE(pb->GetValue(pFloat, 100, f, v));
  EXPECT_EQ(v, FOREVER);
  // A value has no controller until its first key is set.
  EXPECT_EQ(pb->GetController(pFloat), nullptr);
  pb->SetKey(pFloat, 0, 0.0f);
  pb->SetKey(pFloat, 1600, 1.0f);
  ASSERT_NE(pb->GetController(pFloat), nullptr);
  struct Case {
    TimeValue t;
    float value;
    Interval valid;
  } cases[] = {
      {-500, 0.0f, Interval(TIME_NegInfinity, 0)},  // before the first key: held
      {0, 0.0f, Interval(TIME_NegInfinity, 0)},
      {800, 0.5f, Interval(800, 800)},  // between keys: linear, valid at t only
      {400, 0.25f, Interval(400, 400)},
      {1600, 1.0f, Interval(1600, TIME_PosInfinity)},  // after the last key: held
      {9999, 1.0f, Interval(1600, TIME_PosInfinity)},
  };
  for (const Case& c : cases) {
    Interval valid = FOREVER;
    ASSERT_TRUE(pb->GetValue(pFloat, c.t, f, valid));
    EXPECT_FLOAT_EQ(f, c.value) << c.t;
    EXPECT_EQ(valid, c.valid) << c.t;
  }
  // The caller's interval is intersected, never widened.
  Interval narrow(0, 100);
  pb->GetValue(pFloat, 2000, f, narrow);
  EXPECT_EQ(narrow, NEVER);
  // The block's validity is that of its animated values; a static read beside it stays FOREVER.
  Interval block = FOREVER;
  pb->GetValidity(800, block);
  EXPECT_EQ(block, Interval(800, 800));
  Interval stat = FOREVER;
  Color c;
  pb->GetValue(pColor, 800, c, stat);
  EXPECT_EQ(stat, FOREVER);
  // Setting a keyed value at a time sets a key there.
  pb->SetValue(pFloat, 3200, 0.0f);
  // The keys are now at 0, 1600 and 3200: the plain write added one and did not shift the curve.
  EXPECT_EQ(pb->GetController(pFloat)->NumKeys(), 3);
  EXPECT_TRUE(pb->IsAnimated());
  // Colour keys.
  pb->SetKey(pColor, 0, Color(0.0f, 0.0f, 0.0f));
  pb->SetKey(pColor, 160, Color(1.0f, 0.5f, 0.0f));
  Interval cv = FOREVER;
  pb->GetValue(pColor, 80, c, cv);
  // Each channel is interpolated by itself: at 80 of 160 ticks, green is half of 0.5.
  EXPECT_EQ(c, Color(0.5f, 0.25f, 0.0f));
  EXPECT_EQ(cv, Interval(80, 80));
}

TEST_F(ModelParamBlock, WritesTellDependentsAndNameTheParameter) {
  RefMessageRecorder rec;
  rec.Watch(owner);
  pb->SetValue(pInt, 0, 12);
  EXPECT_EQ(pb->GetInt(pInt), 12);
  EXPECT_EQ(pb->LastNotifyParamID(), pInt);
  // One write sends exactly one change message, and the recorder sees the owner as its target, not
  // the block.
  ASSERT_EQ(rec.Count(REFMSG_CHANGE), 1);  // reached the owner's dependents through the owner
  EXPECT_EQ(rec.log[0].target, owner);
  // The last argument is the table entry, which the notification reports along with the
  // parameter's ID.
  pb->SetKey(pTab, 160, 4.0f, 1);
  int tab = -1;
  EXPECT_EQ(pb->LastNotifyParamID(tab), pTab);
  EXPECT_EQ(tab, 1);
  pb->SetValue(pStr, 0, u"hello");
  EXPECT_EQ(MSTR(pb->GetStr(pStr)), MSTR(u"hello"));
  // The cast picks the string overload, as a bare nullptr would fit several pointer types. Writing
  // null makes the string absent again, not empty.
  pb->SetValue(pStr, 0, static_cast<const MCHAR*>(nullptr));
  EXPECT_EQ(pb->GetStr(pStr), nullptr);
}

TEST_F(ModelParamBlock, ReferenceValuesAreReferencesOfTheBlock) {
  auto* map = new HostTexmap(Class_ID(0x999, 0), u"Map");
  ASSERT_TRUE(pb->SetValue(pMap, 0, static_cast<Texmap*>(map)));
  EXPECT_EQ(pb->GetTexmap(pMap), map);
  // The block is the map's one dependent; the owner depends on it only through the block.
  EXPECT_EQ(map->NumDependents(), 1);
  // A change of the map reaches the block's owner's dependents.
  RefMessageRecorder rec;
  rec.Watch(owner);
  // The message travels from the map to the block, on to its owner and then to the recorder. On
  // the way the block notes which parameter holds the map.
  map->NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
  EXPECT_EQ(rec.Count(REFMSG_CHANGE), 1);
  EXPECT_EQ(pb->LastNotifyParamID(), pMap);
  // Deleting a node held by the block clears the parameter.
  INode* node = new INode();
  pb->SetValue(pNode, 0, node);
  EXPECT_EQ(pb->GetINode(pNode), node);
  node->DeleteMe();
  // Without this clearing, the parameter would point to a deleted node.
  EXPECT_EQ(pb->GetINode(pNode), nullptr);
  // A material slot refuses a map and the other way round.
  EXPECT_FALSE(pb->SetValue(pMtl, 0, static_cast<Texmap*>(map)));
  // Replacing the map lets the old one go.
  pb->SetValue(pMap, 0, static_cast<Texmap*>(nullptr));
  EXPECT_EQ(pb->GetTexmap(pMap), nullptr);
}

TEST_F(ModelParamBlock, Tables) {
  const MCHAR* names[] = {u"a", nullptr, u"c"};
  // A null name is stored as an absent string and still takes up an entry, so the count is 3.
  EXPECT_EQ(pb->Append(pStrTab, 3, names), 3);
  EXPECT_EQ(MSTR(pb->GetStr(pStrTab, 0, 2)), MSTR(u"c"));
  EXPECT_EQ(pb->GetStr(pStrTab, 0, 1), nullptr);
  EXPECT_TRUE(pb->Delete(pStrTab, 0, 1));
  EXPECT_EQ(pb->Count(pStrTab), 2);
  // The entry after the deleted one moved down from index 2 to 1.
  EXPECT_EQ(MSTR(pb->GetStr(pStrTab, 0, 1)), MSTR(u"c"));
  // Five entries from index 1 reach past the end of the two left, so the call is refused.
  EXPECT_FALSE(pb->Delete(pStrTab, 1, 5));
  EXPECT_TRUE(pb->SetCount(pTab, 5));
  EXPECT_FLOAT_EQ(pb->GetFloat(pTab, 0, 4), 2.0f);  // new entries take the default
  EXPECT_FALSE(pb->SetCount(pFloat, 2));            // not a table
  // A plain value counts as 0 entries, not 1, so a loop over Count skips it.
  EXPECT_EQ(pb->Count(pFloat), 0);
  // Animated table entries keep their controllers when earlier entries go.
  pb->SetKey(pTab, 0, 1.0f, 3);
  pb->SetKey(pTab, 160, 3.0f, 3);
  // Removing two entries moves the animated one from index 3 to 1.
  pb->Delete(pTab, 0, 2);
  Interval v = FOREVER;
  float f = 0;
  ASSERT_TRUE(pb->GetValue(pTab, 80, f, v, 1));
  EXPECT_FLOAT_EQ(f, 2.0f);
  // The value 2.0 halfway between keys 1 and 3 equals the table's default, so the single-time
  // validity is what proves that the controller moved along.
  EXPECT_EQ(v, Interval(80, 80));
}

TEST_F(ModelParamBlock, ThrowInjectionAndReadCounts) {
  // Only reads of this parameter throw; the float read below still works. An ID of -1 makes reads
  // of every parameter throw.
  pb->SetThrowOnRead(pInt);
  Interval v = FOREVER;
  int i = 0;
  EXPECT_THROW(pb->GetValue(pInt, 0, i, v), MaxSDK::Util::MaxException);
  float f = 0;
  EXPECT_TRUE(pb->GetValue(pFloat, 0, f, v));
  pb->SetThrowOnRead(-1);
  EXPECT_THROW(pb->GetFloat(pFloat), MaxSDK::Util::MaxException);
  // The switch for all parameters and the one for pInt are separate, so each has to be turned off
  // before the read below succeeds.
  pb->SetThrowOnRead(-1, false);
  pb->SetThrowOnRead(pInt, false);
  EXPECT_EQ(pb->GetInt(pInt), 7);
  // The count is 2 because the read that threw is counted as well as the one that succeeded.
  EXPECT_EQ(pb->ReadCount(pInt), 2);
}

// Covers a static value, an animated one and a reference, as each is copied in its own way.
TEST_F(ModelParamBlock, CloneCopiesValuesAndKeys) {
  pb->SetValue(pInt, 0, 3);
  pb->SetKey(pFloat, 0, 0.0f);
  pb->SetKey(pFloat, 100, 1.0f);
  auto* map = new HostTexmap(Class_ID(0x999, 0), u"Map");
  pb->SetValue(pMap, 0, static_cast<Texmap*>(map));
  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<HostObject<ReferenceTarget>*>(owner->Clone(*remap));
  remap->DeleteThis();
  IParamBlock2* c = copy->GetParamBlockByID(3);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c, pb);
  // A clone still naming the old owner would send its change messages to the wrong object.
  EXPECT_EQ(c->GetOwner(), copy);
  EXPECT_EQ(c->GetInt(pInt), 3);
  // Time 50 lies between the copied keys at 0 and 100, so 0.5 shows that the animation came along
  // and not just its value at one time.
  EXPECT_FLOAT_EQ(c->GetFloat(pFloat, 50), 0.5f);
  // With a shared controller, a key set on the copy would also animate the original.
  EXPECT_NE(c->GetController(pFloat), pb->GetController(pFloat));
  ASSERT_NE(c->GetTexmap(pMap), nullptr);
  EXPECT_NE(c->GetTexmap(pMap), map);
  // The copy is the test's own to delete; the original goes in TearDown.
  copy->DeleteMe();
}

namespace {
// Two parameters seen through a third, as a renderer's transient view parameters are.
class ViewAccessor : public PBAccessor {
 public:
  // Parameter 2 has no value of its own to show: it reads 0 while parameter 1 is on and otherwise
  // repeats parameter 0. The inner reads use parameters without this accessor, so they don't call
  // back into it.
  void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval& valid) override {
    if (id != 2) return;
    auto* o = static_cast<HostObject<ReferenceTarget>*>(owner);
    IParamBlock2* pb = o->GetParamBlock(0);
    v.i = pb->GetInt(1, t) ? 0 : pb->GetInt(0, t);
    (void)valid;
  }
  // Passes a write of parameter 2 on to parameter 0, unless parameter 1 is on, in which case the
  // value is dropped. The counter rises in both cases.
  void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
    if (id != 2) return;
    auto* o = static_cast<HostObject<ReferenceTarget>*>(owner);
    IParamBlock2* pb = o->GetParamBlock(0);
    if (!pb->GetInt(1, t)) pb->SetValue(0, t, v.i);
    ++sets;
  }
  int sets = 0;
};
}  // namespace

// Ids are found by index whatever their order or size, the first of a repeated id wins, and an
// edit of the description's list is still followed.
TEST(ModelParamBlockIds, IdsInAnyOrderAndEditsOfTheListAreFound) {
  ParamBlockDesc2* d = NewHostBlockDesc(7, u"ids");
  d->AddParam(40, u"forty", TYPE_INT).Default(40);
  d->AddParam(3, u"three", TYPE_INT).Default(3);
  d->AddParam(9000, u"large", TYPE_INT).Default(9000);
  // A second parameter with ID 3 whose default of 33 must never be seen: the lookup stops at the
  // first.
  d->AddParam(3, u"again", TYPE_INT).Default(33);
  EXPECT_EQ(d->IDtoIndex(40), 0);
  EXPECT_EQ(d->IDtoIndex(3), 1);
  EXPECT_EQ(d->IDtoIndex(9000), 2);
  EXPECT_EQ(d->IDtoIndex(5), -1);
  EXPECT_EQ(d->IDtoIndex(-1), -1);
  // Made without an owner, so the test has to delete the block itself.
  IParamBlock2* pb = CreateParameterBlock2(d, nullptr);
  EXPECT_EQ(pb->GetInt(3, 0), 3);
  EXPECT_EQ(pb->GetInt(9000, 0), 9000);
  // Renumbered in the list after the fact.
  d->GetParamDef(0).ID = 41;
  // The earlier lookups have already run by now, so an index remembered from them would still find
  // 40. The block's value stays with its position: ID 41 reads the old default of 40.
  EXPECT_EQ(d->IDtoIndex(40), -1);
  EXPECT_EQ(d->IDtoIndex(41), 0);
  EXPECT_EQ(pb->GetInt(41, 0), 40);
  pb->DeleteMe();
}

TEST(ModelParamBlockAccessor, AccessorsRunOnReadsAndWrites) {
  ViewAccessor acc;
  ParamBlockDesc2* d = NewHostBlockDesc(0, u"accessed");
  d->AddParam(0, u"stored", TYPE_BOOL).Default(1);
  d->AddParam(1, u"distributed", TYPE_BOOL).Default(0);
  d->AddParam(2, u"view", TYPE_BOOL, P_TRANSIENT).Default(1).Accessor(&acc);
  auto* owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(1, 1));
  IParamBlock2* pb = owner->AddParamBlock(d);
  EXPECT_EQ(pb->GetInt(2), 1);
  // The write goes through Set into parameter 0, so the stored value changes though only the view
  // was written.
  pb->SetValue(2, 0, 0);
  EXPECT_EQ(pb->GetInt(0), 0);
  pb->SetValue(1, 0, 1);
  EXPECT_EQ(pb->GetInt(2), 0);  // reads 0 whatever is stored
  pb->SetValue(0, 0, 1);
  pb->SetValue(2, 0, 0);  // dropped while distributed
  EXPECT_EQ(pb->GetInt(0), 1);
  pb->SetValue(1, 0, 0);
  // Stored is still 1, which proves the drop: had the write of 0 gone through, the view would read
  // 0 now.
  EXPECT_EQ(pb->GetInt(2), 1);
  // Only the two writes of the view count, not the four writes of the other parameters.
  EXPECT_EQ(acc.sets, 2);
  owner->DeleteMe();
}

TEST(ModelParamBlockAuto, DescriptionsOfAClassBuildItsAutomaticBlocks) {
  auto* cd = reinterpret_cast<ClassDesc2*>(0x1000);  // only used as a key
  {
    // Both descriptions register themselves under the class key when built and leave again at the
    // end of this scope, which is what the last check of the test relies on.
    ParamBlockDesc2 autoDesc(0, u"auto", 5, cd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0);
    autoDesc.AddParam(0, u"traceDepth", TYPE_INT, 0, 6).Default(5).Range(0, 100);
    autoDesc.AddRollout(0, 0, 0).AddRollout(1, 108, 71);
    ParamBlockDesc2 manual(1, u"manual", 0, cd, 0);
    EXPECT_EQ(autoDesc.flags, 0x26);
    EXPECT_EQ(ParamBlockDescsOf(cd).size(), 2u);
    auto* owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(2, 2));
    MakeAutoParamBlocksFor(cd, owner);
    // Two descriptions are registered, but only the one flagged P_AUTO_CONSTRUCT makes a block, so
    // the owner has a single reference.
    ASSERT_EQ(owner->NumRefs(), 1);
    auto* pb = static_cast<IParamBlock2*>(owner->GetReference(0));
    EXPECT_EQ(pb->ID(), 0);
    EXPECT_EQ(pb->GetInt(0), 5);
    EXPECT_EQ(pb->GetOwner(), owner);
    owner->DeleteMe();
  }
  EXPECT_TRUE(ParamBlockDescsOf(cd).empty());
}

// This older block addresses values by position. The layout numbers its IDs 0 to 2 in the same
// order, so index and ID agree here.
TEST(ModelParamBlockOld, IndexedValuesAndValidity) {
  ParamBlockDescID layout[] = {
      {TYPE_RGBA, nullptr, TRUE, 0}, {TYPE_FLOAT, nullptr, TRUE, 1}, {TYPE_INT, nullptr, FALSE, 2}};
  IParamBlock* pb = CreateParameterBlock(layout, 3);
  pb->SetValue(0, 0, Color(1.0f, 0.5f, 0.0f));
  pb->SetValue(2, 0, 4);
  Interval v = FOREVER;
  Color c;
  ASSERT_TRUE(pb->GetValue(0, 0, c, v));
  EXPECT_EQ(c, Color(1.0f, 0.5f, 0.0f));
  EXPECT_EQ(pb->GetInt(2), 4);
  // Reading a value without keys leaves the interval whole, so the same variable can serve the
  // animated read below.
  EXPECT_EQ(v, FOREVER);
  EXPECT_EQ(pb->GetController(1), nullptr);
  pb->SetKey(1, 0, 1.0f);
  pb->SetKey(1, 100, 3.0f);
  ASSERT_NE(pb->GetController(1), nullptr);
  float f = 0;
  ASSERT_TRUE(pb->GetValue(1, 50, f, v));
  // Time 50 is halfway between the keys 1 and 3 at 0 and 100, hence 2.
  EXPECT_FLOAT_EQ(f, 2.0f);
  EXPECT_EQ(v, Interval(50, 50));
  EXPECT_FALSE(pb->GetValue(5, 0, f, v));  // no such index
  EXPECT_FALSE(pb->GetValue(0, 0, f, v));  // a colour is not a float
  // Each parameter has a reference slot even if it has no controller: only index 1 was given keys,
  // yet there are 3.
  EXPECT_EQ(pb->NumRefs(), 3);
  pb->DeleteMe();
}
