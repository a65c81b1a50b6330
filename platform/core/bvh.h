// Bounding-volume hierarchy over boxes: the engine builds one per mesh over its triangles
// and one over the scene's instances, and walks them front to back for the closest hit or
// any hit.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

struct BvhBox {
  Vector lo{FLT_MAX, FLT_MAX, FLT_MAX};
  Vector hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};

  void add(const Vector& p);
  void add(const BvhBox& b);
  bool empty() const { return lo.x > hi.x; }
  Vector center() const { return (lo + hi) * 0.5f; }
  float area() const;
};

// A ray with its reciprocal direction, for the slab test.
struct BvhRay {
  Vector org, dir, invDir;
  BvhRay(const Vector& o, const Vector& d);
};

// Where the ray enters the box (0 from inside), or infinity when it misses it before tmax:
// a miss compares above every tmax, FLT_MAX included.
float intersectBox(const BvhBox& b, const BvhRay& r, float tmax);

class Bvh {
 public:
  struct Node {
    BvhBox box;
    uint32_t first;  // leaf: first primitive in order(); inner: index of the right child
    uint32_t count;  // primitives of a leaf; 0 for an inner node (its left child follows it)
  };

  // Builds over one box per primitive with a binned surface-area split; leaves hold at most
  // maxLeaf primitives. Empty boxes are left out.
  void build(const std::vector<BvhBox>& boxes, int maxLeaf = 4);
  // Recomputes every node's box from the primitives' boxes (the same primitives the build
  // was given, moved), children before parents, in time linear in the nodes. The tree keeps
  // its shape: a far move leaves it looser, which cost() shows.
  void refit(const std::vector<BvhBox>& boxes);
  // The same for the primitives listed only: their leaves and the nodes above them, up to
  // where a box stays as it was. Every primitive listed must have been in the build (its box
  // not empty then) and keep a box that is not empty.
  void refit(const std::vector<BvhBox>& boxes, const std::vector<uint32_t>& changed);
  // Makes the parent and leaf tables such refits use (else the first one makes them).
  void prepareRefit(size_t primitives);
  // The surface-area cost of the tree relative to its root: the summed areas of the inner
  // nodes and of the leaves weighted by their primitives, over the root's area (0 when empty).
  double cost() const;
  void clear();
  bool empty() const { return nodes_.empty(); }
  const BvhBox& bounds() const { return nodes_[0].box; }
  // Primitive indices in leaf order.
  const std::vector<uint32_t>& order() const { return order_; }
  const std::vector<Node>& nodes() const { return nodes_; }

  // Calls hit(primitive, tmax) for the primitives whose leaves the ray reaches before tmax;
  // hit answers the new tmax (smaller on a closer hit). With anyHit the walk stops at the
  // first primitive that lowers tmax. Answers whether tmax was lowered.
  template <class Hit>
  bool traverse(const BvhRay& ray, float& tmax, bool anyHit, Hit&& hit) const {
    if (nodes_.empty()) return false;
    uint32_t stack[64];
    int sp = 0;
    uint32_t n = 0;
    bool found = false;
    if (intersectBox(nodes_[0].box, ray, tmax) > tmax) return false;
    for (;;) {
      const Node& node = nodes_[n];
      if (node.count) {
        for (uint32_t i = 0; i < node.count; i++) {
          const float t = hit(order_[node.first + i], tmax);
          if (t < tmax) {
            tmax = t;
            found = true;
            if (anyHit) return true;
          }
        }
      } else {
        const uint32_t a = n + 1, b = node.first;
        const float ta = intersectBox(nodes_[a].box, ray, tmax);
        const float tb = intersectBox(nodes_[b].box, ray, tmax);
        const bool hitA = ta <= tmax, hitB = tb <= tmax;
        if (hitA && hitB) {
          const bool aFirst = ta <= tb;
          if (sp < 64) stack[sp++] = aFirst ? b : a;
          n = aFirst ? a : b;
          continue;
        }
        if (hitA || hitB) {
          n = hitA ? a : b;
          continue;
        }
      }
      // Pop the next node that the ray can still reach (tmax may have shrunk).
      bool next = false;
      while (sp > 0) {
        n = stack[--sp];
        if (intersectBox(nodes_[n].box, ray, tmax) <= tmax) {
          next = true;
          break;
        }
      }
      if (!next) return found;
    }
  }

 private:
  uint32_t buildNode(const std::vector<BvhBox>& boxes, std::vector<Vector>& centers, uint32_t begin, uint32_t end,
                     int maxLeaf, int depth);
  // The box of node i from its primitives or children.
  BvhBox boxOf(const std::vector<BvhBox>& boxes, size_t i) const;
  double weightedArea(const Node& node) const { return double(node.box.area()) * (node.count ? node.count : 1); }

  std::vector<Node> nodes_;
  std::vector<uint32_t> order_;
  double areaSum_ = 0.0;  // the summed weighted areas of cost()
  // For refits of a few primitives, made at the first one after a build: each node's parent
  // and each primitive's leaf (~0u for none).
  std::vector<uint32_t> parent_, leafOf_;
};

}  // namespace TUtils
