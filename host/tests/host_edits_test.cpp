// Edits played into a running session, end to end: tkjxhost must end on an image complete
// that follows its last edit, and that image must be the image of the edited scene, which a
// second session renders afresh in the same process (same pass count: the engine's samples
// depend only on pixel and pass). stress150.json is scripts/gen_large_scene.py with
// --count 150 --group-size 25 --animate 6 --size 320x240 --threads 3.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

// Pixels that differ by more than 2/255 in a channel; -1 for images of other sizes.
int differingPixels(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      for (int c = 0; c < 3; c++)
        if (std::abs(a.at(x, y, c) - b.at(x, y, c)) > 2.5f / 255.0f) {
          n++;
          break;
        }
  return n;
}

// A ray meeting two coincident faces (a box standing on the ground) may pick the other one
// when the engine's tree is built from the plugins in another order: a few pixels may differ.
int allowedDifference(const Image& a) { return a.width * a.height / 2000; }

// Whether the session's closing line ("Session N: ... image update(s), image complete") says
// it ended on an image complete rather than at the time limit.
bool endedOnImageComplete(const std::string& output, int session) {
  const std::string line = "Session " + std::to_string(session) + ": ";
  for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
    const std::string text = output.substr(at, output.find('\n', at) - at);
    if (text.find("image update(s)") != std::string::npos) return text.find(", image complete") != std::string::npos;
  }
  return false;
}

// The edited session's image and the fresh one of the same run.
struct TwoSessions {
  HostRun run;
  Image edited, fresh;
};

TwoSessions runTwoSessions(const std::string& name, std::vector<std::string> args) {
  TwoSessions t;
  const std::string png = tempPath(name + ".png");
  for (const char* a : {"--sessions", "2", "--session-images", "--passes", "3", "--time", "120", "--quiet"})
    args.push_back(a);
  args.push_back("-o");
  args.push_back(png);
  t.run = runHost(args);
  const std::string first = tempPath(name + ".1.png"), second = tempPath(name + ".2.png");
  EXPECT_TRUE(readPng(first, t.edited)) << t.run.output;
  EXPECT_TRUE(readPng(second, t.fresh)) << t.run.output;
  for (const std::string& f : {png, first, second}) std::remove(f.c_str());
  return t;
}

// A node added and deleted before the session's next flush: the session is told of the new
// node, never of its deletion by reference message, and learns of it by key only; the run ends
// on the image complete reported after both edits, not at its time limit.
TEST(HostSessionEdits, ANodeAddedAndDeletedInOneFlushEndsOnTheImageComplete) {
  const std::string png = tempPath("adddel.png");
  HostRun r = runHost({dataFile("litbox.json"), "--edits", dataFile("add_delete_one_flush.json"), "-o", png, "--passes",
                       "8", "--time", "120", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(missingInOrder(r.output, {"edit 2 of 2 applied", "all 2 edits applied", "Session 1: "}), "") << r.output;
  EXPECT_TRUE(endedOnImageComplete(r.output, 1)) << r.output;
  Image img;
  EXPECT_TRUE(readPng(png, img));
  std::remove(png.c_str());
}

// Every kind of edit, in bursts the session takes in one flush, some nodes added and deleted
// within one: the final image is the fresh render of the final state.
TEST(HostSessionEdits, RandomEditsEndOnTheImageOfTheFinalState) {
  TwoSessions t = runTwoSessions(
      "random", {dataFile("stress150.json"), "--random-edits", "300", "--seed", "3", "--edit-time", "2"});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.output;
  EXPECT_NE(t.run.output.find("all 300 edits applied"), std::string::npos) << t.run.output;
  EXPECT_TRUE(endedOnImageComplete(t.run.output, 1)) << t.run.output;
  EXPECT_TRUE(endedOnImageComplete(t.run.output, 2)) << t.run.output;
  const int differing = differingPixels(t.edited, t.fresh);
  EXPECT_GE(differing, 0);
  EXPECT_LE(differing, allowedDifference(t.fresh)) << t.run.output;
}

// The time slider moves the animated items: the session exports them again at the new time,
// so the image after the time change is the fresh render at that time, not the first one.
TEST(HostSessionEdits, ATimeChangeShowsTheAnimatedNodesAtTheNewTime) {
  TwoSessions t = runTwoSessions("time", {dataFile("stress150.json"), "--edits", dataFile("time_frame100.json")});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.output;
  EXPECT_TRUE(endedOnImageComplete(t.run.output, 1)) << t.run.output;
  const int differing = differingPixels(t.edited, t.fresh);
  EXPECT_GE(differing, 0);
  EXPECT_LE(differing, allowedDifference(t.fresh));

  const std::string png = tempPath("frame0.png");
  HostRun r = runHost({dataFile("stress150.json"), "-o", png, "--passes", "3", "--time", "120", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Image frame0;
  ASSERT_TRUE(readPng(png, frame0));
  std::remove(png.c_str());
  EXPECT_GT(differingPixels(frame0, t.edited), 20 * allowedDifference(frame0)) << "the animated items moved";
}

// A time change in a scene where nothing is animated needs nothing of the plugin scene: the
// image already complete is the image at the new time, and the run ends on it.
TEST(HostSessionEdits, ATimeChangeThatMovesNothingEndsOnTheImageComplete) {
  const std::string png = tempPath("still.png");
  HostRun r = runHost({dataFile("litbox.json"), "--edits", dataFile("time_frame100.json"), "-o", png, "--passes", "4",
                       "--time", "120", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(missingInOrder(r.output, {"all 1 edits applied", "Session 1: "}), "") << r.output;
  EXPECT_TRUE(endedOnImageComplete(r.output, 1)) << r.output;
  std::remove(png.c_str());
}

// The example of the normal, projection and per-object maps, with its own edits (the
// projection's camera deleted, then a normal-bump strength raised, which exports the material
// again): every map is translated, the projection without its camera warns once in each session,
// and the edited session ends on the image of a fresh one.
TEST(HostSessionEdits, TheShadingMapsExampleEndsOnTheImageOfAFreshSession) {
  TwoSessions t = runTwoSessions("shadingmaps", {std::string(TK_SOURCE_ROOT) + "/examples/shading_maps.json"});
  ASSERT_EQ(t.run.exitCode, 0) << t.run.output;
  const std::string noCamera = "[warning] Camera map Slides has no camera; its projection has no view";
  EXPECT_EQ(missingInOrder(t.run.output, {"all 2 edits applied", noCamera, "0 error(s), 1 warning(s)",
                                          "Session 1: ", noCamera, "0 error(s), 1 warning(s)", "Session 2: "}),
            "")
      << t.run.output;
  EXPECT_EQ(t.run.output.find("Unsupported texture"), std::string::npos) << t.run.output;
  EXPECT_TRUE(endedOnImageComplete(t.run.output, 1)) << t.run.output;
  const int differing = differingPixels(t.edited, t.fresh);
  EXPECT_GE(differing, 0);
  EXPECT_LE(differing, allowedDifference(t.fresh)) << t.run.output;
}

}  // namespace
