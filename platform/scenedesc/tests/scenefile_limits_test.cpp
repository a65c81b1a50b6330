// Hierarchies past what a scene may hold, made by nesting, by chains of parent names and by an
// edit: refused with the limit and the node, while one at the limit loads and evaluates.
#include <string>

#include "platform/scenedesc/scenebuild.h"
#include "platform/scenedesc/tests/scenetest.h"

using scenedesc::kMaxHierarchyDepth;
using scenetest::HostTest;

namespace {

// levels nodes, each inside the previous one's "children", one unit along x from its parent.
std::string nested(int levels) {
  std::string text = "{\"nodes\": [";
  for (int i = 1; i <= levels; i++)
    text +=
        "{\"name\": \"n" + std::to_string(i) + "\", \"position\": [1, 0, 0]" + (i < levels ? ", \"children\": [" : "");
  text += "}";
  for (int i = 1; i < levels; i++) text += "]}";
  return text + "]}";
}

// levels nodes in one list, each naming the previous one as its parent (or the next one, when
// leafFirst lists the chain from its end).
std::string chain(int levels, bool leafFirst) {
  std::string text = "{\"nodes\": [";
  for (int k = 0; k < levels; k++) {
    const int i = leafFirst ? levels - k : k + 1;
    text += std::string(k ? ", " : "") + "{\"name\": \"n" + std::to_string(i) + "\"" +
            (i > 1 ? ", \"parent\": \"n" + std::to_string(i - 1) + "\"" : "") + "}";
  }
  return text + "]}";
}

std::string tooDeep(const std::string& node) {
  return "expected a hierarchy of at most " + std::to_string(kMaxHierarchyDepth) + " levels (node \"" + node +
         "\" would be below level " + std::to_string(kMaxHierarchyDepth) + ")";
}

}  // namespace

using SceneFileLimits = HostTest;

TEST_F(SceneFileLimits, HierarchiesPastTheLimitAreRefusedWithTheNode) {
  std::string deepest = "$.nodes[0]";
  for (int i = 0; i < kMaxHierarchyDepth; i++) deepest += ".children[0]";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"50,000 nested children", nested(50000), deepest + ".name: " + tooDeep("n1001")},
      {"a chain of 20,000 parent names", chain(20000, false), "$.nodes[1000].parent: " + tooDeep("n1001")},
      {"the chain listed from its end", chain(2000, true), "$.nodes[0].parent: " + tooDeep("n2000")},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.text), "test.json: " + c.message) << c.name;
  EXPECT_EQ(Root()->NumberOfChildren(), 0);
}

TEST_F(SceneFileLimits, AHierarchyAtTheLimitLoadsAndEvaluates) {
  for (const std::string& text : {nested(kMaxHierarchyDepth), chain(kMaxHierarchyDepth, true)}) {
    ASSERT_TRUE(Load(text));
    INode* end = scene->Node("n" + std::to_string(kMaxHierarchyDepth));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(scenedesc::LevelsBelowRoot(end), kMaxHierarchyDepth);
    scene.reset();
    ResetHost();
  }
  ASSERT_TRUE(Load(nested(kMaxHierarchyDepth)));
  EXPECT_FLOAT_EQ(scene->Node("n1000")->GetNodeTM(0).GetTrans().x, 1000.0f);
}

// An edit that links one chain below another would make it too deep: refused, nothing moves.
TEST_F(SceneFileLimits, AnEditThatWouldMakeTheHierarchyTooDeepIsRefused) {
  std::string text = chain(600, false);
  text.pop_back();
  text.pop_back();
  for (int i = 1; i <= 600; i++)
    text += ", {\"name\": \"m" + std::to_string(i) + "\"" +
            (i > 1 ? ", \"parent\": \"m" + std::to_string(i - 1) + "\"" : "") + "}";
  text += "], \"edits\": [{\"at\": 0, \"op\": \"set\", \"node\": \"m1\", \"parent\": \"n600\"}]}";
  ASSERT_TRUE(Load(text));
  std::string error;
  scene->Edits().ApplyAll(&error);
  EXPECT_NE(error.find("$.edits[0].parent: expected a hierarchy of at most " + std::to_string(kMaxHierarchyDepth) +
                       " levels (the node and its children would reach level 1200)"),
            std::string::npos)
      << error;
  EXPECT_EQ(scene->Node("m1")->GetParentNode(), Root());
}
