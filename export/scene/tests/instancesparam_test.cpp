// The instance list's cursor as the renderer core reads it: element layouts, the defaults of
// reads out of place, and a long list read back by an independent walker.
#include <gtest/gtest.h>

#include "export/scene/instancesparam.h"
#include "export/scene/tests/instancewalk.h"

using TUtils::InstancesParam;
using TUtils::Matrix;
using TUtils::PreciseTransform;
using TUtils::Transform;
using TUtils::Vector;

namespace {

// Identity axes with the offset (x, 2x, 3x), so swapped components or mixed-up records show up. Id
// 7, for example, is placed at (7, 14, 21).
Transform placed(float x) { return Transform(Matrix::identity(), Vector(x, 2 * x, 3 * x)); }
// Scales by v and offsets along x only, so for the 0.5 used here it cannot be mistaken for a
// placed() transform if the two are swapped.
Transform moving(float v) {
  return Transform(Matrix(Vector(v, 0, 0), Vector(0, v, 0), Vector(0, 0, v)), Vector(v, 0, 0));
}

// Any object stands for a Node plugin: the list only hands the pointer back.
PluginBase* fakeNode(int i) {
  // Static, so the same index gives the same address on every call and pointers can be compared.
  // Nothing checks i, which must stay within 0 to 3.
  static PluginBase nodes[4];
  return &nodes[i];
}

// The id also sets the position, so a record's transform can be worked out again from its id
// alone.
void add(InstancesParam& p, unsigned id, PluginBase* node, unsigned flags = 0, const char* text = nullptr) {
  TUtils::CharString s(text);
  p.addInstance(id, placed(float(id)), moving(0.5f), node, flags, s);
  EXPECT_TRUE(s.empty()) << "the text is taken over";
}

const PreciseTransform kIdentity(Transform::identity());

}  // namespace

TEST(InstancesParamTest, TopLevelAndTimeElement) {
  // The arguments are frame, data hash, number of instances and content flags. With no instances
  // the count is 1, the time element alone.
  InstancesParam p(12, 0, 0, 0);
  EXPECT_STREQ(p.getName(), "instances");
  EXPECT_EQ(p.getCount(0.0), 1);
  EXPECT_EQ(p.getType(0, 0.0), TUtils::kParamFloat);
  // Position 5 is past the count of 1, yet its type is still a list: at the top level the type
  // does not depend on the range.
  EXPECT_EQ(p.getType(5, 0.0), TUtils::kParamList);
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.0), 12.0f);
  p.pushListIndex(0);
  EXPECT_EQ(p.getCount(0.0), -1);
  EXPECT_EQ(p.getType(0, 0.0), TUtils::kParamFloat);
  EXPECT_EQ(p.getType(1, 0.0), TUtils::kParamNone);
  // Inside the time element the position is ignored by getFloat, while getType still tells
  // position 0 from the others.
  EXPECT_FLOAT_EQ(p.getFloat(7, 0.0), 12.0f);
  p.popListIndex();
  EXPECT_EQ(p.getCount(0.0), 1);
}

TEST(InstancesParamTest, ElementLayoutsByContentAndExtraFlags) {
  struct Case {
    int content;
    unsigned flags;
    bool node;
    int count;
    std::vector<int> types;  // of positions 0 .. count, the one past the end included
  };
  using T = TUtils::TeskParameterType;
  const int I = TUtils::kParamInt, X = TUtils::kParamTransform, S = TUtils::kParamString, P = TUtils::kParamPlugin,
            L = TUtils::kParamList;
  // Id and two transforms come first, then flags with content 4, text with content 4 and flag 8,
  // and the node if there is one. The last case therefore has 3 + 1 + 1 + 1 = 6 elements.
  const Case cases[] = {
      {0, 0, false, 3, {I, X, X, L}},         {0, 0, true, 4, {I, X, X, P, L}},
      {0, 8, true, 4, {I, X, X, P, L}},  // flags mean nothing without content flags 4
      {4, 0, true, 5, {I, X, X, I, P, L}},    {4, 8, false, 5, {I, X, X, I, S, L}},
      {4, 8, true, 6, {I, X, X, I, S, P, L}},
  };
  for (const Case& c : cases) {
    InstancesParam p(0, 0, 1, c.content);
    // The text is handed over in every case, so its absence from a layout comes from the flags and
    // not from a missing string.
    add(p, 7, c.node ? fakeNode(0) : nullptr, c.flags, "FCOL=1,2,3");
    p.pushListIndex(1);
    EXPECT_EQ(p.getCount(0.0), c.count) << c.content << "/" << c.flags << "/" << c.node;
    for (size_t e = 0; e < c.types.size(); e++)
      EXPECT_EQ(p.getType(int(e), 0.0), T(c.types[e])) << c.content << "/" << c.flags << " position " << e;
    EXPECT_EQ(p.getType(-1, 0.0), TUtils::kParamList);
    EXPECT_EQ(p.getInt(0, 0.0), 7);
    if (c.content == 4) {
      EXPECT_EQ(p.getInt(3, 0.0), int(c.flags));
    }
    // A node is the last element of its record. Without one, the last position holds something
    // else and must answer null.
    EXPECT_EQ(p.getObject(c.count - 1, 0.0, nullptr), c.node ? fakeNode(0) : nullptr);
    p.popListIndex();
  }
}

TEST(InstancesParamTest, ReadsOutOfPlaceAnswerTheDefaults) {
  InstancesParam p(3, 0, 2, 4);
  add(p, 1, nullptr, 8, "text");
  add(p, 2, fakeNode(1), 0);
  // Past the records, and before them.
  for (int k : {3, 50, -4}) {
    // Two records sit at positions 1 and 2 behind the time element, so 3 is the first position
    // past them.
    p.pushListIndex(k);
    EXPECT_EQ(p.getCount(0.0), -1) << k;
    EXPECT_EQ(p.getInt(0, 0.0), -1) << k;
    EXPECT_EQ(p.getObject(3, 0.0, nullptr), nullptr) << k;
    EXPECT_EQ(p.getString(4, 0.0), nullptr) << k;
    EXPECT_EQ(p.getTransform(1, 0.0), kIdentity) << k;
    EXPECT_EQ(p.getType(0, 0.0), TUtils::kParamNone) << k;
    p.popListIndex();
  }
  // A record without a node: setObject does nothing, its node position names nothing.
  p.pushListIndex(1);
  EXPECT_STREQ(p.getString(4, 0.0), "text");
  EXPECT_EQ(p.getType(5, 0.0), TUtils::kParamList);
  auto* settable = TUtils::queryInterface<TUtils::TeskSettableParamInterface>(&p);
  ASSERT_TRUE(settable);
  EXPECT_EQ(settable->getPlugin(), static_cast<PluginBase*>(static_cast<TUtils::TeskPluginParameter*>(&p)));
  // Position 5 is where the node would follow id, transforms, flags and text. The count staying 5
  // shows that no element was added.
  settable->setObject(fakeNode(2), 5, 0.0);
  EXPECT_EQ(p.getCount(0.0), 5);
  EXPECT_EQ(p.getInstanceNode(0), nullptr);
  EXPECT_EQ(p.getInt(5, 0.0), -1);
  EXPECT_EQ(p.getTransform(7, 0.0), kIdentity);
  p.popListIndex();
  // A record with one: setObject on its node position replaces it, on others it does nothing.
  p.pushListIndex(2);
  // This record has no text, so its node is at position 4, and position 2 is the velocity.
  settable->setObject(fakeNode(3), 2, 0.0);
  EXPECT_EQ(p.getInstanceNode(1), fakeNode(1));
  settable->setObject(fakeNode(3), 4, 0.0);
  EXPECT_EQ(p.getInstanceNode(1), fakeNode(3));
  p.popListIndex();
  // getInstanceNode is bounded on both sides.
  EXPECT_EQ(p.getInstanceNode(-1), nullptr);
  EXPECT_EQ(p.getInstanceNode(2), nullptr);
  EXPECT_EQ(p.getInstanceNode(1 << 30), nullptr);
}

TEST(InstancesParamTest, ZeroVelocityIsAZeroMatrixAndNestedPushesKeepTheRecord) {
  InstancesParam p(0, 0, 1, 0);
  TUtils::CharString none;
  // The matrix is zero, not identity, so a reader that replaces a zero velocity by the identity
  // fails.
  const Transform zero{Matrix(Vector(), Vector(), Vector()), Vector()};
  p.addInstance(9, placed(1), zero, fakeNode(0), 0, none);
  p.pushListIndex(1);
  EXPECT_EQ(p.getTransform(2, 0.0), PreciseTransform(zero));
  EXPECT_EQ(p.getTransform(1, 0.0), PreciseTransform(placed(1)));
  // Goes one level deeper into the id element. The pop must return to the record chosen by the
  // outer push, not to the top level.
  p.pushListIndex(0);
  p.popListIndex();
  EXPECT_EQ(p.getInt(0, 0.0), 9);
  p.popListIndex();
  EXPECT_EQ(p.getInt(0, 0.0), -1);
  EXPECT_EQ(p.getCount(0.0), 2);
}

TEST(InstancesParamTest, AnIndependentWalkerReadsBackALongList) {
  const int n = 1000;
  InstancesParam p(42, 77, n, InstancesParam::kContentExtraParams);
  EXPECT_EQ(p.getDataHash(), 77u);
  EXPECT_EQ(p.getFrame(), 42);
  for (int i = 0; i < n; i++) {
    const bool text = i % 3 == 0;
    // Ids are twice the index, so handing back the index as id is caught. Text every third and no
    // node every fifth record mix all four layouts, with i = 0 and 15 having text but no node.
    add(p, unsigned(i * 2), i % 5 == 0 ? nullptr : fakeNode(i % 4), text ? 8u : 0u,
        text ? ("k=" + std::to_string(i)).c_str() : nullptr);
  }
  const instancewalk::WalkedList w = instancewalk::walk(&p);
  ASSERT_TRUE(w.sound);
  EXPECT_FLOAT_EQ(w.frame, 42.0f);
  ASSERT_EQ(int(w.instances.size()), n);
  for (int i = 0; i < n; i++) {
    const instancewalk::WalkedInstance& r = w.instances[size_t(i)];
    EXPECT_EQ(r.id, i * 2);
    EXPECT_EQ(r.transform, PreciseTransform(placed(float(i * 2))));
    EXPECT_EQ(r.velocity, PreciseTransform(moving(0.5f)));
    EXPECT_EQ(r.flags, i % 3 == 0 ? 8 : 0);
    EXPECT_EQ(r.hasText, i % 3 == 0);
    if (r.hasText) {
      EXPECT_EQ(r.text, "k=" + std::to_string(i));
    }
    EXPECT_EQ(r.node, i % 5 == 0 ? nullptr : fakeNode(i % 4));
    // The walker finds record i at list position i + 1, while getInstanceNode counts from 0. The
    // assert stops at the first mismatch.
    ASSERT_EQ(r.node, p.getInstanceNode(i));
  }
}
