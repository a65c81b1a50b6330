// The hierarchy over boxes with outside coordinates: huge, infinite and mixed with ordinary
// boxes, it builds (no undefined conversion of a coordinate to a bin) and still finds what a ray
// hits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/core/bvh.h"

using TUtils::Bvh;
using TUtils::BvhBox;
using TUtils::BvhRay;
using TUtils::Vector;

namespace {

BvhBox box(const Vector& lo, const Vector& hi) {
  BvhBox b;
  b.add(lo);
  b.add(hi);
  return b;
}

}  // namespace

TEST(CoreBvh, OutsideCoordinatesBuildAndTheOrdinaryBoxIsStillHit) {
  const float big = 3e38f;
  struct Case {
    const char* name;
    std::vector<BvhBox> strange;
  } cases[] = {
      {"near the float limit",
       {box(Vector(-big, -big, -big), Vector(-big, -big, -big) * 0.5f),
        box(Vector(big, big, big) * 0.5f, Vector(big, big, big)), box(Vector(-big, 0, 0), Vector(big, 1, 1))}},
      {"scaled past it",
       {box(Vector(-FLT_MAX, -FLT_MAX, 5), Vector(FLT_MAX, FLT_MAX, 6)),
        box(Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(FLT_MAX, FLT_MAX, FLT_MAX))}},
      {"infinite",
       {box(Vector(-INFINITY, 10, 10), Vector(INFINITY, 11, 11)),
        box(Vector(INFINITY, INFINITY, INFINITY), Vector(INFINITY, INFINITY, INFINITY))}},
  };
  for (const Case& c : cases) {
    std::vector<BvhBox> boxes;
    // Ordinary boxes along x, the strange ones among them.
    for (int i = 0; i < 20; i++) boxes.push_back(box(Vector(float(i) * 3, -1, -1), Vector(float(i) * 3 + 1, 1, 1)));
    boxes.insert(boxes.begin() + 7, c.strange.begin(), c.strange.end());
    Bvh bvh;
    bvh.build(boxes, 1);
    ASSERT_FALSE(bvh.empty()) << c.name;
    EXPECT_EQ(bvh.order().size(), boxes.size()) << c.name;
    // A ray down the y axis at x = 30.5 meets only the ordinary box 10 (index 10 + the strange ones
    // inserted before it).
    const BvhRay ray(Vector(30.5f, 100, 0), Vector(0, -1, 0));
    float tmax = FLT_MAX;
    bvh.traverse(ray, tmax, false, [&](uint32_t prim, float t) { return prim == 10 + c.strange.size() ? 99.0f : t; });
    EXPECT_EQ(tmax, 99.0f) << c.name;
  }
}
