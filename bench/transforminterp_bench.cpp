// Cost of blending matrices and transforms between two key frames (run on every
// transform read between keys): scaled, sheared and rotated matrices, t inside (0, 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/transforminterp.h"

namespace {

using TUtils::Matrix;
using TUtils::Quaternion;
using TUtils::Transform;
using TUtils::Vector;

// Parallel arrays: index i of a, b and t together describes one blend.
struct Keys {
  std::vector<Transform> a, b;
  std::vector<double> t;
};

// 1024 key pairs: rotation · (scale and shear), every fourth one mirrored.
const Keys& keys() {
  // Built once, on the first call. The fixed seed gives each run the same input, and the
  // benchmarks call keys() before their loops so that building it isn't timed.
  static const Keys k = [] {
    Keys r;
    std::mt19937 rng(7);
    std::normal_distribution<float> n;
    std::uniform_real_distribution<float> s(0.5f, 3.0f), h(-0.5f, 0.5f), o(-100.0f, 100.0f), t(0.0f, 1.0f);
    auto make = [&](int i) {
      Quaternion q(n(rng), n(rng), n(rng), n(rng));
      // Four normal samples have an arbitrary length, so the quaternion is scaled to unit length
      // before it becomes a matrix.
      q = q * (1.0f / q.length());
      // Triangular, with a diagonal between 0.5 and 3, so the determinant stays positive and the
      // matrix can be inverted.
      Matrix u(Vector(s(rng), 0, 0), Vector(h(rng), s(rng), 0), Vector(h(rng), h(rng), s(rng)));
      Matrix m = Matrix(q) * u;
      // Negating one vector flips the determinant's sign. Both keys of a pair get the same i, so
      // they are mirrored together.
      if (i % 4 == 3) m.f[2] = -m.f[2];
      return Transform(m, Vector(o(rng), o(rng), o(rng)));
    };
    for (int i = 0; i < 1024; ++i) {
      r.a.push_back(make(i));
      r.b.push_back(make(i));
      r.t.push_back(0.001 + 0.998 * t(rng));
    }
    return r;
  }();
  return k;
}

void BM_InterpolateMatrix(benchmark::State& state) {
  const Keys& k = keys();
  size_t i = 0;
  for (auto _ : state) {
    Matrix m = TUtils::interpolateMatrix(k.a[i].m, k.b[i].m, k.t[i]);
    benchmark::DoNotOptimize(m);
    // The mask wraps 1023 back to 0; it works because the key count, 1024, is a power of two.
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterpolateMatrix);

void BM_InterpolateTransform(benchmark::State& state) {
  const Keys& k = keys();
  size_t i = 0;
  for (auto _ : state) {
    Transform tm = TUtils::interpolateTransform(k.a[i], k.b[i], k.t[i]);
    benchmark::DoNotOptimize(tm);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterpolateTransform);

// The matrix-to-quaternion conversion, twice per blend.
void BM_QuaternionFromMatrix(benchmark::State& state) {
  const Keys& k = keys();
  std::vector<Matrix> rotations;
  // The round trip through a quaternion happens before timing, so the loop reads matrices built
  // from quaternions, not the sheared keys.
  for (const Transform& t : k.a) rotations.push_back(Matrix(Quaternion(t.m)));
  size_t i = 0;
  for (auto _ : state) {
    Quaternion q(rotations[i]);
    benchmark::DoNotOptimize(q);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuaternionFromMatrix);

}  // namespace
