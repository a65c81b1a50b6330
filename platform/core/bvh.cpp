// Bounding-volume hierarchy: binned surface-area build and the box test.
#include "platform/core/bvh.h"

#include <algorithm>
#include <cmath>

namespace TUtils {

void BvhBox::add(const Vector& p) {
  lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

void BvhBox::add(const BvhBox& b) {
  if (b.empty()) return;
  add(b.lo);
  add(b.hi);
}

float BvhBox::area() const {
  if (empty()) return 0.0f;
  const Vector d = hi - lo;
  return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
}

BvhRay::BvhRay(const Vector& o, const Vector& d) : org(o), dir(d) {
  // A zero component gives an infinite reciprocal, which the slab test handles.
  invDir = Vector(1.0f / d.x, 1.0f / d.y, 1.0f / d.z);
}

float intersectBox(const BvhBox& b, const BvhRay& r, float tmax) {
  float t0 = 0.0f, t1 = tmax;
  for (int a = 0; a < 3; a++) {
    float tn = (b.lo[a] - r.org[a]) * r.invDir[a];
    float tf = (b.hi[a] - r.org[a]) * r.invDir[a];
    if (tn > tf) std::swap(tn, tf);
    // NaN (0 * inf on a slab face) must not widen the interval: compare so that NaN loses.
    t0 = tn > t0 ? tn : t0;
    t1 = tf < t1 ? tf : t1;
    if (t0 > t1) return INFINITY;
  }
  return t0;
}

void Bvh::clear() {
  nodes_.clear();
  order_.clear();
  parent_.clear();
  leafOf_.clear();
  areaSum_ = 0.0;
}

void Bvh::build(const std::vector<BvhBox>& boxes, int maxLeaf) {
  clear();
  std::vector<Vector> centers(boxes.size());
  for (uint32_t i = 0; i < boxes.size(); i++) {
    if (boxes[i].empty()) continue;
    order_.push_back(i);
    centers[i] = boxes[i].center();
  }
  if (order_.empty()) return;
  nodes_.reserve(order_.size() * 2);
  buildNode(boxes, centers, 0, static_cast<uint32_t>(order_.size()), std::max(1, maxLeaf), 0);
  for (const Node& node : nodes_) areaSum_ += weightedArea(node);
}

uint32_t Bvh::buildNode(const std::vector<BvhBox>& boxes, std::vector<Vector>& centers, uint32_t begin, uint32_t end,
                        int maxLeaf, int depth) {
  const uint32_t index = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(Node());
  BvhBox box, cbox;
  for (uint32_t i = begin; i < end; i++) {
    box.add(boxes[order_[i]]);
    cbox.add(centers[order_[i]]);
  }
  nodes_[index].box = box;
  const uint32_t count = end - begin;
  // The traversal stack holds 64 entries; the depth limit keeps it from overflowing.
  if (count <= static_cast<uint32_t>(maxLeaf) || depth >= 60) {
    nodes_[index].first = begin;
    nodes_[index].count = count;
    return index;
  }
  const Vector ext = cbox.hi - cbox.lo;
  int axis = 0;
  if (ext.y > ext[axis]) axis = 1;
  if (ext.z > ext[axis]) axis = 2;
  uint32_t mid = begin + count / 2;
  if (ext[axis] > 0.0f) {
    constexpr int kBins = 16;
    BvhBox binBox[kBins];
    uint32_t binCount[kBins] = {};
    // In double, so that the span of two huge coordinates stays finite; a centre that is not a
    // number (an infinite box) goes to the first bin rather than through an undefined conversion.
    const double lo = cbox.lo[axis];
    const double scale = kBins / (double(cbox.hi[axis]) - lo);
    auto binOf = [&](uint32_t prim) {
      const double at = (double(centers[prim][axis]) - lo) * scale;
      return at >= kBins - 1 ? kBins - 1 : at > 0.0 ? static_cast<int>(at) : 0;
    };
    for (uint32_t i = begin; i < end; i++) {
      const int b = binOf(order_[i]);
      binBox[b].add(boxes[order_[i]]);
      binCount[b]++;
    }
    float rightArea[kBins];
    uint32_t rightCount[kBins];
    BvhBox acc;
    uint32_t n = 0;
    for (int b = kBins - 1; b > 0; b--) {
      acc.add(binBox[b]);
      n += binCount[b];
      rightArea[b] = acc.area();
      rightCount[b] = n;
    }
    float best = FLT_MAX;
    int bestSplit = -1;
    acc = BvhBox();
    n = 0;
    for (int b = 1; b < kBins; b++) {
      acc.add(binBox[b - 1]);
      n += binCount[b - 1];
      if (n == 0 || rightCount[b] == 0) continue;
      const float cost = acc.area() * n + rightArea[b] * rightCount[b];
      if (cost < best) {
        best = cost;
        bestSplit = b;
      }
    }
    if (bestSplit > 0) {
      auto it = std::partition(order_.begin() + begin, order_.begin() + end,
                               [&](uint32_t prim) { return binOf(prim) < bestSplit; });
      mid = static_cast<uint32_t>(it - order_.begin());
    }
  }
  if (mid == begin || mid == end) {
    // All centres in one bin (or coincident): split by the median along the axis.
    mid = begin + count / 2;
    // Centres that are not numbers order first, so that the comparison stays a strict order.
    auto key = [&](uint32_t prim) {
      const float c = centers[prim][axis];
      return c == c ? c : -INFINITY;
    };
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  }
  buildNode(boxes, centers, begin, mid, maxLeaf, depth + 1);
  const uint32_t right = buildNode(boxes, centers, mid, end, maxLeaf, depth + 1);
  nodes_[index].first = right;
  nodes_[index].count = 0;
  return index;
}

BvhBox Bvh::boxOf(const std::vector<BvhBox>& boxes, size_t i) const {
  const Node& node = nodes_[i];
  BvhBox box;
  if (node.count) {
    for (uint32_t k = 0; k < node.count; k++) box.add(boxes[order_[node.first + k]]);
  } else {
    box.add(nodes_[i + 1].box);
    box.add(nodes_[node.first].box);
  }
  return box;
}

void Bvh::refit(const std::vector<BvhBox>& boxes) {
  // Children always come after their parent in nodes_.
  areaSum_ = 0.0;
  for (size_t i = nodes_.size(); i-- > 0;) {
    nodes_[i].box = boxOf(boxes, i);
    areaSum_ += weightedArea(nodes_[i]);
  }
}

void Bvh::prepareRefit(size_t primitives) {
  parent_.assign(nodes_.size(), ~0u);
  leafOf_.assign(primitives, ~0u);
  for (uint32_t i = 0; i < nodes_.size(); i++) {
    const Node& node = nodes_[i];
    if (node.count) {
      for (uint32_t k = 0; k < node.count; k++) leafOf_[order_[node.first + k]] = i;
    } else {
      parent_[i + 1] = i;
      parent_[node.first] = i;
    }
  }
}

void Bvh::refit(const std::vector<BvhBox>& boxes, const std::vector<uint32_t>& changed) {
  if (nodes_.empty()) return;
  if (parent_.empty()) prepareRefit(boxes.size());
  for (uint32_t prim : changed) {
    for (uint32_t n = prim < leafOf_.size() ? leafOf_[prim] : ~0u; n != ~0u; n = parent_[n]) {
      const BvhBox box = boxOf(boxes, n);
      Node& node = nodes_[n];
      if (box.lo == node.box.lo && box.hi == node.box.hi) break;
      areaSum_ -= weightedArea(node);
      node.box = box;
      areaSum_ += weightedArea(node);
    }
  }
}

double Bvh::cost() const {
  if (nodes_.empty()) return 0.0;
  const double root = nodes_[0].box.area();
  return root > 0.0 ? areaSum_ / root : 0.0;
}

}  // namespace TUtils
