// The scene helpers: the sun search order, the per-object user attributes (exact text, escaped
// names, long names left out rather than cut), and Base64 text against coreutils.
#include <cstdio>
#include <random>

#include "export/textures/scenehelpers.h"
#include "export/textures/tests/maptest.h"
#include "platform/scenedesc/scenefile.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using maptest::MapTest;

class SceneHelpersTest : public MapTest {
 protected:
  // The extra text is placed in front of the "nodes" key, so it must end with a comma. The
  // function returns void because ASSERT_TRUE can only be used in such functions.
  void Load(const std::string& nodes, const std::string& extra = "") {
    std::string error;
    scene = scenedesc::LoadSceneText("{" + extra + "\"nodes\": [" + nodes + "]}", "helpers.json", &error);
    ASSERT_TRUE(scene) << error;
  }
  // Builds the JSON of one sun node. The name goes in unescaped, so it must not hold quotes or
  // backslashes; without a parent the node sits at the root.
  static std::string sun(const char* name, bool on, const char* parent = nullptr, const char* more = "") {
    std::string s = std::string("{\"name\": \"") + name +
                    "\", \"object\": {\"class\": \"Sun Light\", \"params\": {\"enabled\": " + (on ? "true" : "false") +
                    "}}" + more;
    if (parent) s += std::string(", \"parent\": \"") + parent + "\"";
    return s + "}";
  }
  // Turns a null node into "(none)", so that finding nothing can be compared as text like any
  // other result.
  std::string nameOf(INode* n) { return n ? TUtils::CharString(n->GetName()).ptr() : "(none)"; }
  std::unique_ptr<scenedesc::Scene> scene;
};

// Children are visited from the last to the first, a node before its children. Each case is
// a group of its own below the root, searched from the group.
TEST_F(SceneHelpersTest, TheSunSearchTakesTheFirstSwitchedOnSunElseTheFirstMet) {
  // The expected values follow from the visiting order. In OffThenOn the last child, Off, is met
  // first, but the search goes on to On. In Nested the switched-off Parent is met before its own
  // Child, which is found. With both suns off nothing is found, yet firstMet still names B.
  struct Case {
    const char* group;
    std::string nodes;  // below the group
    const char* found;
    const char* firstMet;
  } cases[] = {
      {"OffThenOn", sun("On", true, "OffThenOn") + "," + sun("Off", false, "OffThenOn"), "On", "Off"},
      {"BothOff", sun("A", false, "BothOff") + "," + sun("B", false, "BothOff"), "(none)", "B"},
      {"Nested", sun("Parent", false, "Nested") + "," + sun("Child", true, "Parent"), "Child", "Parent"},
      {"NoSun", "{\"name\": \"Box\", \"object\": {\"class\": \"Box\"}, \"parent\": \"NoSun\"}", "(none)", "(none)"},
  };
  std::string nodes;
  // Each group is a plain node without an object, listed ahead of the nodes that name it as
  // parent.
  for (const Case& c : cases)
    nodes += std::string(nodes.empty() ? "" : ",") + "{\"name\": \"" + c.group + "\"}," + c.nodes;
  Load(nodes);
  for (const Case& c : cases) {
    // Reset for each case, so that a search meeting no sun leaves null here and not the sun of the
    // case before.
    INode* first = nullptr;
    EXPECT_EQ(nameOf(findSunNodeBelow(scene->Node(c.group), &first)), c.found) << c.group;
    EXPECT_EQ(nameOf(first), c.firstMet) << c.group;
  }
  // From the root: the groups from the last, and the first switched-on sun there.
  EXPECT_EQ(nameOf(findSunNode()), "Child");
}

// This fallback belongs to findSunNode: findSunNodeBelow returns null for two switched-off suns
// and only reports the first met. B is last in the list and so is visited first.
TEST_F(SceneHelpersTest, WithEverySunSwitchedOffTheFirstMetIsTheScenesSun) {
  Load(sun("A", false) + "," + sun("B", false));
  EXPECT_EQ(nameOf(findSunNode()), "B");
}

TEST_F(SceneHelpersTest, ANodeWithAPerObjectMapGetsItsHandleAndEscapedName) {
  // The per-object map is not in the material itself: Varied has Blend in slot 1, and Blend has
  // Random as its second map. The check therefore has to follow nested maps. Plain has no maps and
  // gets no attributes.
  const std::string maps =
      "\"maps\": {\"Random\": {\"classId\": [1439094627, 3325541166], \"superClass\": \"texmap\"},"
      " \"Blend\": {\"class\": \"Mix\", \"params\": {\"map2\": \"Random\"}}},"
      " \"materials\": {\"Varied\": {\"class\": \"Standard\", \"params\": {\"maps\": {\"1\": \"Blend\"},"
      " \"mapEnables\": {\"1\": true}}}, \"Plain\": {\"class\": \"Standard\"}},";
  struct Case {
    const char* name;
    const char* material;
    // A semicolon ends an entry and an equals sign splits it, so both are escaped in names, as is
    // the percent sign that starts an escape. Unescaped, the second name would read as another
    // handle entry with the value 7.
    const char* want;  // after the handle's entry; null: nothing appended
  } cases[] = {
      {"Box01", "Varied", "TESK_EXPORT_NODE_NAME=Box01;"},
      {"x;TESK_EXPORT_NODE_HANDLE=7", "Varied", "TESK_EXPORT_NODE_NAME=x%3BTESK_EXPORT_NODE_HANDLE%3D7;"},
      {"50% grey", "Varied", "TESK_EXPORT_NODE_NAME=50%25 grey;"},
      {"Box02", "Plain", nullptr},
  };
  for (const Case& c : cases) {
    Load(std::string("{\"name\": ") + scenedesc::Json(c.name).dump() +
             ", \"object\": {\"class\": \"Box\"}, \"material\": \"" + c.material + "\"}",
         maps);
    INode* node = scene->Node(c.name);
    ASSERT_TRUE(node) << c.name;
    // Starts with an entry of its own to show that the attributes are appended and that the text
    // already there is kept.
    TUtils::CharString text("a=1;");
    appendExportNodeUserAttributes(node, text);
    const std::string handle = "TESK_EXPORT_NODE_HANDLE=" + std::to_string(node->GetHandle()) + ";";
    EXPECT_EQ(text.ptr(), c.want ? "a=1;" + handle + c.want : std::string("a=1;")) << c.name;
    // Frees this scene before the next Load; assignment alone would build the new scene while the
    // old one still lives.
    scene.reset();
  }
}

// A name whose entry would pass the 511 bytes is left out whole, with a warning; nothing is
// cut inside a character.
TEST_F(SceneHelpersTest, ANameTooLongForItsEntryIsLeftOutWithAWarning) {
  // Ends at 600 bytes, 300 characters of two bytes each. With the 22 bytes of
  // "TESK_EXPORT_NODE_NAME=" and the closing semicolon, the entry needs at least 623 bytes, well
  // past the limit.
  std::string longName;
  while (longName.size() < 600) longName += "\xc3\xa9";  // é
  Load("{\"name\": " + scenedesc::Json(longName).dump() +
           ", \"object\": {\"class\": \"Box\"}, \"material\": \"Varied\"}",
       "\"maps\": {\"Ids\": {\"class\": \"Multi Texture\"}}, \"materials\": {\"Varied\": {\"class\": \"Standard\", "
       "\"params\": {\"maps\": {\"1\": \"Ids\"}, \"mapEnables\": {\"1\": true}}}},");
  INode* node = scene->Node(longName);
  ASSERT_TRUE(node);
  TUtils::CharString text;
  appendExportNodeUserAttributes(node, text);
  // Only the name is dropped; the handle's entry is still written.
  EXPECT_EQ(std::string(text.ptr()), "TESK_EXPORT_NODE_HANDLE=" + std::to_string(node->GetHandle()) + ";");
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("too long for its user attribute"), std::string::npos) << warnings()[0];
}

// Encodes the bytes with the command-line tool as an independent reference. The failure texts hold
// parentheses and spaces, which Base64 never contains, so they cannot pass for a result.
std::string coreutilsBase64(const std::string& bytes) {
  // A folder of this call's own: test processes run side by side.
  const testsupport::TempFolder dir("tk-base64");
  const std::string in = dir.file("in.bin");
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return "(no file)";
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closed before the command runs, so that the buffered bytes are in the file when the tool reads
  // it.
  std::fclose(f);
  // The -w0 option turns off line wrapping; otherwise long output would contain line breaks.
  FILE* p = popen(("base64 -w0 " + testsupport::shellQuote(in)).c_str(), "r");
  if (!p) return "(no base64)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(SceneHelpersBase64, NoBytesGiveTheNullStringAndOneByteFourCharacters) {
  // Starts with text in it to show that empty input clears the string and does not leave the old
  // content.
  TUtils::CharString out("kept?");
  EXPECT_EQ(encodeBase64Text(out, "x", 0).ptr(), nullptr);
  EXPECT_EQ(encodeBase64Text(out, nullptr, 5).ptr(), nullptr);
  // One byte fills two characters and takes two padding signs; the six bytes of "foobar" divide by
  // three and need none.
  EXPECT_STREQ(encodeBase64Text(out, "M", 1).ptr(), "TQ==");
  EXPECT_STREQ(encodeBase64Text(out, "foobar", 6).ptr(), "Zm9vYmFy");
}

TEST(SceneHelpersBase64, AgreesWithCoreutilsOnRandomBuffers) {
  // A fixed seed gives the same buffers on every run, so a failing index can be reproduced.
  std::mt19937 random(7);
  for (int i = 0; i < 1000; i++) {
    // The length runs from 1 to 3000. Zero is kept out because the encoder then gives a null
    // string, from which std::string must not be built.
    std::string bytes(random() % 3000 + 1, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    TUtils::CharString out;
    encodeBase64Text(out, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(std::string(out.ptr()), coreutilsBase64(bytes)) << "buffer " << i << " of " << bytes.size() << " bytes";
  }
}

}  // namespace
