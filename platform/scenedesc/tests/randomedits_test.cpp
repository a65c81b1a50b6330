// Seeded random edit scripts: the same for the same seed, every kind of edit, bursts, adds
// and deletes within one burst, never the camera or its target, and every edit valid when it
// runs against the scene as the edits before it left it.
#include <map>
#include <set>
#include <string>

#include "platform/scenedesc/randomedits.h"
#include "platform/scenedesc/tests/scenetest.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

// Holds something for each kind of edit the first test counts: library materials and objects to
// change, a light, nodes with a material, and a camera with its target that no edit may touch.
const char* kScene = R"({
  "time": {"frameRate": 30, "range": [0, 50], "frame": 0},
  "materials": {"Red": {"class": "Standard", "params": {"diffuse": [0.8, 0.1, 0.1]}},
                "Blue": {"class": "Standard", "params": {"diffuse": [0.1, 0.1, 0.8]}}},
  "objects": {"Crate": {"class": "Box", "params": {"length": 4, "width": 4, "height": 4}},
              "Ball": {"class": "Sphere", "params": {"radius": 2}},
              "Post": {"class": "Cylinder", "params": {"radius": 1, "height": 6}}},
  "nodes": [
    {"name": "Cam", "object": {"class": "Target Camera"}, "position": [0, -100, 40], "target": "Cam.Target"},
    {"name": "Cam.Target", "position": [0, 0, 0]},
    {"name": "Lamp", "object": {"class": "Omni"}, "position": [0, 0, 50]},
    {"name": "Group", "position": [10, 0, 0], "children": [
      {"name": "A", "object": "Crate", "material": "Red", "position": [0, 5, 0]},
      {"name": "B", "object": "Ball", "material": "Blue", "position": [5, 0, 0]}
    ]},
    {"name": "C", "object": "Post", "material": "Red", "position": [-20, 0, 0]},
    {"name": "D", "object": {"class": "Box", "params": {"height": 3}}, "position": [20, 10, 0]}
  ]
})";

class RandomEdits : public HostTest {
 protected:
  // Reads the fixture's current scene, so Load must come first; the edits are under the result's
  // "edits" key.
  Json make(uint32_t seed, int count) {
    RandomEditOptions o;
    o.seed = seed;
    o.count = count;
    return MakeRandomEdits(*scene, o);
  }
};

// The kind of an edit as the script's reader tells them apart.
std::string kindOf(const Json& e) {
  // Order matters here: the same key means different things with and without "node". A "material"
  // alone edits the library's material, while "material" beside "node" falls through to the last
  // return.
  const std::string op = e["op"];
  if (op != "set") return op;
  if (e.contains("environment")) return "environment";
  if (e.contains("material") && !e.contains("node")) return "material";
  if (e.contains("object") && !e.contains("node")) return "shared object";
  if (e.contains("object")) return "light";
  return "node material";
}

// Checks the script as data first, then runs it; nothing is applied before the dumps are compared,
// so each call to make sees the same scene.
TEST_F(RandomEdits, OneSeedGivesOneScriptOfEveryKindThatRunsWhole) {
  Load(kScene);
  const Json a = make(7, 400);
  EXPECT_EQ(a.dump(), make(7, 400).dump());
  EXPECT_NE(a.dump(), make(8, 400).dump());

  const Json& edits = a["edits"];
  ASSERT_EQ(edits.size(), 400u);
  EXPECT_EQ(edits.back()["op"], "move");
  std::map<std::string, int> kinds;
  int bursts = 0, addDeletePairs = 0;
  // Below zero, so a first edit at time 0 passes the order check and is not counted as part of a
  // burst.
  double last = -1;
  for (size_t i = 0; i < edits.size(); i++) {
    const Json& e = edits[i];
    kinds[kindOf(e)]++;
    const double at = e["at"];
    EXPECT_GE(at, last) << e.dump();
    // Counts edits that share the time of the one before: three edits at one time add 2.
    if (at == last) bursts++;
    last = at;
    // Only a "node" given as a string is a reference to an existing node; an add carries an object
    // there, whose "name" is compared below.
    for (const char* key : {"node"})
      if (e.contains(key) && e[key].is_string()) {
        EXPECT_NE(e[key], "Cam") << e.dump();
        EXPECT_NE(e[key], "Cam.Target") << e.dump();
      }
    // A pair counts only when the delete directly follows the add of the same name at the same
    // time.
    if (e["op"] == "delete" && i > 0 && edits[i - 1]["op"] == "add" && edits[i - 1]["at"] == e["at"] &&
        edits[i - 1]["node"]["name"] == e["node"])
      addDeletePairs++;
  }
  for (const char* k :
       {"move", "material", "light", "add", "delete", "time", "shared object", "node material", "environment"})
    EXPECT_GT(kinds[k], 0) << k;
  EXPECT_GT(addDeletePairs, 0);
  EXPECT_GT(bursts, 40) << "edits that the session takes in one flush";

  // Every edit is valid against the scene as the edits before it leave it.
  std::string error;
  ASSERT_TRUE(scene->Edits().LoadJson(a, "random", &error)) << error;
  // The count must be the whole script: an edit naming a node that an earlier one deleted would
  // fall short of 400.
  EXPECT_EQ(scene->Edits().ApplyAll(&error), 400) << error;
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_NE(scene->Node("Cam"), nullptr);
}

// With one node and an inline box there is no library entry or light to pick, so those kinds must
// be absent and the count still be met.
TEST_F(RandomEdits, ASceneWithoutLibraryOrLightsStillGetsItsEdits) {
  Load(R"({"nodes": [{"name": "Only", "object": {"class": "Box"}}]})");
  const Json edits = make(1, 50)["edits"];
  ASSERT_EQ(edits.size(), 50u);
  std::set<std::string> kinds;
  for (const Json& e : edits) kinds.insert(kindOf(e));
  for (const char* k : {"material", "light", "shared object", "node material"})
    EXPECT_EQ(kinds.count(k), 0u) << "nothing to set without materials, objects or lights: " << k;
  std::string error;
  // The scene has not changed since the first call, so the same seed gives the script whose kinds
  // were just checked.
  ASSERT_TRUE(scene->Edits().LoadJson(make(1, 50), "random", &error)) << error;
  EXPECT_EQ(scene->Edits().ApplyAll(&error), 50) << error;
}

}  // namespace
