// The engine's shading pieces on their own: spot cones, interpolated shading normals and the
// highlight lobe, checked against values worked out by hand.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/engine/shadingnormals.h"
#include "platform/core/engine/specularlobe.h"
#include "platform/core/engine/spotcone.h"

namespace {

using TUtils::Color;
using TUtils::ShadingNormals;
using TUtils::SpecularLobe;
using TUtils::SpotCone;
using TUtils::Vector;

constexpr float kPi = 3.14159265f;
float radians(float degrees) { return degrees * kPi / 180.0f; }

// A direction at angle degrees off the -Z axis, in the XZ plane.
Vector offAxis(float degrees) { return Vector(std::sin(radians(degrees)), 0.0f, -std::cos(radians(degrees))); }

}  // namespace

// A 10/15 degree spot (full angles): full light within 5 degrees of its axis, none past 7.5,
// a fall that only goes down between them; overshoot and a cone-less light light everywhere.
TEST(EngineSpotCone, LightsInsideTheConeOnly) {
  const Vector axis(0.0f, 0.0f, -1.0f);
  const SpotCone spot(radians(10.0f), radians(15.0f), false);
  EXPECT_TRUE(spot.limits());
  struct Case {
    float degrees, want;
  } cases[] = {{0.0f, 1.0f}, {4.9f, 1.0f}, {7.6f, 0.0f}, {30.0f, 0.0f}, {90.0f, 0.0f}, {180.0f, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(spot.factor(axis, offAxis(c.degrees)), c.want) << c.degrees << " deg";
  float previous = 1.0f;
  for (float d = 5.0f; d <= 7.5f; d += 0.25f) {
    const float f = spot.factor(axis, offAxis(d));
    EXPECT_LE(f, previous) << d << " deg";
    EXPECT_GE(f, 0.0f);
    previous = f;
  }
  EXPECT_GT(spot.factor(axis, offAxis(6.25f)), 0.2f);
  EXPECT_LT(spot.factor(axis, offAxis(6.25f)), 0.8f);

  // A hotspot wider than the falloff gives a hard edge at the falloff.
  const SpotCone hard(radians(40.0f), radians(20.0f), false);
  EXPECT_FLOAT_EQ(hard.factor(axis, offAxis(9.9f)), 1.0f);
  EXPECT_FLOAT_EQ(hard.factor(axis, offAxis(10.1f)), 0.0f);

  for (const SpotCone& open :
       {SpotCone(radians(10.0f), radians(15.0f), true), SpotCone(), SpotCone(0.0f, 0.0f, false)}) {
    EXPECT_FALSE(open.limits());
    EXPECT_FLOAT_EQ(open.factor(axis, offAxis(120.0f)), 1.0f);
  }
}

TEST(EngineShadingNormals, BarycentricCoordinatesOfAPoint) {
  const Vector a(0, 0, 0), b(2, 0, 0), c(0, 4, 0);
  struct Case {
    Vector p;
    float u, v;
  } cases[] = {{a, 0, 0}, {b, 1, 0}, {c, 0, 1}, {Vector(1, 2, 0), 0.5f, 0.5f}, {Vector(0.5f, 1, 0), 0.25f, 0.25f}};
  for (const Case& k : cases) {
    float u = -1, v = -1;
    TUtils::barycentric(a, b, c, k.p, &u, &v);
    EXPECT_NEAR(u, k.u, 1e-6f);
    EXPECT_NEAR(v, k.v, 1e-6f);
  }
  float u = -1, v = -1;
  TUtils::barycentric(a, b, Vector(4, 0, 0), Vector(1, 0, 0), &u, &v);  // a degenerate triangle
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 0.0f);
}

// Two faces sharing their corners' normals: the normal at a point is its corners' normals
// weighted by the point's coordinates; a face naming a normal the list lacks (or a zero one)
// shades flat, and only the kept faces are counted.
TEST(EngineShadingNormals, InterpolatesTheCornersNormals) {
  const std::vector<Vector> normals = {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0)};
  // Face 0: normals 0, 1, 2. Face 1 names normal 7, which is not there; face 2 a zero normal;
  // face 3: normals 2, 1, 0.
  const std::vector<int> corners = {0, 1, 2, 0, 7, 2, 3, 1, 2, 2, 1, 0};
  ShadingNormals s;
  s.build(normals, corners, {0, 1, 2, 3});
  ASSERT_FALSE(s.empty());
  Vector n;
  ASSERT_TRUE(s.at(0, 0.0f, 0.0f, &n));
  EXPECT_EQ(n.z, 1.0f);
  ASSERT_TRUE(s.at(0, 0.5f, 0.25f, &n));
  EXPECT_FLOAT_EQ(n.x, 0.5f);
  EXPECT_FLOAT_EQ(n.y, 0.25f);
  EXPECT_FLOAT_EQ(n.z, 0.25f);
  EXPECT_FALSE(s.at(1, 0.2f, 0.2f, &n)) << "a corner naming a missing normal";
  EXPECT_FALSE(s.at(2, 0.2f, 0.2f, &n)) << "a corner with a zero normal";
  ASSERT_TRUE(s.at(3, 0.0f, 1.0f, &n));
  EXPECT_EQ(n.z, 1.0f);
  EXPECT_FALSE(s.at(4, 0.0f, 0.0f, &n)) << "past the last triangle";

  // Faces dropped by the mesh reader: engine triangle 0 is face 3.
  ShadingNormals kept;
  kept.build(normals, corners, {3});
  ASSERT_TRUE(kept.at(0, 0.0f, 0.0f, &n));
  EXPECT_EQ(n.y, 1.0f);

  // No normals, or a list too short for the faces: the mesh shades flat.
  ShadingNormals none;
  none.build({}, corners, {0});
  EXPECT_TRUE(none.empty());
  none.build(normals, {0, 1}, {0});
  EXPECT_TRUE(none.empty());
}

// The highlight: brightest in the mirror direction, narrower with higher glossiness, none
// without a reflection colour; Fresnel dims it at normal incidence and leaves more diffuse.
TEST(EngineSpecularLobe, PeaksInTheMirrorDirection) {
  const Vector n(0, 0, 1);
  const Vector toLight = TUtils::normalized(Vector(1, 0, 1));
  const Vector mirror = TUtils::normalized(Vector(-1, 0, 1));
  const Vector aside = TUtils::normalized(Vector(-1, 0.4f, 1));

  EXPECT_FALSE(SpecularLobe(Color(0, 0, 0), 0.8f, false, 1.6f).on());
  EXPECT_FALSE(SpecularLobe().on());
  EXPECT_EQ(SpecularLobe().diffuseWeight(), 1.0f);

  const SpecularLobe broad(Color(1, 1, 1), 0.6f, false, 1.6f);
  const SpecularLobe narrow(Color(1, 1, 1), 0.9f, false, 1.6f);
  ASSERT_TRUE(broad.on());
  EXPECT_LT(broad.exponent(), narrow.exponent());
  EXPECT_GT(broad.eval(n, toLight, mirror).r, broad.eval(n, toLight, aside).r);
  EXPECT_GT(narrow.eval(n, toLight, mirror).r, broad.eval(n, toLight, mirror).r) << "a narrower lobe peaks higher";
  EXPECT_LT(narrow.eval(n, toLight, aside).r / narrow.eval(n, toLight, mirror).r,
            broad.eval(n, toLight, aside).r / broad.eval(n, toLight, mirror).r);
  // At the peak: (e + 8) / 8 times the cosine at the surface.
  EXPECT_NEAR(broad.eval(n, toLight, mirror).g, (broad.exponent() + 8.0f) / 8.0f * std::sqrt(0.5f), 1e-3f);
  EXPECT_EQ(broad.eval(n, Vector(0, 0, -1), mirror).r, 0.0f) << "a light behind the surface";
  EXPECT_EQ(broad.eval(n, toLight, Vector(0, 0, -1)).r, 0.0f) << "a viewer behind the surface";
  EXPECT_EQ(broad.diffuseWeight(), 0.0f) << "a white reflection leaves nothing diffuse";

  const SpecularLobe tinted(Color(0.5f, 0.25f, 0), 0.6f, false, 1.6f);
  const Color c = tinted.eval(n, toLight, mirror);
  EXPECT_FLOAT_EQ(c.g, c.r * 0.5f);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_FLOAT_EQ(tinted.diffuseWeight(), 0.5f);

  // Fresnel at ior 1.5: f0 = 0.04 at normal incidence.
  const SpecularLobe fresnel(Color(1, 1, 1), 0.6f, true, 1.5f);
  EXPECT_NEAR(fresnel.diffuseWeight(), 0.96f, 1e-5f);
  EXPECT_NEAR(fresnel.eval(n, n, n).r / broad.eval(n, n, n).r, 0.04f, 1e-4f);
  EXPECT_GT(fresnel.eval(n, TUtils::normalized(Vector(1, 0, 0.1f)), TUtils::normalized(Vector(-1, 0, 0.1f))).r /
                broad.eval(n, TUtils::normalized(Vector(1, 0, 0.1f)), TUtils::normalized(Vector(-1, 0, 0.1f))).r,
            0.3f)
      << "grazing light is reflected more";
}
