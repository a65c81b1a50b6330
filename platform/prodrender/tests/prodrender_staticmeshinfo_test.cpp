// Mesh information: normals by smoothing groups, specified normals, normal indices per
// corner, and velocities of a moving object.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/maxsdk/max.h"
#include "platform/prodrender/staticmeshinfo.h"

namespace {

// Two triangles folded along the edge 0-2: a square in z = 0 (face 0) and one tilted up
// (face 1) along x.
void foldedQuad(Mesh& m, DWORD sg0, DWORD sg1) {
  m.setNumVerts(4);
  m.setVert(0, 0, 0, 0);
  m.setVert(1, 1, 0, 0);
  m.setVert(2, 0, 1, 0);
  m.setVert(3, -1, 0, 1);
  m.setNumFaces(2);
  m.faces[0].setVerts(0, 1, 2);  // normal +z
  m.faces[1].setVerts(0, 2, 3);  // normal (1, 0, 1)/sqrt2 direction
  m.faces[0].setSmGroup(sg0);
  m.faces[1].setSmGroup(sg1);
}

void expectNear(const Point3& a, const Point3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

const float kS = 1.0f / std::sqrt(2.0f);

TEST(ProdMeshInfo, FacetedMeshHasOneNormalPerFace) {
  Mesh m;
  foldedQuad(m, 0, 0);
  StaticMeshInfo info;
  info.init();
  ASSERT_EQ(info.update(m), 1);
  EXPECT_FALSE(info.isSmoothed());
  ASSERT_EQ(info.getNumNormals(), 2);
  expectNear(info.getNormals()[0], Point3(0, 0, 1));
  expectNear(info.getNormals()[1], Point3(kS, 0.0f, kS));
  const int expected[] = {0, 0, 0, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(info.getNormalFaces()[i], expected[i]);
  EXPECT_EQ(info.getVelocities(), nullptr);
  EXPECT_EQ(info.getNumVertices(), 4);
}

TEST(ProdMeshInfo, SharedSmoothingGroupAveragesAtSharedVertices) {
  Mesh m;
  foldedQuad(m, 1, 1);
  StaticMeshInfo info;
  info.update(m);
  EXPECT_TRUE(info.isSmoothed());
  // Vertices 0 and 2 are shared: one averaged normal each; 1 and 3 keep their face's.
  ASSERT_EQ(info.getNumNormals(), 4);
  const int* nf = info.getNormalFaces();
  EXPECT_EQ(nf[0], nf[3]);  // vertex 0 in both faces
  EXPECT_EQ(nf[2], nf[4]);  // vertex 2 in both faces
  EXPECT_NE(nf[1], nf[5]);
  // The average of two unit-area-weighted normals (both faces have area 0.5 and 0.707).
  Point3 sum = Point3(0, 0, 1) * 1.0f + Point3(1, 0, 1) * 1.0f;  // cross products: (0,0,1) and (1,0,1)
  expectNear(info.getNormals()[nf[0]], sum.Normalize());
  expectNear(info.getNormals()[nf[1]], Point3(0, 0, 1));
  expectNear(info.getNormals()[nf[5]], Point3(kS, 0.0f, kS));
}

TEST(ProdMeshInfo, DifferentGroupsKeepTheEdgeHard) {
  Mesh m;
  foldedQuad(m, 1, 2);
  StaticMeshInfo info;
  info.update(m);
  EXPECT_TRUE(info.isSmoothed());
  const int* nf = info.getNormalFaces();
  EXPECT_NE(nf[0], nf[3]);
  expectNear(info.getNormals()[nf[0]], Point3(0, 0, 1));
  expectNear(info.getNormals()[nf[3]], Point3(kS, 0.0f, kS));
  EXPECT_EQ(info.getNumNormals(), 6);
  // A group-less face beside a smoothed one keeps its own normal at every corner.
  foldedQuad(m, 1, 0);
  info.update(m);
  EXPECT_TRUE(info.isSmoothed());
  EXPECT_EQ(info.getNormalFaces()[3], info.getNormalFaces()[4]);
  expectNear(info.getNormals()[info.getNormalFaces()[3]], Point3(kS, 0.0f, kS));
}

TEST(ProdMeshInfo, SpecifiedNormalsAreUsedAsGiven) {
  Mesh m;
  foldedQuad(m, 0, 0);
  MeshNormalSpec* spec = m.SpecifyNormals();
  spec->SetNumNormals(2);
  spec->Normal(0) = Point3(0, 0, 2);
  spec->Normal(1) = Point3(0, 3, 0);
  spec->SetNumFaces(2);
  for (int c = 0; c < 3; ++c) {
    spec->Face(0).SetNormalID(c, 0);
    spec->Face(1).SetNormalID(c, c == 2 ? 7 : 1);  // 7 is out of range
  }
  StaticMeshInfo info;
  info.update(m);
  EXPECT_TRUE(info.isSmoothed());
  ASSERT_EQ(info.getNumNormals(), 2);
  expectNear(info.getNormals()[0], Point3(0, 0, 1));
  expectNear(info.getNormals()[1], Point3(0, 1, 0));
  EXPECT_EQ(info.getNormalFaces()[3], 1);
  EXPECT_EQ(info.getNormalFaces()[5], 0);
}

TEST(ProdMeshInfo, EmptyAndCorruptMeshes) {
  Mesh empty;
  StaticMeshInfo info;
  EXPECT_EQ(info.update(empty), 0);
  EXPECT_EQ(info.getNumNormals(), 0);
  EXPECT_EQ(info.getNormalFaces(), nullptr);
  // A face that names a vertex the mesh does not have gets a fallback normal.
  Mesh bad;
  bad.setNumVerts(3);
  bad.setNumFaces(1);
  bad.faces[0].setVerts(0, 1, 99);
  bad.faces[0].setSmGroup(1);
  EXPECT_EQ(info.update(bad), 1);
  ASSERT_GE(info.getNumNormals(), 1);
  for (int c = 0; c < 3; ++c) {
    const int id = info.getNormalFaces()[c];
    ASSERT_GE(id, 0);
    ASSERT_LT(id, info.getNumNormals());
  }
  info.freeMem();
  EXPECT_EQ(info.getNumFaces(), 0);
}

// A plane moving along x by 2 units per frame, valid for one tick at a time.
HostGeomObject* movingPlane() {
  auto* obj = new HostGeomObject(Class_ID(0x1234, 0x5678), u"Mover");
  obj->SetBuilder([](TimeValue t, Mesh& mesh, Interval& valid) {
    BuildPlaneMesh(mesh, 1.0f, 1.0f);
    const float dx = 2.0f * float(t) / float(GetTicksPerFrame());
    for (int i = 0; i < mesh.getNumVerts(); ++i) mesh.verts[i].x += dx;
    valid = Interval(t, t);
  });
  return obj;
}

TEST(ProdMeshInfo, VelocitiesOfAMovingObjectPerFrame) {
  INode* node = new INode();
  node->SetObjectRef(movingPlane());
  const ObjectState& os = node->EvalWorldState(480);
  StaticMeshInfo info;
  info.init();
  ASSERT_EQ(info.updateEx2(node, os.obj, 480, nullptr, 0, 1, 0), 1);
  ASSERT_NE(info.getVelocities(), nullptr);
  ASSERT_GT(info.getNumVertices(), 0);
  for (int i = 0; i < info.getNumVertices(); ++i) expectNear(info.getVelocities()[i], Point3(2, 0, 0));
  EXPECT_GT(info.getNumNormals(), 0);
  // Without the velocity switch, or for an object that never changes, there are none.
  info.updateEx2(node, os.obj, 480, nullptr, 0, 0, 0);
  EXPECT_EQ(info.getVelocities(), nullptr);
  node->DeleteMe();

  INode* still = new INode();
  auto* box = new HostGeomObject(Class_ID(0x1234, 0x5679), u"Box");
  Mesh m;
  BuildBoxMesh(m, 1, 1, 1);
  box->SetMesh(m);
  still->SetObjectRef(box);
  info.updateEx2(still, nullptr, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(info.getVelocities(), nullptr);
  EXPECT_EQ(info.getNumVertices(), m.getNumVerts());
  // smoothAll smooths a mesh whatever its groups.
  info.updateEx2(still, nullptr, 0, nullptr, 0, 1, 1);
  EXPECT_TRUE(info.isSmoothed());
  EXPECT_EQ(info.getNumNormals(), m.getNumVerts());
  still->DeleteMe();
}

TEST(ProdMeshInfo, WorldSpaceVelocitiesFollowTheNode) {
  INode* node = new INode();
  node->SetObjectRef(movingPlane());
  // The node moves along y by 3 units per frame as well.
  node->SetNodeTMKey(0, TransMatrix(Point3(0, 0, 0)));
  node->SetNodeTMKey(10 * GetTicksPerFrame(), TransMatrix(Point3(0, 30, 0)));
  StaticMeshInfo info;
  ASSERT_EQ(info.updateEx2(node, nullptr, 480, nullptr, 1, 1, 0), 1);
  ASSERT_NE(info.getVelocities(), nullptr);
  expectNear(info.getVelocities()[0], Point3(2, 3, 0));
  node->DeleteMe();
}

TEST(ProdMeshInfo, NoObjectNoInformation) {
  INode* node = new INode();
  StaticMeshInfo info;
  EXPECT_EQ(info.updateEx2(node, nullptr, 0, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(info.getNumNormals(), 0);
  EXPECT_EQ(info.getVelocities(), nullptr);
  node->DeleteMe();
}

}  // namespace
