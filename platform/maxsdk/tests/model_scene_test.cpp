// Scene objects: nodes (transforms, space warps, visibility, user properties, evaluation counts),
// meshes and map channels, conversion, and the thin light, camera, material and map classes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/maxsdk/max.h"

namespace {
Matrix3 translation(float x, float y, float z) { return TransMatrix(Point3(x, y, z)); }

HostGeomObject* boxObject() {
  auto* g = new HostGeomObject(BOX_CLASS_ID, u"Box");
  Mesh m;
  BuildBoxMesh(m, 2.0f, 2.0f, 2.0f);
  g->SetMesh(m);
  return g;
}
}  // namespace

TEST(ModelNode, HandlesNamesAndTheNodeInterface) {
  INode* a = new INode();
  INode* b = new INode();
  EXPECT_NE(a->GetHandle(), b->GetHandle());
  EXPECT_EQ(INode::FindByHandle(a->GetHandle()), a);
  a->SetName(u"Box001");
  EXPECT_EQ(MSTR(a->GetName()), MSTR(u"Box001"));
  EXPECT_EQ(a->SuperClassID(), BASENODE_CLASS_ID);
  EXPECT_NE(a->GetInterface(INODE_INTERFACE_ID), nullptr);
  auto* mtl = new StdMat();
  EXPECT_EQ(mtl->GetInterface(INODE_INTERFACE_ID), nullptr);
  ULONG h = b->GetHandle();
  b->DeleteMe();
  EXPECT_EQ(INode::FindByHandle(h), nullptr);
  a->SetMtl(mtl);
  a->DeleteMe();  // the material goes with its last node
}

TEST(ModelNode, TransformsWithAndWithoutSpaceWarps) {
  INode* root = new INode();
  root->SetRootNode(true);
  INode* parent = new INode();
  INode* node = new INode();
  root->AttachChild(parent);
  parent->AttachChild(node);
  parent->SetNodeTM(0, translation(10.0f, 0.0f, 0.0f));
  node->SetNodeTM(0, translation(10.0f, 5.0f, 0.0f));  // world; local is (0, 5, 0)
  node->SetObjOffsetPos(Point3(0.0f, 0.0f, 1.0f));
  node->SetObjectRef(boxObject());

  Interval v = FOREVER;
  EXPECT_EQ(node->GetNodeTM(0, &v).GetTrans(), Point3(10.0f, 5.0f, 0.0f));
  EXPECT_EQ(v, FOREVER);  // nothing animated
  EXPECT_EQ(node->GetObjTMBeforeWSM(0).GetTrans(), Point3(10.0f, 5.0f, 1.0f));
  EXPECT_EQ(node->GetObjTMAfterWSM(0).GetTrans(), Point3(10.0f, 5.0f, 1.0f));
  EXPECT_EQ(node->GetObjectTM(0).GetTrans(), Point3(10.0f, 5.0f, 1.0f));
  // Moving the parent moves the child.
  parent->SetNodeTM(0, translation(20.0f, 0.0f, 0.0f));
  EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(20.0f, 5.0f, 0.0f));
  // Unwarped, the evaluated object is in object space.
  const ObjectState& os = node->EvalWorldState(0);
  ASSERT_NE(os.obj, nullptr);
  EXPECT_FALSE(os.obj->IsWorldSpaceObject());

  // With a space warp the object comes out in world space and the TM after the warp is the identity.
  node->BindSpaceWarp({Point3(0.0f, 0.0f, 100.0f)});
  EXPECT_TRUE(node->GetObjTMAfterWSM(0).IsIdentity());
  EXPECT_TRUE(node->GetObjectTM(0).IsIdentity());
  EXPECT_EQ(node->GetObjTMBeforeWSM(0).GetTrans(), Point3(20.0f, 5.0f, 1.0f));
  const ObjectState& ws = node->EvalWorldState(0);
  ASSERT_NE(ws.obj, nullptr);
  EXPECT_TRUE(ws.obj->IsWorldSpaceObject());
  auto* tri = static_cast<TriObject*>(ws.obj);
  ASSERT_EQ(tri->mesh.numVerts, 8);
  // Vertex 0 of the box is (-1, -1, 0) in object space: offset, node TM, then the warp's shift.
  EXPECT_EQ(tri->mesh.verts[0], Point3(19.0f, 4.0f, 101.0f));
  node->UnbindSpaceWarps();
  EXPECT_EQ(node->GetObjTMAfterWSM(0).GetTrans(), Point3(20.0f, 5.0f, 1.0f));
  root->DeleteTree();
}

TEST(ModelNode, AnimatedTransformsNarrowTheValidity) {
  INode* node = new INode();
  node->SetNodeTMKey(0, translation(0.0f, 0.0f, 0.0f));
  node->SetNodeTMKey(160, translation(16.0f, 0.0f, 0.0f));
  Interval v = FOREVER;
  Matrix3 tm = node->GetObjTMAfterWSM(80, &v);
  EXPECT_FLOAT_EQ(tm.GetTrans().x, 8.0f);
  EXPECT_EQ(v, Interval(80, 80));
  Interval after = FOREVER;
  node->GetNodeTM(500, &after);
  EXPECT_EQ(after, Interval(160, TIME_PosInfinity));
  // A static child of an animated parent is animated too.
  INode* child = new INode();
  node->AttachChild(child, 0);
  Interval cv = FOREVER;
  child->GetNodeTM(40, &cv);
  EXPECT_EQ(cv, Interval(40, 40));
  child->DeleteMe();
  node->DeleteMe();
}

TEST(ModelNode, TransformChangesReachDependents) {
  INode* parent = new INode();
  INode* child = new INode();
  parent->AttachChild(child);
  RefMessageRecorder onParent, onChild;
  onParent.Watch(parent);
  onChild.Watch(child);
  parent->SetNodeTM(0, translation(1.0f, 0.0f, 0.0f));
  ASSERT_EQ(onParent.Count(REFMSG_CHANGE), 1);
  EXPECT_EQ(onParent.log[0].part, PartID(PART_TM));
  ASSERT_EQ(onChild.Count(REFMSG_CHANGE), 1);
  EXPECT_EQ(onChild.log[0].part, PartID(PART_TM));
  // Property changes carry their own messages.
  child->Hide(TRUE);
  child->SetRenderable(FALSE);
  child->SetPrimaryVisibility(FALSE);
  auto* m = new StdMat();
  child->SetMtl(m);
  EXPECT_EQ(onChild.Count(REFMSG_NODE_DISPLAY_PROP_CHANGED), 1);
  EXPECT_EQ(onChild.Count(REFMSG_NODE_RENDERING_PROP_CHANGED), 2);
  EXPECT_EQ(onChild.Count(REFMSG_NODE_MATERIAL_CHANGED), 1);
  // A material edit reaches the node's dependents.
  m->SetDiffuse(Color(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(onChild.Count(REFMSG_CHANGE), 2);
  // Deleting the node tells its watchers.
  child->DeleteMe();
  EXPECT_EQ(onChild.Count(REFMSG_TARGET_DELETED), 1);
  EXPECT_EQ(parent->NumberOfChildren(), 0);
  parent->DeleteMe();
}

TEST(ModelNode, EvaluationIsCountedPerTime) {
  INode* node = new INode();
  node->SetObjectRef(boxObject());
  node->EvalWorldState(0);
  node->EvalWorldState(160);
  node->EvalWorldState(160);
  EXPECT_EQ(node->EvalCount(0), 1);
  EXPECT_EQ(node->EvalCount(160), 2);
  EXPECT_EQ(node->EvalCount(320), 0);
  EXPECT_EQ(node->EvalCountTotal(), 3);
  // Conversion to a triangle object is counted on the object and makes a new object each time.
  Object* obj = node->EvalWorldState(0).obj;
  ASSERT_TRUE(obj->CanConvertToType(triObjectClassID));
  Object* tri = obj->ConvertToType(0, triObjectClassID);
  ASSERT_NE(tri, nullptr);
  EXPECT_NE(tri, obj);
  EXPECT_EQ(tri->ClassID(), triObjectClassID);
  EXPECT_EQ(tri->ConvertToType(0, triObjectClassID), tri);  // a triangle object is its own conversion
  EXPECT_EQ(obj->ConvertCount(0), 1);
  tri->DeleteMe();
  node->ResetEvalCounts();
  EXPECT_EQ(node->EvalCountTotal(), 0);
  // Hidden nodes are not evaluated unless asked.
  node->Hide(TRUE);
  EXPECT_EQ(node->EvalWorldState(0, FALSE).obj, nullptr);
  EXPECT_NE(node->EvalWorldState(0, TRUE).obj, nullptr);
  node->DeleteMe();
}

TEST(ModelNode, AnimatedGeometryAndRenderMeshes) {
  auto* g = new HostGeomObject(Class_ID(0x4242, 0), u"Wave");
  g->SetBuilder([](TimeValue t, Mesh& m, Interval& valid) {
    BuildPlaneMesh(m, 1.0f, 1.0f);
    for (int i = 0; i < m.numVerts; ++i) m.verts[i].z = float(t) / 160.0f;
    valid &= Interval(t, t);
  });
  INode* node = new INode();
  node->SetObjectRef(g);
  EXPECT_EQ(g->ObjectValidity(80), Interval(80, 80));
  auto* tri = static_cast<TriObject*>(g->ConvertToType(320, triObjectClassID));
  EXPECT_FLOAT_EQ(tri->mesh.verts[0].z, 2.0f);
  EXPECT_EQ(tri->ObjectValidity(320), Interval(320, 320));
  tri->DeleteMe();
  struct NullView : View {
    Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
  } view;
  BOOL needDelete = FALSE;
  Mesh* rm = g->GetRenderMesh(160, node, view, needDelete);
  ASSERT_NE(rm, nullptr);
  EXPECT_TRUE(needDelete);
  EXPECT_FLOAT_EQ(rm->verts[2].z, 1.0f);
  delete rm;
  TriObject* own = CreateNewTriObject();
  BuildBoxMesh(own->mesh, 1.0f, 1.0f, 1.0f);
  rm = own->GetRenderMesh(0, node, view, needDelete);
  EXPECT_EQ(rm, &own->mesh);
  EXPECT_FALSE(needDelete);
  own->DeleteMe();
  node->DeleteMe();
}

TEST(ModelNode, VisibilityInheritsAndAnimates) {
  INode* parent = new INode();
  INode* child = new INode();
  parent->AttachChild(child);
  parent->SetVisibility(0, 0.5f);
  child->SetVisibility(0, 0.5f);
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(child->GetVisibility(0, &v), 0.25f);
  EXPECT_FLOAT_EQ(child->GetLocalVisibility(0, &v), 0.5f);
  EXPECT_EQ(v, FOREVER);
  child->SetInheritVisibility(FALSE);
  EXPECT_FLOAT_EQ(child->GetVisibility(0), 0.5f);
  child->SetVisibilityKey(0, 0.0f);
  child->SetVisibilityKey(100, 2.0f);  // values outside [0, 1] are kept
  Interval kv = FOREVER;
  EXPECT_FLOAT_EQ(child->GetLocalVisibility(50, &kv), 1.0f);
  EXPECT_EQ(kv, Interval(50, 50));
  EXPECT_FLOAT_EQ(child->GetLocalVisibility(200), 2.0f);
  // The viewport and renderer hidden states are separate answers.
  child->SetNodeHidden(TRUE, TRUE);
  EXPECT_TRUE(child->IsNodeHidden(TRUE));
  EXPECT_FALSE(child->IsNodeHidden(FALSE));
  child->Hide(FALSE);
  EXPECT_FALSE(child->IsNodeHidden(TRUE));
  parent->DeleteTree();
}

TEST(ModelNode, UserPropertiesOverCrLfText) {
  INode* node = new INode();
  node->SetUserPropBuffer(
      MSTR(u"Ignore_In_TeskJx = true\r\n"
           u"Tesk_MoBlur_GeomSamples=5\r\n"
           u"  spaced key   =   some text  \r\n"
           u"ratio = 0.25\r\n"
           u"flag = 0\r\n"
           u"\r\n"
           u"bare\r\n"
           u"Tesk_MoBlur_GeomSamples = 9\r\n"
           u"last = x"));
  BOOL b = FALSE;
  int i = 0;
  float f = 0;
  MSTR s;
  EXPECT_TRUE(node->GetUserPropBool(u"Ignore_In_TeskJx", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(node->GetUserPropBool(u"flag", b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(node->GetUserPropInt(u"tesk_moblur_geomsamples", i));  // keys ignore case
  EXPECT_EQ(i, 5);                                                   // the first line wins
  EXPECT_TRUE(node->GetUserPropString(u"spaced key", s));
  EXPECT_EQ(s, MSTR(u"some text"));
  EXPECT_TRUE(node->GetUserPropFloat(u"ratio", f));
  EXPECT_FLOAT_EQ(f, 0.25f);
  EXPECT_TRUE(node->UserPropExists(u"bare"));
  EXPECT_TRUE(node->GetUserPropString(u"last", s));
  EXPECT_EQ(s, MSTR(u"x"));
  EXPECT_FALSE(node->UserPropExists(u"Tesk_MoBlur_DefaultGeomSamples"));
  i = 77;
  EXPECT_FALSE(node->GetUserPropInt(u"missing", i));
  EXPECT_EQ(i, 77);  // untouched when missing
  EXPECT_TRUE(node->GetUserPropInt(u"spaced key", i));
  EXPECT_EQ(i, 0);  // text that is no number reads as 0
  // Setting replaces the first line of the key or appends a CR LF line.
  node->SetUserPropInt(u"tesk_moblur_geomsamples", 3);
  node->SetUserPropBool(u"new", TRUE);
  EXPECT_TRUE(node->GetUserPropInt(u"Tesk_MoBlur_GeomSamples", i));
  EXPECT_EQ(i, 3);
  MSTR buf;
  node->GetUserPropBuffer(buf);
  EXPECT_NE(buf.str().find(u"last = x\r\nnew = true\r\n"), std::u16string::npos);
  node->DeleteMe();
}

TEST(ModelMesh, FacesAreTwentyByteRecords) {
  Face f;
  f.setVerts(1, 2, 3);
  f.setEdgeVisFlags(1, 0, 1);
  f.setSmGroup(0x5);
  f.setMatID(7);
  f.Hide();
  EXPECT_EQ(f.flags & 7u, 5u);
  EXPECT_EQ(f.getEdgeVis(1), 0);
  EXPECT_EQ(f.getMatID(), 7);
  EXPECT_EQ(f.flags >> 16, 7u);
  EXPECT_TRUE(f.Hidden());
  EXPECT_EQ(f.flags & FACE_HIDDEN, 8u);
  f.setEdgeVisFlags(1, 1, 1);
  EXPECT_EQ(f.getMatID(), 7);  // edge flags leave the material id alone
  EXPECT_EQ(sizeof(Face), 20u);
  EXPECT_EQ(sizeof(TVFace), 12u);
  EXPECT_EQ(sizeof(MeshNormalFace), 16u);
}

TEST(ModelMesh, MapChannelsZeroToNinetyNine) {
  Mesh m;
  BuildPlaneMesh(m, 2.0f, 2.0f);
  EXPECT_TRUE(m.mapSupport(1));
  EXPECT_FALSE(m.mapSupport(0));
  for (int c : {0, 2, 50, 99}) {
    m.setMapSupport(c);
    m.setNumMapVerts(c, c + 1);
    m.mapVerts(c)[c] = Point3(float(c), 0.0f, 0.0f);
    m.mapFaces(c)[1].setTVerts(c, 0, 0);
  }
  for (int c : {-1, 100, 1000}) {
    m.setMapSupport(c);  // outside 0..99: ignored
    EXPECT_FALSE(m.mapSupport(c));
    EXPECT_EQ(m.mapVerts(c), nullptr);
    EXPECT_EQ(m.getNumMapVerts(c), 0);
  }
  int supported = 0;
  for (int c = 0; c < MAX_MESHMAPS; ++c)
    if (m.mapSupport(c) && m.getNumMapVerts(c) > 0) ++supported;
  EXPECT_EQ(supported, 5);  // 0, 1, 2, 50, 99
  EXPECT_EQ(m.getNumMapVerts(99), 100);
  EXPECT_EQ(m.mapVerts(99)[99].x, 99.0f);
  EXPECT_EQ(m.mapFaces(50)[1].t[0], 50u);
  EXPECT_EQ(m.Map(99).getNumFaces(), m.numFaces);
  // Map faces follow the face count; a copy is deep.
  m.setNumFaces(4, TRUE);
  EXPECT_EQ(m.Map(50).getNumFaces(), 4);
  EXPECT_EQ(m.mapFaces(50)[1].t[0], 50u);
  Mesh copy = m;
  copy.mapVerts(99)[99].x = -1.0f;
  EXPECT_EQ(m.mapVerts(99)[99].x, 99.0f);
  EXPECT_NE(copy.mapVerts(99), m.mapVerts(99));
  m.setMapSupport(50, FALSE);
  EXPECT_FALSE(m.mapSupport(50));
}

TEST(ModelMesh, NormalsAndBoxes) {
  Mesh m;
  BuildPlaneMesh(m, 2.0f, 4.0f);
  EXPECT_EQ(m.getFaceNormal(0), Point3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
  MeshNormalSpec* spec = m.SpecifyNormals();
  EXPECT_EQ(spec->GetFlags() & 3u, 0u);
  spec->CheckNormals();
  EXPECT_EQ(spec->GetFlags() & 3u, 3u);
  ASSERT_EQ(spec->GetNumNormals(), 4);
  EXPECT_EQ(spec->Normal(0), Point3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(spec->GetNumFaces(), 2);
  EXPECT_EQ(spec->Face(1).v[0], 2);
  Box3 b = m.getBoundingBox();
  EXPECT_EQ(b.Min(), Point3(-2.0f, -1.0f, 0.0f));
  Matrix3 tm = translation(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(m.getBoundingBox(&tm).Max(), Point3(3.0f, 2.0f, 1.0f));
  Mesh sphere, cyl, box;
  BuildSphereMesh(sphere, 1.0f, 16);
  BuildCylinderMesh(cyl, 1.0f, 2.0f, 12, 3);
  BuildBoxMesh(box, 1.0f, 1.0f, 1.0f);
  for (Mesh* mesh : {&sphere, &cyl, &box})
    for (int f = 0; f < mesh->numFaces; ++f)
      for (DWORD v : mesh->faces[f].v) ASSERT_LT(v, DWORD(mesh->numVerts));
  for (int v = 0; v < sphere.numVerts; ++v) EXPECT_NEAR(sphere.verts[v].Length(), 1.0f, 1e-5f);
  // The sphere is closed: every face's normal points away from the centre.
  for (int f = 0; f < sphere.numFaces; ++f) {
    Point3 c =
        (sphere.verts[sphere.faces[f].v[0]] + sphere.verts[sphere.faces[f].v[1]] + sphere.verts[sphere.faces[f].v[2]]) /
        3.0f;
    EXPECT_GT(sphere.getFaceNormal(f) % c, 0.0f) << f;
  }
}

TEST(ModelObject, DerivedObjectsKeepTheModifierStack) {
  TriObject* base = CreateNewTriObject();
  BuildBoxMesh(base->mesh, 1.0f, 1.0f, 1.0f);
  IDerivedObject* d = CreateDerivedObject(base);
  auto* bottom = new HostObject<Modifier>(OSM_CLASS_ID, Class_ID(0x111, 0));
  auto* top = new HostObject<Modifier>(OSM_CLASS_ID, DISPLACEMENT_MOD_CLASS_ID);
  d->AddModifier(bottom);
  d->AddModifier(top);
  ASSERT_EQ(d->NumModifiers(), 2);
  EXPECT_EQ(d->GetModifier(0), top);  // index 0 is the top of the stack
  EXPECT_EQ(d->GetModifier(1), bottom);
  EXPECT_EQ(d->FindBaseObject(), base);
  EXPECT_EQ(d->GetObjRef(), base);
  top->DisableMod();
  EXPECT_TRUE(top->TestAFlag(A_MOD_DISABLED));
  INode* node = new INode();
  node->SetObjectRef(d);
  EXPECT_EQ(node->EvalWorldState(0).obj, base);
  d->DeleteModifier(0);
  EXPECT_EQ(d->GetModifier(0), bottom);
  node->DeleteMe();
}

TEST(ModelLight, StandardLightsReadTheirBlocks) {
  auto* omni = static_cast<HostLight*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0), u"Omni"));
  auto* spot = static_cast<HostLight*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(SPOT_LIGHT_CLASS_ID, 0), u"Spot"));
  EXPECT_EQ(omni->SuperClassID(), LIGHT_CLASS_ID);
  EXPECT_EQ(omni->Type(), OMNI_LGT);
  EXPECT_EQ(spot->Type(), SPOT_LGT);
  // The old-style block is reference 0; omni shadow colour is index 9, spot fall size index 5.
  auto* ob = static_cast<IParamBlock*>(omni->GetReference(0));
  ASSERT_EQ(ob, omni->OldBlock());
  EXPECT_EQ(ob->GetParameterType(9), TYPE_RGBA);
  EXPECT_FLOAT_EQ(spot->OldBlock()->GetFloat(5), 45.0f);
  spot->OldBlock()->SetKey(HostLight::spot_decay_radius, 0, 10.0f);
  spot->OldBlock()->SetKey(HostLight::spot_decay_radius, 100, 20.0f);
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(spot->GetDecayRadius(50, v), 15.0f);
  EXPECT_EQ(v, Interval(50, 50));
  Interval sv = FOREVER;
  EXPECT_FLOAT_EQ(omni->GetAtten(0, ATTEN_END, sv), 200.0f);
  EXPECT_FLOAT_EQ(omni->GetAtten(0, ATTEN1_END, sv), 40.0f);
  EXPECT_FLOAT_EQ(omni->GetRayBias(0, sv), 0.2f);
  EXPECT_EQ(sv, FOREVER);
  omni->Switches()->SetValue(HostLight::shadows, 0, 1);
  EXPECT_TRUE(omni->GetShadow());
  LightState ls;
  Interval lv = FOREVER;
  ASSERT_EQ(spot->EvalLightState(0, lv, &ls), REF_SUCCEED);
  EXPECT_EQ(ls.type, SPOT_LGT);
  EXPECT_TRUE(ls.on);
  EXPECT_FLOAT_EQ(ls.hotsize, 43.0f);
  INode* shadowed = new INode();
  omni->GetExclusionList().AddNode(shadowed);
  EXPECT_EQ(omni->GetExclusionList().FindNode(shadowed), 0);
  shadowed->DeleteMe();
  EXPECT_EQ(omni->GetExclusionList()[0], nullptr);  // a deleted node reads as null
  omni->DeleteMe();
  spot->DeleteMe();
}

TEST(ModelLight, PhotometricLightInterface) {
  auto* light = static_cast<GenLight*>(CreateHostObject(LIGHT_CLASS_ID, PHOTOMETRIC_TARGET_LIGHT_CLASS_ID));
  auto* face = static_cast<IPhotometricLight*>(light->GetInterface(LIGHTSCAPE_LIGHT_INTERFACE));
  ASSERT_NE(face, nullptr);
  light->GetParamBlock(0)->SetValue(HostPhotometricLight::web_file, 0, u"lamp.ies");
  EXPECT_EQ(MSTR(face->GetWebFileName()), MSTR(u"lamp.ies"));
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(face->GetIntensity(0, v), 1500.0f);
  EXPECT_EQ(light->GetInterface(Interface_ID(1, 1)), nullptr);
  light->DeleteMe();
}

TEST(ModelCamera, FieldOfViewAndTargetDistance) {
  auto* cam = static_cast<HostCamera*>(CreateHostObject(CAMERA_CLASS_ID, Class_ID(LOOKAT_CAM_CLASS_ID, 0)));
  EXPECT_EQ(cam->Type(), 1);
  EXPECT_NEAR(cam->GetFOV(0), 0.785398f, 1e-6f);
  cam->Block()->SetKey(HostCamera::fov, 0, 0.5f);
  cam->Block()->SetKey(HostCamera::fov, 200, 1.0f);
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(cam->GetFOV(100, v), 0.75f);
  EXPECT_EQ(v, Interval(100, 100));
  cam->SetTDist(0, 250.0f);
  EXPECT_FLOAT_EQ(cam->GetTDist(0), 250.0f);
  CameraState cs;
  Interval cv = FOREVER;
  cam->EvalCameraState(300, cv, &cs);
  EXPECT_FLOAT_EQ(cs.fov, 1.0f);
  EXPECT_EQ(cv, Interval(200, TIME_PosInfinity));
  EXPECT_EQ(cam->ObjectValidity(100), Interval(100, 100));
  cam->DeleteMe();
}

TEST(ModelMaterial, StandardMaterialPaths) {
  auto* mtl = static_cast<Mtl*>(CreateHostObject(MATERIAL_CLASS_ID, STD2_MTL_CLASS_ID));
  auto* std = static_cast<StdMat*>(mtl);
  std->SetDiffuse(Color(0.8f, 0.1f, 0.1f));
  std->SetOpacity(0.25f);
  // Sub-anim 1 is the shader with the diffuse colour; sub-anim 2 the block with opacity (id 1).
  auto* shader = static_cast<Shader*>(mtl->SubAnim(1));
  EXPECT_EQ(shader->GetDiffuseClr(0), Color(0.8f, 0.1f, 0.1f));
  auto* ext = static_cast<IParamBlock2*>(mtl->SubAnim(2));
  EXPECT_FLOAT_EQ(ext->GetFloat(StdMat::opacity), 0.25f);
  // The fourth block (index 3) holds the map slots by table index.
  IParamBlock2* maps = mtl->GetParamBlock(3);
  ASSERT_NE(maps, nullptr);
  EXPECT_EQ(maps->ID(), StdMat::maps_block_id);
  Texmap* map = static_cast<Texmap*>(CreateHostObject(TEXMAP_CLASS_ID, CHECKER_CLASS_ID, u"Checker"));
  mtl->SetSubTexmap(ID_BU, map);
  std->EnableMap(ID_BU, TRUE);
  std->SetTexmapAmt(ID_BU, 0.3f);
  EXPECT_EQ(maps->GetTexmap(StdMat::map_map, 0, ID_BU), map);
  EXPECT_EQ(maps->GetInt(StdMat::map_on, 0, ID_BU), 1);
  EXPECT_FLOAT_EQ(maps->GetFloat(StdMat::map_amount, 0, ID_BU), 0.3f);
  EXPECT_EQ(mtl->NumSubTexmaps(), STD_NUM_MAPS);
  EXPECT_EQ(mtl->GetSubTexmap(ID_BU), map);
  EXPECT_EQ(mtl->GetSubTexmap(ID_DI), nullptr);
  // The same Class_ID in another super class is another class.
  EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
  auto* multi = static_cast<HostMtl*>(CreateHostObject(MATERIAL_CLASS_ID, MULTI_MTL_CLASS_ID, u"Multi"));
  EXPECT_EQ(multi->ClassID(), map->ClassID());
  EXPECT_NE(multi->SuperClassID(), map->SuperClassID());
  // Reference 0 holds the multi-material's block; its slots here are two references after it.
  multi->SetSubMtlSlots({SubSlot::Ref(1, u"1"), SubSlot::Ref(2, u"2")});
  multi->SetSubMtl(1, mtl);
  EXPECT_EQ(multi->NumSubMtls(), 2);
  EXPECT_EQ(multi->GetSubMtl(1), mtl);
  EXPECT_EQ(multi->GetSubMtl(0), nullptr);
  mtl->SetRequirements(MTLREQ_DISPLACEMAP);
  EXPECT_NE(mtl->Requirements(-1) & (1u << 20), 0u);
  mtl->SetMappingsRequired({1, 3}, {3});
  BitArray mapReq(100), bumpReq(100);
  mtl->LocalMappingsRequired(-1, mapReq, bumpReq);
  EXPECT_EQ(mapReq.NumberSet(), 2);
  EXPECT_TRUE(mapReq[3]);
  EXPECT_TRUE(bumpReq[3]);
  Interval valid = FOREVER;
  mtl->Update(0, valid);
  EXPECT_EQ(valid, FOREVER);
  EXPECT_EQ(mtl->UpdateCalls(), 1);
  std->GetParamBlockByID(StdMat::extended_block_id)->SetKey(StdMat::opacity, 0, 1.0f);
  std->GetParamBlockByID(StdMat::extended_block_id)->SetKey(StdMat::opacity, 10, 0.0f);
  mtl->Update(5, valid);
  EXPECT_EQ(valid, Interval(5, 5));
  multi->DeleteMe();  // takes the standard material and its map along
}

TEST(ModelMaterial, BitmapMapAndGenerators) {
  auto* bm = static_cast<BitmapTex*>(CreateHostObject(TEXMAP_CLASS_ID, BMTEX_CLASS_ID));
  EXPECT_EQ(bm->GetMapName(), nullptr);
  bm->SetMapName(u"C:\\maps\\wood.png");
  EXPECT_EQ(MSTR(bm->GetMapName()), MSTR(u"C:\\maps\\wood.png"));
  EXPECT_EQ(MSTR(bm->GetParamBlock(0)->GetStr(HostBitmapTex::fileName)), MSTR(u"C:\\maps\\wood.png"));
  UVGen* gen = bm->GetTheUVGen();
  ASSERT_NE(gen, nullptr);
  EXPECT_TRUE(gen->IsStdUVGen());
  EXPECT_EQ(bm->GetParamBlock(0)->GetReferenceTarget(HostBitmapTex::coords), gen);
  auto* std = static_cast<StdUVGen*>(gen);
  EXPECT_EQ(std->GetMapChannel(), 1);
  EXPECT_EQ(std->GetTextureTiling(), 3);
  std->Block()->SetValue(StdUVGen::u_tiling, 0, 2.0f);
  std->Block()->SetValue(StdUVGen::u_offset, 0, 0.25f);
  Matrix3 uv;
  bm->GetUVTransform(uv);
  Point3 p = Point3(0.5f, 0.5f, 0.0f) * uv;  // the centre stays, moved by the offset
  EXPECT_NEAR(p.x, 0.75f, 1e-6f);
  Point3 q = Point3(1.0f, 0.5f, 0.0f) * uv;
  EXPECT_NEAR(q.x, 1.75f, 1e-6f);
  // An animated offset: the transform is the one of the time of the last Update.
  std->Block()->SetKey(StdUVGen::u_offset, 0, 0.0f);
  std->Block()->SetKey(StdUVGen::u_offset, 1600, 1.0f);
  Interval valid = FOREVER;
  std->Update(800, valid);
  std->GetUVTransform(uv);
  EXPECT_NEAR((Point3(0.5f, 0.5f, 0.0f) * uv).x, 1.0f, 1e-6f);
  EXPECT_FALSE(valid == FOREVER);
  std->Update(1600, valid);
  std->GetUVTransform(uv);
  EXPECT_NEAR((Point3(0.5f, 0.5f, 0.0f) * uv).x, 1.5f, 1e-6f);
  std->SetFlag(StdUVGen::UV_NOISE, 1);
  EXPECT_TRUE(std->GetFlag(StdUVGen::UV_NOISE));
  EXPECT_FALSE(std->GetFlag(StdUVGen::UV_NOISE_ANI));
  ASSERT_NE(static_cast<HostBitmapTex*>(bm)->GetTexout(), nullptr);
  EXPECT_FLOAT_EQ(static_cast<HostBitmapTex*>(bm)->GetTexout()->GetOutputLevel(0), 1.0f);
  EXPECT_EQ(bm->GetParamBlock(1)->ID(), 1);
  XYZGen* xyz = GetNewDefaultXYZGen();
  EXPECT_TRUE(xyz->IsStdXYZGen());
  EXPECT_FLOAT_EQ(static_cast<StdXYZGen*>(xyz)->GetScl(2, 0), 1.0f);
  xyz->DeleteMe();
  bm->DeleteMe();
}

TEST(ModelSave, ExclusionListsSaveAndLoad) {
  INode* a = new INode();
  INode* b = new INode();
  ExclList list;
  list.AddNode(a);
  list.AddNode(b);
  list.AddNode(a);  // once only
  list.SetFlag(NT_INCLUDE);
  MemorySave save;
  save.BeginChunk(0x140);
  ASSERT_EQ(list.Save(&save), IO_OK);
  save.EndChunk();
  MemoryLoad load(save.Bytes());
  ASSERT_EQ(load.OpenChunk(), IO_OK);
  EXPECT_EQ(load.CurChunkID(), 0x140);
  ExclList back;
  ASSERT_EQ(back.Load(&load), IO_OK);
  load.CloseChunk();
  EXPECT_EQ(load.OpenChunk(), IO_END);
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1], b);
  EXPECT_TRUE(back.GetInclude());
  // A damaged chunk length ends the list instead of reading past the data.
  std::vector<BYTE> bytes = save.Bytes();
  bytes[2] = 0xFF;
  bytes[3] = 0xFF;
  MemoryLoad bad(bytes);
  EXPECT_EQ(bad.OpenChunk(), IO_END);
  a->DeleteMe();
  b->DeleteMe();
}

TEST(ModelCurve, CurveControlsHoldPointsAndEvaluate) {
  auto* ctl = static_cast<ICurveCtl*>(CreateHostObject(REF_TARGET_CLASS_ID, CURVE_CONTROL_CLASS_ID));
  ASSERT_EQ(ctl->ClassID(), CURVE_CONTROL_CLASS_ID);
  ctl->SetNumCurves(3);
  ASSERT_EQ(ctl->GetNumCurves(), 3);
  ICurve* c = ctl->GetControlCurve(1);
  ASSERT_EQ(c->GetNumPts(), 2);
  CurvePoint mid;
  mid.p = Point2(0.5f, 0.0f);
  mid.flags = CURVEP_BEZIER;
  c->Insert(1, mid);
  EXPECT_EQ(c->GetPoint(0, 1).flags, CURVEP_BEZIER);
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(c->GetValue(0, 0.25f, v), 0.0f);
  EXPECT_FLOAT_EQ(c->GetValue(0, 0.75f, v), 0.5f);
  EXPECT_FLOAT_EQ(c->GetValue(0, 2.0f, v), 1.0f);  // constant out of range
  c->SetOutOfRangeType(CURVE_EXTRAPOLATE_LINEAR);
  EXPECT_FLOAT_EQ(c->GetValue(0, 1.5f, v), 2.0f);
  c->SetPenProperty(Color(0.0f, 1.0f, 0.0f).toRGB());
  COLORREF pen = 0;
  int w = 0, s = 0;
  c->GetPenProperty(pen, w, s);
  EXPECT_EQ(pen, 0x0000FF00u);
  ctl->SetNumCurves(1);
  EXPECT_EQ(ctl->GetNumCurves(), 1);
  // Output objects hold their curve controls in references 1 and 2.
  TextureOutput* out = GetNewDefaultTextureOutput();
  out->ReplaceReference(1, ctl);
  EXPECT_EQ(out->GetReference(1), ctl);
  out->DeleteMe();
}

TEST(ModelFactory, ClassesWithoutThinFacesAreGeneric) {
  struct Case {
    SClass_ID sid;
    Class_ID cid;
  } cases[] = {{LIGHT_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f42)},
               {CAMERA_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f43)},
               {HELPER_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f40)},
               {ATMOSPHERIC_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f41)},
               {RENDER_ELEMENT_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f44)},
               {GEOMOBJECT_CLASS_ID, INFINITE_PLANE_CLASS_ID},
               {SHADOW_TYPE_CLASS_ID, RENDERER_SHADOW_CLASS_ID},
               {MATERIAL_CLASS_ID, Class_ID(0x1e2a3b4c, 0x5d6e7f80)}};  // a material of an outside plug-in
  for (const Case& c : cases) {
    ReferenceTarget* obj = CreateHostObject(c.sid, c.cid, u"x");
    EXPECT_EQ(obj->SuperClassID(), c.sid);
    EXPECT_EQ(obj->ClassID(), c.cid);
    EXPECT_EQ(obj->NumParamBlocks(), 0);  // the scene gives them their blocks
    obj->DeleteMe();
  }
  // A scene block on a plug-in class without a description: block 0, parameter 0 "enabled".
  auto* other = static_cast<HostObject<GenLight>*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(0x5a4a2b3c, 0x1d2e3f42)));
  ParamBlockDesc2* d = NewHostBlockDesc(0, u"other");
  d->AddParam(0, u"enabled", TYPE_BOOL).Default(1);
  other->AddParamBlock(d);
  EXPECT_EQ(other->GetParamBlock(0)->GetInt(0), 1);
  EXPECT_EQ(other->GetInterface(LIGHTSCAPE_LIGHT_INTERFACE), nullptr);
  other->DeleteMe();
  // The renderer's own lights, cameras and light material come with their described block 0.
  struct Described {
    SClass_ID sid;
    Class_ID cid;
    ParamID id;  // a parameter of the block
  } described[] = {{LIGHT_CLASS_ID, SUN_LIGHT_CLASS_ID, 1},
                   {LIGHT_CLASS_ID, Class_ID(0x3c5575a1, 0x5fd602df), 36},
                   {LIGHT_CLASS_ID, Class_ID(0x75d0068b, 0x1bc60ebe), 8},
                   {LIGHT_CLASS_ID, Class_ID(0x2eaf2f07, 0x7ec44f31), 26},
                   {CAMERA_CLASS_ID, PHYSICAL_CAMERA_TK_CLASS_ID, 53},
                   {CAMERA_CLASS_ID, DOME_CAMERA_CLASS_ID, 2},
                   {MATERIAL_CLASS_ID, LIGHT_MTL_CLASS_ID, 14}};
  for (const Described& c : described) {
    ReferenceTarget* obj = CreateHostObject(c.sid, c.cid, u"x");
    EXPECT_EQ(obj->ClassID(), c.cid);
    IParamBlock2* pb = obj->GetParamBlockByID(0);
    ASSERT_NE(pb, nullptr) << std::hex << c.cid.PartA();
    EXPECT_GE(pb->IDtoIndex(c.id), 0) << std::hex << c.cid.PartA();
    obj->DeleteMe();
  }
  auto* phys = static_cast<HostCamera*>(CreateHostObject(CAMERA_CLASS_ID, PHYSICAL_CAMERA_TK_CLASS_ID));
  phys->SetTDist(0, 300.0f);
  EXPECT_FLOAT_EQ(phys->GetTDist(0), 300.0f);
  phys->DeleteMe();
  // The described effect classes come with their blocks.
  auto* fog = static_cast<Atmospheric*>(CreateHostObject(ATMOSPHERIC_CLASS_ID, ENV_FOG_CLASS_ID));
  EXPECT_EQ(fog->NumParamBlocks(), 2);
  EXPECT_FLOAT_EQ(fog->GetParamBlock(0)->GetFloat(9, 0), 10.0f);  // the fog distance's default
  INode* gizmo = new INode();
  fog->AppendGizmo(gizmo);
  EXPECT_EQ(fog->GetGizmo(0), gizmo);
  gizmo->DeleteMe();
  EXPECT_EQ(fog->GetGizmo(0), nullptr);
  fog->DeleteMe();
}

TEST(ModelNode, DeletingANodeHandsItsChildrenToItsParent) {
  INode* root = new INode();
  root->SetRootNode(true);
  INode* mid = new INode();
  INode* leaf = new INode();
  root->AttachChild(mid);
  mid->AttachChild(leaf);
  mid->SetNodeTM(0, translation(5.0f, 0.0f, 0.0f));
  EXPECT_EQ(leaf->GetNodeTM(0).GetTrans(), Point3(5.0f, 0.0f, 0.0f));
  mid->Delete(0);
  EXPECT_EQ(leaf->GetParentNode(), root);
  EXPECT_EQ(root->NumberOfChildren(), 1);
  EXPECT_EQ(leaf->GetNodeTM(0).GetTrans(), Point3(5.0f, 0.0f, 0.0f));  // stays where it was
  root->DeleteTree();
}

TEST(ModelMaterial, ClonesAreDeepAndOfTheSameClass) {
  StdMat* mtl = NewDefaultStdMat();
  mtl->SetName(u"Red");
  mtl->SetDiffuse(Color(1.0f, 0.0f, 0.0f));
  BitmapTex* bm = NewDefaultBitmapTex();
  bm->SetMapName(u"a.png");
  mtl->SetSubTexmap(ID_DI, bm);
  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<Mtl*>(mtl->Clone(*remap));
  remap->DeleteThis();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassID(), STD2_MTL_CLASS_ID);
  EXPECT_EQ(copy->GetName(), MSTR(u"Red"));
  EXPECT_EQ(copy->GetDiffuse(), Color(1.0f, 0.0f, 0.0f));
  auto* copyMap = static_cast<BitmapTex*>(copy->GetSubTexmap(ID_DI));
  ASSERT_NE(copyMap, nullptr);
  EXPECT_NE(copyMap, bm);
  EXPECT_EQ(MSTR(copyMap->GetMapName()), MSTR(u"a.png"));
  ASSERT_NE(copyMap->GetTheUVGen(), nullptr);
  EXPECT_NE(copyMap->GetTheUVGen(), bm->GetTheUVGen());
  static_cast<StdMat*>(copy)->SetDiffuse(Color(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(mtl->GetDiffuse(), Color(1.0f, 0.0f, 0.0f));
  copy->DeleteMe();
  mtl->DeleteMe();
}

// A chain of nodes far deeper than a thread's stack would take in recursion: the transform and
// visibility of its end, a move of its top that reaches every node, and deleting it whole.
TEST(ModelNode, AChainDeeperThanAStackWalksIteratively) {
  const int kLevels = 200000;
  // Each node one unit along x from its parent; built from the end upwards, so that no step
  // walks the chain.
  INode* top = new INode();
  top->SetNodeTM(0, translation(1.0f, 0.0f, 0.0f));
  INode* leaf = top;
  for (int i = 1; i < kLevels; i++) {
    INode* up = new INode();
    up->SetNodeTM(0, translation(1.0f, 0.0f, 0.0f));
    up->AttachChild(top, 0);
    top = up;
  }
  EXPECT_FLOAT_EQ(leaf->GetNodeTM(0).GetTrans().x, float(kLevels));
  top->SetVisibility(0, 0.5f);
  leaf->SetVisibility(0, 0.5f);
  EXPECT_FLOAT_EQ(leaf->GetVisibility(0), 0.25f);

  RefMessageRecorder onLeaf;
  onLeaf.Watch(leaf);
  top->SetNodeTM(0, translation(11.0f, 0.0f, 0.0f));
  EXPECT_EQ(onLeaf.Count(REFMSG_CHANGE), 1);
  EXPECT_FLOAT_EQ(leaf->GetNodeTM(0).GetTrans().x, float(kLevels + 10));

  const ULONG leafHandle = leaf->GetHandle();
  top->DeleteTree();
  EXPECT_EQ(INode::FindByHandle(leafHandle), nullptr);
}

namespace {
void expectRows(const Matrix3& got, const Matrix3& want, const char* label) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[r][c], want[r][c], 1e-4f) << label << ": row " << r << " column " << c;
}
}  // namespace

// A node with a look-at target faces it along its -Z axis with its X axis level, whatever
// rotation its track holds; looking straight down, world Y is up in the view.
TEST(ModelNode, ALookAtTargetAimsTheNode) {
  const float s = 1.0f / std::sqrt(2.0f);
  struct Case {
    const char* label;
    Point3 eye, target;
    Matrix3 want;  // rows: X, Y, Z axes, position
  } cases[] = {
      // From -Y and above, 45 degrees down: right is +X, up leans towards +Y.
      {"down at 45 degrees", Point3(0.0f, -10.0f, 10.0f), Point3(0.0f, 0.0f, 0.0f),
       Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, s, s), Point3(0.0f, -s, s), Point3(0.0f, -10.0f, 10.0f))},
      // From +X, level: the view looks along -X, with +Y to its right.
      {"level from +X", Point3(5.0f, 0.0f, 2.0f), Point3(-5.0f, 0.0f, 2.0f),
       Matrix3(Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 0.0f, 0.0f), Point3(5.0f, 0.0f, 2.0f))},
      {"straight down", Point3(1.0f, 2.0f, 9.0f), Point3(1.0f, 2.0f, 0.0f),
       Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 2.0f, 9.0f))},
  };
  for (const Case& c : cases) {
    INode* node = new INode();
    INode* target = new INode();
    Matrix3 turned = TransMatrix(c.eye);
    turned.PreRotateX(0.7f);  // the track's rotation is replaced by the aim
    node->SetNodeTM(0, turned);
    target->SetNodeTM(0, TransMatrix(c.target));
    node->SetTarget(target);
    expectRows(node->GetNodeTM(0), c.want, c.label);
    target->DeleteMe();
    node->DeleteMe();
  }
}

// Moving the target turns the node and tells its dependents and children; a loop of aims is
// refused or resolves; a node without a target keeps its track's rotation.
TEST(ModelNode, MovingTheTargetTurnsTheNode) {
  INode* camera = new INode();
  INode* target = new INode();
  INode* child = new INode();
  camera->SetNodeTM(0, translation(0, -10, 0));
  camera->AttachChild(child);
  child->SetNodeTM(0, translation(0, -10, 1));
  target->SetNodeTM(0, translation(0, 0, 0));
  camera->SetTarget(target);
  EXPECT_NEAR(camera->GetNodeTM(0).GetRow(2).y, -1.0f, 1e-5f) << "the -Z axis points along +Y";
  RefMessageRecorder onCamera, onChild;
  onCamera.Watch(camera);
  onChild.Watch(child);
  target->SetNodeTM(0, translation(10, -10, 0));
  EXPECT_EQ(onCamera.Count(REFMSG_CHANGE), 1);
  EXPECT_EQ(onChild.Count(REFMSG_CHANGE), 1);
  EXPECT_NEAR(camera->GetNodeTM(0).GetRow(2).x, -1.0f, 1e-5f) << "now the -Z axis points along +X";
  // The child turns with its parent: placed one unit along the camera's local Z (behind it, as
  // the camera looks along -Z), it stays behind the camera, now on the -X side.
  const Point3 behind = child->GetNodeTM(0).GetTrans();
  EXPECT_NEAR(behind.x, -1.0f, 1e-5f);
  EXPECT_NEAR(behind.y, -10.0f, 1e-5f);
  EXPECT_NEAR(behind.z, 0.0f, 1e-5f);

  // Two nodes cannot aim at each other: the second reference would close a loop and is refused.
  target->SetTarget(camera);
  EXPECT_EQ(target->GetTarget(), nullptr);

  // A node aimed at its own child: the child's place depends on the node's turn, which depends
  // on the child's place. The transform resolves, and a move of the child tells the node once.
  camera->SetTarget(child);
  RefMessageRecorder onLoop;
  onLoop.Watch(camera);
  child->SetNodeTM(0, translation(5, -10, 0));
  EXPECT_EQ(onLoop.Count(REFMSG_CHANGE), 1);
  const Matrix3 looped = camera->GetNodeTM(0);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) EXPECT_TRUE(std::isfinite(looped[r][c])) << "row " << r << " column " << c;
  EXPECT_NEAR(looped.GetRow(2).Length(), 1.0f, 1e-4f);
  target->SetTarget(nullptr);
  camera->SetTarget(nullptr);
  EXPECT_NEAR(camera->GetNodeTM(0).GetRow(2).z, 1.0f, 1e-5f) << "without a target the track's rotation holds";
  child->DeleteMe();
  target->DeleteMe();
  camera->DeleteMe();
}
