// Triangles of displaced, smoothed, hair and file geometry.
#include "platform/core/engine/geomkinds.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

namespace TUtils {

namespace {

// Builds and reshapes indexed triangle lists. The subdivide, smooth and displace passes work in
// place on one TriangleSoup and skip triangles whose indices fall outside the vertex list, so they
// can be chained. Edges are identified by a key that ignores direction, which lets neighbouring
// triangles find the same edge. Hair ribbons are appended to what the output already holds, while
// the OBJ parser clears its output first and may leave a partial mesh there when it fails.
uint64_t edgeKey(int a, int b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

bool validTriangle(const TriangleSoup& m, size_t f) {
  const int n = int(m.verts.size());
  for (int k = 0; k < 3; k++)
    if (m.faces[f + size_t(k)] < 0 || m.faces[f + size_t(k)] >= n) return false;
  return true;
}

}  // namespace

void subdivideTriangles(TriangleSoup& mesh, int levels, size_t maxTriangles) {
  for (int level = 0; level < levels; level++) {
    const size_t tris = mesh.faces.size() / 3;
    // Checked before any work, so the mesh stays at the last complete level. With the default
    // limit of 4,194,304, a mesh of 1,048,576 triangles is still split and one with a triangle
    // more is not.
    if (tris * 4 > maxTriangles) return;
    std::unordered_map<uint64_t, int> midpoints;
    std::vector<int> faces;
    faces.reserve(tris * 12);
    auto midpoint = [&](int a, int b) {
      // The index offered is the one the new vertex gets if the edge is new. The second triangle
      // on the edge finds the stored index, so the surface stays joined without duplicate
      // vertices.
      auto [it, added] = midpoints.try_emplace(edgeKey(a, b), int(mesh.verts.size()));
      if (added) mesh.verts.push_back((mesh.verts[size_t(a)] + mesh.verts[size_t(b)]) * 0.5f);
      return it->second;
    };
    for (size_t f = 0; f + 2 < mesh.faces.size(); f += 3) {
      if (!validTriangle(mesh, f)) continue;
      const int a = mesh.faces[f], b = mesh.faces[f + 1], c = mesh.faces[f + 2];
      const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      // Three corner triangles and the middle one, all in the winding of the original, so normals
      // computed later still point the same way.
      for (int v : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) faces.push_back(v);
    }
    mesh.faces.swap(faces);
  }
}

void smoothVertices(TriangleSoup& mesh) {
  const size_t n = mesh.verts.size();
  std::vector<Vector> sum(n);
  std::vector<int> count(n, 0);
  std::map<uint64_t, int> edgeUses;
  for (size_t f = 0; f + 2 < mesh.faces.size(); f += 3) {
    if (!validTriangle(mesh, f)) continue;
    // Only uses are counted here. Neighbours are summed later, once per distinct edge, so an edge
    // shared by two triangles does not weigh its end points twice.
    for (int k = 0; k < 3; k++) edgeUses[edgeKey(mesh.faces[f + size_t(k)], mesh.faces[f + size_t((k + 1) % 3)])]++;
  }
  std::vector<bool> border(n, false);
  for (const auto& [key, uses] : edgeUses) {
    const size_t a = size_t(key >> 32), b = size_t(key & 0xffffffffu);
    // An edge used by a single triangle lies on an open border, so both its ends are pinned and
    // the outline does not shrink.
    if (uses == 1) border[a] = border[b] = true;
    sum[a] += mesh.verts[b];
    sum[b] += mesh.verts[a];
    count[a]++;
    count[b]++;
  }
  // Positions change only after all sums are complete, so the result does not depend on vertex
  // order. A vertex at 0 whose neighbours average 2 moves to 1; one without neighbours stays.
  for (size_t i = 0; i < n; i++)
    if (count[i] > 0 && !border[i]) mesh.verts[i] = (mesh.verts[i] + sum[i] / float(count[i])) * 0.5f;
}

void displaceVertices(TriangleSoup& mesh, float offset) {
  std::vector<Vector> normals(mesh.verts.size());
  for (size_t f = 0; f + 2 < mesh.faces.size(); f += 3) {
    if (!validTriangle(mesh, f)) continue;
    const Vector& a = mesh.verts[size_t(mesh.faces[f])];
    // The cross product is left unnormalised: its length is twice the triangle's area, which is
    // what weights large faces more in the sum.
    const Vector n = cross(mesh.verts[size_t(mesh.faces[f + 1])] - a, mesh.verts[size_t(mesh.faces[f + 2])] - a);
    for (int k = 0; k < 3; k++) normals[size_t(mesh.faces[f + size_t(k)])] += n;
  }
  for (size_t i = 0; i < mesh.verts.size(); i++) {
    Vector n = normals[i];
    // Vertices without a usable normal, such as those no valid triangle refers to, are not moved.
    if (normalizeChecked(n)) mesh.verts[i] += n * offset;
  }
}

void hairRibbons(const std::vector<int>& counts, const std::vector<Vector>& points, const std::vector<float>& widths,
                 TriangleSoup& out, size_t maxTriangles) {
  size_t first = 0;
  for (int c : counts) {
    if (c < 2) continue;
    const size_t n = size_t(c);
    if (first + n > points.size()) break;
    for (size_t i = 0; i + 1 < n; i++) {
      // A segment adds four triangles, so the limit is tested for all of them first and a segment
      // is not left half drawn.
      if (out.faces.size() / 3 + 4 > maxTriangles) return;
      const size_t a = first + i, b = a + 1;
      Vector along = points[b] - points[a];
      if (!normalizeChecked(along)) continue;
      // Two sides across the segment, perpendicular to it and to each other.
      Vector side = cross(along, std::fabs(along.z) < 0.9f ? Vector(0, 0, 1) : Vector(1, 0, 0));
      // The cross product of two unit vectors is shorter than 1 unless they are perpendicular, so
      // it needs normalising for the widths to hold; the second side is then of unit length by
      // itself.
      normalizeChecked(side);
      const Vector other = cross(along, side);
      const float wa = 0.5f * (a < widths.size() ? widths[a] : 1.0f);
      const float wb = 0.5f * (b < widths.size() ? widths[b] : 1.0f);
      for (const Vector& s : {side, other}) {
        const int base = int(out.verts.size());
        out.verts.push_back(points[a] - s * wa);
        out.verts.push_back(points[a] + s * wa);
        out.verts.push_back(points[b] + s * wb);
        out.verts.push_back(points[b] - s * wb);
        for (int k : {0, 1, 2, 2, 3, 0}) out.faces.push_back(base + k);
      }
    }
    first += n;
  }
}

namespace {

// One index of an "f" line: 1-based, or negative from the end; 0 when it is not a number.
long readIndex(const char*& p, const char* end, size_t vertexCount) {
  char buffer[32];
  size_t n = 0;
  while (p < end && *p != ' ' && *p != '\t' && *p != '/' && n + 1 < sizeof buffer) buffer[n++] = *p++;
  buffer[n] = 0;
  while (p < end && *p != ' ' && *p != '\t') p++;  // the texture and normal indices
  char* stop = nullptr;
  errno = 0;
  const long v = std::strtol(buffer, &stop, 10);
  if (n == 0 || *stop || errno) return 0;
  // Counts back from the last vertex read so far. With 8 vertices, -1 gives 8 and -8 gives 1,
  // while -9 gives 0, which the caller refuses.
  if (v < 0) return long(vertexCount) + v + 1;
  return v;
}

}  // namespace

bool parseObjMesh(const char* data, size_t size, TriangleSoup& out, std::string* error) {
  out = TriangleSoup();
  const char* p = data;
  const char* end = data + size;
  size_t line = 0;
  std::vector<long> poly;
  while (p < end) {
    line++;
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!eol) eol = end;
    while (p < eol && (*p == ' ' || *p == '\t')) p++;
    // The white space after the letter is required, so "vt" and "vn" lines match neither branch
    // and are ignored.
    if (eol - p >= 2 && p[0] == 'v' && (p[1] == ' ' || p[1] == '\t')) {
      char buffer[256];
      const size_t n = std::min(size_t(eol - p), sizeof buffer - 1);
      // The data has no terminator at the line's end, and sscanf would read on into the next line.
      // The copy confines it to this one, up to 255 characters.
      std::memcpy(buffer, p, n);
      buffer[n] = 0;
      float x, y, z;
      if (std::sscanf(buffer + 2, "%f %f %f", &x, &y, &z) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
          !std::isfinite(z)) {
        if (error) *error = "line " + std::to_string(line) + ": a vertex needs three finite numbers";
        return false;
      }
      out.verts.emplace_back(x, y, z);
    } else if (eol - p >= 2 && p[0] == 'f' && (p[1] == ' ' || p[1] == '\t')) {
      poly.clear();
      const char* q = p + 2;
      while (q < eol) {
        while (q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) q++;
        if (q >= eol) break;
        poly.push_back(readIndex(q, eol, out.verts.size()));
      }
      // A fan around the first corner: "f 1 2 3 4" gives 1 2 3 and 1 3 4. Fewer than three corners
      // give nothing.
      for (size_t k = 2; k < poly.size(); k++) {
        const long idx[3] = {poly[0], poly[k - 1], poly[k]};
        bool ok = true;
        // Checked against the vertices read so far, so a face must come after the vertices it
        // names.
        for (long v : idx) ok = ok && v >= 1 && v <= long(out.verts.size());
        if (!ok) continue;
        if (out.faces.size() / 3 >= kMaxGeneratedTriangles) {
          if (error) *error = "more triangles than the engine draws";
          return false;
        }
        for (long v : idx) out.faces.push_back(int(v - 1));
      }
    }
    p = eol < end ? eol + 1 : end;
  }
  if (out.faces.empty()) {
    if (error) *error = "no faces";
    return false;
  }
  return true;
}

bool readObjMeshFile(const char* path, TriangleSoup& out, std::string* error) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    if (error) *error = std::string("cannot open \"") + (path ? path : "") + "\": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before appending, so the text held in memory does not grow past the limit.
    if (text.size() + n > kMaxMeshFileBytes) {
      std::fclose(f);
      if (error) *error = "the file is larger than the engine reads";
      return false;
    }
    text.append(buffer, n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    if (error) *error = std::string("cannot read \"") + path + "\"";
    return false;
  }
  return parseObjMesh(text.data(), text.size(), out, error);
}

}  // namespace TUtils
