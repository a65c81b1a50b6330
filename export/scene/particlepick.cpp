// Particle instance picking.
#include "export/scene/particlepick.h"

#include <cmath>
#include <cstring>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/node.h"

namespace {

// The pick's generator: a 48-bit linear congruential step perturbed by the sine of its state.
class PickGenerator {
 public:
  explicit PickGenerator(int64_t start) : state_(static_cast<uint64_t>(start)) {}
  float next() {
    const uint64_t y = state_ * 0x5DEECE66Dull + 11u;
    const double s = std::sin(static_cast<double>(static_cast<int64_t>(y) >> 16));
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    state_ = (y + (bits >> 32)) & ((1ull << 48) - 1);
    return static_cast<float>(static_cast<double>(state_ >> 18) * 9.313225746154785e-10);
  }

 private:
  uint64_t state_;
};

}  // namespace

int pickParticleInstance(int particleId, int sourceCount, int mode, unsigned seed, float visiblePercent) {
  if (sourceCount < 2) return 0;
  int r = 0;
  if (seed != 0) {
    HostRuntimeRandom random;
    random.srand(seed);
    r = random.rand();
  }
  const int32_t start = static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(particleId));
  PickGenerator g(start);
  int index;
  if (mode == kPickRandom) {
    g.next();
    const float u = g.next();
    index = static_cast<int>(std::floor(u * static_cast<float>(sourceCount)));
    if (index < 0) index = 0;
    if (index > sourceCount - 1) index = sourceCount - 1;
  } else {
    index = particleId % sourceCount;
    if (index < 0) index += sourceCount;
    if (visiblePercent < 100.0f) {
      g.next();
      g.next();
    }
  }
  if (visiblePercent >= 100.0f) return index;
  return g.next() * 100.0f > visiblePercent ? -1 : index;
}

float degToRad(float x) { return x * 3.1415927f * 0.0055555557f; }

void getObjectOffsetTM(INode* node, float out[12]) {
  // Scale first, then the rotation, then the offset position (a point is multiplied from the
  // left), as the node's own object-offset transform is made.
  Matrix3 m(1);
  if (node) {
    ApplyScaling(m, node->GetObjOffsetScale());
    RotateMatrix(m, node->GetObjOffsetRot());
    m.Translate(node->GetObjOffsetPos());
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) out[r * 3 + c] = m[r][c];
}
