// The triangles the engine draws for geometry that is not a plain static mesh: displaced and
// smoothed wrappers over a base mesh, hair strands as thin ribbons, and mesh files (Wavefront
// OBJ: "v" and "f" lines) for proxies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

struct TriangleSoup {
  std::vector<Vector> verts;
  std::vector<int> faces;  // three vertex indices per triangle
};

// Limits of what the engine makes of a plugin, so a large or hostile one stays bounded.
constexpr size_t kMaxGeneratedTriangles = size_t(1) << 22;
constexpr size_t kMaxMeshFileBytes = size_t(256) << 20;

// Splits every triangle into four through its edge midpoints (shared between neighbours),
// levels times or until the next level would pass maxTriangles.
void subdivideTriangles(TriangleSoup& mesh, int levels, size_t maxTriangles = kMaxGeneratedTriangles);
// Moves every vertex halfway to the mean of its neighbours (a rounding pass); vertices on an
// open border stay.
void smoothVertices(TriangleSoup& mesh);
// Moves every vertex along its area-weighted normal by offset.
void displaceVertices(TriangleSoup& mesh, float offset);
// Two crossed ribbons per strand segment, width from the per-vertex widths (1 where missing).
// counts gives each strand's vertex count; strands reaching past points are cut there.
void hairRibbons(const std::vector<int>& counts, const std::vector<Vector>& points, const std::vector<float>& widths,
                 TriangleSoup& out, size_t maxTriangles = kMaxGeneratedTriangles);
// An OBJ text: "v x y z" and "f a b c ..." (1-based or negative indices, "a/t/n" forms, polygons
// fanned). False with a message for text it cannot use; faces naming missing vertices are
// left out.
bool parseObjMesh(const char* data, size_t size, TriangleSoup& out, std::string* error);
// The OBJ file at path, read whole (at most kMaxMeshFileBytes).
bool readObjMeshFile(const char* path, TriangleSoup& out, std::string* error);

}  // namespace TUtils
