// Malformed scene files: each is refused with the message of the table in data/malformed, and
// leaves the host as it was.
#include <fstream>

#include "platform/scenedesc/tests/scenetest.h"
#include "testsupport/host/nullrenderer.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {

// Puts broken scene texts through the loader and checks both the exact error text and that a
// snapshot of the host compares equal before and after. The main test is driven by a table:
// readTable turns each row into a file name and its full expected message, and hostState takes the
// snapshots around every load. Two further tests cover a path that cannot be opened and a renderer
// made during a load that then fails.
struct Case {
  std::string file, message;
};

std::vector<Case> readTable(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The text before the first ": " is the file name, while the whole line stays the expected
    // message, because errors begin with the file name too. A line without the separator is taken
    // whole as the file name.
    size_t colon = line.find(": ");
    cases.push_back({line.substr(0, colon), line});
  }
  return cases;
}

// What a load may change of the host, to compare before and after.
struct HostState {
  int rootChildren, width, ticksPerFrame, broadcasts;
  TimeValue time;
  Interval range;
  Renderer* production;
  int elements;
  bool operator==(const HostState& o) const {
    return rootChildren == o.rootChildren && width == o.width && ticksPerFrame == o.ticksPerFrame &&
           broadcasts == o.broadcasts && time == o.time && range == o.range && production == o.production &&
           elements == o.elements;
  }
};

HostState hostState() {
  Interface* ip = GetCOREInterface();
  // The values match the fields of HostState by position, so both orders must change together;
  // several neighbours are ints and a swap would still compile.
  return {ip->GetRootNode()->NumberOfChildren(),
          ip->GetRendWidth(),
          GetTicksPerFrame(),
          int(MaxNotifications::broadcasts().size()),
          ip->GetTime(),
          ip->GetAnimRange(),
          ip->GetRenderer(RS_Production, false),
          ip->GetRenderElementMgr(RS_Production)->NumRenderElements()};
}

}  // namespace

using SceneFileMalformed = HostTest;

TEST_F(SceneFileMalformed, EachFileIsRefusedWithItsMessageAndLeavesTheHostAsItWas) {
  std::string dir = Data("malformed");
  std::vector<Case> cases = readTable(dir + "/messages.txt");
  // A table that cannot be opened gives no cases, and the loop would then pass without testing
  // anything.
  ASSERT_GE(cases.size(), 25u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text, error;
    ASSERT_TRUE(ReadTextFile(dir + "/" + c.file, text, &error)) << error;
    HostState before = hostState();
    // Nodes made while staging get handles between these two probes; none may be left alive.
    INode* probe = new INode();
    ULONG first = probe->GetHandle();
    probe->DeleteMe();
    std::unique_ptr<Scene> s = LoadSceneText(text, c.file, &error);
    EXPECT_FALSE(s);
    EXPECT_EQ(error, c.message);
    probe = new INode();
    ULONG last = probe->GetHandle();
    probe->DeleteMe();
    // Both ends are left out because they are the probes, already deleted. With probes 40 and 43,
    // handles 41 and 42 are looked up.
    for (ULONG h = first + 1; h < last; ++h)
      EXPECT_EQ(INode::FindByHandle(h), nullptr) << "node " << h << " left behind";
    EXPECT_TRUE(hostState() == before);
  }
}

TEST_F(SceneFileMalformed, MissingFileNamesTheFileAndTheReason) {
  std::string error;
  std::string path = Data("malformed/no_such_file.json");
  EXPECT_FALSE(LoadSceneFile(path, &error));
  EXPECT_EQ(error, path + ": cannot open the file (No such file or directory)");
}

TEST_F(SceneFileMalformed, ARendererMadeForTheLoadIsTakenBackWhenTheLoadFails) {
  // With a default renderer class the host makes one on request; a failed load must not leave it.
  struct Desc : ClassDesc2 {
    struct R : testsupport::NullRenderer {
      Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
      void GetClassName(MSTR& s) override { s = u"Test Renderer"; }
    };
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new R(); }
    const MCHAR* ClassName() override { return u"Test Renderer"; }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    const MCHAR* Category() override { return u"Test"; }
  } desc;
  // desc is a local variable, so it has to leave the class directory before the test returns.
  ASSERT_TRUE(TheDllDir().ClassDir().AddClass(&desc));
  MaxHost::setDefaultRendererClass(RENDERER_CLASS_ID, Class_ID(0x1234, 0x5678));
  std::string error;
  // The text names no class, so the renderer comes from the default set above.
  EXPECT_FALSE(LoadSceneText(R"({"renderers": {"production": {"params": {"quality": 1}}}})", "r.json", &error));
  EXPECT_EQ(error,
            "r.json: $.renderers.production.params.quality: unknown parameter of \"Test Renderer\" (it has no named "
            "parameters)");
  EXPECT_EQ(GetCOREInterface()->GetRenderer(RS_Production, false), nullptr);
  TheDllDir().ClassDir().RemoveClass(&desc);
}
