// Update records and their merging, the sun node, and the pending-change collector.
#include <cstring>

#include <gtest/gtest.h>

#include "export/scene/exportstate.h"
#include "export/scene/pendingchanges.h"

namespace {

struct RawFlags {
  uint8_t node;
  uint32_t level;
  uint8_t part;
};

NodeUpdateFlags flagsOf(const RawFlags& r) {
  NodeUpdateFlags f;
  f.nodeFlags = r.node;
  f.geometryLevel = r.level;
  f.partFlags = r.part;
  return f;
}

TEST(ExportStateFlags, MergeTouchesOnlyTheRecordBits) {
  struct Case {
    RawFlags into, from, expected;
  };
  const Case cases[] = {
      // node bits OR, part bits OR, larger level
      {{0x01, 0, 0x00}, {0x04, 2, 0x22}, {0x05, 2, 0x22}},
      // the high nibble of the node byte is not part of the value: from's is not taken, into's stays
      {{0xa0, 0, 0}, {0xf3, 0, 0}, {0xa3, 0, 0}},
      // bits above the level stay as they are in into and are not taken from from
      {{0, 0xfffffffc | 1, 0}, {0, 0x80000000 | 3, 0}, {0, 0xfffffffc | 3, 0}},
      {{0, 0x100 | 3, 0}, {0, 1, 0}, {0, 0x100 | 3, 0}},
      // all eight part bits
      {{0, 0, 0x81}, {0, 0, 0x7e}, {0, 0, 0xff}},
  };
  for (const Case& c : cases) {
    NodeUpdateFlags into = flagsOf(c.into);
    NodeUpdateFlags::merge(into, flagsOf(c.from));
    EXPECT_EQ(into.nodeFlags, c.expected.node);
    EXPECT_EQ(into.geometryLevel, c.expected.level);
    EXPECT_EQ(into.partFlags, c.expected.part);
  }
}

TEST(ExportStateFlags, FullExportRecord) {
  NodeUpdateFlags f = flagsOf({0xff, 0xf0, 0x40});
  f.setFullExport();
  EXPECT_EQ(f.nodeFlags, 0xf0);
  EXPECT_EQ(f.geometryLevel, 0xf1u);
  EXPECT_EQ(f.level(), 1);
  EXPECT_EQ(f.partFlags, 3);
}

TEST(ExportStateSun, RemembersTheSunNode) {
  INode* sun = reinterpret_cast<INode*>(0x1000);
  setSunNode(sun);
  EXPECT_EQ(getSunNode(), sun);
  setSunNode(nullptr);
  EXPECT_EQ(getSunNode(), nullptr);
}

TEST(ExportStatePending, RequestsForOneNodeMerge) {
  PendingSceneChanges pending;
  INode* a = reinterpret_cast<INode*>(0x10);
  INode* b = reinterpret_cast<INode*>(0x20);
  TUtils::TeskPlugin* plugin = reinterpret_cast<TUtils::TeskPlugin*>(0x30);
  NodeUpdateFlags material = flagsOf({0, 0, 0x02});
  NodeUpdateFlags geometry = flagsOf({0x01, 2, 0});
  pending.addNode(a, 1, &material, plugin);
  pending.addNode(b, 1, nullptr, nullptr);
  pending.addNode(a, 2, &geometry, nullptr);
  pending.addNode(nullptr, 1, &geometry, nullptr);
  ASSERT_EQ(pending.nodes().size(), 2u);
  const PendingNodeChange& ca = pending.nodes()[0];
  EXPECT_EQ(ca.node, a);
  EXPECT_EQ(ca.kind, 2);
  EXPECT_EQ(ca.flags.nodeFlags, 0x01);
  EXPECT_EQ(ca.flags.level(), 2);
  EXPECT_EQ(ca.flags.partFlags, 0x02);
  EXPECT_EQ(ca.plugin, plugin);
  EXPECT_EQ(pending.nodes()[1].node, b);
  pending.clear();
  EXPECT_TRUE(pending.nodes().empty());
}

}  // namespace
