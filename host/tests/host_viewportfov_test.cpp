// A viewport edit that the view does not follow, rendered by tkjxhost: the field of view of a
// viewport that looks through a camera changes nothing of the image, and the session reports
// the image complete again, so that the host ends long before its time limit with the image
// of a render without the edit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

TEST(HostViewportFov, AFieldOfViewEditThroughACameraEndsWithTheImageComplete) {
  const std::string plain = tempPath("viewport_fov_0.png"), edited = tempPath("viewport_fov_1.png");
  const std::vector<std::string> common = {"--passes", "4", "--time", "20", "--quiet"};
  std::vector<std::string> args = {example("session_view.json"), "-o", plain};
  args.insert(args.end(), common.begin(), common.end());
  const HostRun fresh = runHost(args);
  args = {example("session_view.json"), "--edits", example("session_view_fov_edits.json"), "-o", edited};
  args.insert(args.end(), common.begin(), common.end());
  const HostRun run = runHost(args);
  ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("all 1 edits applied"), std::string::npos) << run.output;
  // Reported before the time limit: the session ended on it.
  EXPECT_NE(run.output.find("image complete"), std::string::npos) << run.output;

  Image a, b;
  ASSERT_TRUE(readPng(plain, a));
  ASSERT_TRUE(readPng(edited, b));
  std::remove(plain.c_str());
  std::remove(edited.c_str());
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  double worst = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      for (int ch = 0; ch < 3; ch++) worst = std::max(worst, double(std::abs(a.at(x, y, ch) - b.at(x, y, ch))));
  EXPECT_LT(worst, 0.05);
}

}  // namespace
