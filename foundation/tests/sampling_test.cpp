// Reflection lobes: sampled densities against the density routines, Monte Carlo
// normalisation of the densities, agreement of sampled and evaluated lobe values, the
// Smith masking closed forms against numerical integration, and the four-lane forms
// against the three-float ones.
#include "foundation/sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/tests/math_testutil.h"

namespace {

using mathtest::maxDiff;
using TUtils::AlignedMatrix;
using TUtils::AlignedVector;
using TUtils::Matrix;
using TUtils::Vector;

using mathtest::kPi;
constexpr float kInfinite = 1e18f;

// An orthonormal frame whose third column is n.
Matrix frameAbout(const Vector& n) {
  Vector t = std::fabs(n.x) < 0.9f ? Vector(1, 0, 0) : Vector(0, 1, 0);
  Vector x = TUtils::normalized(cross(t, n));
  return Matrix(x, cross(n, x), n);
}

// A random unit direction arriving from above the plane of n.
Vector incomingFrom(std::mt19937& rng, const Vector& n) {
  for (;;) {
    Vector d = mathtest::randomUnitVector(rng);
    if (dot(d, n) < -0.1f) return d;
  }
}

// Stratified (u, v) pairs in the unit square.
template <class F>
double averageOverSquare(int n, F&& f) {
  std::mt19937 rng(98);
  std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) sum += f((i + jitter(rng)) / n, (j + jitter(rng)) / n);
  return sum / (double(n) * n);
}

// The integral over the whole sphere from stratified points: (z, φ) uniform.
template <class F>
double integrateSphere(int n, F&& f) {
  return 4.0 * kPi * averageOverSquare(n, [&](float u, float v) {
           double z = -1.0 + 2.0 * u, phi = 2.0 * kPi * v, r = std::sqrt(std::max(0.0, 1.0 - z * z));
           return f(Vector(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)));
         });
}

// ---- Exponential lobe ----

TEST(SamplingExpLobe, WrapsUAndReportsMirrorDensity) {
  Matrix f = frameAbout(TUtils::normalized(Vector(0.2f, -0.3f, 1.0f)));
  Vector d = TUtils::normalized(Vector(0.5f, 0.1f, -1.0f)), a, b;
  float da, db;
  TUtils::sampleExpLobe(a, 1.25f, 0.4f, 0.3f, d, f, da);
  TUtils::sampleExpLobe(b, 0.25f, 0.4f, 0.3f, d, f, db);
  EXPECT_EQ(a, b);
  EXPECT_EQ(da, db);
  TUtils::sampleExpLobe(a, 0.6f, 0.1f, 0.0f, d, f, da);
  EXPECT_EQ(da, kInfinite);
  EXPECT_LT(maxDiff(a, d - 2.0f * dot(d, f.f[2]) * f.f[2]), 1e-6f);  // the mirror direction

  const Vector n = f.f[2];
  EXPECT_EQ(TUtils::expLobePdf(a, 0.0f, n, d, TUtils::transpose(f)), kInfinite);
  // Both directions below the surface: m < 1e-6.
  EXPECT_EQ(TUtils::expLobePdf(-n, 0.3f, n, n, TUtils::transpose(f)), 0.0f);
}

TEST(SamplingExpLobe, SampledDensityMatchesPdf) {
  std::mt19937 rng(30);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  int compared = 0;
  for (int i = 0; i < 2000; ++i) {
    Matrix f = frameAbout(mathtest::randomUnitVector(rng));
    Vector d = incomingFrom(rng, f.f[2]), dir;
    float r = std::uniform_real_distribution<float>(0.02f, 0.8f)(rng), density;
    TUtils::sampleExpLobe(dir, uni(rng), uni(rng), r, d, f, density);
    EXPECT_NEAR(dir.length(), 1.0f, 1e-5f);
    if (density == kInfinite) continue;
    float pdf = TUtils::expLobePdf(dir, r, f.f[2], d, TUtils::transpose(f));
    if (pdf == 0.0f) continue;  // the half vector too close to the tangent plane
    EXPECT_NEAR(pdf / density, 1.0f, 1e-3f) << i;
    ++compared;
  }
  EXPECT_GT(compared, 1900);
}

// tan²θ of the half vector is −r·ln(1 − u): an exponential distribution with mean r.
TEST(SamplingExpLobe, HalfVectorsFollowTheExponentialLaw) {
  const float r = 0.2f;
  Matrix f = frameAbout(Vector(0, 0, 1));
  Vector d = TUtils::normalized(Vector(0.3f, 0.2f, -1.0f));
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  const double quantiles[] = {0.1, 0.5, 0.9};
  int below[3] = {0, 0, 0};
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    Vector dir;
    float density;
    TUtils::sampleExpLobe(dir, uni(rng), uni(rng), r, d, f, density);
    Vector h = TUtils::normalized(dir - d);
    double tan2 = (h.x * h.x + h.y * h.y) / (h.z * h.z);
    for (int k = 0; k < 3; ++k) below[k] += tan2 <= -r * std::log(1.0 - quantiles[k]);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(below[k] / double(n), quantiles[k], 0.01);
}

TEST(SamplingExpLobe, CookTorranceValue) {
  Matrix f = frameAbout(TUtils::normalized(Vector(1, 2, 2)));
  const Vector n = f.f[2];
  const Matrix toLobe = TUtils::transpose(f);
  // Straight down and straight back: c = k = j = 1, G = 0.5, D = 1/r.
  for (float r : {0.05f, 0.3f}) {
    float expected = (1.0f - std::sqrt(r) + std::sqrt(r) / 3.0f) * (1.0f / r) * 0.5f;
    EXPECT_NEAR(TUtils::cookTorranceValue(n, r, n, -n, toLobe, f), expected, 1e-5f * expected);
  }
  // Away from the mirror direction the value falls; swapping the directions keeps
  // value × incoming cosine.
  Vector b = f * TUtils::normalized(Vector(0.3f, 0.0f, -1.0f));
  Vector mirror = b - 2.0f * dot(b, n) * n;
  float prev = TUtils::cookTorranceValue(mirror, 0.2f, n, b, toLobe, f);
  for (float tilt : {0.1f, 0.2f, 0.4f}) {
    Vector a = TUtils::normalized(mirror + tilt * f.f[1]);
    float value = TUtils::cookTorranceValue(a, 0.2f, n, b, toLobe, f);
    EXPECT_LT(value, prev);
    prev = value;
    float swapped = TUtils::cookTorranceValue(-b, 0.2f, n, -a, toLobe, f);
    EXPECT_NEAR(swapped * dot(n, a), value * -dot(n, b), 1e-4f * value);
  }
  // Incoming from below, and a mirror roughness, have no value.
  EXPECT_EQ(TUtils::cookTorranceValue(mirror, 0.2f, n, -b, toLobe, f), 0.0f);
  EXPECT_EQ(TUtils::cookTorranceValue(mirror, 0.0f, n, b, toLobe, f), 0.0f);
}

TEST(SamplingExpLobe, FourLaneFormsGiveTheSameValues) {
  std::mt19937 rng(32);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    Matrix f = frameAbout(mathtest::randomUnitVector(rng));
    Matrix toLobe = TUtils::transpose(f);
    Vector d = incomingFrom(rng, f.f[2]);
    float u = uni(rng) * 1.5f, v = uni(rng), r = uni(rng);
    Vector dir;
    float density;
    TUtils::sampleExpLobe(dir, u, v, r, d, f, density);
    AlignedVector dir4;
    float density4;
    AlignedVector ret4 = TUtils::sampleExpLobe(dir4, u, v, r, AlignedVector(d), AlignedMatrix(f), density4);
    EXPECT_EQ(dir4.toVector(), dir);
    EXPECT_EQ(ret4.toVector(), dir);
    EXPECT_EQ(density4, density);
    AlignedVector n4(f.f[2]);
    EXPECT_EQ(TUtils::expLobePdf(dir4, r, n4, AlignedVector(d), AlignedMatrix(toLobe)),
              TUtils::expLobePdf(dir, r, f.f[2], d, toLobe));
    EXPECT_EQ(TUtils::cookTorranceValue(dir4, r, n4, AlignedVector(d), AlignedMatrix(toLobe), AlignedMatrix(f)),
              TUtils::cookTorranceValue(dir, r, f.f[2], d, toLobe, f));
  }
}

// ---- GTR lobe ----

// The distribution in double precision, normalised so that ∫ D(h)·(n·h) dω = 1.
double referenceD(double c, double x, double gamma) {
  double e = 1.0 + (x - 1.0) * c * c;
  if (std::fabs(x - 1.0) < 1e-9) return 1.0 / kPi;
  if (gamma == 1.0) return (x - 1.0) / (kPi * std::log(x) * e);
  return (gamma - 1.0) * (x - 1.0) / ((1.0 - std::pow(x, 1.0 - gamma)) * kPi * std::pow(e, gamma));
}

struct Lobe {
  float roughness, gamma;
};
const Lobe kLobes[] = {{0.3f, 2.0f}, {0.5f, 1.0f}, {0.5f, 1.5f},    {0.7f, 3.0f},
                       {0.4f, 4.0f}, {0.6f, 2.5f}, {0.8f, 1.0005f}, {1.2f, 1.0f}};

// The density of a reflected direction covers the half vectors that face the incoming
// direction: at normal incidence all of them, so it integrates to 1; otherwise to the
// share of the distribution on those half vectors, integrated here over half vectors.
TEST(SamplingGtr, DensityIsNormalised) {
  const Vector n(0, 0, 1);
  for (const Vector& d : {Vector(0, 0, -1), TUtils::normalized(Vector(0.8f, -0.3f, -1.0f))})
    for (const Lobe& l : kLobes) {
      double total = integrateSphere(
          300, [&](const Vector& w) { return TUtils::gtrPdf(w, l.roughness, l.gamma, n, d) / (2.0 * kPi); });
      double x = double(l.roughness) * l.roughness, gamma = std::fabs(l.gamma - 1.0f) < 0.001f ? 1.0 : l.gamma;
      double facing = integrateSphere(
          300, [&](const Vector& h) { return h.z > 0.0f && dot(h, d) < 0.0f ? referenceD(h.z, x, gamma) * h.z : 0.0; });
      if (d.z == -1.0f) {
        EXPECT_NEAR(facing, 1.0, 0.01);
      }
      EXPECT_NEAR(total, facing, 0.01) << l.roughness << " " << l.gamma;
    }
}

TEST(SamplingGtr, TailFormsOfTheDistribution) {
  const Vector n(0, 0, 1), d = TUtils::normalized(Vector(0.4f, 0.1f, -1.0f));
  const Vector a = TUtils::normalized(Vector(0.1f, 0.5f, 1.0f));
  const Vector h = TUtils::normalized(a - d);
  const float c = dot(n, h), ha = dot(h, a);
  for (float r : {0.2f, 0.6f}) {
    // γ = 2 is GGX.
    float a2 = r * r, e = 1.0f + (a2 - 1.0f) * c * c;
    float ggx = 2.0f * float(kPi) * a2 / (float(kPi) * e * e) * c / (4.0f * ha);
    EXPECT_NEAR(TUtils::gtrPdf(a, r, 2.0f, n, d), ggx, 1e-5f * ggx);
    // γ within 0.001 of 1 takes the logarithmic form.
    float berry = 2.0f * float(kPi) * (a2 - 1.0f) / (float(kPi) * std::log(a2) * e) * c / (4.0f * ha);
    EXPECT_NEAR(TUtils::gtrPdf(a, r, 1.0005f, n, d), berry, 1e-5f * berry);
    EXPECT_EQ(TUtils::gtrPdf(a, r, 1.0005f, n, d), TUtils::gtrPdf(a, r, 1.0f, n, d));
    // Just outside that tolerance the general form agrees closely.
    EXPECT_NEAR(TUtils::gtrPdf(a, r, 1.002f, n, d), berry, 0.01f * berry);
    EXPECT_FLOAT_EQ(TUtils::gtrMixedPdf(a, r, 2.0f, n, d), r + (1.0f - r) * TUtils::gtrPdf(a, r, 2.0f, n, d));
  }
}

TEST(SamplingGtr, SampledDensityAndValueMatchEval) {
  std::mt19937 rng(33);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  for (const Lobe& l : kLobes)
    for (int i = 0; i < 300; ++i) {
      Matrix f = frameAbout(mathtest::randomUnitVector(rng));
      const Vector n = f.f[2];
      Vector d = incomingFrom(rng, n), dir;
      float density, value;
      TUtils::sampleGtr(dir, uni(rng), uni(rng), l.roughness, l.gamma, d, f, density, value);
      EXPECT_NEAR(dir.length(), 1.0f, 1e-5f);
      float pdf = TUtils::gtrPdf(dir, l.roughness, l.gamma, n, d);
      // Where the half vector grazes the directions, dir − d is short and h·dir comes out
      // of a cancellation: its rounding error grows as 1 / (h·dir)².
      float hDotOut = dot(TUtils::normalized(dir - d), dir);
      float tol = 2e-4f + 2e-7f / (hDotOut * hDotOut);
      EXPECT_NEAR(density, pdf, tol * pdf);
      float evalDensity;
      float f0 =
          TUtils::gtrEval(d, dir, l.roughness, l.gamma, n, Matrix::identity(), TUtils::transpose(f), evalDensity, 0);
      if (dot(dir, n) <= 1e-6f) {
        EXPECT_EQ(value, 0.0f);
        continue;
      }
      EXPECT_NEAR(evalDensity, pdf, tol * pdf);
      EXPECT_NEAR(value, f0 / evalDensity, tol * value + 1e-7f);
    }
}

// The sampler's weights average to the lobe's albedo, which uniform sampling of the
// evaluated value estimates independently.
TEST(SamplingGtr, SampledWeightsEstimateTheAlbedo) {
  Matrix f = frameAbout(TUtils::normalized(Vector(0.3f, 0.1f, 1.0f)));
  const Vector n = f.f[2];
  const Matrix toLobe = TUtils::transpose(f);
  const Vector d = f * TUtils::normalized(Vector(0.5f, 0.2f, -1.0f));
  for (const Lobe& l : kLobes) {
    double uniform = averageOverSquare(160, [&](float u, float v) {
      float z = u, r = std::sqrt(1.0f - z * z), phi = 2.0f * float(kPi) * v;
      Vector w = f * Vector(r * std::cos(phi), r * std::sin(phi), z), dummy;
      float density;
      return TUtils::gtrEval(d, w, l.roughness, l.gamma, n, Matrix::identity(), toLobe, density, 0);
    });
    double sampled = averageOverSquare(160, [&](float u, float v) {
      Vector dir;
      float density, value;
      TUtils::sampleGtr(dir, u, v, l.roughness, l.gamma, d, f, density, value);
      return value;
    });
    double mixed = averageOverSquare(160, [&](float u, float v) {
      Vector dir;
      float density, value;
      TUtils::sampleGtrMixed(dir, u, v, l.roughness, l.gamma, d, f, density, value, 0.3f);
      return value;
    });
    EXPECT_GT(uniform, 0.1);
    EXPECT_LT(uniform, 1.0);
    EXPECT_NEAR(sampled / uniform, 1.0, 0.02) << l.roughness << " " << l.gamma;
    EXPECT_NEAR(mixed / uniform, 1.0, 0.02) << l.roughness << " " << l.gamma;
  }
}

// The estimate of ∫ cos over the upper hemisphere (π) from GTR samples weighted by
// 2π / density checks that directions are drawn with the density reported.
TEST(SamplingGtr, SamplesFollowTheReportedDensity) {
  Matrix f = frameAbout(TUtils::normalized(Vector(-0.2f, 0.3f, 1.0f)));
  const Vector n = f.f[2], d = f * TUtils::normalized(Vector(0.3f, -0.4f, -1.0f));
  for (const Lobe& l : kLobes) {
    if (l.roughness < 0.5f) continue;  // narrow lobes reach the horizon too rarely
    double estimate = averageOverSquare(250, [&](float u, float v) {
      Vector dir;
      float density, value;
      TUtils::sampleGtr(dir, u, v, l.roughness, l.gamma, d, f, density, value);
      float c = dot(dir, n);
      return c > 0.0f && density > 0.0f ? 2.0 * kPi * c / density : 0.0;
    });
    EXPECT_NEAR(estimate / kPi, 1.0, 0.02) << l.roughness << " " << l.gamma;
  }
}

TEST(SamplingGtr, MixedSamplingDensities) {
  std::mt19937 rng(34);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  Matrix f = frameAbout(TUtils::normalized(Vector(0.1f, 0.1f, 1.0f)));
  const Vector n = f.f[2];
  for (int i = 0; i < 500; ++i) {
    Vector d = incomingFrom(rng, n), dir;
    float u = uni(rng), v = uni(rng), density, value;
    TUtils::sampleGtrMixed(dir, u, v, 0.4f, 2.0f, d, f, density, value, 0.25f);
    if (dot(dir, n) <= 0.0f) continue;
    float pdf = TUtils::gtrPdf(dir, 0.4f, 2.0f, n, d);
    EXPECT_NEAR(density, 0.25f + 0.75f * pdf, 2e-4f * density);
    // With p = 0 it is the plain sampler.
    Vector plain, pure;
    float pd, pv, md, mv;
    TUtils::sampleGtr(plain, u, v, 0.4f, 2.0f, d, f, pd, pv);
    TUtils::sampleGtrMixed(pure, u, v, 0.4f, 2.0f, d, f, md, mv, 0.0f);
    EXPECT_EQ(plain, pure);
    EXPECT_FLOAT_EQ(md, pd);
  }
}

TEST(SamplingGtr, EvalEdgeCases) {
  const Vector n(0, 0, 1), wi = TUtils::normalized(Vector(0.3f, 0, -1)),
                           wo = TUtils::normalized(Vector(-0.2f, 0.1f, 1));
  const Matrix id = Matrix::identity();
  float density = -1;
  EXPECT_EQ(TUtils::gtrEval(Vector(1, 0, 0), wo, 0.5f, 2.0f, n, id, id, density, 0), 0.0f);
  EXPECT_EQ(density, 0.0f);
  density = -1;
  EXPECT_EQ(TUtils::gtrEval(wi, Vector(0, 1, 0), 0.5f, 2.0f, n, id, id, density, 0), 0.0f);
  EXPECT_EQ(density, 0.0f);
  // The stretch scales the density by the cube of its length along the half vector.
  float plain, stretched;
  float v1 = TUtils::gtrEval(wi, wo, 0.5f, 2.0f, n, id, id, plain, 0);
  float v2 = TUtils::gtrEval(wi, wo, 0.5f, 2.0f, n, id * 2.0f, id, stretched, 0);
  EXPECT_EQ(v1, v2);
  EXPECT_FLOAT_EQ(stretched, 8.0f * plain);
  float mixed;
  EXPECT_EQ(TUtils::gtrMixedEval(wi, wo, 0.5f, 2.0f, n, id, id, mixed, 0), v1);
  EXPECT_FLOAT_EQ(mixed, 0.5f + 0.5f * plain);
}

// ---- Smith masking ----

// Smith masking from its definition: G1(w) = (n·w) / ∫ max(0, w·h)·D(h) dω_h.
double referenceMasking(double cosW, double roughness, double gamma) {
  const int nt = 400, np = 200;
  const double x = roughness * roughness, sinW = std::sqrt(1.0 - cosW * cosW);
  double sum = 0.0;
  for (int i = 0; i < nt; ++i) {
    double th = (i + 0.5) * (kPi / 2) / nt, c = std::cos(th), s = std::sin(th);
    double dens = referenceD(c, x, gamma) * s;
    for (int j = 0; j < np; ++j) {
      double ph = (j + 0.5) * kPi / np;  // the integrand is symmetric in φ
      double proj = sinW * s * std::cos(ph) + cosW * c;
      if (proj > 0.0) sum += proj * dens;
    }
  }
  return cosW / (sum * (kPi / 2 / nt) * (2.0 * kPi / np));
}

TEST(SamplingMasking, ClosedFormsMatchTheDefinition) {
  const Vector n(0, 0, 1);
  for (double gamma : {1.0, 2.0, 3.0, 4.0})
    for (float r : {0.3f, 0.6f, 1.0f})
      for (float cosW : {0.2f, 0.5f, 0.85f}) {
        Vector w(std::sqrt(1.0f - cosW * cosW), 0.0f, cosW);
        float g = TUtils::gtrMasking(w, n, n, r, float(gamma), 0);
        EXPECT_NEAR(g, referenceMasking(cosW, r, gamma), 2e-3) << gamma << " " << r << " " << cosW;
      }
}

TEST(SamplingMasking, SplineBetweenTheClosedForms) {
  const Vector n(0, 0, 1);
  for (float cosW : {0.2f, 0.5f, 0.85f}) {
    Vector w(std::sqrt(1.0f - cosW * cosW), 0.0f, cosW);
    auto g = [&](float gamma) { return TUtils::gtrMasking(w, n, n, 0.5f, gamma, 0); };
    EXPECT_GT(g(2.5f), g(2.0f));
    EXPECT_LT(g(2.5f), g(3.0f));
    // Continuous where the closed forms hand over to the spline.
    for (float knot : {1.0f, 2.0f, 3.0f}) EXPECT_NEAR(g(knot + 0.0101f), g(knot), 2e-3f) << knot;
    EXPECT_NEAR(g(3.9899f), g(4.0f), 2e-3f);
    // And a good stand-in for the true masking in between.
    for (double gamma : {1.5, 2.5, 3.5}) EXPECT_NEAR(g(float(gamma)), referenceMasking(cosW, 0.5, gamma), 5e-3);
    // Mode 1 is GGX whatever the tail.
    EXPECT_EQ(TUtils::gtrMasking(w, n, n, 0.5f, 1.0f, 1), g(2.0f));
  }
}

TEST(SamplingMasking, LimitsAndSigns) {
  const Vector n(0, 0, 1);
  EXPECT_EQ(TUtils::gtrMasking(n, n, n, 0.5f, 1.5f, 0), 1.0f);                      // at the normal
  EXPECT_EQ(TUtils::gtrMasking(Vector(1, 0, 0.0005f), n, n, 0.5f, 2.0f, 0), 0.0f);  // grazing
  Vector w = TUtils::normalized(Vector(1, 0, 1));
  EXPECT_EQ(TUtils::gtrMasking(w, Vector(-1, 0, -0.1f), n, 0.5f, 2.0f, 0), 0.0f);  // back-facing microfacet
  for (float gamma : {0.0f, 0.5f, 1.0f, 1.7f, 2.0f, 3.0f, 3.995f, 6.0f})
    for (float r : {0.0f, 0.01f, 0.5f, 1.0f, 2.0f}) {
      float g = TUtils::gtrMasking(w, n, n, r, gamma, 0);
      EXPECT_GE(g, 0.0f) << gamma << " " << r;
      EXPECT_LE(g, 1.0f) << gamma << " " << r;
    }
}

// ---- Lifted cosine lobe ----

TEST(SamplingLifted, SampledDensityMatchesPdf) {
  std::mt19937 rng(35);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  for (float lift : {0.0f, 0.3f, 0.7f}) {
    int compared = 0;
    for (int i = 0; i < 1000; ++i) {
      Matrix f = frameAbout(mathtest::randomUnitVector(rng));
      Vector d = incomingFrom(rng, f.f[2]), dir;
      float density;
      TUtils::sampleLiftedReflection(dir, uni(rng), uni(rng), lift, d, f, density, TUtils::transpose(f));
      EXPECT_NEAR(dir.length(), 1.0f, 1e-5f);
      if (!(density > 0.0f) || density == kInfinite) continue;
      float pdf = TUtils::liftedReflectionPdf(dir, lift, d, f, TUtils::transpose(f));
      EXPECT_NEAR(pdf / density, 1.0f, 5e-3f) << lift << " " << i;
      ++compared;
    }
    EXPECT_GT(compared, 990);
  }
}

TEST(SamplingLifted, UnliftedLobeIsTheCosineLobe) {
  // Reflecting about the half vector between a cosine sample and the mirror of the
  // incoming direction gives the cosine sample itself: density 2·cos.
  std::mt19937 rng(36);
  std::uniform_real_distribution<float> uni(0.02f, 0.98f);
  Matrix f = frameAbout(TUtils::normalized(Vector(0.2f, 0.4f, 1.0f)));
  for (int i = 0; i < 300; ++i) {
    Vector d = incomingFrom(rng, f.f[2]), dir;
    float density;
    TUtils::sampleLiftedReflection(dir, uni(rng), uni(rng), 0.0f, d, f, density, TUtils::transpose(f));
    EXPECT_NEAR(density, 2.0f * dot(dir, f.f[2]), 2e-3f);
  }
}

TEST(SamplingLifted, DensityIsNormalised) {
  Matrix f = frameAbout(TUtils::normalized(Vector(-0.3f, 0.2f, 1.0f)));
  const Vector d = f * TUtils::normalized(Vector(0.6f, 0.1f, -1.0f));
  for (float lift : {0.0f, 0.4f, 0.8f}) {
    double total = integrateSphere(300, [&](const Vector& w) {
      return TUtils::liftedReflectionPdf(w, lift, d, f, TUtils::transpose(f)) / (2.0 * kPi);
    });
    EXPECT_NEAR(total, 1.0, 0.01) << lift;
  }
}

TEST(SamplingLifted, MirrorAndOutsideTheLobe) {
  Matrix f = frameAbout(Vector(0, 0, 1));
  const Vector d = TUtils::normalized(Vector(0.5f, 0.0f, -1.0f)), mirror(d.x, d.y, -d.z);
  Vector dir;
  float density;
  TUtils::sampleLiftedReflection(dir, 0.3f, 0.6f, 1.0f, d, f, density, TUtils::transpose(f));
  EXPECT_LT(maxDiff(dir, mirror), 1e-6f);
  EXPECT_EQ(density, kInfinite);
  // A narrow lobe has no density far from the mirror direction or below the surface.
  EXPECT_EQ(TUtils::liftedReflectionPdf(TUtils::normalized(Vector(-1, 0, 0.2f)), 0.8f, d, f, TUtils::transpose(f)),
            0.0f);
  EXPECT_EQ(TUtils::liftedReflectionPdf(Vector(0, 0, -1), 0.3f, d, f, TUtils::transpose(f)), 0.0f);
  EXPECT_GT(TUtils::liftedReflectionPdf(mirror, 0.8f, d, f, TUtils::transpose(f)), 1.0f);
}

}  // namespace
