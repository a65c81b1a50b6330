// The script functions of the renderer: teskExportJxScene writes the translated scene as a
// tkscene file, one exporter for a frame range with the frames' motion-blur intervals joined;
// teskGetJxBitmap returns the interactive image while a session runs.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/tksceneloader.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxscript.h"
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
  testsupport::TempFolder folder{"tkscene"};
};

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
