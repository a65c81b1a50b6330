// Shared node queries: displacement modifier on nested stacks and node-list membership
// through groups.
#include <gtest/gtest.h>

#include "export/scene/node_queries.h"
#include "export/scene/tests/exporttest.h"

namespace {

using exporttest::ExportTest;

// The search goes by class ID, so a modifier that merely reports a chosen ID is enough to be found
// or passed over.
class TestModifier : public Modifier {
 public:
  explicit TestModifier(Class_ID id) : id(id) {}
  Class_ID ClassID() override { return id; }
  Class_ID id;
};

TEST_F(ExportTest, NodeQueriesDisplacementModifierIsTheFirstEnabledOnAnyStack) {
  INode* n = node(u"n");
  EXPECT_EQ(findDisplacementModifier(nullptr), nullptr);
  EXPECT_EQ(findDisplacementModifier(n), nullptr);
  // The stack goes with the node's reference at the end.
  IDerivedObject* inner = CreateDerivedObject(new exporttest::CountingObject());
  // The stacks are nested: outer holds inner, which holds the object. A search that stops at the
  // outer stack would miss the modifier put on inner.
  IDerivedObject* outer = CreateDerivedObject(inner);
  auto* other = new TestModifier(Class_ID(1, 2));
  // Same class as wanted, so only the enabled state tells the two apart.
  auto* disabled = new TestModifier(Class_ID(0x765f3fe6, 0x15716c20));
  auto* wanted = new TestModifier(Class_ID(0x765f3fe6, 0x15716c20));
  disabled->DisableMod();
  inner->AddModifier(wanted);
  outer->AddModifier(disabled);
  outer->AddModifier(other);
  n->SetObjectRef(outer);
  // The search passes the disabled modifier and the one of another class on outer, then goes on
  // into inner.
  EXPECT_EQ(findDisplacementModifier(n), wanted);
  disabled->EnableMod();
  // Once enabled, the modifier on the outer stack comes before the one on the inner stack.
  EXPECT_EQ(findDisplacementModifier(n), disabled);
  n->SetObjectRef(nullptr);
}

// An attribute of a chosen class with one parameter block.
class TestAttrib : public CustAttrib {
 public:
  explicit TestAttrib(Class_ID id) : id(id) {}
  Class_ID ClassID() override { return id; }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block : nullptr; }
  Class_ID id;
  // A marker address that is only compared, never read through. The wanted attribute gets 0x80
  // below, so returning the block of the wrong attribute would show.
  IParamBlock2* block = reinterpret_cast<IParamBlock2*>(uintptr_t(0x40));
};

TEST_F(ExportTest, NodeQueriesObjectPropertiesAttributeIsFoundByClass) {
  INode* n = node(u"n");
  EXPECT_EQ(findObjectPropertiesCA(nullptr), nullptr);
  EXPECT_EQ(findObjectPropertiesCA(n), nullptr);
  // The container holds the attributes as references and takes them along with the node.
  auto* other = new TestAttrib(Class_ID(1, 2));
  auto* props = new TestAttrib(Class_ID(0x383332bb, 0x47181f4e));
  props->block = reinterpret_cast<IParamBlock2*>(uintptr_t(0x80));
  // The node has no container until one is allocated, and the lookup above had to cope with that.
  n->AllocCustAttribContainer();
  ICustAttribContainer* cc = n->GetCustAttribContainer();
  ASSERT_NE(cc, nullptr);
  cc->AppendCustAttrib(other);
  EXPECT_EQ(findObjectPropertiesCA(n), nullptr);
  cc->AppendCustAttrib(props);
  EXPECT_EQ(findObjectPropertiesCA(n), props->block);
}

TEST_F(ExportTest, NodeQueriesExclListMembershipThroughGroups) {
  INode* head = node(u"head");
  head->SetGroupHead(TRUE);
  INode* member = node(u"member", head);
  member->SetGroupMember(TRUE);
  INode* loose = node(u"loose");
  ExclList list;
  // Only the head is listed, so the member's answers in the table must come through its group.
  list.AddNode(head);
  struct Case {
    bool include;
    INode* node;
    int expected;
  };
  // With NT_INCLUDE set the answer is membership itself, without it the opposite: the head gives 1
  // and then 0, the loose node 0 and then 1.
  const Case cases[] = {{true, head, 1},  {true, member, 1},  {true, loose, 0},
                        {false, head, 0}, {false, member, 0}, {false, loose, 1}};
  for (const Case& c : cases) {
    list.SetFlag(NT_INCLUDE, c.include);
    EXPECT_EQ(isNodeInExclList(c.node, &list), c.expected) << c.include << " " << c.node->GetHandle();
  }
  // Without a list, no node is left out.
  EXPECT_EQ(isNodeInExclList(loose, nullptr), 1);
  // A loose node is not answered for by its (non-group) parent.
  INode* child = node(u"child", head);
  list.SetFlag(NT_INCLUDE, TRUE);
  EXPECT_EQ(isNodeInExclList(child, &list), 0);
}

}  // namespace
