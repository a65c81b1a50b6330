// Sampling of reflected directions for glossy lobes and their densities: a lifted
// cosine lobe, an exponential (Beckmann-like) lobe with a Cook-Torrance value, and the
// generalized Trowbridge-Reitz (GTR) lobe with its Smith masking term.
//
// Directions are unit vectors. The incoming direction points towards the surface, the
// outgoing one away from it. A lobe frame is a matrix whose third column is the lobe's
// axis (the normal) and whose first two columns span the tangent plane: the sampling
// routines apply it to lobe-space directions. The density routines apply the matrix they
// are given to world directions, so they take the transpose of that frame ("toLobe").
// Densities of the GTR routines are relative to the uniform hemisphere (the solid-angle
// density times 2π); 1e18 stands for an infinite density (a mirror-like lobe).
#pragma once

#include "foundation/matrix.h"

namespace TUtils {

// A vector in four lanes of a 16-byte register; the fourth lane is carried along and
// ignored.
struct alignas(16) AlignedVector {
  float x, y, z, w;

  AlignedVector() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  AlignedVector(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}
  explicit AlignedVector(const Vector& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}
  Vector toVector() const { return Vector(x, y, z); }
};

// A matrix of three AlignedVector columns.
struct alignas(16) AlignedMatrix {
  AlignedVector f[3];

  AlignedMatrix() = default;
  explicit AlignedMatrix(const Matrix& m) : f{AlignedVector(m.f[0]), AlignedVector(m.f[1]), AlignedVector(m.f[2])} {}
};

// ---- Lifted cosine lobe ----

// A cosine-weighted hemisphere point (from u, v) minus the incoming direction taken into
// the offset frame gives a half vector; its height is lifted towards the axis by lift,
// it is taken into the lobe frame, and the incoming direction is reflected about it.
// The density is 2π over the area the (u, v) square covers around the direction.
void sampleLiftedReflection(Vector& dir, float u, float v, float lift, const Vector& incoming, const Matrix& lobeFrame,
                            float& density, const Matrix& offsetFrame);
// The density that sampleLiftedReflection reports for dir (0 outside the lobe). Takes the
// same frames as the sampler (the lobe frame must be orthonormal).
float liftedReflectionPdf(const Vector& dir, float lift, const Vector& incoming, const Matrix& lobeFrame,
                          const Matrix& offsetFrame);

// ---- Exponential lobe ----

// Half vectors with tan²θ = −roughness·ln(1 − u) about the frame's axis; the incoming
// direction reflected about one. u ≥ 1 wraps around. density receives (1 − u)/(2·m·r),
// m the larger of the incoming and outgoing cosines, or 1e18 for a mirror-like lobe.
Vector sampleExpLobe(Vector& dir, float u, float v, float roughness, const Vector& incoming, const Matrix& lobeFrame,
                     float& density);
AlignedVector sampleExpLobe(AlignedVector& dir, float u, float v, float roughness, const AlignedVector& incoming,
                            const AlignedMatrix& lobeFrame, float& density);
// The density sampleExpLobe reports for outgoing a and incoming b; toLobe is the
// transpose of the lobe frame, n its axis.
float expLobePdf(const Vector& a, float roughness, const Vector& n, const Vector& b, const Matrix& toLobe);
float expLobePdf(const AlignedVector& a, float roughness, const AlignedVector& n, const AlignedVector& b,
                 const AlignedMatrix& toLobe);

// The Cook-Torrance value of the exponential lobe for outgoing a and incoming b:
// toLobe takes the half vector into lobe space, fromLobe back to the world.
float cookTorranceValue(const Vector& a, float roughness, const Vector& n, const Vector& b, const Matrix& toLobe,
                        const Matrix& fromLobe);
float cookTorranceValue(const AlignedVector& a, float roughness, const AlignedVector& n, const AlignedVector& b,
                        const AlignedMatrix& toLobe, const AlignedMatrix& fromLobe);

// ---- GTR lobe (roughness α, tail γ; γ = 2 is GGX, γ = 1 Berry's distribution) ----

// Density of outgoing a for incoming b about the normal.
float gtrPdf(const Vector& a, float roughness, float gamma, const Vector& normal, const Vector& b);
// roughness + (1 − roughness)·gtrPdf.
float gtrMixedPdf(const Vector& a, float roughness, float gamma, const Vector& normal, const Vector& b);

// The lobe value (BRDF times the outgoing cosine, relative to the uniform hemisphere) for
// incoming wi and outgoing wo, and in density its sampling density. toLobe takes world
// directions into lobe space; the density is scaled by the cube of the length of the
// stretch frame applied to the lobe-space half vector. maskingMode as for gtrMasking.
float gtrEval(const Vector& wi, const Vector& wo, float roughness, float gamma, const Vector& normal,
              const Matrix& stretch, const Matrix& toLobe, float& density, int maskingMode);
// gtrEval with the density replaced by roughness + (1 − roughness)·density.
float gtrMixedEval(const Vector& wi, const Vector& wo, float roughness, float gamma, const Vector& normal,
                   const Matrix& stretch, const Matrix& toLobe, float& density, int maskingMode);

// Smith masking of direction w (pointing away from the surface) for half vector h, in
// [0, 1]: closed forms for γ = 1, 2, 3 and 4 (and γ near 0), a natural spline through
// those four in between. maskingMode non-zero uses the GGX form for every γ.
float gtrMasking(const Vector& w, const Vector& h, const Vector& normal, float roughness, float gamma, int maskingMode);

// Samples a half vector from the GTR distribution about the frame's axis and reflects the
// incoming direction about it. density receives the density of dir (as gtrPdf gives it)
// and value the lobe value divided by that density (the sample's weight).
Vector sampleGtr(Vector& dir, float u, float v, float roughness, float gamma, const Vector& incoming,
                 const Matrix& lobeFrame, float& density, float& value);
// With probability p a uniform hemisphere direction, else sampleGtr; density receives the
// mixture density p + (1 − p)·(GTR density) and value the lobe value over it.
Vector sampleGtrMixed(Vector& dir, float u, float v, float roughness, float gamma, const Vector& incoming,
                      const Matrix& lobeFrame, float& density, float& value, float p);

}  // namespace TUtils
