// Scene objects: conversion, render meshes, derived objects and primitive meshes.
#include "platform/maxsdk/object.h"

#include <cmath>

// ---- Object ----

ObjectState Object::Eval(TimeValue t) {
  // The plain object is its own result: the state points to this object, and its validity comes
  // from the virtual ObjectValidity, so subclasses need only override that.
  ObjectState os(this);
  os.obValid = ObjectValidity(t);
  return os;
}

// Converts the object to a TriObject and hands out its mesh. needDelete tells who owns the result:
// FALSE means the mesh belongs to the object, TRUE that the caller must delete it. Returns null
// when the conversion is not possible.
Mesh* GeomObject::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
  ++renderMeshCalls;
  // Set before the early returns, so the caller never reads an unset flag along with a null mesh.
  needDelete = FALSE;
  if (!CanConvertToType(triObjectClassID)) return nullptr;
  Object* o = ConvertToType(t, triObjectClassID);
  if (!o) return nullptr;
  auto* tri = static_cast<TriObject*>(o);
  // An object that converts to itself, as TriObject does, lends its own mesh without a copy.
  if (o == this) return &tri->mesh;
  // The converted object is temporary and its mesh goes with it, so the mesh is copied before
  // DeleteMe.
  Mesh* m = new Mesh(tri->mesh);
  tri->DeleteMe();
  needDelete = TRUE;
  return m;
}

// ---- TriObject ----

Object* TriObject::ConvertToType(TimeValue t, Class_ID obtype) {
  CountConvert(t);
  // Returning this and not a copy is what lets GetRenderMesh recognise that nothing needs
  // deleting.
  return obtype == triObjectClassID ? this : nullptr;
}

void TriObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm) { box = mesh.getBoundingBox(tm); }

RefTargetHandle TriObject::Clone(RemapDir& remap) {
  TriObject* c = CreateNewTriObject();
  c->mesh = mesh;
  c->validity = validity;
  c->worldSpace = worldSpace;
  BaseClone(this, c, remap);
  return c;
}

TriObject* CreateNewTriObject() { return new TriObject(); }

// ---- Derived objects ----

RefTargetHandle IDerivedObject::GetReference(int i) {
  // Reference 0 is the base object and reference i is mods[i - 1], so the top modifier, mods[0],
  // is reference 1.
  if (i == 0) return obj;
  return GetModifier(i - 1);
}

// Only stores the pointer, growing the stack when needed; it sends no notification.
void IDerivedObject::SetReference(int i, RefTargetHandle target) {
  if (i == 0) {
    obj = static_cast<Object*>(target);
    return;
  }
  if (i < 1) return;
  // Slots skipped over are filled with null. Setting reference 3 with one modifier present resizes
  // to 3, leaves mods[1] null and puts the target in mods[2].
  if (size_t(i - 1) >= mods.size()) mods.resize(size_t(i), nullptr);
  mods[size_t(i - 1)] = static_cast<Modifier*>(target);
}

void IDerivedObject::AddModifier(Modifier* mod) {
  if (!mod) return;
  // Shift the stack down one slot through the host's reference operations, then put mod on top.
  int n = NumModifiers();
  // Makes room for one more slot at the bottom before the shift writes there.
  SetReference(n + 1, nullptr);
  // Runs from the bottom up so that no pointer is overwritten before it has moved. With modifiers
  // A, B the slots go from A, B, null to A, B, B and then A, A, B; the top slot is then cleared
  // for mod.
  for (int i = n; i >= 1; --i) {
    Modifier* m = mods[size_t(i - 1)];
    mods[size_t(i)] = m;  // same target, moved to the slot below
  }
  // The old top modifier now sits in slot 1. Without this, ReplaceReference would find it here as
  // the target to be replaced.
  mods[0] = nullptr;
  ReplaceReference(1, mod);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void IDerivedObject::DeleteModifier(int i) {
  if (i < 0 || i >= NumModifiers()) return;
  // Done while i + 1 still names the modifier to remove. The erase that follows closes the gap, so
  // each modifier below moves up by one reference number.
  DeleteReference(i + 1);
  mods.erase(mods.begin() + i);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Evaluates the referenced object directly; the modifiers in mods take no part in the result.
// Without an object the state is a default one.
ObjectState IDerivedObject::Eval(TimeValue t) {
  if (!obj) return ObjectState();
  return obj->Eval(t);
}

Interval IDerivedObject::ObjectValidity(TimeValue t) { return obj ? obj->ObjectValidity(t) : FOREVER; }

// The call is counted here and again in the object it is passed on to, if that counts its own
// calls.
Object* IDerivedObject::ConvertToType(TimeValue t, Class_ID obtype) {
  CountConvert(t);
  return obj ? obj->ConvertToType(t, obtype) : nullptr;
}

IDerivedObject* CreateDerivedObject(Object* obj) {
  auto* d = new IDerivedObject();
  if (obj) d->ReferenceObject(obj);
  return d;
}

// ---- Procedural geometry ----

HostGeomObject::HostGeomObject(Class_ID cid, const MCHAR* className)
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, cid, className) {}

// Switches to a fixed mesh: dropping the builder is what makes BuildMesh use staticMesh. The cache
// is invalidated before dependents are told, so one that evaluates at once does not get the old
// geometry.
void HostGeomObject::SetMesh(const Mesh& m) {
  staticMesh = m;
  builder = nullptr;
  InvalidateMesh();
  NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
}

// The builder takes precedence over staticMesh, which stays stored and is used again if an empty
// builder is set.
void HostGeomObject::SetBuilder(Builder b) {
  builder = std::move(b);
  InvalidateMesh();
  NotifyDependents(FOREVER, PART_GEOM | PART_TOPO, REFMSG_CHANGE);
}

// Returns the cached mesh, rebuilding it when t is not covered. Callers check first that a builder
// is set. The reference leads to the cache, so the next rebuild changes what it shows.
const Mesh& HostGeomObject::BuiltMesh(TimeValue t) {
  // A builder that answers an interval without t still serves the time it was asked for.
  if (builtValid.InInterval(t) || (builtSet && t == builtTime)) return built;
  built = Mesh();
  // The builder starts with an unlimited interval and narrows it. If it leaves it alone, one build
  // serves all times; if it narrows it to the single time 0, a request for time 160 builds again.
  builtValid = FOREVER;
  builder(t, built, builtValid);
  builtTime = t;
  builtSet = true;
  builds++;
  return built;
}

// Fills mesh with a copy of the current geometry. A fixed mesh leaves valid untouched, while a
// built one narrows it to the builder's interval, so the caller must pass in a set interval such
// as FOREVER.
void HostGeomObject::BuildMesh(TimeValue t, Mesh& mesh, Interval& valid) {
  if (!builder) {
    mesh = staticMesh;
    return;
  }
  mesh = BuiltMesh(t);
  valid &= builtValid;
}

Interval HostGeomObject::ObjectValidity(TimeValue t) {
  if (!builder) return FOREVER;
  // Only the builder knows how long its mesh holds, so asking for the validity may trigger a
  // build. The result stays cached for the mesh request that usually follows.
  BuiltMesh(t);
  return builtValid;
}

RefResult HostGeomObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                           RefMessage message) {
  // Drops the cache for a change of any reference, since the built mesh may depend on it, and
  // before the base class handles the message.
  InvalidateMesh();
  return HostObject<GeomObject>::NotifyRefChanged(changeInt, target, partID, message);
}

// Makes a new TriObject on each call, which the caller owns; GetRenderMesh copies its mesh and
// then deletes it. Classes other than the TriObject's give null.
Object* HostGeomObject::ConvertToType(TimeValue t, Class_ID obtype) {
  CountConvert(t);
  if (obtype != triObjectClassID) return nullptr;
  TriObject* tri = CreateNewTriObject();
  Interval valid = FOREVER;
  BuildMesh(t, tri->mesh, valid);
  tri->SetValidity(valid);
  return tri;
}

void HostGeomObject::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm) {
  Mesh m;
  Interval valid = FOREVER;
  BuildMesh(t, m, valid);
  box = m.getBoundingBox(tm);
}

HostObject<GeomObject>* HostGeomObject::NewInstance() {
  MSTR name;
  GetClassName(name);
  return new HostGeomObject(ClassID(), name.data());
}

// Expects an object made by NewInstance, hence the cast. The built mesh is not copied, so the
// clone builds its own when first asked.
void HostGeomObject::CopyStateTo(HostObject* c) {
  auto* g = static_cast<HostGeomObject*>(c);
  g->staticMesh = staticMesh;
  g->builder = builder;
}

// ---- Primitive meshes ----

namespace {
// Writes faces f and f + 1 as the triangles a, b, c and c, d, a, so callers advance by two. The
// corners must go round the outline, counter-clockwise seen from outside. The third edge of both
// triangles is the shared diagonal and is hidden.
void quad(Mesh& m, int f, int a, int b, int c, int d, DWORD smGroup, MtlID mat) {
  m.faces[f].setVerts(a, b, c);
  m.faces[f].setEdgeVisFlags(1, 1, 0);
  m.faces[f].setSmGroup(smGroup);
  m.faces[f].setMatID(mat);
  m.faces[f + 1].setVerts(c, d, a);
  m.faces[f + 1].setEdgeVisFlags(1, 1, 0);
  m.faces[f + 1].setSmGroup(smGroup);
  m.faces[f + 1].setMatID(mat);
}
}  // namespace

void BuildBoxMesh(Mesh& m, float length, float width, float height) {
  // Pivot at the centre of the bottom face, as the host's box.
  float x = width / 2, y = length / 2;
  m.setNumVerts(8);
  m.setNumFaces(12);
  // The index encodes the corner: bit 0 is the +x side, bit 1 the +y side and bit 2 the top.
  // Vertex 5, binary 101, is therefore +x, -y, top.
  m.verts[0] = Point3(-x, -y, 0.0f);
  m.verts[1] = Point3(x, -y, 0.0f);
  m.verts[2] = Point3(-x, y, 0.0f);
  m.verts[3] = Point3(x, y, 0.0f);
  m.verts[4] = Point3(-x, -y, height);
  m.verts[5] = Point3(x, -y, height);
  m.verts[6] = Point3(-x, y, height);
  m.verts[7] = Point3(x, y, height);
  // Each side has a smoothing group bit of its own (2, 4, 8, 16, 32, 64), so the edges stay sharp
  // although the sides share vertices. The last argument is the side's material ID.
  quad(m, 0, 0, 2, 3, 1, 2, 1);    // bottom
  quad(m, 2, 4, 5, 7, 6, 4, 0);    // top
  quad(m, 4, 0, 1, 5, 4, 8, 4);    // front
  quad(m, 6, 1, 3, 7, 5, 16, 3);   // right
  quad(m, 8, 3, 2, 6, 7, 32, 5);   // back
  quad(m, 10, 2, 0, 4, 6, 64, 2);  // left
  // Channel 1: each side gets the whole [0,1] square.
  m.setMapSupport(1);
  m.setNumMapVerts(1, 4);
  UVVert* uv = m.mapVerts(1);
  uv[0] = Point3(0.0f, 0.0f, 0.0f);
  uv[1] = Point3(1.0f, 0.0f, 0.0f);
  uv[2] = Point3(1.0f, 1.0f, 0.0f);
  uv[3] = Point3(0.0f, 1.0f, 0.0f);
  TVFace* tf = m.mapFaces(1);
  // All six sides share the four map vertices. The order 0, 1, 2 and 2, 3, 0 mirrors the way quad
  // splits a side, so the corners a to d get map vertices 0 to 3.
  for (int f = 0; f < 12; f += 2) {
    tf[f].setTVerts(0, 1, 2);
    tf[f + 1].setTVerts(2, 3, 0);
  }
}

// Builds the vertices from the top pole down, ring by ring, and joins them with a fan at the pole
// and strips between rings. With 8 segments there are 4 steps from pole to pole, so a full sphere
// has 3 rings, 26 vertices and 48 faces; a hemisphere has 2 rings, 17 vertices and 24 faces. The
// hemisphere is left open below.
void BuildSphereMesh(Mesh& m, float radius, int segments, bool hemisphere) {
  if (segments < 4) segments = 4;
  int rings = segments / 2;
  int lastRing = hemisphere ? rings / 2 : rings;
  const float pi = 3.14159265358979f;
  // Poles, then rings of segments vertices.
  int nv = 2 + (lastRing - 1) * segments;
  if (hemisphere) nv = 1 + lastRing * segments;
  m.setNumVerts(nv);
  int v = 0;
  m.verts[v++] = Point3(0.0f, 0.0f, radius);
  for (int r = 1; r <= (hemisphere ? lastRing : lastRing - 1); ++r) {
    float phi = pi * float(r) / float(rings);
    for (int s = 0; s < segments; ++s) {
      float th = 2 * pi * float(s) / float(segments);
      m.verts[v++] =
          Point3(radius * std::sin(phi) * std::cos(th), radius * std::sin(phi) * std::sin(th), radius * std::cos(phi));
    }
  }
  int ringCount = hemisphere ? lastRing : lastRing - 1;
  // Two triangles per segment between neighbouring rings and one per segment at each pole. The
  // count must match the tri calls below, as the face array is sized only here.
  int nf = segments * 2 * (ringCount - 1) + segments * (hemisphere ? 1 : 2);
  m.setNumFaces(nf);
  int f = 0;
  auto tri = [&](int a, int b, int c) {
    m.faces[f].setVerts(a, b, c);
    m.faces[f].setEdgeVisFlags(1, 1, 1);
    m.faces[f].setSmGroup(1);
    ++f;
  };
  // Ring vertices start at index 1, after the pole. The remainder joins the last segment to the
  // first: with 8 segments, s = 7 gives the vertices 0, 8, 1.
  for (int s = 0; s < segments; ++s) tri(0, 1 + s, 1 + (s + 1) % segments);
  for (int r = 0; r < ringCount - 1; ++r)
    for (int s = 0; s < segments; ++s) {
      // The points a and b are neighbours on the upper ring, c and d those right below. With 8
      // segments, r = 0 and s = 7 give a = 8, b = 1, c = 16, d = 9.
      int a = 1 + r * segments + s, b = 1 + r * segments + (s + 1) % segments;
      int c = a + segments, d = b + segments;
      tri(a, c, d);
      tri(d, b, a);
    }
  if (!hemisphere) {
    // After the ring loop v is the last vertex, reserved by the 2 in the vertex count. The fan
    // around it runs in the opposite direction to the top one, so that its faces point down.
    m.verts[v] = Point3(0.0f, 0.0f, -radius);
    int base = 1 + (ringCount - 1) * segments;
    for (int s = 0; s < segments; ++s) tri(v, base + (s + 1) % segments, base + s);
  }
}

// Lays out the vertices row by row from the bottom, then the two cap centres. With 12 sides and
// one height segment that is 2 * 12 + 2 = 26 vertices and 24 wall plus 24 cap faces. Fewer than 3
// sides or 1 height segment are raised to those minimums.
void BuildCylinderMesh(Mesh& m, float radius, float height, int sides, int heightSegments) {
  if (sides < 3) sides = 3;
  if (heightSegments < 1) heightSegments = 1;
  const float pi = 3.14159265358979f;
  int rows = heightSegments + 1;
  m.setNumVerts(rows * sides + 2);
  for (int r = 0; r < rows; ++r)
    for (int s = 0; s < sides; ++s) {
      float th = 2 * pi * float(s) / float(sides);
      m.verts[r * sides + s] =
          Point3(radius * std::cos(th), radius * std::sin(th), height * float(r) / float(heightSegments));
    }
  int bottom = rows * sides, top = bottom + 1;
  m.verts[bottom] = Point3(0.0f, 0.0f, 0.0f);
  m.verts[top] = Point3(0.0f, 0.0f, height);
  m.setNumFaces(heightSegments * sides * 2 + 2 * sides);
  int f = 0;
  for (int r = 0; r < heightSegments; ++r)
    for (int s = 0; s < sides; ++s) {
      int a = r * sides + s, b = r * sides + (s + 1) % sides;
      // The wall quads share smoothing group 4, so the wall looks round, while the caps use 1 and
      // 2 and keep a sharp rim although they share its vertices.
      quad(m, f, a, b, b + sides, a + sides, 4, 2);
      f += 2;
    }
  for (int s = 0; s < sides; ++s) {
    // The rim vertices go backwards here and forwards in the top cap, so that one faces down and
    // the other up. Only the middle edge, the one on the rim, is visible; the spokes to the centre
    // are hidden.
    m.faces[f].setVerts(bottom, (s + 1) % sides, s);
    m.faces[f].setEdgeVisFlags(0, 1, 0);
    m.faces[f].setSmGroup(1);
    m.faces[f++].setMatID(1);
    int o = heightSegments * sides;
    m.faces[f].setVerts(top, o + s, o + (s + 1) % sides);
    m.faces[f].setEdgeVisFlags(0, 1, 0);
    m.faces[f].setSmGroup(2);
    m.faces[f++].setMatID(0);
  }
}

// Makes one quad centred on the origin and facing +z, with width along x and length along y. The
// vertices go round the outline, so map vertex i belongs to vertex i and the texture covers the
// plane once.
void BuildPlaneMesh(Mesh& m, float length, float width) {
  float x = width / 2, y = length / 2;
  m.setNumVerts(4);
  m.setNumFaces(2);
  m.verts[0] = Point3(-x, -y, 0.0f);
  m.verts[1] = Point3(x, -y, 0.0f);
  m.verts[2] = Point3(x, y, 0.0f);
  m.verts[3] = Point3(-x, y, 0.0f);
  quad(m, 0, 0, 1, 2, 3, 1, 0);
  m.setMapSupport(1);
  m.setNumMapVerts(1, 4);
  UVVert* uv = m.mapVerts(1);
  uv[0] = Point3(0.0f, 0.0f, 0.0f);
  uv[1] = Point3(1.0f, 0.0f, 0.0f);
  uv[2] = Point3(1.0f, 1.0f, 0.0f);
  uv[3] = Point3(0.0f, 1.0f, 0.0f);
  m.mapFaces(1)[0].setTVerts(0, 1, 2);
  m.mapFaces(1)[1].setTVerts(2, 3, 0);
}
