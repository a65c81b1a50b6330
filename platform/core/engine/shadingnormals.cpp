// Shading normals interpolated over triangles.
#include "platform/core/engine/shadingnormals.h"

namespace TUtils {

// Keeps a copy of the normal list and three indices into it per kept triangle, which at() blends
// by the hit's barycentric weights. The indices follow the order of keptFaces, so at() takes
// engine triangle numbers, not face numbers. barycentric finds such weights from a point.
void ShadingNormals::build(const std::vector<Vector>& normals, const std::vector<int>& cornerNormals,
                           const std::vector<uint32_t>& keptFaces) {
  normals_ = normals;
  corners_.clear();
  if (normals.empty()) return;
  const size_t n = normals.size();
  corners_.reserve(keptFaces.size() * 3);
  bool any = false;
  for (uint32_t face : keptFaces) {
    const size_t at = size_t(face) * 3;
    bool usable = at + 2 < cornerNormals.size();
    for (size_t k = 0; usable && k < 3; k++) {
      const int c = cornerNormals[at + k];
      usable = c >= 0 && size_t(c) < n && normals[size_t(c)].lengthSqr() > 0.0f;
    }
    // One bad corner marks all three with -1, so at() needs to test only the first.
    for (size_t k = 0; k < 3; k++) corners_.push_back(usable ? int32_t(cornerNormals[at + k]) : -1);
    any = any || usable;
  }
  // With no usable triangle the list is emptied, so empty() returns true.
  if (!any) corners_.clear();
}

bool ShadingNormals::at(uint32_t tri, float u, float v, Vector* out) const {
  const size_t at = size_t(tri) * 3;
  if (at + 2 >= corners_.size() || corners_[at] < 0) return false;
  const Vector& n0 = normals_[size_t(corners_[at])];
  const Vector& n1 = normals_[size_t(corners_[at + 1])];
  const Vector& n2 = normals_[size_t(corners_[at + 2])];
  *out = n0 * (1.0f - u - v) + n1 * u + n2 * v;
  return out->lengthSqr() > 0.0f;
}

void barycentric(const Vector& a, const Vector& b, const Vector& c, const Vector& p, float* u, float* v) {
  const Vector e1 = b - a, e2 = c - a, d = p - a;
  const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  const float d1 = dot(d, e1), d2 = dot(d, e2);
  const float det = d11 * d22 - d12 * d12;
  // The negated test also catches NaN; a degenerate triangle gives (0, 0), the weights of corner
  // a.
  if (!(det > 0.0f)) {
    *u = *v = 0.0f;
    return;
  }
  *u = (d22 * d1 - d12 * d2) / det;
  *v = (d11 * d2 - d12 * d1) / det;
}

}  // namespace TUtils
