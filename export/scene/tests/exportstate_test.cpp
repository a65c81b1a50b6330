// Update records and their merging, the sun node, and the pending-change collector.
#include <cstring>

#include <gtest/gtest.h>

#include "export/scene/exportstate.h"
#include "export/scene/pendingchanges.h"
#include "platform/maxsdk/node.h"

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
  INode* a = new INode();
  INode* b = new INode();
  TUtils::TeskPlugin* plugin = reinterpret_cast<TUtils::TeskPlugin*>(0x30);
  NodeUpdateFlags material = flagsOf({0, 0, 0x02});
  NodeUpdateFlags geometry = flagsOf({0x01, 2, 0});
  pending.addNode(a, 1, &material, plugin);
  pending.addNode(b, 1, nullptr, nullptr);
  pending.addNode(a, 2, &geometry, nullptr);
  pending.addNode(nullptr, 1, &geometry, nullptr);
  ASSERT_EQ(pending.nodes().size(), 2u);
  const PendingNodeChange& ca = pending.nodes()[0];
  EXPECT_EQ(ca.handle, a->GetHandle());
  EXPECT_EQ(ca.kind, 2);
  EXPECT_EQ(ca.flags.nodeFlags, 0x01);
  EXPECT_EQ(ca.flags.level(), 2);
  EXPECT_EQ(ca.flags.partFlags, 0x02);
  EXPECT_EQ(ca.plugin, plugin);
  EXPECT_EQ(pending.nodes()[1].handle, b->GetHandle());
  pending.clear();
  EXPECT_TRUE(pending.nodes().empty());
  a->DeleteMe();
  b->DeleteMe();
}

// Nodes are queued by handle: a node the host deletes before the flush (here one added and
// deleted between two flushes) leaves its change behind only as a handle that finds nothing,
// and the deletion's notice drops it; the queue never holds the node's address.
TEST(ExportStatePending, ANodeDeletedBeforeTheFlushIsKnownByHandleOnly) {
  PendingSceneChanges pending;
  INode* added = new INode();
  INode* kept = new INode();
  const ULONG handle = added->GetHandle();
  pending.addNode(added, 0, nullptr, nullptr);
  pending.addNode(kept, 0, nullptr, nullptr);
  added->DeleteMe();
  ASSERT_EQ(pending.nodes().size(), 2u);
  EXPECT_EQ(INode::FindByHandle(pending.nodes()[0].handle), nullptr);
  EXPECT_TRUE(pending.dropNode(handle));
  EXPECT_FALSE(pending.dropNode(handle));
  ASSERT_EQ(pending.nodes().size(), 1u);
  EXPECT_EQ(INode::FindByHandle(pending.nodes()[0].handle), kept);

  // A deletion queued for a node goes by handle too, with the category it was recorded with.
  EXPECT_TRUE(pending.queueDeletion(kept, nullptr, 1, 2));
  EXPECT_TRUE(pending.nodes().empty());
  ASSERT_EQ(pending.deletions().size(), 1u);
  EXPECT_EQ(pending.deletions()[0].handle, kept->GetHandle());
  EXPECT_EQ(pending.deletions()[0].object, nullptr);
  EXPECT_EQ(pending.deletions()[0].category, 2);
  kept->DeleteMe();
}

// An object the host deletes keeps its queued deletion (for its plugin) but leaves the index:
// a new object at the same address starts afresh.
TEST(ExportStatePending, ADeletedObjectLeavesItsAddressFree) {
  PendingSceneChanges pending;
  auto* object = reinterpret_cast<ReferenceTarget*>(0x40);
  auto* plugin = reinterpret_cast<TUtils::TeskPlugin*>(0x50);
  pending.addObject(object, kPendingMaterial, NodeUpdateFlags(), nullptr);
  pending.queueDeletion(object, plugin, 0);
  pending.forgetObject(object);
  ASSERT_EQ(pending.deletions().size(), 1u);
  EXPECT_EQ(pending.deletions()[0].object, nullptr);
  EXPECT_EQ(pending.deletions()[0].plugin, plugin);
  EXPECT_TRUE(pending.objects().empty());
  pending.addObject(object, kPendingMaterial, NodeUpdateFlags(), nullptr);
  pending.queueDeletion(object, nullptr, 0);
  EXPECT_EQ(pending.deletions().size(), 2u);
}

}  // namespace
