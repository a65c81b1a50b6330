// Shading normals of an engine mesh from the exported normal list: each triangle corner names
// one of the normals, and a hit's normal is its corners' normals weighted by the hit's
// barycentric coordinates. A smooth mesh (whose corners share normals across faces) shades
// smoothly; a faceted face, whose corners all name its face normal, shades flat.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

class ShadingNormals {
 public:
  // normals and cornerNormals as the mesh export writes them ("normals", and "faceNormals" with
  // three entries per face); keptFaces lists, per engine triangle, the face it came from. A
  // triangle whose corners name no normal of the list, or whose normals are zero, keeps its
  // face normal.
  void build(const std::vector<Vector>& normals, const std::vector<int>& cornerNormals,
             const std::vector<uint32_t>& keptFaces);
  bool empty() const { return corners_.empty(); }
  size_t bytes() const { return normals_.size() * sizeof(Vector) + corners_.size() * sizeof(int32_t); }

  // The object-space normal at barycentric (u, v) of triangle tri (weights 1-u-v, u, v for its
  // corners), not normalised; false when the triangle has none (shade it with its face normal).
  bool at(uint32_t tri, float u, float v, Vector* out) const;

 private:
  std::vector<Vector> normals_;
  std::vector<int32_t> corners_;  // three per triangle, -1 for a triangle without normals
};

// The barycentric coordinates (u, v) of point p in triangle (a, b, c): p = a + u (b - a) + v (c - a).
void barycentric(const Vector& a, const Vector& b, const Vector& c, const Vector& p, float* u, float* v);

}  // namespace TUtils
