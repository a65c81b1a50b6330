// Reflection lobe sampling and densities: see sampling.h.
#include "foundation/sampling.h"

#include <algorithm>
#include <cmath>

#include "foundation/geommath.h"
#include "foundation/spline.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TK_SAMPLING_SSE 1
#endif

namespace TUtils {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
// A large finite number rather than an infinity, so later products and sums of densities stay
// ordinary floats.
constexpr float kInfiniteDensity = 1e18f;
constexpr float kEpsilon = 1e-6f;

// ---- Four-lane vector arithmetic, in the same operation order as the three-float
// forms so that both give the same values ----

#ifdef TK_SAMPLING_SSE
inline __m128 load(const AlignedVector& v) { return _mm_load_ps(&v.x); }
// The aligned store relies on AlignedVector being 16-byte aligned; an unaligned address would
// fault.
inline AlignedVector store(__m128 r) {
  AlignedVector v;
  _mm_store_ps(&v.x, r);
  return v;
}
inline AlignedVector operator-(const AlignedVector& a, const AlignedVector& b) {
  return store(_mm_sub_ps(load(a), load(b)));
}
inline AlignedVector operator*(float s, const AlignedVector& a) { return store(_mm_mul_ps(_mm_set1_ps(s), load(a))); }
inline AlignedVector operator/(const AlignedVector& a, float s) { return store(_mm_div_ps(load(a), _mm_set1_ps(s))); }
// The w product is computed with the others but left out of the sum, so w cannot affect lengths or
// cosines. The additions run left to right, as in the three-float form.
inline float dot(const AlignedVector& a, const AlignedVector& b) {
  alignas(16) float p[4];
  _mm_store_ps(p, _mm_mul_ps(load(a), load(b)));
  return p[0] + p[1] + p[2];
}
// The product is the sum of the columns weighted by x, y and z. v.w is never read, and the columns
// are added in a fixed order because float addition is not associative.
inline AlignedVector operator*(const AlignedMatrix& m, const AlignedVector& v) {
  __m128 r = _mm_add_ps(_mm_mul_ps(load(m.f[0]), _mm_set1_ps(v.x)), _mm_mul_ps(load(m.f[1]), _mm_set1_ps(v.y)));
  return store(_mm_add_ps(r, _mm_mul_ps(load(m.f[2]), _mm_set1_ps(v.z))));
}
#else
inline AlignedVector operator+(const AlignedVector& a, const AlignedVector& b) {
  return AlignedVector(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline AlignedVector operator-(const AlignedVector& a, const AlignedVector& b) {
  return AlignedVector(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline AlignedVector operator*(float s, const AlignedVector& a) {
  return AlignedVector(s * a.x, s * a.y, s * a.z, s * a.w);
}
inline AlignedVector operator/(const AlignedVector& a, float s) {
  return AlignedVector(a.x / s, a.y / s, a.z / s, a.w / s);
}
inline float dot(const AlignedVector& a, const AlignedVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline AlignedVector operator*(const AlignedMatrix& m, const AlignedVector& v) {
  return (v.x * m.f[0] + v.y * m.f[1]) + v.z * m.f[2];
}
#endif

// Returns false and leaves v unchanged when it is zero, holds a NaN or is so short that its
// squares underflow: with a largest component of 1e-30 the length comes out as 0. Callers that
// ignore the result go on with the unnormalized vector.
inline bool normalizeChecked(AlignedVector& v) {
  float len = sqrtf(dot(v, v));
  float largest = fmaxf(fabsf(v.x), fmaxf(fabsf(v.y), fabsf(v.z)));
  if (!(1e18f * len > largest)) return false;
  v = v / len;
  return true;
}

// ---- Exponential lobe and Cook-Torrance value, for both vector forms ----

template <class V, class M>
V sampleExpLobeT(V& dir, float u, float v, float r, const V& d, const M& frame, float& density) {
  // Keeps 1 − u above zero so that the logarithm below stays finite; u = 1.25 becomes 0.25 and u =
  // 1 becomes 0.
  if (u >= 1.0f) u -= floorf(u);
  float t = -logf(1.0f - u);
  // A negative u makes t negative, and a NaN fails the comparison; both end up on the lobe's axis.
  if (!(t >= 0.0f)) t = 0.0f;
  // t·r is tan²θ, and cos²θ = 1/(1 + tan²θ). With u = 0.5 and r = 0.1, t is 0.693, tan²θ is 0.0693
  // and the cosine is about 0.967.
  float cosTheta = sqrtf(1.0f / (t * r + 1.0f));
  float sinTheta = sqrtf(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  float phi = kTwoPi * v;
  V h = frame * V(sinTheta * cosf(phi), sinTheta * sinf(phi), cosTheta);
  normalizeChecked(h);
  dir = d - (2.0f * dot(d, h)) * h;
  const V& n = frame.f[2];
  float m = std::max(-dot(d, n), dot(dir, n));
  // Since t = −ln(1 − u), the factor 1 − u equals exp(−tan²θ/r), which is the exponential
  // expLobePdfT evaluates from the directions alone. For u = 0.5, r = 0.1 and m = 0.9 the density
  // is 0.5/0.18, about 2.78. A NaN in q also takes the infinite branch.
  float q = m * r;
  density = q >= kEpsilon ? (1.0f - u) / (2.0f * q) : kInfiniteDensity;
  return dir;
}

template <class V, class M>
float expLobePdfT(const V& a, float r, const V& n, const V& b, const M& toLobe) {
  if (fabsf(r) < kEpsilon) return kInfiniteDensity;
  float m = std::max(dot(a, n), -dot(n, b));
  if (m < kEpsilon) return 0.0f;
  V h = toLobe * (a - b);
  // h need not be normalized, because only ratios are used: (hz2 − hh)/hz2 is −tan²θ for any
  // length. The relative test below rejects half vectors nearly perpendicular to the axis before
  // hz2 becomes a divisor.
  float hz2 = h.z * h.z, hh = dot(h, h);
  if (hz2 < kEpsilon * hh) return 0.0f;
  return expf((hz2 - hh) / (hz2 * r)) / (2.0f * m * r);
}

template <class V, class M>
float cookTorranceValueT(const V& a, float r, const V& n, const V& b, const M& toLobe, const M& fromLobe) {
  // A mirror has no finite lobe value (and the terms below divide by r).
  if (!(r >= kEpsilon)) return 0.0f;
  V h = toLobe * (a - b);
  normalizeChecked(h);
  float c = h.z;
  // b points towards the surface, so its cosines to the normal and to the half vector are negated
  // to come out positive on the lit side. The half vector goes back through fromLobe because b is
  // a world direction.
  float k = -dot(n, b);
  float j = -dot(b, fromLobe * h);
  float g = 0.0f;
  // This is half of the usual Cook-Torrance shadowing term min(1, 2ck/j, 2c(n·a)/j), hence the cap
  // of 0.5. The outer max drops configurations in which a cosine is negative.
  if (j >= kEpsilon) g = std::max(0.0f, std::min(0.5f, std::min(c * k / j, dot(n, a) * c / j)));
  float d = 0.0f;
  if (c >= kEpsilon) {
    float c2 = c * c;
    // Beckmann's distribution without its 1/π, with r in place of the squared slope; 1/c2 − 1 is
    // tan²θ. For c = 0.9 and r = 0.1 the exponential is about 0.096 and d about 1.46.
    d = expf(-(1.0f / c2 - 1.0f) / r) / (c2 * c2 * r);
  }
  // Must come before the division by k: a grazing or back-facing incoming direction gives 0.
  if (k < kEpsilon) return 0.0f;
  float sr = sqrtf(r);
  return (1.0f - sr + sr / 3.0f) * d * g / k;
}

// ---- Lifted cosine lobe ----

DiffFloat component(const DiffVector& a, int i) { return DiffFloat(a.val[i], a.du[i], a.dv[i]); }

// The sampler's map from (u, v) to the outgoing direction, with its derivatives. False
// when the lifted half vector has no horizontal direction (a set of measure zero).
bool liftedMap(float u, float v, float lift, const Vector& d, const Matrix& frame, const Matrix& offsetFrame,
               DiffVector& out) {
  // Keeps both square roots real. At exactly 0 or 1 one of the derivatives below is infinite, so
  // the density of those samples depends on the non-finite handling in liftedDensity.
  u = std::clamp(u, 0.0f, 1.0f);
  float r = sqrtf(1.0f - u), z = sqrtf(u);
  float phi = kTwoPi * v, cs = cosf(phi), sn = sinf(phi);
  float drdu = -0.5f / r, dzdu = 0.5f / z;
  // The value is followed by its derivatives by u and by v. Height is sqrt(u), independent of v,
  // which is what lets liftedReflectionPdf recover u as the squared height.
  DiffVector p(Vector(r * cs, r * sn, z), Vector(drdu * cs, drdu * sn, dzdu),
               Vector(-kTwoPi * r * sn, kTwoPi * r * cs, 0.0f));
  DiffVector q = normalize(p - DiffVector(offsetFrame * d));

  // Linear blend of the height towards 1: lift 0.5 takes a height of 0.6 to 0.8.
  // liftedReflectionPdf undoes exactly this step, so the two must change together.
  DiffFloat zLifted = DiffFloat(lift) + (1.0f - lift) * component(q, 2);
  DiffVector horizontal(Vector(q.val.x, q.val.y, 0.0f), Vector(q.du.x, q.du.y, 0.0f), Vector(q.dv.x, q.dv.y, 0.0f));
  if (!(horizontal.val.lengthSqr() > 0.0f)) return false;
  DiffFloat rest = DiffFloat(1.0f) - zLifted * zLifted;
  // The derivative of the square root divides by the root, so a rest of zero or less (rounding at
  // the pole) is replaced before it gets there.
  DiffFloat radius = rest.val > 0.0f ? sqrtDiff(rest) : DiffFloat();
  DiffVector lifted = radius * normalize(horizontal) + zLifted * Vector(0.0f, 0.0f, 1.0f);

  // The same reflection as reflect() below, carried out on values with derivatives so that out
  // also says how the direction moves with u and v.
  DiffVector h = frame * lifted;
  DiffVector dd(d);
  out = dd - (dot(dd, h) * 2.0f) * h;
  return true;
}

// 2π over the area that a unit of the (u, v) square covers around the direction.
float liftedDensity(const DiffVector& out) {
  // The cross product of the two derivatives has the length of the area covered per unit of (u,
  // v). A map spreading the square over a whole hemisphere has area 2π and thus density 1. A NaN
  // or infinite area ends as density 0.
  float area = crossPrecise(out.du, out.dv).length();
  if (area == 0.0f) return kInfiniteDensity;
  float density = kTwoPi / area;
  return std::isfinite(density) ? density : 0.0f;
}

Vector reflect(const Vector& d, const Vector& h) { return d - (2.0f * dot(d, h)) * h; }

// ---- GTR distribution and masking ----

float gtrDistribution(float c, float a2, float gamma) {
  // Half vectors at or below the horizon carry no distribution; the small margin also keeps c a
  // usable divisor in sampleGtr, where a zero density skips the weight.
  if (c <= 0.001f) return 0.0f;
  float e = 1.0f + (a2 - 1.0f) * c * c;
  if (fabsf(gamma - 1.0f) < 0.001f) {
    // The denominator has the sign of a² − 1 for every roughness.
    float den = kPi * logf(a2) * e;
    return den / (a2 - 1.0f) > kEpsilon ? (a2 - 1.0f) / den : 0.0f;
  }
  // The GGX case, a²/(π·e²). With a2 = 0.25 and c = 1, e is 0.25 and the result about 1.27. The
  // test is relative to a2, so the quotient stays below 1/kEpsilon.
  if (fabsf(gamma - 2.0f) < 0.001f) {
    float den = kPi * e * e;
    return den > kEpsilon * a2 ? a2 / den : 0.0f;
  }
  // The general form is 0/0 at gamma = 1, which is why that case is split off above. Numerator and
  // denominator may both be negative (gamma = 3, a2 = 0.25 gives −1.5 over a negative value), so
  // the guard compares magnitudes.
  float num = (gamma - 1.0f) * (a2 - 1.0f);
  float den = (1.0f - powf(a2, 1.0f - gamma)) * kPi * powf(e, gamma);
  return fabsf(den) > kEpsilon * fabsf(num) ? num / den : 0.0f;
}

// Smith masking in closed form; s is the cotangent of the direction's angle to the
// normal, x the squared roughness.
double maskingGgx(double s, double x) { return 2.0 / (1.0 + std::sqrt(1.0 + x / (s * s))); }

double maskingBerry(double s, double x) {
  // The form is 0/0 at x = 1 (and at x = 0); its limits are finite.
  if (std::fabs(x - 1.0) < 1e-6) x = 1.0 - 1e-6;
  // Keeps the logarithms finite for a roughness of zero.
  x = std::max(x, 1e-12);
  double r1 = std::sqrt(s * s + 1.0), rx = std::sqrt(s * s + x);
  return std::log(x) * s / (rx - r1 + s * std::log(x * (s + r1) / (s + rx)));
}

double maskingGamma3(double s, double x) {
  double rx = std::sqrt(s * s + x);
  return 4.0 * s * (1.0 + x) * rx / (x * (3.0 * x + 1.0) + 2.0 * s * (1.0 + x) * (s + rx));
}

double maskingGamma4(double s, double x) {
  double w3 = std::pow(x + s * s, 1.5);
  double x2 = x * x;
  return 16.0 * s * (1.0 + x + x2) * w3 /
         (3.0 * x * (4.0 * s * s * (1.0 + x + 2.0 * x2) + x * (1.0 + 2.0 * x + 5.0 * x2)) +
          8.0 * (1.0 + x + x2) * s * (s * s * s + w3));
}

// Evaluates all four closed forms, places them at gamma = 1, 2, 3 and 4 and interpolates. The
// clamp prevents extrapolation, so gamma = 0.5 gives the value of the gamma = 1 knot.
double maskingSpline(double s, double x, float gamma) {
  CubicSpline spline;
  spline.count = 4;
  const double knots[4] = {maskingBerry(s, x), maskingGgx(s, x), maskingGamma3(s, x), maskingGamma4(s, x)};
  for (int k = 0; k < 4; ++k) {
    spline.knots[k][0] = float(k + 1);
    spline.knots[k][1] = float(knots[k]);
  }
  buildCubicSpline(spline, kSplineNatural, 0.0f, 0.0f, 0);
  return spline.eval(std::clamp(gamma, 1.0f, 4.0f));
}

// The solid-angle density of the reflected direction for half vector h (c its cosine to
// the normal), relative to the uniform hemisphere.
float gtrDensity(float d, float c, float hDotOut) {
  // d·c is the density of the half vector; 1/(4·hDotOut) converts it to the reflected direction,
  // and 2π makes it relative to the hemisphere. With d = 1.273 and both cosines 1 the result is 2.
  return c > 0.0f && hDotOut > 0.0f ? kTwoPi * d * c * 0.25f / hDotOut : 0.0f;
}

}  // namespace

// ---- Lifted cosine lobe ----

void sampleLiftedReflection(Vector& dir, float u, float v, float lift, const Vector& incoming, const Matrix& lobeFrame,
                            float& density, const Matrix& offsetFrame) {
  if (lift >= 1.0f) {
    // Every half vector lifted onto the axis: a mirror.
    dir = reflect(incoming, normalized(lobeFrame.f[2]));
    density = kInfiniteDensity;
    return;
  }
  DiffVector out;
  if (!liftedMap(u, v, lift, incoming, lobeFrame, offsetFrame, out)) {
    // The direction is still filled in, with the mirror one, while the zero density tells the
    // caller the sample carries nothing.
    dir = reflect(incoming, normalized(lobeFrame.f[2]));
    density = 0.0f;
    return;
  }
  dir = out.val;
  density = liftedDensity(out);
}

// Inverts the sampler's map: the half vector of dir gives the lifted height and the
// azimuth, unlifting gives the half vector between the hemisphere point and the incoming
// direction in the offset frame, and the point follows on the unit sphere.
float liftedReflectionPdf(const Vector& dir, float lift, const Vector& incoming, const Matrix& lobeFrame,
                          const Matrix& offsetFrame) {
  // Reflection moves the incoming direction along the half vector only, so the difference of the
  // two directions is parallel to it.
  Vector hw = dir - incoming;
  if (!normalizeChecked(hw)) return 0.0f;
  if (lift >= 1.0f) {
    Vector mirror = reflect(incoming, normalized(lobeFrame.f[2]));
    return dot(mirror, dir) > 1.0f - 1e-4f ? kInfiniteDensity : 0.0f;
  }
  Vector hl = transpose(lobeFrame) * hw;
  normalizeChecked(hl);
  // Inverse of the lift in liftedMap: height 0.8 with lift 0.5 gives back 0.6. A result outside
  // [0, 1], or a NaN, is rejected.
  float z = (hl.z - lift) / (1.0f - lift);
  if (!(z >= 0.0f && z <= 1.0f)) return 0.0f;
  Vector horizontal(hl.x, hl.y, 0.0f);
  if (!normalizeChecked(horizontal)) horizontal = Vector(1.0f, 0.0f, 0.0f);
  Vector q = sqrtf(std::max(0.0f, 1.0f - z * z)) * horizontal + Vector(0.0f, 0.0f, z);

  // p = e + λ·q on the unit sphere, λ > 0.
  Vector e = offsetFrame * incoming;
  // Requiring |e + λ·q| = 1 gives λ² + 2λ(e·q) + (e·e − 1) = 0, and the larger root is taken. For
  // a unit e this is −2(e·q) when e·q is negative and 0 otherwise, which the test below rejects.
  float eq = dot(e, q);
  float disc = eq * eq - (dot(e, e) - 1.0f);
  if (disc < 0.0f) return 0.0f;
  float lambda = -eq + sqrtf(disc);
  if (!(lambda > 0.0f)) return 0.0f;
  Vector p = e + lambda * q;
  if (p.z < 0.0f) return 0.0f;
  float u = std::min(1.0f, p.z * p.z);
  // atan2f yields turns from −0.5 to 0.5; negative ones move up by a whole turn, so −0.25 becomes
  // 0.75.
  float v = atan2f(p.y, p.x) / kTwoPi;
  if (v < 0.0f) v += 1.0f;

  DiffVector out;
  // Running the sampler's own map at the recovered (u, v) supplies the derivatives for the
  // density, and its direction serves as a check of the inversion.
  if (!liftedMap(u, v, lift, incoming, lobeFrame, offsetFrame, out)) return 0.0f;
  // Directions the map does not reach have no density.
  if (dot(out.val, dir) < 1.0f - 1e-3f) return 0.0f;
  return liftedDensity(out);
}

// ---- Exponential lobe ----

Vector sampleExpLobe(Vector& dir, float u, float v, float roughness, const Vector& incoming, const Matrix& lobeFrame,
                     float& density) {
  return sampleExpLobeT(dir, u, v, roughness, incoming, lobeFrame, density);
}

AlignedVector sampleExpLobe(AlignedVector& dir, float u, float v, float roughness, const AlignedVector& incoming,
                            const AlignedMatrix& lobeFrame, float& density) {
  return sampleExpLobeT(dir, u, v, roughness, incoming, lobeFrame, density);
}

float expLobePdf(const Vector& a, float roughness, const Vector& n, const Vector& b, const Matrix& toLobe) {
  return expLobePdfT(a, roughness, n, b, toLobe);
}

float expLobePdf(const AlignedVector& a, float roughness, const AlignedVector& n, const AlignedVector& b,
                 const AlignedMatrix& toLobe) {
  return expLobePdfT(a, roughness, n, b, toLobe);
}

float cookTorranceValue(const Vector& a, float roughness, const Vector& n, const Vector& b, const Matrix& toLobe,
                        const Matrix& fromLobe) {
  return cookTorranceValueT(a, roughness, n, b, toLobe, fromLobe);
}

float cookTorranceValue(const AlignedVector& a, float roughness, const AlignedVector& n, const AlignedVector& b,
                        const AlignedMatrix& toLobe, const AlignedMatrix& fromLobe) {
  return cookTorranceValueT(a, roughness, n, b, toLobe, fromLobe);
}

// ---- GTR lobe ----

float gtrPdf(const Vector& a, float roughness, float gamma, const Vector& normal, const Vector& b) {
  Vector h = a - b;
  // If a equals b, h stays zero, c is 0 and the density comes out as 0.
  normalizeChecked(h);
  float c = dot(normal, h);
  return gtrDensity(gtrDistribution(c, roughness * roughness, gamma), c, dot(h, a));
}

float gtrMixedPdf(const Vector& a, float roughness, float gamma, const Vector& normal, const Vector& b) {
  // A uniform hemisphere direction has density 1 in these units, so this is the density of
  // sampleGtrMixed with p equal to roughness. Roughness 0.3 and a lobe density of 2 give 1.7.
  return roughness + (1.0f - roughness) * gtrPdf(a, roughness, gamma, normal, b);
}

float gtrMasking(const Vector& w, const Vector& h, const Vector& normal, float roughness, float gamma,
                 int maskingMode) {
  float c = dot(normal, w);
  if (c <= 0.001f) return 0.0f;
  if (dot(w, h) * c <= 0.0f) return 0.0f;
  // At normal incidence nothing is masked, and the division by the sine below would reach zero.
  if (c >= 0.999999f) return 1.0f;
  double cd = c;
  double s = cd / std::sqrt(1.0 - cd * cd);
  double x = double(roughness) * roughness;
  double g;
  // Each closed form covers a small window around its gamma, and the spline serves the gaps. The
  // branch near gamma 0 is the GGX form with x = 1, so roughness drops out; from 3.99 upwards the
  // gamma = 4 form is kept.
  if (maskingMode != 0 || std::fabs(gamma - 2.0f) <= 0.01f)
    g = maskingGgx(s, x);
  else if (gamma <= 0.01f)
    g = 2.0 / (1.0 + std::sqrt(1.0 + 1.0 / (s * s)));
  else if (std::fabs(gamma - 1.0f) <= 0.01f)
    g = maskingBerry(s, x);
  else if (std::fabs(gamma - 3.0f) <= 0.01f)
    g = maskingGamma3(s, x);
  else if (gamma >= 3.99f)
    g = maskingGamma4(s, x);
  else
    g = maskingSpline(s, x, gamma);
  return g >= 0.0 ? float(std::min(g, 1.0)) : 0.0f;  // NaN gives 0
}

float gtrEval(const Vector& wi, const Vector& wo, float roughness, float gamma, const Vector& normal,
              const Matrix& stretch, const Matrix& toLobe, float& density, int maskingMode) {
  Vector h = wo - wi;
  normalizeChecked(h);
  // Normalized again because toLobe may change lengths, and the distribution needs a true cosine.
  Vector hl = toLobe * h;
  normalizeChecked(hl);
  float c = hl.z;
  float ci = fabsf(dot(normal, wi)), co = fabsf(dot(normal, wo));
  if (ci <= kEpsilon || co <= kEpsilon) {
    density = 0.0f;
    return 0.0f;
  }
  float d = gtrDistribution(c, roughness * roughness, gamma);
  // wi is negated because gtrMasking expects directions that leave the surface.
  float gi = gtrMasking(-wi, h, normal, roughness, gamma, maskingMode);
  float go = gtrMasking(wo, h, normal, roughness, gamma, maskingMode);
  float stretchLength = (stretch * hl).length();
  density = gtrDensity(d, c, dot(h, wo)) * stretchLength * stretchLength * stretchLength;
  // D·G/(4·ci·co) times the outgoing cosine: co cancels, so only ci remains as divisor, and it was
  // checked above.
  return kTwoPi * d * 0.25f * gi * go / ci;
}

float gtrMixedEval(const Vector& wi, const Vector& wo, float roughness, float gamma, const Vector& normal,
                   const Matrix& stretch, const Matrix& toLobe, float& density, int maskingMode) {
  float value = gtrEval(wi, wo, roughness, gamma, normal, stretch, toLobe, density, maskingMode);
  // gtrEval must run first, as it writes the lobe density that is mixed here. At grazing angles
  // that density is 0 and roughness remains.
  density = roughness + (1.0f - roughness) * density;
  return value;
}

Vector sampleGtr(Vector& dir, float u, float v, float roughness, float gamma, const Vector& incoming,
                 const Matrix& lobeFrame, float& density, float& value) {
  const float a2 = roughness * roughness;
  float cos2;
  // Each branch inverts the cumulative distribution of the half vector for the form
  // gtrDistribution picks, so the tolerances must match. For gamma = 2, a2 = 0.25 and u = 0.5,
  // cos2 is 0.5/0.625 = 0.8; u = 0 always gives the axis.
  if (fabsf(gamma - 1.0f) < 0.001f)
    cos2 = (1.0f - powf(a2, 1.0f - u)) / (1.0f - a2);
  else if (fabsf(gamma - 2.0f) < 0.001f)
    cos2 = (1.0f - u) / ((a2 - 1.0f) * u + 1.0f);
  else
    cos2 = (1.0f - powf(powf(a2, 1.0f - gamma) * (1.0f - u) + u, 1.0f / (1.0f - gamma))) / (1.0f - a2);
  float cosTheta = sqrtf(cos2);
  const Vector& n = lobeFrame.f[2];
  // Also catches a NaN from the square root of a slightly negative cos2.
  if (!(cosTheta > 0.0f)) {
    dir = n;
    density = value = 0.0f;
    return dir;
  }
  float sinTheta = sqrtf(std::max(0.0f, 1.0f - cos2));
  float phi = kTwoPi * v;
  Vector h = lobeFrame * Vector(sinTheta * cosf(phi), sinTheta * sinf(phi), cosTheta);
  normalizeChecked(h);
  dir = reflect(incoming, h);

  // The density as gtrPdf gives it; the value is gtrEval's over that density, with the
  // distribution cancelled.
  float c = dot(n, h), hDotOut = dot(h, dir);
  density = gtrDensity(gtrDistribution(c, a2, gamma), c, hDotOut);
  float ci = fabsf(dot(n, incoming)), co = fabsf(dot(n, dir));
  value = 0.0f;
  // A positive density already implies positive c and hDotOut; the incoming cosine is checked
  // because it is divided by.
  if (density > 0.0f && ci > kEpsilon && co > kEpsilon) {
    float gi = gtrMasking(-incoming, h, n, roughness, gamma, 0);
    float go = gtrMasking(dir, h, n, roughness, gamma, 0);
    value = gi * go * hDotOut / (ci * c);
  }
  return dir;
}

Vector sampleGtrMixed(Vector& dir, float u, float v, float roughness, float gamma, const Vector& incoming,
                      const Matrix& lobeFrame, float& density, float& value, float p) {
  float lobeDensity, weight;
  if (u >= p) {
    // The rest of u's range, stretched back over [0, 1).
    float ug = p < 1.0f ? (u - p) / (1.0f - p) : 0.0f;
    // sampleGtr returns the value already divided by its density. Using that density as the weight
    // multiplies it back, so both branches can be divided by the mixture density at the end.
    sampleGtr(dir, ug, v, roughness, gamma, incoming, lobeFrame, lobeDensity, value);
    weight = lobeDensity;
  } else {
    // Here u < p, so p is positive and u/p lies in [0, 1). A uniformly distributed cosine gives
    // uniform directions on the hemisphere; p = 0.25 and u = 0.1 give a cosine of 0.4.
    float cosTheta = u / p;
    float sinTheta = sqrtf(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = kTwoPi * v;
    dir = lobeFrame * Vector(sinTheta * cosf(phi), sinTheta * sinf(phi), cosTheta);
    normalizeChecked(dir);
    // The identity stretch leaves the density unscaled, matching what sampleGtr reports in the
    // other branch; the transpose serves as the inverse of the orthonormal frame.
    value = gtrEval(incoming, dir, roughness, gamma, lobeFrame.f[2], Matrix::identity(), transpose(lobeFrame),
                    lobeDensity, 0);
    weight = 1.0f;
  }
  // Both branches report the density of the whole mixture, whichever one produced dir; the uniform
  // part contributes p times 1.
  density = p + (1.0f - p) * lobeDensity;
  value = density <= kEpsilon ? 0.0f : value * weight / density;
  return dir;
}

}  // namespace TUtils
