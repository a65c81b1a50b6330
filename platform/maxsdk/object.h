// Scene objects: the Object hierarchy, triangle-mesh objects and conversion to them, render meshes,
// derived objects with modifiers, and the generic procedural geometry of stand-in scenes.
#pragma once

#include <functional>
#include <map>

#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"

#define TRIOBJ_CLASS_ID 0x0009u
#define triObjectClassID Class_ID(TRIOBJ_CLASS_ID, 0)
#define defObjectClassID Class_ID(0x0010, 0)  // generic deformable
#define derivObjClassID Class_ID(GEN_DERIVOB_CLASS_ID, 0)

class BaseObject : public ReferenceTarget {
 public:
  virtual const MCHAR* GetObjectName() { return u""; }
};

class Object : public BaseObject {
 public:
  // The object at t as the pipeline sees it (the object itself for a base object).
  virtual ObjectState Eval(TimeValue t);
  virtual Interval ObjectValidity(TimeValue /*t*/) { return FOREVER; }
  virtual int CanConvertToType(Class_ID /*obtype*/) { return 0; }
  // The object converted; the same pointer when no copy was made, a new object the caller owns
  // otherwise, null when it cannot convert.
  virtual Object* ConvertToType(TimeValue /*t*/, Class_ID /*obtype*/) { return nullptr; }
  virtual Object* FindBaseObject() { return this; }
  virtual BOOL IsWorldSpaceObject() { return FALSE; }
  virtual BOOL IsParticleSystem() { return FALSE; }
  virtual int IsRenderable() { return TRUE; }
  virtual BOOL IsShapeObject() { return FALSE; }
  virtual void GetDeformBBox(TimeValue /*t*/, Box3& box, Matrix3* /*tm*/ = nullptr) { box.Init(); }

  // Conversion calls per time, for tests.
  int ConvertCount(TimeValue t) const { return convertCounts.At(t); }
  int ConvertCountTotal() const { return convertCounts.Total(); }
  void ResetConvertCounts() { convertCounts.Reset(); }

 protected:
  void CountConvert(TimeValue t) { convertCounts.Count(t); }

 private:
  TimeCounter convertCounts;
};

class GeomObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  // The mesh to render at t: the object's own (needDelete FALSE) or a new one the caller deletes.
  virtual Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete);
  int RenderMeshCalls() const { return renderMeshCalls; }

 protected:
  int renderMeshCalls = 0;
};

// An editable mesh.
class TriObject : public GeomObject {
 public:
  Mesh mesh;
  TriObject() = default;
  void GetClassName(MSTR& s) override { s = u"Editable Mesh"; }
  Class_ID ClassID() override { return triObjectClassID; }
  Mesh& GetMesh() { return mesh; }
  void SetMesh(const Mesh& m) {
    mesh = m;
    NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
  }
  Interval ObjectValidity(TimeValue /*t*/) override { return validity; }
  void SetValidity(const Interval& v) { validity = v; }
  int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  BOOL IsWorldSpaceObject() override { return worldSpace; }
  void SetWorldSpace(bool on) { worldSpace = on; }
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr) override;
  RefTargetHandle Clone(RemapDir& remap) override;

 private:
  Interval validity = FOREVER;
  bool worldSpace = false;
};
TriObject* CreateNewTriObject();

class ShapeObject : public GeomObject {
 public:
  SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
  BOOL IsShapeObject() override { return TRUE; }
  int IsRenderable() override { return renderable; }
  void SetRenderable(BOOL on) { renderable = on; }

 private:
  BOOL renderable = FALSE;
};

class HelperObject : public Object {
 public:
  SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
  int IsRenderable() override { return FALSE; }
};

class Modifier : public BaseObject {
 public:
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  BOOL IsEnabled() { return !TestAFlag(A_MOD_DISABLED); }
  void EnableMod() { ClearAFlag(A_MOD_DISABLED); }
  void DisableMod() { SetAFlag(A_MOD_DISABLED); }
};

// A base object with a stack of modifiers (index 0 is the top). The stand-in's modifiers leave the
// geometry as it is.
class IDerivedObject : public Object {
 public:
  void GetClassName(MSTR& s) override { s = u"Derived Object"; }
  SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
  Class_ID ClassID() override { return derivObjClassID; }
  int NumRefs() override { return 1 + int(mods.size()); }
  RefTargetHandle GetReference(int i) override;
  void SetReference(int i, RefTargetHandle target) override;
  int NumSubs() override { return NumRefs(); }
  Animatable* SubAnim(int i) override { return GetReference(i); }

  int NumModifiers() { return int(mods.size()); }
  Modifier* GetModifier(int i) { return i >= 0 && i < NumModifiers() ? mods[size_t(i)] : nullptr; }
  // Adds mod on top of the stack (index 0).
  void AddModifier(Modifier* mod);
  void DeleteModifier(int i);
  Object* GetObjRef() { return obj; }
  void ReferenceObject(Object* o) { ReplaceReference(0, o); }

  ObjectState Eval(TimeValue t) override;
  Interval ObjectValidity(TimeValue t) override;
  Object* FindBaseObject() override { return obj ? obj->FindBaseObject() : nullptr; }
  int CanConvertToType(Class_ID obtype) override { return obj ? obj->CanConvertToType(obtype) : 0; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  BOOL IsParticleSystem() override { return obj ? obj->IsParticleSystem() : FALSE; }

 private:
  Object* obj = nullptr;
  std::vector<Modifier*> mods;
};
IDerivedObject* CreateDerivedObject(Object* obj = nullptr);

// Procedural geometry of stand-in scenes: a mesh that may change with time. Conversion to a
// triangle object makes a new TriObject each time. A built mesh is kept for the times of its
// validity until the object or a block it refers to changes, as the host keeps an object's
// pipeline result, so that every instance of one object does not build it again.
class HostGeomObject : public HostObject<GeomObject> {
 public:
  // The mesh at t and how long it stays so (narrow valid for animated geometry).
  typedef std::function<void(TimeValue t, Mesh& mesh, Interval& valid)> Builder;
  HostGeomObject(Class_ID cid, const MCHAR* className = u"");
  void SetMesh(const Mesh& m);
  void SetBuilder(Builder b);
  void BuildMesh(TimeValue t, Mesh& mesh, Interval& valid);
  Interval ObjectValidity(TimeValue t) override;
  // A change of a block or anything else it refers to drops the kept mesh.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                             RefMessage message) override;
  // Builds the mesh anew the next time it is asked for (also for callers that change what the
  // builder reads without a message).
  void InvalidateMesh() {
    builtValid = NEVER;
    builtSet = false;
  }
  int BuildCount() const { return builds; }
  int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr) override;

 protected:
  HostObject* NewInstance() override;
  void CopyStateTo(HostObject* c) override;

 private:
  // The builder's mesh at a time inside builtValid.
  const Mesh& BuiltMesh(TimeValue t);

  Mesh staticMesh;
  Builder builder;
  Mesh built;
  Interval builtValid = NEVER;
  TimeValue builtTime = 0;
  bool builtSet = false;
  int builds = 0;
};

// Meshes of the host primitives (used by stand-in scenes and by the fog gizmos).
void BuildBoxMesh(Mesh& mesh, float length, float width, float height);
void BuildSphereMesh(Mesh& mesh, float radius, int segments, bool hemisphere = false);
void BuildCylinderMesh(Mesh& mesh, float radius, float height, int sides, int heightSegments = 1);
void BuildPlaneMesh(Mesh& mesh, float length, float width);
