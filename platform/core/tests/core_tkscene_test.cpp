// tkscene files read back into a plugin scene: what the exporter writes loads into the same
// scene, damaged text is refused before any plugin is made, and key frames answer as the
// program's time-sampled parameters do.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/engine/meshmapchannels.h"
#include "platform/core/scenedump.h"
#include "platform/core/tests/coretest.h"
#include "platform/core/tksceneexporter.h"
#include "platform/core/tksceneloader.h"
#include "plugins/listparams.h"
#include "plugins/mapchannelparams.h"
#include "plugins/plainparams.h"
#include "testsupport/tempfolder.h"

namespace {

using TUtils::LoadedTkscene;
using TUtils::TksceneDocument;

// Every kind the file form knows, nested lists, escapes, plugin outputs and key frames, as
// the exporter writes them (the file must come out of a load and a write unchanged).
const char kEveryKind[] =
    "tkscene 1\n"
    "frame 3 time 3 interval 2.9900000000000002 3.5\n"
    "BRDFDiffuse \"brdf \\\"one\\\"\"\n"
    "  color: color (0.5 0.25 1)\n"
    "  names: string list [\"a\\\\b\", \"tab\\there\", \"\\x01\", null]\n"
    "  weights: float list []\n"
    "Node \"node1\"\n"
    "  brdf: plugin \"brdf \\\"one\\\"\"\n"
    "  material: plugin \"brdf \\\"one\\\"\":\"out_color\"\n"
    "  missing: plugin null\n"
    "  transform: transform ((1 0 0) (0 1 0) (0 0 1)) (1.5 -2 1e-300)\n"
    "  tm: matrix ((1 2 3) (4 5 6) (7 8 9))\n"
    "  flags: int list [1, -2, 3]\n"
    "  visible: bool true\n"
    "  scale: double 0.25\n"
    "  v: vector (1 -2.5 3.00000006e+20)\n"
    "  ac: acolor (0.125 0.25 0.5 1)\n"
    "  nested: list [int list [1, 2], list [float 0.5, string \"x\"], null, plugin list [\"node1\", null]]\n"
    "  empty: none\n"
    "  move: transform ((1 0 0) (0 1 0) (0 0 1)) (0 0 0)\n"
    "  move@3: transform ((1 0 0) (0 1 0) (0 0 1)) (0 0 0)\n"
    "  move@3.5: transform ((1 0 0) (0 1 0) (0 0 1)) (2 0 0)\n"
    "end frame\n";

// Writes one frame and hands back the file's text. The arguments run time, interval start,
// interval end, frame, while the frame line in the file starts with the number: 3, 2.99, 3.5, 3
// gives "frame 3 time 3 interval 2.9900000000000002 3.5". The file is read while the exporter
// still exists, so write itself must leave the text complete on disk.
std::string exportScene(PluginManagerUtilsBase& scene, const std::string& path, double time, double mbStart,
                        double mbEnd, int frame) {
  TUtils::TeskPluginsExporterBase exporter(&scene, path.c_str(), nullptr);
  EXPECT_EQ(exporter.write(1, time, mbStart, mbEnd, frame), 1);
  return coretest::readFile(path);
}

// Loads the first frame of text into scene.
void load(const std::string& text, coretest::CoreScene& target, LoadedTkscene& loaded) {
  // The document is local and gone once load returns, while callers go on using target and loaded,
  // so whatever build puts into the scene has to stand without it.
  TksceneDocument doc;
  std::string error;
  // A failing ASSERT leaves load alone, not the test that called it. The caller then carries on
  // with a scene that may be empty.
  ASSERT_TRUE(TUtils::parseTkscene(text, doc, &error)) << error;
  ASSERT_EQ(doc.frames.size(), 1u);
  ASSERT_TRUE(loaded.build(doc.frames[0], target.scene, &error)) << error;
}

// Joins the dumps of a scene's plugins into one string, so that two scenes can be compared with a
// single EXPECT_EQ. This relies on getPluginsByName giving equal scenes the same order.
std::string typedDump(PluginManagerUtilsBase& scene) {
  TUtils::DumpOptions typed;
  typed.typedElements = true;
  std::string out;
  for (TUtils::TeskPlugin* p : scene.getPluginsByName()) out += TUtils::dumpPlugin(scene, p, typed);
  return out;
}

TEST(Tkscene, WhatIsLoadedIsWrittenBackUnchanged) {
  testsupport::TempFolder dir;
  coretest::CoreScene scene;
  LoadedTkscene loaded;
  // In this text node1 also names itself inside its nested list, so a plugin value has to resolve
  // even to the plugin that holds it.
  load(kEveryKind, scene, loaded);
  // load does not hand back the frame line's numbers, so they are repeated here and must agree
  // with the text. The comparison is by character: kEveryKind has to spell each number as the
  // exporter does, hence 2.9900000000000002 for the double 2.99.
  EXPECT_EQ(exportScene(scene.scene, dir.file("again.tkscene"), 3, 2.99, 3.5, 3), kEveryKind);

  // Plugin values point at the loaded plugins, with their outputs.
  TUtils::TeskPlugin* node = scene.scene.getPlugin("node1");
  ASSERT_NE(node, nullptr);
  // getObject returns the plugin and gives the output's name through its last argument. Starting
  // from null makes the string check fail if the call leaves the pointer untouched.
  const char* output = nullptr;
  EXPECT_EQ(node->getParam("material")->getObject(0, 0.0, &output), scene.scene.getPlugin("brdf \"one\""));
  EXPECT_STREQ(output, "out_color");
}

TEST(Tkscene, TheProgramsParametersSurviveAWriteAndALoad) {
  testsupport::TempFolder dir;
  coretest::CoreScene source;
  TUtils::TeskPlugin* brdf = source.make("diffuse", "BRDFDiffuse");
  TUtils::TeskPlugin* node = source.make("node", "Node");
  TUtils::TeskPlugin* mesh = source.make("mesh", "GeomStaticMesh");
  brdf->setParameter(source.params.own(new TUtils::DefColorParam("color", TUtils::Color(0.2f, 0.4f, 0.6f), 0)));
  auto* faces = source.params.own(new TUtils::DefIntListParam("faces", 0));
  auto* vertices = source.params.own(new TUtils::DefVectorListParam("vertices", 0));
  // The faces come out as 0 1 2 0 1 2, two triangles over the same three vertices.
  for (int i = 0; i < 6; i++) faces->setInt(i % 3, -1, 0.0);
  // Thirds and 1e-7 are chosen to be hard on number formatting: with six fixed decimals 1e-7 would
  // be written as 0, and the dumps at the end would differ.
  for (int i = 0; i < 3; i++) vertices->setVector(TUtils::Vector(float(i) / 3.0f, 1e-7f * float(i), -1.0f), -1, 0.0);
  mesh->setParameter(faces);
  mesh->setParameter(vertices);
  node->setParameter(source.pluginParam("geometry", mesh));
  node->setParameter(source.pluginParam("material", brdf, "out"));
  // 0.1 and 1/3 have no exact binary form and -1e10 is far larger than either, so the offset comes
  // back the same only if enough digits are written for each component.
  node->setParameter(source.params.own(new TUtils::DefTransformParam(
      "transform", TUtils::PreciseTransform(TUtils::Matrix::identity(), {0.1, -1e10, 1.0 / 3.0}), 0)));
  // The file holds one parameter per line with strings in quotes, so the quotes and the line break
  // in this value must be escaped. Written raw, the break would end the parameter line early.
  node->setParameter(source.params.own(new TUtils::DefStringParam("user_attributes", "a=\"1\";\nb=2", 0)));
  node->setParameter(source.intParam("visible", 1));

  // A plugin carrying the marker stays out of the file.
  struct Marker : PluginInterface {
    // The ID is what marks the plugin: the exporter looks for the interfaces listed in
    // kDontExportInterfaceIDs, and answering with the first of them is enough.
    uint64_t getInterfaceID() override { return TUtils::kDontExportInterfaceIDs[0]; }
    PluginBase* getPlugin() override { return nullptr; }
    // The marker lives on the test's stack, so there is nothing to free when it is released.
    void release() override {}
  } marker;
  TUtils::TeskPlugin* engine = source.make("engine", "Node");
  engine->addInterface(&marker, 0);

  const std::string text = exportScene(source.scene, dir.file("scene.tkscene"), 0, -0.01, 0, 0);
  // The search includes the quotes, because plugin names are written quoted and the bare word
  // could also turn up inside other text.
  EXPECT_EQ(text.find("\"engine\""), std::string::npos);

  coretest::CoreScene target;
  LoadedTkscene loaded;
  load(text, target, loaded);
  EXPECT_EQ(target.scene.getPlugin("engine"), nullptr);
  // The target has no engine, so it must leave the source too before the dumps can match. Deleting
  // it here also happens while marker is still alive; marker is declared after source and would
  // otherwise be destroyed first.
  source.scene.deletePlugin(engine);
  EXPECT_EQ(typedDump(target.scene), typedDump(source.scene));
}

TEST(Tkscene, AMeshKeepsItsTextureCoordinates) {
  testsupport::TempFolder dir;
  coretest::CoreScene source;
  TUtils::TeskPlugin* mesh = source.make("mesh", "GeomStaticMesh");
  auto* channels = source.params.own(new TUtils::DefMapChannelsParam("map_channels", 0));
  // Two channels of different sizes; the second indexes past its vertices once.
  struct Channel {
    int number;
    std::vector<TUtils::Vector> vertices;
    std::vector<int> faces;
  } table[] = {{1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2}},
               {3, {{0.25f, 0.5f, 0}, {0.75f, 0.5f, 1}}, {0, 1, 1, 0, 1, 7}}};
  // Each table row becomes one map channel. The channel numbers 1 and 3 leave a gap, so a loader
  // that renumbered channels by position would be caught by the index check below.
  for (const Channel& c : table) {
    TUtils::DefMapChannelsParam::MapChannel m;
    m.index = c.number;
    for (const TUtils::Vector& v : c.vertices) m.vertices.append(v);
    for (int f : c.faces) m.faces.append(f);
    channels->getChannels().append(m);
  }
  mesh->setParameter(channels);

  const std::string text = exportScene(source.scene, dir.file("mesh.tkscene"), 0, -0.01, 0, 0);
  coretest::CoreScene target;
  LoadedTkscene loaded;
  load(text, target, loaded);
  TUtils::TeskPlugin* back = target.scene.getPlugin("mesh");
  ASSERT_NE(back, nullptr);

  // The engine reads the same channels from both.
  const std::vector<uint32_t> kept = {0, 1};
  // Both calls get the same kept list, so a difference can come only from the parameter: the
  // program's own DefMapChannelsParam on one side, the one rebuilt from text on the other.
  const auto want = TUtils::readMapChannels(channels, kept);
  const auto got = TUtils::readMapChannels(back->getParam("map_channels"), kept);
  // Checked before the two results are compared, since two empty results would otherwise count as
  // equal.
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].index, want[i].index) << i;
    // How the reader treats the index 7, past the second channel's two vertices, is not fixed
    // here. It only has to come out the same for both parameters.
    EXPECT_EQ(got[i].corners, want[i].corners) << i;
    // Stops the test on a size mismatch, because the loop below indexes both vertex lists with the
    // same k.
    ASSERT_EQ(got[i].verts.size(), want[i].verts.size()) << i;
    for (size_t k = 0; k < want[i].verts.size(); k++) {
      // Exact comparison is intended: the coordinates are values such as 0.25 and 0.75, which
      // floats hold exactly, and a write and a load must not change them.
      EXPECT_EQ(got[i].verts[k].x, want[i].verts[k].x);
      EXPECT_EQ(got[i].verts[k].y, want[i].verts[k].y);
      EXPECT_EQ(got[i].verts[k].z, want[i].verts[k].z);
    }
  }
  // And the loaded scene writes the same file again.
  EXPECT_EQ(exportScene(target.scene, dir.file("again.tkscene"), 0, -0.01, 0, 0), text);
}

// A list holding a list holding ... depth levels down, an int at the bottom.
TUtils::TksceneValue nestedValue(int depth) {
  // Built from the inside out: v starts as the int 7 and each pass wraps it in one more list.
  // Depth 0 gives the bare int, depth 2 a list holding a list holding 7.
  TUtils::TksceneValue v;
  v.type = TUtils::kParamInt;
  v.numbers = {7};
  for (int i = 0; i < depth; i++) {
    TUtils::TksceneValue outer;
    outer.type = TUtils::kParamList;
    outer.isList = true;
    // Moving keeps each pass cheap, as the whole nested value changes hands instead of being
    // copied. The moved-from v is given a new value on the next line before it is used again.
    outer.items.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

TEST(Tkscene, ListsNestAsDeepAsTheLoaderReads) {
  // The top list and kMaxListNesting levels inside it.
  const int deepest = TUtils::kMaxListNesting + 1;
  // The exporter's limit and the parser's must be one and the same. If the exporter allowed more,
  // it could write files that the parser then refuses.
  EXPECT_EQ(TUtils::kTksceneMaxListDepth, TUtils::kMaxListNesting);
  struct Case {
    int depth;
    // Whether the exporter is expected to accept this depth; one list beyond the deepest must make
    // write return 0.
    bool written;
  } cases[] = {{deepest, true}, {deepest + 1, false}};
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    TUtils::TksceneParam deep("deep", nestedValue(c.depth));  // outlives the scene that holds it
    coretest::CoreScene source;
    source.make("deep", "Node")->setParameter(&deep);
    TUtils::TeskPluginsExporterBase exporter(&source.scene, dir.file("deep.tkscene").c_str(), nullptr);
    EXPECT_EQ(exporter.write(1, 0, 0, 0, 0), c.written ? 1 : 0) << c.depth;
    const std::string text = coretest::readFile(dir.file("deep.tkscene"));
    // Looked for at both depths: a value that is too deep has to fail the write, not end up
    // shortened in the file.
    EXPECT_EQ(text.find("..."), std::string::npos) << c.depth;
    TksceneDocument doc;
    std::string error;
    // Holds for the refused write as well: the file it leaves behind must still parse, and the
    // check below wants it to contain no frame, so that no half-written one can be loaded.
    ASSERT_TRUE(TUtils::parseTkscene(text, doc, &error)) << c.depth << ": " << error;
    if (!c.written) {
      EXPECT_TRUE(doc.frames.empty()) << c.depth;
      // There is nothing to load after a refused write, and load insists on exactly one frame.
      continue;
    }
    coretest::CoreScene target;
    LoadedTkscene loaded;
    load(text, target, loaded);
    EXPECT_EQ(typedDump(target.scene), typedDump(source.scene)) << c.depth;
  }
}

// Names and values in turn (a shader's parameters) are read back with each value's kind.
TEST(Tkscene, AListOfMixedKindsLoadsBack) {
  const char text[] =
      "tkscene 1\n"
      "frame 0 time 0 interval -0.01 0\n"
      "Node \"shader\"\n"
      "  uniforms: list [string \"gain\", float 0.5, string \"tint\", color (1 0 0.5), string \"n\", int 3]\n"
      "end frame\n";
  testsupport::TempFolder dir;
  coretest::CoreScene scene;
  LoadedTkscene loaded;
  load(text, scene, loaded);
  TUtils::TeskPluginParameter* u = scene.scene.getPlugin("shader")->getParam("uniforms");
  // Three names and three values make six elements. Asserted, because the checks below read
  // indexes up to 5.
  ASSERT_EQ(u->getCount(0.0), 6);
  EXPECT_EQ(u->getType(0, 0.0), TUtils::kParamString);
  EXPECT_EQ(u->getType(1, 0.0), TUtils::kParamFloat);
  EXPECT_STREQ(u->getString(2, 0.0), "tint");
  EXPECT_FLOAT_EQ(u->getFloat(1, 0.0), 0.5f);
  EXPECT_FLOAT_EQ(u->getColor(3, 0.0).b, 0.5f);
  EXPECT_EQ(u->getInt(5, 0.0), 3);
  // The time and interval arguments repeat the frame line of text, "time 0 interval -0.01 0",
  // since the whole file is compared.
  EXPECT_EQ(exportScene(scene.scene, dir.file("again.tkscene"), 0, -0.01, 0, 0), text);
}

TEST(Tkscene, DamagedTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "line 1: not a tkscene file"},
      {"tkscene 2\n", "line 1: not a tkscene file"},
      {"tkscene 1\nNode \"n\"\n", "line 2: a frame line expected"},
      {"tkscene 1\nframe 0 time 0 interval 0 0 x\n", "line 2: a frame line expected"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\n  a: int 1\n", "line 3: a parameter outside a plugin"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode n\n", "line 3: a plugin line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\n", "line 3: a plugin line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: int x\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: int 1 2\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: vector (1 2)\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: int list [1, 2\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: string \"\\q\"\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: string \"\\x4\"\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: thing 1\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a int 1\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: plugin <gone>\n", "line 4: a parameter line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n", "line 3: the file ends inside a frame"},
      {"tkscene 1\npart \"a\"\n", "line 2: a part line"},
      {"tkscene 1\npart \"a\" \"b\" x\n", "line 2: a part line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nend frame\npart \"a\" \"b\"\n", "line 4: a frame line expected"},
      {"tkscene 1\nframe 0 time 0 interval 0 0 changes x\n", "line 2: a frame line expected"},
      {"tkscene 1\nframe 0 time 0 interval 0 0\nremoved \"n\"\nend frame\n", "line 3: a removed line"},
      {"tkscene 1\nframe 0 time 0 interval 0 0 changes\nremoved n\nend frame\n", "line 3: a removed line"},
  };
  for (const Case& c : cases) {
    TksceneDocument doc;
    std::string error;
    EXPECT_FALSE(TUtils::parseTkscene(c.text, doc, &error)) << c.text;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The table
    // gives the line and the kind of error, and the parser may add detail after them.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
  // Lists nest only so deep.
  std::string deep = "tkscene 1\nframe 0 time 0 interval 0 0\nNode \"n\"\n  a: ";
  // Counting from 0 through the limit plus one opens two lists more than the limit, one more than
  // the allowed top list with its nested levels. With a limit of 3, four lists would be allowed
  // and five are opened. The second loop closes as many, so depth is the only thing wrong with the
  // text.
  for (int i = 0; i <= TUtils::kTksceneMaxListDepth + 1; i++) deep += "list [";
  deep += "int 1";
  for (int i = 0; i <= TUtils::kTksceneMaxListDepth + 1; i++) deep += "]";
  TksceneDocument doc;
  std::string error;
  EXPECT_FALSE(TUtils::parseTkscene(deep + "\nend frame\n", doc, &error));
  EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
}

TEST(Tkscene, AFrameOfAnUnknownTypeNamesIt) {
  coretest::CoreScene scene;
  TksceneDocument doc;
  std::string error;
  // Parsing succeeds because the parser does not check type names against the plugins that exist.
  // An unknown type shows up only when build tries to make the plugin.
  ASSERT_TRUE(
      TUtils::parseTkscene("tkscene 1\nframe 0 time 0 interval 0 0\nNoSuchType \"x\"\nend frame\n", doc, &error));
  LoadedTkscene loaded;
  EXPECT_FALSE(loaded.build(doc.frames[0], scene.scene, &error));
  EXPECT_EQ(error, "no plugin of type \"NoSuchType\" can be made (for \"x\")");
}

TEST(Tkscene, FramesAreFoundByNumber) {
  TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(
      TUtils::parseTkscene("tkscene 1\n"
                           "frame 5 time 5 interval 4.99 5\nend frame\n"
                           "frame 6 time 6 interval 5 6\nNode \"n\"\nend frame\n",
                           doc, &error))
      << error;
  ASSERT_EQ(doc.frames.size(), 2u);
  // -1 asks for the first frame in the file, whatever its number, here 5. Other values are frame
  // numbers and not positions, so 6 finds doc.frames[1] and 7 finds nothing.
  EXPECT_EQ(TUtils::findTksceneFrame(doc, -1), &doc.frames[0]);
  EXPECT_EQ(TUtils::findTksceneFrame(doc, 6), &doc.frames[1]);
  EXPECT_EQ(TUtils::findTksceneFrame(doc, 7), nullptr);
  // The first interval number of frame 6 is its mbStart, so 5 here shows that the values of frame
  // 5, which starts at 4.99, were not carried over.
  EXPECT_DOUBLE_EQ(doc.frames[1].mbStart, 5.0);
  EXPECT_EQ(doc.frames[1].plugins.size(), 1u);
}

// The plugin names of a resolved frame, with the first value of their parameter "v".
std::string sceneOf(const TksceneDocument& doc, int frame) {
  TUtils::TksceneFrameText whole;
  // "none" marks a frame that cannot be resolved, which keeps it apart from the empty string of a
  // frame that resolves to no plugins.
  if (!TUtils::resolveTksceneFrame(doc, frame, whole)) return "none";
  std::string out;
  for (const TUtils::TkscenePluginText& p : whole.plugins) {
    out += p.name;
    for (const TUtils::TksceneParamText& q : p.params)
      if (q.name == "v" && !q.value.numbers.empty()) out += "=" + std::to_string(int(q.value.numbers[0]));
    // The space follows every name, the last included, so expected strings end in one: "a=1 b=2
    // c=3 ". A plugin without a "v" value appears as its name alone, as in "e ".
    out += " ";
  }
  return out;
}

TEST(Tkscene, FramesOfChangesApplyOverTheWholeFrameBefore) {
  const char text[] =
      "tkscene 1\n"
      "frame 0 time 0 interval 0 0\nNode \"a\"\n  v: int 1\nNode \"b\"\n  v: int 2\nNode \"c\"\n  v: int 3\nend frame\n"
      "frame 1 time 1 interval 0 1 changes\nNode \"a\"\n  v: int 10\nNode \"d\"\n  v: int 4\nremoved \"b\"\n"
      "end frame\n"
      "frame 2 time 2 interval 1 2 changes\nNode \"b\"\n  v: int 20\nremoved \"d\"\nremoved \"x\"\nend frame\n"
      "frame 3 time 3 interval 2 3\nNode \"e\"\nend frame\n"
      "frame 4 time 4 interval 3 4 changes\nremoved \"e\"\nend frame\n";
  TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(TUtils::parseTkscene(text, doc, &error)) << error;
  struct Case {
    int frame;
    const char* scene;
  } cases[] = {
      {-1, "a=1 b=2 c=3 "}, {0, "a=1 b=2 c=3 "}, {1, "a=10 c=3 d=4 "}, {2, "a=10 b=20 c=3 "}, {3, "e "}, {4, ""},
      {5, "none"}};
  // Changes add up: frame 2 still has the a=10 set in frame 1. There b, removed in frame 1,
  // returns between a and c and not at the end, and removing the unknown "x" does no harm. Frame 3
  // is whole and drops everything earlier, so frame 4, which removes e, is empty but still
  // resolves. Frame 5 does not exist.
  for (const Case& c : cases) EXPECT_EQ(sceneOf(doc, c.frame), c.scene) << "frame " << c.frame;
  // Changes without a whole frame before them resolve to nothing.
  ASSERT_TRUE(TUtils::parseTkscene("tkscene 1\nframe 1 time 1 interval 0 1 changes\nend frame\n", doc, &error));
  // The same doc is parsed into a second time, so the frames of the first text must be gone. Were
  // they still there, frame 1 would find frame 0 as its base and resolve.
  EXPECT_EQ(sceneOf(doc, 1), "none");
}

TEST(Tkscene, PartsBesideTheMainFileJoinItsFrames) {
  testsupport::TempFolder dir;
  const std::string head = "tkscene 1\npart \"nodes\" \"s_nodes.tkscene\"\n";
  const std::string frame0 = "frame 0 time 0 interval 0 0\nNode \"main\"\nend frame\n";
  dir.write("s.tkscene", head + frame0);
  dir.write("s_nodes.tkscene", "tkscene 1\nframe 0 time 0 interval 0 0\nNode \"part\"\nend frame\n");
  TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(TUtils::readTksceneFile(dir.file("s.tkscene").c_str(), doc, &error)) << error;
  // The main file and its part both have a whole frame 0, and the resolved frame holds the plugins
  // of both.
  EXPECT_EQ(sceneOf(doc, 0), "main part ");

  struct Case {
    const char* partFile;  // as the main file names it
    const char* partText;  // written under that name, when it is a plain name
    const char* error;
  } cases[] = {
      {"../s_nodes.tkscene", nullptr, "names no plain file"},
      {"/etc/passwd", nullptr, "names no plain file"},
      {"..", nullptr, "names no plain file"},
      {"gone.tkscene", nullptr, "cannot read the tkscene file"},
      {"p1.tkscene", "tkscene 1\nframe 7 time 7 interval 0 0\nend frame\n", "frame 7 of a part does not match"},
      {"p2.tkscene", "tkscene 1\nframe 0 time 0 interval 0 0 changes\nend frame\n", "frame 0 of a part does not match"},
      {"p3.tkscene", "tkscene 1\npart \"x\" \"y\"\n", "a part lists parts of its own"},
      {"p4.tkscene", "tkscene 1\nframe 0 time 0 interval 0 0\nNode n\nend frame\n", "line 3: a plugin line"},
  };
  for (const Case& c : cases) {
    // Rows without a text write no file: their names are either refused as not plain, or, for
    // gone.tkscene, must lead to a file that is missing.
    if (c.partText) dir.write(c.partFile, c.partText);
    dir.write("bad.tkscene", std::string("tkscene 1\npart \"nodes\" \"") + c.partFile + "\"\n" + frame0);
    TksceneDocument bad;
    EXPECT_FALSE(TUtils::readTksceneFile(dir.file("bad.tkscene").c_str(), bad, &error)) << c.partFile;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.partFile << " gave: " << error;
  }
}

TEST(Tkscene, KeyFramesAnswerLikeSampledParameters) {
  TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(
      TUtils::parseTkscene("tkscene 1\nframe 0 time 0 interval 0 1\nNode \"n\"\n"
                           "  f: float 9\n  f@1: float 10\n  f@0: float 2\n  f@0.5: float 4\n"
                           "  s: string \"a\"\n  s@0: string \"a\"\n  s@1: string \"b\"\n"
                           "  still: float 7\n"
                           "end frame\n",
                           doc, &error))
      << error;
  coretest::CoreScene scene;
  LoadedTkscene loaded;
  ASSERT_TRUE(loaded.build(doc.frames[0], scene.scene, &error)) << error;
  TUtils::TeskPlugin* n = scene.scene.getPlugin("n");
  TUtils::TeskPluginParameter* f = n->getParam("f");
  auto* keys = TUtils::queryInterface<TUtils::MyInterpolatingInterface>(f);
  // Having keys is what makes a parameter offer this interface; "still", which has none, must
  // answer null further down.
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->getNumKeyFrames(), 3);
  // The text lists the keys as 1, 0, 0.5, but they are numbered by time, so the first is 0 and the
  // last is 1.
  EXPECT_EQ(keys->getKeyFrameTime(0), 0.0);
  EXPECT_EQ(keys->getKeyFrameTime(2), 1.0);
  // The keys are 2 at 0, 4 at 0.5 and 10 at 1. Time 0.25 is halfway between the first two and
  // gives 3, 0.75 halfway between the last two and gives 7, while -5 and 8 take the end values 2
  // and 10. The plain value 9 appears nowhere, as the keys take its place.
  struct Case {
    double time;
    float value;
  };
  // Outside the keys the nearest end, between two keys their blend.
  for (Case c : {Case{-5, 2}, Case{0, 2}, Case{0.25, 3}, Case{0.5, 4}, Case{0.75, 7}, Case{1, 10}, Case{8, 10}})
    EXPECT_FLOAT_EQ(f->getFloat(0, c.time), c.value) << c.time;
  // Texts do not blend: the earlier key until the next.
  EXPECT_STREQ(n->getParam("s")->getString(0, 0.9), "a");
  // At the exact time of a key its own value already applies, so the switch to "b" happens at 1.0
  // and not after it.
  EXPECT_STREQ(n->getParam("s")->getString(0, 1.0), "b");
  // A parameter without keys is not time-sampled.
  EXPECT_EQ(TUtils::queryInterface<TUtils::MyInterpolatingInterface>(n->getParam("still")), nullptr);
  // Time 3 lies outside the frame's interval of 0 to 1, and the parameter still gives its one
  // value.
  EXPECT_FLOAT_EQ(n->getParam("still")->getFloat(0, 3.0), 7.0f);
}

}  // namespace
