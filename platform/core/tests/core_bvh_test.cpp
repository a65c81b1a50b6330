// The hierarchy over boxes: with outside coordinates (huge, infinite and mixed with ordinary
// boxes) it builds (no undefined conversion of a coordinate to a bin) and still finds what a ray
// hits; closest and any hits against a scan of every primitive, after a build and after refits
// of all or of a few moved primitives, and the cost that tells a loose refitted tree.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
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

namespace {

struct Random {
  uint32_t x = 2463534242u;
  float next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) / 16777216.0f;
  }
  Vector in(float lo, float hi) {
    return Vector(lo + (hi - lo) * next(), lo + (hi - lo) * next(), lo + (hi - lo) * next());
  }
};

BvhBox boxAt(const Vector& c, float size) {
  BvhBox b;
  b.add(c - Vector(size, size, size));
  b.add(c + Vector(size, size, size));
  return b;
}

// The primitives are the boxes themselves: a hit is where the ray enters one.
struct Hits {
  float t = 0.0f;
  bool found = false;
};

Hits traced(const Bvh& bvh, const std::vector<BvhBox>& boxes, const BvhRay& ray, bool any) {
  Hits h;
  h.t = 1e30f;
  h.found = bvh.traverse(ray, h.t, any, [&](uint32_t p, float tmax) {
    const float t = TUtils::intersectBox(boxes[p], ray, tmax);
    return t < tmax ? t : tmax;
  });
  return h;
}

Hits scanned(const std::vector<BvhBox>& boxes, const BvhRay& ray) {
  Hits h;
  h.t = 1e30f;
  for (const BvhBox& b : boxes) {
    const float t = TUtils::intersectBox(b, ray, h.t);
    if (t < h.t) h.t = t, h.found = true;
  }
  return h;
}

// Every ray of a fan from outside the scene finds what a scan of every box finds.
void expectSameHitsAsAScan(const Bvh& bvh, const std::vector<BvhBox>& boxes) {
  Random r;
  int hits = 0;
  for (int i = 0; i < 400; i++) {
    const Vector org(-30.0f, 2.0f * r.next() - 1.0f, 2.0f * r.next() - 1.0f);
    const BvhRay ray(org, Vector(1.0f, 0.6f * r.next() - 0.3f, 0.6f * r.next() - 0.3f));
    const Hits want = scanned(boxes, ray);
    const Hits closest = traced(bvh, boxes, ray, false);
    const Hits any = traced(bvh, boxes, ray, true);
    ASSERT_EQ(closest.found, want.found) << i;
    ASSERT_EQ(any.found, want.found) << i;
    if (want.found) {
      ASSERT_EQ(closest.t, want.t) << i;
    }
    hits += want.found;
  }
  EXPECT_GT(hits, 100) << "the fan must hit the scene";
}

TEST(CoreBvh, RefitsFollowMovedPrimitives) {
  Random r;
  std::vector<BvhBox> boxes;
  for (int i = 0; i < 500; i++) boxes.push_back(boxAt(r.in(-10.0f, 10.0f), 0.2f + 0.3f * r.next()));
  Bvh bvh;
  bvh.build(boxes, 2);
  ASSERT_FALSE(bvh.empty());
  expectSameHitsAsAScan(bvh, boxes);
  const double built = bvh.cost();
  EXPECT_GT(built, 1.0);

  // A few move far, one stays where it was: the partial refit gives the full refit's boxes.
  std::vector<BvhBox> moved = boxes;
  const std::vector<uint32_t> changed = {3, 77, 250, 251, 499};
  for (uint32_t p : changed) moved[p] = boxAt(r.in(-10.0f, 10.0f) + Vector(p == 251 ? 0.0f : 25.0f, 0, 0), 0.3f);
  moved[250] = boxes[250];
  Bvh partial = bvh, full = bvh;
  partial.refit(moved, changed);
  full.refit(moved);
  ASSERT_EQ(partial.nodes().size(), full.nodes().size());
  for (size_t i = 0; i < full.nodes().size(); i++) {
    ASSERT_EQ(partial.nodes()[i].box.lo, full.nodes()[i].box.lo) << i;
    ASSERT_EQ(partial.nodes()[i].box.hi, full.nodes()[i].box.hi) << i;
  }
  expectSameHitsAsAScan(partial, moved);
  EXPECT_NEAR(partial.cost(), full.cost(), 1e-6 * full.cost());
  // The far moves left the refitted tree looser than a new build of the same boxes.
  Bvh rebuilt;
  rebuilt.build(moved, 2);
  EXPECT_GT(full.cost(), rebuilt.cost() * 1.1);

  // Moved back, the tree is the one built at first, cost and all.
  partial.refit(boxes, changed);
  for (size_t i = 0; i < bvh.nodes().size(); i++) ASSERT_EQ(partial.nodes()[i].box.lo, bvh.nodes()[i].box.lo) << i;
  EXPECT_NEAR(partial.cost(), built, 1e-6 * built);
  expectSameHitsAsAScan(partial, boxes);
}

TEST(CoreBvh, EmptyBoxesAreLeftOut) {
  std::vector<BvhBox> boxes(3);
  EXPECT_TRUE(boxes[0].empty());
  Bvh bvh;
  bvh.build(boxes, 2);
  EXPECT_TRUE(bvh.empty());
  EXPECT_EQ(bvh.cost(), 0.0);
  boxes[1] = boxAt(Vector(0, 0, 0), 1.0f);
  bvh.build(boxes, 2);
  ASSERT_EQ(bvh.order().size(), 1u);
  EXPECT_EQ(bvh.order()[0], 1u);
  // A refit naming a primitive the build left out changes nothing.
  boxes[2] = boxAt(Vector(5, 0, 0), 1.0f);
  bvh.refit(boxes, {2});
  EXPECT_EQ(bvh.bounds().hi, Vector(1, 1, 1));
}

}  // namespace
