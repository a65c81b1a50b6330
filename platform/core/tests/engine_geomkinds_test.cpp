// The triangles the engine makes of displaced, smoothed, hair and file geometry: finer meshes
// that stay closed, vertices moved the way asked, ribbons bounded by their lists, and mesh
// files read or refused with a message.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/engine/geomkinds.h"
#include "testsupport/tempfolder.h"

namespace {

using TUtils::TriangleSoup;
using TUtils::Vector;

// A unit quad in the xy plane (two triangles) and a closed cube of side 2 about the origin.
TriangleSoup quad() { return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 2, 3, 0}}; }
TriangleSoup cube() {
  TriangleSoup m;
  for (int i = 0; i < 8; i++) m.verts.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
  m.faces = {0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0,
             1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2};
  return m;
}
float maxRadius(const TriangleSoup& m) {
  float r = 0.0f;
  for (const Vector& v : m.verts) r = std::max(r, std::sqrt(dot(v, v)));
  return r;
}

TEST(EngineGeomKinds, SubdivisionSharesMidpointsAndKeepsItsLimit) {
  TriangleSoup m = quad();
  TUtils::subdivideTriangles(m, 1);
  EXPECT_EQ(m.faces.size() / 3, 8u);
  EXPECT_EQ(m.verts.size(), 9u);  // 4 corners and 5 edge midpoints, the diagonal's shared
  TUtils::subdivideTriangles(m, 3, 40);
  EXPECT_EQ(m.faces.size() / 3, 32u);  // one level more would pass the limit
  // A face naming a vertex that does not exist is dropped, not read.
  TriangleSoup bad = quad();
  bad.faces.insert(bad.faces.end(), {0, 1, 99});
  TUtils::subdivideTriangles(bad, 1);
  EXPECT_EQ(bad.faces.size() / 3, 8u);
}

TEST(EngineGeomKinds, SmoothingRoundsAClosedMeshAndKeepsOpenBorders) {
  TriangleSoup box = cube();
  TUtils::subdivideTriangles(box, 2);
  const float before = maxRadius(box);
  TUtils::smoothVertices(box);
  EXPECT_LT(maxRadius(box), before - 0.05f);
  TriangleSoup open = quad();
  TUtils::smoothVertices(open);
  EXPECT_EQ(open.verts[2].x, 1.0f);
  EXPECT_EQ(open.verts[2].y, 1.0f);
}

TEST(EngineGeomKinds, DisplacementMovesAlongTheNormals) {
  TriangleSoup m = quad();
  TUtils::displaceVertices(m, 2.5f);
  for (const Vector& v : m.verts) EXPECT_FLOAT_EQ(v.z, 2.5f);
  // A cube's corners move by the offset, outwards.
  const TriangleSoup before = cube();
  TriangleSoup box = before;
  TUtils::displaceVertices(box, 1.0f);
  for (size_t i = 0; i < box.verts.size(); i++) {
    const Vector moved = box.verts[i] - before.verts[i];
    EXPECT_NEAR(std::sqrt(dot(moved, moved)), 1.0f, 1e-5f);
    EXPECT_GT(dot(moved, before.verts[i]), 0.0f);
  }
}

TEST(EngineGeomKinds, HairRibbonsFollowTheStrandsAndStopAtTheirLists) {
  const std::vector<Vector> points = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {5, 0, 0}, {5, 0, 1}};
  TriangleSoup out;
  TUtils::hairRibbons({3, 0, 2}, points, {0.5f, 0.5f, 0.5f, 2.0f}, out);
  EXPECT_EQ(out.faces.size() / 3, 12u);  // three segments, two ribbons of two triangles each
  for (int f : out.faces) ASSERT_LT(size_t(f), out.verts.size());
  // The second strand's last width is missing: 1.
  float widest = 0.0f;
  for (size_t i = out.verts.size() - 8; i < out.verts.size(); i++)
    widest = std::max(widest, std::fabs(out.verts[i].y) + std::fabs(out.verts[i].x - 5.0f));
  EXPECT_NEAR(widest, 1.0f, 1e-5f);
  // Counts that reach past the points end the strands there.
  TriangleSoup cut;
  TUtils::hairRibbons({2, 1000000}, points, {}, cut);
  EXPECT_EQ(cut.faces.size() / 3, 4u);
  TriangleSoup bounded;
  TUtils::hairRibbons({5}, std::vector<Vector>(5, Vector()), {}, bounded);
  EXPECT_TRUE(bounded.faces.empty());  // zero-length segments make nothing
}

TEST(EngineGeomKinds, MeshFilesAreReadOrRefusedWithAMessage) {
  struct Case {
    const char* text;
    size_t triangles;
    const char* error;  // null: read
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, nullptr},
      {"# quad\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nf 1/1/1 2/2/2 3/3/3 4/4/4\r\n", 2, nullptr},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", 1, nullptr},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\nf 1 2 3\n", 1, nullptr},
      {"v 0 0\nf 1 1 1\n", 0, "line 1: a vertex needs three finite numbers"},
      {"v nan 0 0\n", 0, "line 1: a vertex needs three finite numbers"},
      {"v 0 0 0\nf 1 x 1\n", 0, "no faces"},
      {"", 0, "no faces"},
  };
  for (const Case& c : cases) {
    TriangleSoup m;
    std::string error;
    const bool ok = TUtils::parseObjMesh(c.text, std::strlen(c.text), m, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.text;
    if (c.error)
      EXPECT_EQ(error, c.error) << c.text;
    else
      EXPECT_EQ(m.faces.size() / 3, c.triangles) << c.text;
  }
  testsupport::TempFolder folder("meshfile");
  ASSERT_TRUE(folder.ok());
  TriangleSoup m;
  std::string error;
  EXPECT_TRUE(
      TUtils::readObjMeshFile(folder.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").c_str(), m, &error));
  EXPECT_FALSE(TUtils::readObjMeshFile(folder.file("missing.obj").c_str(), m, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
