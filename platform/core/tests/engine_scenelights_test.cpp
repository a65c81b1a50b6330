// The engine's pieces for the renderer's own lights and scene cameras: area light strengths,
// the physical camera's field of view and the dome camera's fisheye rays.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/core/engine/arealights.h"
#include "platform/core/engine/cameralens.h"

namespace {

using TUtils::AreaLightShape;

TEST(EngineAreaLights, StrengthFollowsTheAreaAndDecay) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    const char* type;
    AreaLightShape shape;
    bool known;
    float scale, decay;
    bool oneSided;
  } cases[] = {
      // Half sizes 2 x 3: an area of 24.
      {"LightRectangle", {2.0f, 3.0f, 0.0f, false, false, false}, true, 24.0f / kPi, 2.0f, true},
      {"LightRectangle", {2.0f, 3.0f, 0.0f, false, false, true}, true, 24.0f / kPi, 2.0f, false},
      // A disc of radius 2.
      {"LightRectangle", {2.0f, 9.0f, 0.0f, true, false, false}, true, 4.0f, 2.0f, true},
      {"LightSphere", {0.0f, 0.0f, 3.0f, false, false, false}, true, 9.0f, 2.0f, false},
      // No decay: the colour as it is, everywhere.
      {"LightSphere", {0.0f, 0.0f, 3.0f, false, true, false}, true, 1.0f, 0.0f, false},
      {"LightRectangle", {0.0f, 0.0f, 0.0f, false, false, false}, true, 0.0f, 2.0f, true},
      {"LightDome", {}, false, 1.0f, 7.0f, false},
      {"LightOmniMax", {}, false, 1.0f, 7.0f, false},
  };
  for (const Case& c : cases) {
    float scale = 1.0f, decay = 7.0f;
    bool oneSided = false;
    EXPECT_EQ(TUtils::areaLightStrength(c.type, c.shape, &scale, &decay, &oneSided), c.known) << c.type;
    EXPECT_NEAR(scale, c.scale, 1e-5f) << c.type;
    EXPECT_EQ(decay, c.decay) << c.type;
    EXPECT_EQ(oneSided, c.oneSided) << c.type;
  }
  EXPECT_FALSE(TUtils::engineLightsType("LightMesh"));
  for (const char* lit : {"LightRectangle", "LightSphere", "LightDome", "SunLight", "LightIESMax", "LightOmniMax"})
    EXPECT_TRUE(TUtils::engineLightsType(lit)) << lit;
}

TEST(EngineCameraLens, PhysicalFieldOfViewFromFilmAndFocalLength) {
  struct Case {
    TUtils::PhysicalLens lens;
    float want;
  } cases[] = {
      {{false, 0.0f, 36.0f, 18.0f, 1.0f}, 2.0f * std::atan(1.0f)},  // 90 degrees
      {{false, 0.0f, 36.0f, 18.0f, 2.0f}, 2.0f * std::atan(0.5f)},  // zoomed in twice
      {{true, 0.5f, 36.0f, 18.0f, 1.0f}, 0.5f},                     // the camera's own
      {{false, 0.0f, 0.0f, 18.0f, 1.0f}, 0.7f},                     // no film: the view's
      {{false, 0.0f, 36.0f, -1.0f, 1.0f}, 0.7f},                    // no focal length
      {{false, 0.0f, 36.0f, 18.0f, 0.0f}, 2.0f * std::atan(1.0f)},  // zoom 0 counts as 1
  };
  for (const Case& c : cases) EXPECT_NEAR(TUtils::physicalCameraFov(c.lens, 0.7f), c.want, 1e-6f);
}

TEST(EngineCameraLens, DomeRaysTurnWithTheDistanceFromTheCentre) {
  constexpr float kPi = 3.14159265f;
  auto angle = [](const TUtils::Vector& d) { return std::acos(-d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)); };
  // The centre looks ahead; the edge of the width is half the angle away.
  EXPECT_NEAR(angle(TUtils::domeCameraRay(0.0f, 0.0f, 0.75f, kPi, false, false)), 0.0f, 1e-6f);
  EXPECT_NEAR(angle(TUtils::domeCameraRay(1.0f, 0.0f, 0.75f, kPi, false, false)), kPi * 0.5f, 1e-5f);
  EXPECT_NEAR(angle(TUtils::domeCameraRay(0.5f, 0.0f, 0.75f, 2.0f * kPi, false, false)), kPi * 0.5f, 1e-5f);
  // Past 180 degrees it looks back.
  EXPECT_GT(TUtils::domeCameraRay(1.0f, 0.0f, 0.75f, 2.0f * kPi, false, false).z, 0.99f);
  // Up the image, up in the camera; the flips mirror.
  EXPECT_GT(TUtils::domeCameraRay(0.0f, 0.5f, 0.75f, kPi, false, false).y, 0.0f);
  EXPECT_LT(TUtils::domeCameraRay(0.0f, 0.5f, 0.75f, kPi, false, true).y, 0.0f);
  EXPECT_LT(TUtils::domeCameraRay(0.5f, 0.0f, 0.75f, kPi, true, false).x, 0.0f);
}

}  // namespace
