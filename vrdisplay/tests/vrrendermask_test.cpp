// The headset render mask's weights and the stereo camera ray of an image sample, against a
// double-precision reference of the eye adjustments.
#include "vrdisplay/vrrendermask.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vrdisplay/stereodisplay.h"
#include "vrdisplay/tests/testsupport.h"

namespace {

using TUtils::FrameDataStereoRendering;
using TUtils::SequenceDataStereoRendering;
using TUtils::Vector;

constexpr int kEyeW = 64, kEyeH = 48;

// A pinhole camera looking down -z with a 90 degree horizontal field of view.
class Pinhole : public TUtils::StereoCameraRays {
 public:
  // The direction is not normalised. The center (32, 24) gives (0, 0, -1) and (16, 24) gives
  // (-0.5, 0, -1), so expected values can be worked out by hand. At the top edge y is 0.75, the
  // image's height over its width.
  bool getBaseRay(double x, double y, Vector* o, Vector* d, Vector dv[4]) override {
    if (x < 0 || y < 0 || x >= kEyeW || y >= kEyeH) return false;
    *o = Vector(0, 0, 0);
    *d = Vector(static_cast<float>(2 * x / kEyeW - 1), static_cast<float>((1 - 2 * y / kEyeH) * kEyeH / kEyeW), -1);
    // The four differentials differ in x, so a mix-up between them can be told apart.
    for (int i = 0; i < 4; i++) dv[i] = Vector(0.01f * (i + 1), 0.02f, 0.0f);
    return true;
  }
};

struct Records {
  // The two records keep pointers to the stereo members of this same object. A copy would still
  // point into its source, so a Records is built in place and passed by reference.
  Records() {
    sequence.addInterface(&stereo, 0);
    frame.addInterface(&frameStereo, 0);
    stereo.mode = SequenceDataStereoRendering::kSideBySide;
    stereo.camera = &camera;
    stereo.eyeDistance = 6.0f;
    stereo.focusDistance = 100.0f;
    frameStereo.eyeRegionWidth = kEyeW;
    frameStereo.eyeRegionHeight = kEyeH;
  }
  TUtils::TeskSequenceData sequence;
  TUtils::TeskFrameData frame;
  SequenceDataStereoRendering stereo;
  FrameDataStereoRendering frameStereo;
  Pinhole camera;
};

struct Ray {
  double o[3], d[3];
};

// The adjustments in double precision; the fade uses the specified sine approximation.
double fastSineReference(double a) { return 4 / M_PI * a - 4 / (M_PI * M_PI) * a * std::fabs(a); }

Ray reference(const Records& r, double x, double y) {
  int eye = 0;
  // The eye is chosen from the full image position first, and the region offset is added after
  // that. Sample x = 70.25 becomes 6.25 of the right eye and then 8.25 with an offset of 2.
  if (r.stereo.mode == SequenceDataStereoRendering::kSideBySide && x >= r.frameStereo.eyeRegionWidth) {
    eye = 1;
    x -= r.frameStereo.eyeRegionWidth;
  }
  x += r.frameStereo.eyeRegionOffset[eye][0];
  y += r.frameStereo.eyeRegionOffset[eye][1];
  double d[3] = {2 * x / kEyeW - 1, (1 - 2 * y / kEyeH) * kEyeH / kEyeW, -1}, o[3] = {0, 0, 0};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const int a = r.stereo.adjustment;
  if (a == SequenceDataStereoRendering::kAdjustMatrix) {
    const TUtils::Transform& t = r.frameStereo.eyeTransform[eye];
    double no[3], nd[3];
    for (int i = 0; i < 3; i++) {
      no[i] = t.offs[i];
      nd[i] = 0;
      // The vector is multiplied from the left, so the first index of f is the input axis. The
      // translation goes to the origin only. This adjustment returns early and has no eye distance
      // or fade.
      for (int k = 0; k < 3; k++) {
        no[i] += t.m.f[k][i] * o[k];
        nd[i] += t.m.f[k][i] * d[k];
      }
    }
    return {{no[0], no[1], no[2]}, {nd[0], nd[1], nd[2]}};
  }
  const double v = d[1] / len, top = r.stereo.topMerge, bottom = r.stereo.bottomMerge;
  double s = 1;
  // The eye offset shrinks from full at v = top to none straight up. Sample (3, 2) has v of about
  // 0.454; with top = 0.2 the root is about 0.826 and s about 0.97. The test for top < 1 also
  // keeps the division away from zero.
  if (v > top && top < 1) s = fastSineReference(M_PI / 2 * std::sqrt((1 - v) / (1 - top)));
  if (v < -bottom && bottom < 1) s = fastSineReference(M_PI / 2 * std::sqrt((v + 1) / (1 - bottom)));
  const double e = s * r.stereo.eyeDistance / 2, side = eye == 0 ? -1 : 1;
  const double h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  // A horizontal unit vector at right angles to the ray: looking along -z it is +x, so the left
  // eye moves to -x. The pinhole's z is -1 for each sample, so h is never 0.
  const double across[3] = {-d[2] / h, 0, d[0] / h};
  double no[3];
  for (int i = 0; i < 3; i++) no[i] = o[i] + side * e * across[i];
  const double f = r.stereo.focusDistance;
  if (a == SequenceDataStereoRendering::kAdjustToeIn) {
    // Turns the ray about y, towards the other eye, by the angle whose tangent is e / f, about 1.7
    // degrees for 3 over 100. The length stays the same.
    const double n = std::sqrt(f * f + e * e), c = f / n, sn = -side * e / n;
    const double x0 = d[0], z0 = d[2];
    d[0] = c * x0 - sn * z0;
    d[2] = sn * x0 + c * z0;
  } else if (a == SequenceDataStereoRendering::kAdjustConverge) {
    double t[3];
    // Aims at the point where the central ray meets the plane z = -f, as seen from the moved eye.
    // The result is scaled back to the length of the unadjusted direction.
    for (int i = 0; i < 3; i++) t[i] = o[i] + d[i] * (f / -d[2]) - no[i];
    const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (int i = 0; i < 3; i++) d[i] = t[i] * len / tl;
  }
  return {{no[0], no[1], no[2]}, {d[0], d[1], d[2]}};
}

TEST(StereoCameraRayTest, EachAdjustmentMatchesTheDoublePrecisionReference) {
  Records r;
  // A rotated, offset eye transform for the matrix adjustment.
  r.frameStereo.eyeTransform[1].m = TUtils::Matrix(Vector(0.8f, 0, -0.6f), Vector(0, 1, 0), Vector(0.6f, 0, 0.8f));
  r.frameStereo.eyeTransform[1].offs = Vector(3, -1, 2);
  r.frameStereo.eyeRegionOffset[1][0] = 2;
  const int adjustments[] = {SequenceDataStereoRendering::kAdjustMatrix, SequenceDataStereoRendering::kAdjustParallel,
                             SequenceDataStereoRendering::kAdjustConverge, SequenceDataStereoRendering::kAdjustToeIn};
  // Merge values low enough that the top and bottom rows fade the eye offset.
  const float merges[][2] = {{1.0f, 1.0f}, {0.2f, 0.3f}};
  const double samples[][2] = {{3, 2}, {31.5, 24}, {63, 47}, {64, 0}, {70.25, 5}, {127, 47}, {100, 24}};
  for (int a : adjustments)
    for (const auto& m : merges) {
      r.stereo.adjustment = a;
      r.stereo.topMerge = m[0];
      r.stereo.bottomMerge = m[1];
      for (const auto& s : samples) {
        Vector o, d, dv[4];
        // Repeats the eye split and the offset of 2 to find samples pushed off the image. Sample
        // 127 becomes 63 + 2 = 65 of 64 columns, has no camera ray, and must fail under each
        // adjustment.
        if (s[0] - (s[0] >= kEyeW ? kEyeW : 0) + (s[0] >= kEyeW ? 2 : 0) >= kEyeW) {
          EXPECT_FALSE(computeStereoCameraRay(&r.sequence, &r.frame, s[0], s[1], &o, &d, dv));
          continue;
        }
        ASSERT_TRUE(computeStereoCameraRay(&r.sequence, &r.frame, s[0], s[1], &o, &d, dv));
        const Ray ref = reference(r, s[0], s[1]);
        for (int i = 0; i < 3; i++) {
          EXPECT_NEAR(o[i], ref.o[i], 2e-5) << a << " " << s[0] << "," << s[1] << " axis " << i;
          EXPECT_NEAR(d[i], ref.d[i], 2e-6) << a << " " << s[0] << "," << s[1] << " axis " << i;
        }
      }
    }
}

TEST(StereoCameraRayTest, TurnsTheRayByTheCameraRotationAndFailsWithoutARay) {
  Records r;
  r.stereo.mode = SequenceDataStereoRendering::kOff;
  // A quarter turn about y: -z becomes -x.
  r.frameStereo.cameraRotation = TUtils::Matrix(Vector(0, 0, 1), Vector(0, 1, 0), Vector(-1, 0, 0));
  Vector o, d, dv[4];
  ASSERT_TRUE(computeStereoCameraRay(&r.sequence, &r.frame, 32, 24, &o, &d, dv));
  // The center ray (0, 0, -1) as a row vector picks the negated third row of the matrix, which is
  // (1, 0, 0). The differentials go through the same rotation.
  EXPECT_NEAR(d.x, 1.0f, 1e-6);
  EXPECT_NEAR(d.z, 0.0f, 1e-6);
  EXPECT_NEAR(dv[0].z, 0.01f, 1e-6);  // x goes to +z
  // With stereo off the image is not split, so x = 200 is simply outside the camera and is not
  // taken for the other eye.
  EXPECT_FALSE(computeStereoCameraRay(&r.sequence, &r.frame, 200, 24, &o, &d, dv));
  r.stereo.camera = nullptr;
  EXPECT_FALSE(computeStereoCameraRay(&r.sequence, &r.frame, 32, 24, &o, &d, dv));
  EXPECT_FALSE(computeStereoCameraRay(nullptr, &r.frame, 32, 24, &o, &d, dv));
}

TEST(StereoCameraRayTest, TheFastSineStaysNearTheSine) {
  // The range stops just short of pi because the parabola follows the sine only up to there. The
  // error is largest near 30 degrees, where it gives 0.556 for 0.5.
  for (double a = -3.14; a <= 3.14; a += 0.01) EXPECT_NEAR(fastSine(static_cast<float>(a)), std::sin(a), 0.06) << a;
  EXPECT_FLOAT_EQ(fastSine(1.5707963f), 1.0f);
}

// A mask earlier on the list that answers a fixed weight.
class FixedMask : public TUtils::RenderMask {
 public:
  // The kind decides whether the headset mask asks this one at all, so a test can build one that
  // counts and one that is ignored.
  explicit FixedMask(int kind) : kind_(kind) {}
  int getKind() override { return kind_; }
  float getWeight(int, int) override { return 0.25f; }

 private:
  int kind_;
};

class RenderMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parallel eye moves the ray's origin but leaves its direction alone, so the view tangents
    // can be read straight from the pinhole's formula.
    records.stereo.adjustment = SequenceDataStereoRendering::kAdjustParallel;
    // The display's mask view starts with identity poses and zero bounds: the eye bounds of a
    // started headset are what the weights test against.
    ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kSideBySide, 0, 2 * kEyeW, kEyeH));
    display.installRenderMask(&records.sequence, &records.frame);
    mask = display.renderMask();
    ASSERT_NE(mask, nullptr);
  }
  void TearDown() override {
    // The mask points at the records while it is installed, so it is taken off the list before the
    // fixture's members are destroyed. A test may already have removed it, and removing twice must
    // do no harm.
    display.removeRenderMask();
    display.stop();
  }
  // Installing the mask starts its count of updates again, and until two have arrived each weight
  // is 1. A test of the bounds has to call this after each installation.
  void passFirstTwoUpdates() {
    display.imageUpdated(0, 0, 1, 1);
    display.imageUpdated(0, 0, 1, 1);
  }
  vrtest::RecordingSink sink;
  StereoDisplay display;
  Records records;
  VRViewRenderMask* mask = nullptr;
};

TEST_F(RenderMaskTest, InstallsOnTheListAndRemovesItself) {
  FixedMask earlier(TUtils::RenderMask::kKindWeights);
  display.removeRenderMask();
  // Installing puts the mask at the head and remembers what was there. Removing hands the old head
  // back, so both masks must be linked in this order.
  records.sequence.renderMasks = &earlier;
  display.installRenderMask(&records.sequence, &records.frame);
  EXPECT_EQ(records.sequence.renderMasks, mask);
  EXPECT_EQ(mask->previous, &earlier);
  EXPECT_EQ(mask->getKind(), 1);
  display.removeRenderMask();
  EXPECT_EQ(records.sequence.renderMasks, &earlier);
  EXPECT_EQ(mask->sequence, nullptr);
  EXPECT_FLOAT_EQ(mask->getWeight(5, 5), 1.0f);  // no records: everything passes
}

TEST_F(RenderMaskTest, TheFirstTwoUpdatesOfAFramePassEverythingAndSoDoesADisabledMask) {
  // Zero bounds: once the mask works, nothing is visible.
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
  display.imageUpdated(0, 0, 1, 1);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
  display.imageUpdated(0, 0, 0, 5);  // empty: not counted
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
  display.imageUpdated(0, 0, 1, 1);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 0.0f);
  display.setRenderMaskDisabled(true);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
  display.setRenderMaskDisabled(false);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 0.0f);
  // A new frame passes everything again.
  display.removeRenderMask();
  display.installRenderMask(&records.sequence, &records.frame);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
}

void setBounds(StereoDisplay& display, const float left[4], const float right[4]) {
  const float eyes[2][4] = {{left[0], left[1], left[2], left[3]}, {right[0], right[1], right[2], right[3]}};
  // The combined bounds span both eyes in x but take the y range from the left eye. The null pose
  // argument leaves the poses as they were, so a pose set earlier stays in force.
  const float active[4] = {std::min(left[0], right[0]), std::max(left[1], right[1]), left[2], left[3]};
  display.setMaskView(&eyes[0][0], active, nullptr);
}

const float kWide[4] = {-10, 10, 10, -10};  // x min, x max, y max, y min
const float kNone[4] = {0, 0, 0, 0};

TEST_F(RenderMaskTest, TheImageHalfChoosesTheEyeWhoseBoundsDecide) {
  passFirstTwoUpdates();
  setBounds(display, kWide, kNone);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 1.0f);
  EXPECT_FLOAT_EQ(mask->getWeight(kEyeW + 10, 10), 0.0f);
  setBounds(display, kNone, kWide);
  EXPECT_FLOAT_EQ(mask->getWeight(10, 10), 0.0f);
  EXPECT_FLOAT_EQ(mask->getWeight(kEyeW + 10, 10), 1.0f);
  // A sample without a camera ray weighs 0.
  EXPECT_FLOAT_EQ(mask->getWeight(10, kEyeH + 3), 0.0f);
}

TEST_F(RenderMaskTest, TheBoundsTestIsStrictAndASampleBehindTheEyeIsHidden) {
  passFirstTwoUpdates();
  // Sample x = 16 of the left eye looks along (-0.5, v, -1): u = dx / dz = 0.5.
  const float atEdge[4] = {-1, 0.5f, 1, -1};
  const float pastEdge[4] = {-1, 0.51f, 1, -1};
  setBounds(display, atEdge, kNone);
  EXPECT_FLOAT_EQ(mask->getWeight(16, kEyeH / 2), 0.0f);
  setBounds(display, pastEdge, kNone);
  EXPECT_FLOAT_EQ(mask->getWeight(16, kEyeH / 2), 1.0f);
  // The head turned around: the direction's z becomes positive.
  const float turned[2][12] = {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
  display.setMaskView(nullptr, nullptr, &turned[0][0]);
  setBounds(display, kWide, kWide);
  EXPECT_FLOAT_EQ(mask->getWeight(16, kEyeH / 2), 0.0f);
  EXPECT_FLOAT_EQ(mask->getWeight(kEyeW + 16, kEyeH / 2), 1.0f);
}

TEST_F(RenderMaskTest, AVisibleSampleTakesTheEarlierMasksWeightWhenItIsOfTheSameKind) {
  passFirstTwoUpdates();
  setBounds(display, kWide, kWide);
  for (int kind : {TUtils::RenderMask::kKindWeights, 0}) {
    FixedMask earlier(kind);
    display.removeRenderMask();
    records.sequence.renderMasks = &earlier;
    display.installRenderMask(&records.sequence, &records.frame);
    passFirstTwoUpdates();
    // An earlier mask of the weights kind supplies the value for a visible sample, 0.25. One of
    // kind 0 is skipped, which leaves the plain weight of 1.
    EXPECT_FLOAT_EQ(mask->getWeight(10, 10), kind == 1 ? 0.25f : 1.0f) << kind;
    display.removeRenderMask();
    // The earlier mask dies at the end of this pass, so the list must let go of it before the
    // headset mask is installed again.
    records.sequence.renderMasks = nullptr;
    display.installRenderMask(&records.sequence, &records.frame);
  }
}

TEST(RenderMaskMonoTest, AMonoImageTestsAgainstBothEyesTogether) {
  vrtest::RecordingSink sink;
  StereoDisplay display;
  Records records;
  records.stereo.mode = SequenceDataStereoRendering::kOff;
  ASSERT_TRUE(display.start(&sink, 7, StereoDisplay::kMono, 0, kEyeW, kEyeH));
  display.installRenderMask(&records.sequence, &records.frame);
  VRViewRenderMask* mask = display.renderMask();
  display.imageUpdated(0, 0, 1, 1);
  display.imageUpdated(0, 0, 1, 1);
  // Left eye x in (-1, 0.2), right eye x in (0.3, 1): the union (-1, 1) holds u = 0.25.
  const float left[4] = {-1, 0.2f, 1, -1}, right[4] = {0.3f, 1, 1, -1};
  setBounds(display, left, right);
  // x = 24: d.x = -0.25, so u = 0.25.
  EXPECT_FLOAT_EQ(mask->getWeight(24, kEyeH / 2), 1.0f);
  EXPECT_FLOAT_EQ(mask->getWeight(0, kEyeH / 2), 0.0f);  // u = 1: on the union's edge
  // The records are declared after the display and so are destroyed before it. The mask has to let
  // go of them first.
  display.removeRenderMask();
  display.stop();
}

}  // namespace
