// The script functions of the renderer: teskExportJxScene writes the translated scene as a
// tkscene file, one exporter for a frame range with the frames' motion-blur intervals joined;
// teskGetJxBitmap returns the interactive image while a session runs.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/tksceneexporter.h"
#include "platform/core/tksceneloader.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/node.h"
#include "session/tests/sessionfixture.h"
#include "testsupport/tempfolder.h"

namespace {

struct FrameLine {
  int frame;
  double time, start, end;
};

// The frame lines of a tkscene file, and how often it was started.
std::vector<FrameLine> framesOf(const std::string& path, int* headers) {
  std::ifstream in(path);
  std::vector<FrameLine> out;
  *headers = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "tkscene 1") ++*headers;
    FrameLine f{};
    if (sscanf(line.c_str(), "frame %d time %lf interval %lf %lf", &f.frame, &f.time, &f.start, &f.end) == 4)
      out.push_back(f);
  }
  return out;
}

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SessionTkSceneTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    loadLibrariesOnce();
    GetCOREInterface()->AssignRenderer(RS_Production, renderer);
    ASSERT_TRUE(folder.ok());
  }
  void TearDown() override {
    GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
    GetCOREInterface()->SetTime(0, FALSE);
    SessionTest::TearDown();
  }
  Value* exportScene(const std::string& file, std::vector<std::pair<const char16_t*, int>> keys = {}) {
    std::vector<Value*> args{new String(MSTR::FromUTF8(file).data())};
    if (!keys.empty()) args.push_back(&keyarg_marker);
    for (auto& [name, value] : keys) {
      args.push_back(new Name(name));
      args.push_back(new Integer(value));
    }
    return MaxScript::call(u"teskExportJxScene", args);
  }
  // The export with keywords of any value.
  Value* exportWith(const std::string& file, std::vector<std::pair<const char16_t*, Value*>> keys) {
    std::vector<Value*> args{new String(MSTR::FromUTF8(file).data()), &keyarg_marker};
    for (auto& [name, value] : keys) {
      args.push_back(new Name(name));
      args.push_back(value);
    }
    return MaxScript::call(u"teskExportJxScene", args);
  }
  // The plugins of a file's frame (the parts joined, changes applied) by name, with their types.
  std::map<std::string, std::string> pluginsOf(const std::string& file, int frame) {
    TUtils::TksceneDocument doc;
    std::string error;
    EXPECT_TRUE(TUtils::readTksceneFile(file.c_str(), doc, &error)) << error;
    TUtils::TksceneFrameText whole;
    EXPECT_TRUE(TUtils::resolveTksceneFrame(doc, frame, whole)) << file << " frame " << frame;
    std::map<std::string, std::string> out;
    for (const TUtils::TkscenePluginText& p : whole.plugins) out[p.name] = p.type;
    return out;
  }
  testsupport::TempFolder folder{"tkscene"};
};

// Whether a plugin type belongs to the family of a part file.
bool typeOfPart(const std::string& part, const std::string& type) {
  auto starts = [&](const char* prefix) { return type.rfind(prefix, 0) == 0; };
  if (part == "nodes") return type == "Node";
  if (part == "geometry") return starts("Geom") || starts("Instancer");
  if (part == "materials") return starts("Mtl") || starts("BRDF") || starts("BSDF");
  if (part == "lights") return starts("Light");
  if (part == "view") return starts("RenderView") || starts("SettingsCamera") || starts("Camera");
  if (part == "textures") return starts("Tex") || starts("UVWGen") || starts("Float") || starts("Int");
  if (part == "bitmaps") return starts("BitmapBuffer") || starts("RawBitmapBuffer");
  return false;
}

TEST_F(SessionTkSceneTest, SeparateFilesHoldTheirCategoriesAndReadBackAsTheWholeScene) {
  const std::string whole = folder.file("whole.tkscene");
  const std::string split = folder.file("split.tkscene");
  ASSERT_EQ(exportScene(whole), &ok);
  ASSERT_EQ(exportWith(split, {{u"separateFiles", &true_value}}), &ok);

  TUtils::TksceneDocument main;
  std::string error;
  {
    const std::string text = textOf(split);
    ASSERT_TRUE(TUtils::parseTkscene(text, main, &error)) << error;
  }
  std::set<std::string> parts;
  for (const TUtils::TksceneDocument::Part& part : main.parts) {
    parts.insert(part.name);
    EXPECT_EQ(part.file, "split_" + part.name + ".tkscene");
    TUtils::TksceneDocument doc;
    ASSERT_TRUE(TUtils::readTksceneFile(folder.file(part.file).c_str(), doc, &error)) << error;
    ASSERT_EQ(doc.frames.size(), 1u);
    for (const TUtils::TkscenePluginText& p : doc.frames[0].plugins)
      EXPECT_TRUE(typeOfPart(part.name, p.type)) << p.type << " \"" << p.name << "\" in " << part.name;
  }
  EXPECT_EQ(parts, (std::set<std::string>{"view", "lights", "geometry", "nodes", "materials", "textures", "bitmaps"}));
  // The main file keeps what belongs to no part; read with its parts it is the whole scene.
  for (const TUtils::TkscenePluginText& p : main.frames[0].plugins)
    for (const std::string& part : parts) EXPECT_FALSE(typeOfPart(part, p.type)) << p.type << " in the main file";
  const auto all = pluginsOf(whole, -1);
  EXPECT_EQ(pluginsOf(split, -1), all);
  EXPECT_TRUE(all.count("quad") || std::any_of(all.begin(), all.end(), [](auto& e) { return e.second == "Node"; }));

  // A category switched off is written nowhere.
  struct Case {
    const char16_t* key;
    const char* part;
  } cases[] = {{u"exportGeometry", "geometry"}, {u"exportNodes", "nodes"}, {u"exportMaterials", "materials"}};
  for (const Case& c : cases) {
    const std::string file = folder.file(std::string("without_") + c.part + ".tkscene");
    ASSERT_EQ(exportWith(file, {{u"separateFiles", &true_value}, {c.key, &false_value}}), &ok) << c.part;
    EXPECT_FALSE(std::ifstream(TUtils::TeskPluginsExporterBase::partFileName(file, c.part)).good()) << c.part;
    int dropped = 0;
    for (const auto& [name, type] : all) {
      if (!typeOfPart(c.part, type)) continue;
      dropped++;
      EXPECT_EQ(pluginsOf(file, -1).count(name), 0u) << name << " without " << c.part;
    }
    EXPECT_GT(dropped, 0) << c.part;
  }
}

// A plugin's values as they matter for the frame at time f: every parameter without keys, and
// the keys from f on (a frame keeps one key of the frame written before it, so the keys before
// f depend on which frames were written).
std::string valuesWithin(const TUtils::TkscenePluginText& p, double f) {
  std::set<std::string> keyed;
  for (const TUtils::TksceneParamText& q : p.params)
    if (q.isKey) keyed.insert(q.name);
  std::ostringstream out;
  for (const TUtils::TksceneParamText& q : p.params) {
    if (q.isKey ? q.keyTime < f : keyed.count(q.name) > 0) continue;
    out << q.name;
    if (q.isKey) out << "@" << q.keyTime;
    for (double x : q.value.numbers) out << " " << x;
    for (const std::string& t : q.value.texts) out << " \"" << t << "\"";
    out << "\n";
  }
  return out.str();
}

TEST_F(SessionTkSceneTest, AnIncrementalBaseIsFollowedByWhatChangesEachFrame) {
  // The quad moves along x from frame 0 to 10; nothing else is animated.
  Matrix3 at0(1), at10(1);
  at10.SetTrans(Point3(10, 0, 0));
  node->GetTMController()->SetKey(0, &at0);
  node->GetTMController()->SetKey(10 * GetTicksPerFrame(), &at10);
  const std::string file = folder.file("incremental.tkscene");
  ASSERT_EQ(exportScene(file, {{u"startFrame", 2}, {u"endFrame", 5}, {u"incrBaseFrame", 0}}), &ok);

  TUtils::TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(TUtils::readTksceneFile(file.c_str(), doc, &error)) << error;
  ASSERT_EQ(doc.frames.size(), 4u);
  const int numbers[] = {0, 2, 3, 4};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(doc.frames[i].frame, numbers[i]);
    EXPECT_EQ(doc.frames[i].changes, i > 0) << numbers[i];
  }
  // The first frame after the base joins the interval of the frame before it; later ones the
  // frame before theirs.
  EXPECT_GT(doc.frames[1].mbStart, doc.frames[0].mbEnd);
  EXPECT_DOUBLE_EQ(doc.frames[2].mbStart, doc.frames[1].mbEnd);
  EXPECT_DOUBLE_EQ(doc.frames[3].mbStart, doc.frames[2].mbEnd);
  // Only what moves is written again: the quad's node, never its mesh or material.
  for (size_t i = 1; i < 4; i++) {
    ASSERT_FALSE(doc.frames[i].plugins.empty()) << numbers[i];
    EXPECT_LT(doc.frames[i].plugins.size(), doc.frames[0].plugins.size()) << numbers[i];
    for (const TUtils::TkscenePluginText& p : doc.frames[i].plugins)
      EXPECT_EQ(p.type.rfind("Geom", 0), std::string::npos) << p.name << " at " << numbers[i];
  }
  // Each frame of changes over the base is the scene a whole export of the same range writes
  // for that frame.
  const std::string plain = folder.file("plain.tkscene");
  ASSERT_EQ(exportScene(plain, {{u"startFrame", 0}, {u"endFrame", 5}}), &ok);
  TUtils::TksceneDocument all;
  ASSERT_TRUE(TUtils::readTksceneFile(plain.c_str(), all, &error)) << error;
  for (int f : {2, 4}) {
    const TUtils::TksceneFrameText* wholeFrame = TUtils::findTksceneFrame(all, f);
    ASSERT_NE(wholeFrame, nullptr) << f;
    TUtils::TksceneDocument one;
    one.frames.push_back(*wholeFrame);
    TUtils::TksceneFrameText resolved;
    ASSERT_TRUE(TUtils::resolveTksceneFrame(doc, f, resolved));
    ASSERT_EQ(resolved.plugins.size(), one.frames[0].plugins.size()) << f;
    std::map<std::string, std::string> want, got;
    for (const TUtils::TkscenePluginText& p : one.frames[0].plugins) want[p.name] = valuesWithin(p, f);
    for (const TUtils::TkscenePluginText& p : resolved.plugins) got[p.name] = valuesWithin(p, f);
    EXPECT_EQ(got, want) << "frame " << f;
  }
}

TEST_F(SessionTkSceneTest, AFrameRangeIsOneExportWithJoinedIntervals) {
  const std::string file = folder.file("anim.tkscene");
  EXPECT_EQ(exportScene(file, {{u"startFrame", 5}, {u"endFrame", 8}}), &ok);
  int headers = 0;
  const std::vector<FrameLine> frames = framesOf(file, &headers);
  EXPECT_EQ(headers, 1);
  ASSERT_EQ(frames.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(frames[i].frame, 5 + i);
    EXPECT_DOUBLE_EQ(frames[i].time, 5.0 + i);
    if (i > 0) {
      EXPECT_DOUBLE_EQ(frames[i].start, frames[i - 1].end) << "frame " << frames[i].frame;
    }
  }
  // The scene's quad is in every frame; nothing of the session is left afterwards.
  EXPECT_NE(textOf(file).find("\"quad"), std::string::npos);
  // The engine plugin carries the no-export marker.
  EXPECT_EQ(textOf(file).find("JxEngine \"jxEngine\""), std::string::npos);
  EXPECT_EQ(GetCOREInterface()->GetTime(), 0);
  EXPECT_EQ(PluginManagerUtils::global().getPluginCount(), 0);
}

TEST_F(SessionTkSceneTest, WithoutKeywordsTheCurrentFrameIsWrittenAndTheNameGetsItsExtension) {
  GetCOREInterface()->SetTime(3 * GetTicksPerFrame(), FALSE);
  EXPECT_EQ(exportScene(folder.file("plain")), &ok);
  int headers = 0;
  const std::vector<FrameLine> frames = framesOf(folder.file("plain.tkscene"), &headers);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame, 3);
  EXPECT_EQ(GetCOREInterface()->GetTime(), 3 * GetTicksPerFrame());

  // A name with a dot is kept as it is; a file that cannot be written is no success.
  EXPECT_EQ(exportScene(folder.file("a.b")), &ok);
  EXPECT_TRUE(std::ifstream(folder.file("a.b")).good());
  EXPECT_EQ(exportScene(folder.file("missing/x.tkscene")), &undefined);
  EXPECT_THROW(MaxScript::call(u"teskExportJxScene", {}), ArgCountError);

  GetCOREInterface()->AssignRenderer(RS_Production, nullptr);
  EXPECT_EQ(exportScene(folder.file("none.tkscene")), &undefined);
}

TEST_F(SessionTkSceneTest, APrefixNamesEveryPluginAndEveryReference) {
  const std::string file = folder.file("prefixed.tkscene");
  Value* result = MaxScript::call(u"teskExportJxScene", {new String(MSTR::FromUTF8(file).data()), &keyarg_marker,
                                                         new Name(u"prefix"), new String(u"shot1_")});
  EXPECT_EQ(result, &ok);
  TUtils::TksceneDocument doc;
  std::string error;
  ASSERT_TRUE(TUtils::readTksceneFile(file.c_str(), doc, &error)) << error;
  ASSERT_EQ(doc.frames.size(), 1u);
  ASSERT_FALSE(doc.frames[0].plugins.empty());
  int references = 0;
  for (const TUtils::TkscenePluginText& p : doc.frames[0].plugins) {
    EXPECT_EQ(p.name.rfind("shot1_", 0), 0u) << p.name;
    for (const TUtils::TksceneParamText& q : p.params)
      for (size_t i = 0; q.value.type == TUtils::kParamPlugin && i < q.value.texts.size(); i++)
        if (!q.value.nulls[i]) {
          EXPECT_EQ(q.value.texts[i].rfind("shot1_", 0), 0u) << p.name << "." << q.name;
          references++;
        }
  }
  EXPECT_GT(references, 0);
  EXPECT_EQ(PluginManagerUtils::global().getPluginCount(), 0);
}

TEST_F(SessionTkSceneTest, TheBitmapIsUndefinedBeforeASessionAndTheImageDuringOne) {
  EXPECT_EQ(MaxScript::call(u"teskGetJxBitmap", {}), &undefined);
  ASSERT_TRUE(host.Start(renderer));
  ASSERT_TRUE(waitFor([&] { return renderer->renderStarted && renderer->imageCompleted; }));
  Value* v = MaxScript::call(u"teskGetJxBitmap", {});
  ASSERT_NE(v, &undefined);
  Bitmap* bm = v->to_bitmap();
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->Width(), TeskJxMax::getImageWidth());
  EXPECT_EQ(bm->Height(), TeskJxMax::getImageHeight());
  // It shows what the ActiveShade bitmap shows: the quad on the left, the background right.
  BMM_Color_fl left, right;
  bm->GetPixels(10, bm->Height() / 2, 1, &left);
  bm->GetPixels(bm->Width() - 10, bm->Height() / 2, 1, &right);
  EXPECT_GT(left.a, 0.5f);
  EXPECT_LT(right.a, 0.5f);
  bm->DeleteThis();
  host.Stop();
  expectCleanEnd();
}

}  // namespace
