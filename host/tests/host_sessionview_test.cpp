// Edits of the session's view and settings rendered by tkjxhost: the environment's background,
// the interactive override material with a node kept out of it by its object id, the viewport
// switched to another camera, and the view camera moved and narrowed reach the final image,
// which then equals a fresh render of the edited scene.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/tests/hosttest.h"

namespace {

using namespace hosttest;

std::string example(const char* name) { return std::string(TK_SOURCE_ROOT) + "/examples/" + name; }

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// The colour of pixel (x, y) whatever its alpha (the background is written with alpha 0).
bool pixelColour(const std::string& path, int x, int y, double rgb[3]) {
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
  if (!readPngBytes(path, PNG_FORMAT_RGBA, bytes, w, h) || x >= w || y >= h) return false;
  const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
  for (int c = 0; c < 3; c++) rgb[c] = bytes[at + size_t(c)] / 255.0;
  return true;
}

// A scene rendered as it is, and rendered with its edits applied while the session runs
// followed by a second session: images 0 (unedited), 1 (the edited session's) and 2 (the
// fresh render of the edited scene), read back with libpng.
struct EditedRenders {
  HostRun runs[2];
  Image images[3];
  bool loaded[3] = {false, false, false};
  double corner[3][3] = {};  // each image's colour at (2, 2)

  EditedRenders(const char* scene, const char* edits, const std::string& stem) {
    const std::vector<std::string> common = {"--passes", "4", "--time", "60", "--quiet"};
    std::vector<std::vector<std::string>> args = {
        {example(scene)}, {example(scene), "--edits", example(edits), "--sessions", "2", "--session-images"}};
    const std::string names[2] = {tempPath(stem + "_0.png"), tempPath(stem + "_1.png")};
    for (int i = 0; i < 2; i++) {
      args[size_t(i)].insert(args[size_t(i)].end(), {"-o", names[i]});
      args[size_t(i)].insert(args[size_t(i)].end(), common.begin(), common.end());
      runs[i] = runHost(args[size_t(i)]);
    }
    const std::string files[3] = {names[0], tempPath(stem + "_1.1.png"), tempPath(stem + "_1.2.png")};
    for (int i = 0; i < 3; i++) {
      loaded[i] = readPng(files[i], images[i]) && pixelColour(files[i], 2, 2, corner[i]);
      std::remove(files[i].c_str());
    }
  }
  // Both runs ended well, all their images were read and every edit was applied.
  void expectRun(int edits) const {
    ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
    ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
    ASSERT_TRUE(loaded[0] && loaded[1] && loaded[2]) << runs[1].output;
    EXPECT_NE(runs[1].output.find("all " + std::to_string(edits) + " edits applied"), std::string::npos)
        << runs[1].output;
    EXPECT_EQ(occurrences(runs[1].output, "image complete"), 2) << runs[1].output;
  }
  struct Region {
    const char* what;
    int image;
    int x0, y0, x1, y1;  // a rectangle of the 200 x 150 image
    double r, g, b;      // its mean colour, within 0.12
  };
  void expectRegions(std::initializer_list<Region> regions) const {
    for (const Region& c : regions) {
      const Rgb m = images[c.image].meanRgb(c.x0, c.y0, c.x1, c.y1);
      EXPECT_NEAR(m.r, c.r, 0.12) << c.what;
      EXPECT_NEAR(m.g, c.g, 0.12) << c.what;
      EXPECT_NEAR(m.b, c.b, 0.12) << c.what;
    }
  }
  // The edited session's image is the fresh render of the edited scene.
  void expectEditedIsFresh() const {
    double worst = 0;
    for (int y = 0; y < images[1].height; y++)
      for (int x = 0; x < images[1].width; x++)
        for (int ch = 0; ch < 3; ch++)
          worst = std::max(worst, double(std::abs(images[1].at(x, y, ch) - images[2].at(x, y, ch))));
    EXPECT_LT(worst, 0.05);
  }
};

// The scenes' dark blue background (0.05, 0.05, 0.08 in sRGB).
constexpr double kBackground[3] = {0.25, 0.25, 0.31};

TEST(HostSessionView, EditsOfTheViewAndSettingsReachTheImage) {
  const EditedRenders r("session_view.json", "session_view_edits.json", "session_view");
  r.expectRun(4);
  r.expectRegions({
      // Seen through the front camera: the red box on the left, the green one on the right.
      {"front view, left box", 0, 20, 60, 70, 90, 0.78, 0.30, 0.30},
      {"front view, right box", 0, 130, 60, 180, 90, 0.30, 0.75, 0.30},
      // Through the top camera after the edits: the left box wears the override material, the
      // right one (object id 7) is kept out of it.
      {"top view, left box", 1, 45, 60, 80, 90, 0.30, 0.41, 0.82},
      {"top view, right box", 1, 120, 60, 155, 90, 0.30, 0.75, 0.30},
      // Where the front view had the left box, the top view sees the ground-less background.
      {"top view, beside the left box", 1, 15, 60, 30, 90, 0.0, 0.0, 0.0},
  });
  // The background: the scene's, then the edit's orange.
  const double orange[3] = {0.95, 0.80, 0.35};
  for (int c = 0; c < 3; c++) {
    EXPECT_NEAR(r.corner[0][c], kBackground[c], 0.02) << c;
    EXPECT_NEAR(r.corner[1][c], orange[c], 0.02) << c;
  }
  r.expectEditedIsFresh();
}

TEST(HostSessionView, TheMovedAndNarrowedViewCameraIsWhatTheImageShows) {
  const EditedRenders r("view_camera.json", "view_camera_edits.json", "view_camera");
  r.expectRun(2);
  r.expectRegions({
      // Before: the red box on the left, the green one on the right, the background between.
      {"before, left box", 0, 20, 60, 70, 90, 0.78, 0.30, 0.30},
      {"before, right box", 0, 130, 60, 180, 90, 0.30, 0.75, 0.30},
      {"before, between the boxes", 0, 96, 60, 104, 90, 0.0, 0.0, 0.0},
      // After: the camera in front of the green box with a narrower view; of the red box only
      // its side is left at the edge, and the green one fills the middle.
      {"after, middle", 1, 75, 50, 125, 100, 0.30, 0.75, 0.30},
      {"after, between the red box's side and the green box", 1, 20, 60, 40, 90, 0.0, 0.0, 0.0},
  });
  r.expectEditedIsFresh();
}

}  // namespace
