// Blending of matrices and transforms between two key frames with the rotation turned
// along the shorter arc and the remaining stretch blended linearly, and a search for the
// point that a transform moves least.
#pragma once

#include "foundation/matrix.h"

namespace TUtils {

// Splits a and b into a rotation and an upper-triangular stretch (a reflection stays in
// the stretch), slerps the rotations and blends the stretches at t. t below 1e-6 gives a,
// above 0.999999 gives b, both unchanged. When a column of either matrix cannot be
// normalised the result is the element-wise blend (1 − t)·a + t·b.
Matrix interpolateMatrix(const Matrix& a, const Matrix& b, double t);

// The matrices blended by interpolateMatrix; the offsets blended linearly for every t,
// also outside 0…1, where they extrapolate.
Transform interpolateTransform(const Transform& a, const Transform& b, double t);

// Starting from p, searches by steepest descent on |tm(p) − p|² for the point that tm
// moves least (a fixed point when there is one). p is updated at every step and the
// result is its final value. At most 1000 steps; steps (when given) receives their number.
Vector findFixedPoint(const Transform& tm, Vector& p, int* steps = nullptr);

}  // namespace TUtils
