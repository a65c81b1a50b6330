// Atmospheric effects: the shared naming and creation of the effect plugins, the environment
// fog with its gizmos, the aerial perspective and the toon outline with its exclusion lists.
#include "export/materials/atmospherics.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "export/materials/settingsframe.h"
#include "export/scene/exportrenderer.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/light_export.h"
#include "export/scene/light_transform.h"
#include "export/scene/node_iterators.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/atmospherics.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::TeskPlugin;

namespace {

// ---- Shared steps ----

TimeValue hostTime() { return GetCOREInterface()->GetTime(); }

// Registers the parameter before handing it to the plugin, and returns it with its own type so
// that a caller can go on filling a list that is already attached.
template <class P>
P* addParam(TeskPlugin* plugin, P* param) {
  ParamRegistry::add(param);
  plugin->setParameter(param);
  return param;
}

void setInt(TeskPlugin* p, const char* name, int v) { addParam(p, new TUtils::DefIntParam(name, v, 0)); }
void setFloat(TeskPlugin* p, const char* name, float v) { addParam(p, new TUtils::DefFloatParam(name, v, 0)); }
void setColor(TeskPlugin* p, const char* name, const Color& c) {
  addParam(p, new TUtils::DefColorParam(name, TUtils::Color(c.r, c.g, c.b), 0));
}
// A null ref is a normal argument: callers use it to write an empty reference for a texture slot
// that is off.
void setPlugin(TeskPlugin* p, const char* name, TeskPlugin* ref) {
  addParam(p, new TUtils::DefPluginParam(name, ref, nullptr, 0));
}

// The effect's plugin name: its name in UTF-8 and suffix, made unique per effect object.
const char* effectPluginName(Atmospheric* effect, const char* suffix) {
  UniqueNameKey key;
  // The converted name can have a null pointer, which counts as an empty name, leaving just the
  // suffix.
  TUtils::CharString name(effect->name.data());
  key.baseName = TUtils::CharString((std::string(name.ptr() ? name.ptr() : "") + suffix).c_str());
  key.objects.append(effect);
  return UniqueNameRegistry::global().getName(key);
}

JxExportRenderer* activeRenderer() { return SceneExportState::currentRenderer; }
bool distributed() { return activeRenderer() && activeRenderer()->isDistributedRendering(); }

// An effect plugin made or found under its switches; parameters() says whether they are set.
struct EffectPlugin {
  // Asks for replacement only when a distributed render is running and the caller's flags carry
  // kReplace. Immediate logging is off for an in-process renderer. The guard receives both the
  // existed result and the plugin, so callers end with guard.finish() even when they set no
  // parameters.
  EffectPlugin(const char* name, const char* type, const NodeUpdateFlags& flags) {
    const bool replace = distributed() && (flags.nodeFlags & NodeUpdateFlags::kReplace);
    const bool inProcess = activeRenderer() && activeRenderer()->isInProcessRendering();
    plugin = PluginManagerUtils::global().newPlugin(name, type, guard.existed,
                                                    {.replace = replace, .logNow = !inProcess, .keep = true});
    guard.plugin = plugin;
  }
  // False when no plugin could be made, or when a distributed render found one already there.
  // Outside distributed rendering an existing plugin does get its parameters written again.
  bool parameters() const { return plugin && !(distributed() && guard.existed); }

  PluginChangeGuard guard;
  TeskPlugin* plugin = nullptr;
};

// Appends the effect to the environment's "environment_volume" list, made when missing.
void addToEnvironment(TeskPlugin* environment, TeskPlugin* effect) {
  if (!environment || !effect) return;
  // The cast gives null both for a missing parameter and for one of another type; either way a new
  // list is set.
  auto* list = dynamic_cast<TUtils::DefPluginListParam*>(environment->getParam("environment_volume"));
  if (!list) list = addParam(environment, new TUtils::DefPluginListParam("environment_volume", 0));
  addPluginToList(list, effect);
}

// A texture slot whose map is used when its switch is on and the map is set.
TeskPlugin* switchedMap(IParamBlock2* pb, ParamID map, ParamID on, TimeValue t, const NodeUpdateFlags& flags) {
  // Null when the switch is off, the map is missing or the map gives no texture. Callers pass that
  // null on to setPlugin, so the slot is written as empty.
  Texmap* m = pb->GetTexmap(map, t);
  return m && pb->GetInt(on, t) ? exportTexmap(t, m, flags) : nullptr;
}

// ---- Gizmo meshes ----

// The temporary gizmo meshes of this export; released when the export ends.
std::vector<std::unique_ptr<TriObject, void (*)(TriObject*)>>& gizmoMeshes() {
  // The deleter is a function because these objects are released through DeleteMe rather than with
  // delete.
  static std::vector<std::unique_ptr<TriObject, void (*)(TriObject*)>> meshes;
  return meshes;
}
void deleteTriObject(TriObject* o) { o->DeleteMe(); }
void clearGizmoMeshes() { gizmoMeshes().clear(); }

// The list owns the mesh. The returned pointer stays good until clearGizmoMeshes runs, so callers
// must neither delete it nor hold it past that step.
TriObject* keepMesh() {
  TriObject* o = CreateNewTriObject();
  gizmoMeshes().emplace_back(o, deleteTriObject);
  return o;
}

// Reads one value from the parameter block at the object's reference 0 and narrows valid to the
// time span over which it holds. A missing object or block gives 0, so the gizmo collapses to zero
// size instead of failing.
float gizmoFloat(Object* o, int index, TimeValue t, Interval& valid) {
  IParamBlock* pb = o ? dynamic_cast<IParamBlock*>(o->GetReference(0)) : nullptr;
  float v = 0.0f;
  if (pb) pb->GetValue(index, t, v, valid);
  return v;
}
int gizmoInt(Object* o, int index, TimeValue t, Interval& valid) {
  IParamBlock* pb = o ? dynamic_cast<IParamBlock*>(o->GetReference(0)) : nullptr;
  int v = 0;
  if (pb) pb->GetValue(index, t, v, valid);
  return v;
}

// A surface of revolution about z: rows of `sides` vertices from bottom to top, each a
// (height, radius) pair, its ends closed by a centre vertex at bottomZ and topZ.
void buildLathe(Mesh& m, const std::vector<std::pair<float, float>>& rows, int sides, float bottomZ, float topZ) {
  const int nr = static_cast<int>(rows.size());
  // Each row gives `sides` vertices, plus two centres; each gap between rows gives two triangles
  // per side, plus one per side for each cap. Six rows of 32 make 194 vertices and 5 * 64 + 64 =
  // 384 faces.
  m.setNumVerts(nr * sides + 2);
  m.setNumFaces((nr - 1) * sides * 2 + 2 * sides);
  const float step = 6.2831853f / static_cast<float>(sides);
  for (int r = 0; r < nr; r++)
    for (int s = 0; s < sides; s++) {
      const float a = step * static_cast<float>(s);
      // Vertex s of row r sits at index r * sides + s; the face loops below depend on this layout.
      m.setVert(r * sides + s, rows[size_t(r)].second * std::cos(a), rows[size_t(r)].second * std::sin(a),
                rows[size_t(r)].first);
    }
  int f = 0;
  for (int r = 0; r + 1 < nr; r++)
    for (int s = 0; s < sides; s++) {
      // The modulo closes the seam: with 32 sides, side 31 joins back to vertex 0 of the same row.
      const int a = r * sides + s, b = r * sides + (s + 1) % sides;
      // Both triangles share the diagonal from a to b + sides and run counter-clockwise seen from
      // outside, so their normals point outwards.
      m.faces[f++].setVerts(a, b, b + sides);
      m.faces[f++].setVerts(a, b + sides, a + sides);
    }
  // The two centres take the last two indices, after all the rows. The fans wind in opposite
  // directions so that the bottom faces down and the top faces up.
  const int bottom = nr * sides, top = bottom + 1, last = (nr - 1) * sides;
  m.setVert(bottom, 0.0f, 0.0f, bottomZ);
  m.setVert(top, 0.0f, 0.0f, topZ);
  for (int s = 0; s < sides; s++) {
    m.faces[f++].setVerts(bottom, (s + 1) % sides, s);
    m.faces[f++].setVerts(top, last + s, last + (s + 1) % sides);
  }
}

// Sends the mesh through the ordinary geometry export under the type "MeshGizmo", leaving the
// optional arguments null or 0.
TeskPlugin* exportGizmoMesh(INode* node, TriObject* mesh, TimeValue t, View* view, const NodeUpdateFlags& flags) {
  return exportGeometry(node, mesh, "MeshGizmo", view, t, nullptr, &flags, nullptr, 0, 0, nullptr);
}

}  // namespace

// Parameters 0, 1 and 2 are length along y, width along x and height along z. The bits of a vertex
// index pick its corner: bit 0 is +x, bit 1 is +y and bit 2 is the top, so vertex 5 is (+x, -y,
// top).
TeskPlugin* buildBoxGizmoGeometry(INode* node, Object* gizmo, TimeValue t, View* view, Interval& valid,
                                  const NodeUpdateFlags& flags) {
  const float length = gizmoFloat(gizmo, 0, t, valid), width = gizmoFloat(gizmo, 1, t, valid);
  const float height = gizmoFloat(gizmo, 2, t, valid);
  TriObject* o = keepMesh();
  Mesh& m = o->mesh;
  m.setNumVerts(8);
  m.setNumFaces(12);
  // Centred on the gizmo's pivot in x and y, standing on it in z, one segment per axis.
  for (int i = 0; i < 8; i++)
    m.setVert(i, (i & 1 ? 0.5f : -0.5f) * width, (i & 2 ? 0.5f : -0.5f) * length, i & 4 ? height : 0.0f);
  // Bottom, top, -y, +y, -x, +x, each listed so that its normal points outwards. Renumbering the
  // vertices above means rewriting this table.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (int q = 0; q < 6; q++) {
    m.faces[q * 2].setVerts(quads[q][0], quads[q][1], quads[q][2]);
    m.faces[q * 2 + 1].setVerts(quads[q][0], quads[q][2], quads[q][3]);
  }
  return exportGizmoMesh(node, o, t, view, flags);
}

// Turns the sphere into rows of height and radius for buildLathe. Parameter 1 is a switch:
// non-zero keeps only the upper half.
TeskPlugin* buildSphereGizmoGeometry(INode* node, Object* gizmo, TimeValue t, View* view, Interval& valid,
                                     const NodeUpdateFlags& flags) {
  const float radius = gizmoFloat(gizmo, 0, t, valid);
  // The share of the rings to leave out from below, 0.5 or 0, which also serves as the hemisphere
  // test further down.
  const float hemisphere = gizmoInt(gizmo, 1, t, valid) ? 0.5f : 0.0f;
  constexpr int kSegments = 32, kRings = kSegments / 2;
  // Latitude rows between the poles; a hemisphere keeps those from the equator up and is
  // closed by a flat cap.
  const int first = hemisphere > 0.0f ? static_cast<int>(hemisphere * kRings) : 1;
  std::vector<std::pair<float, float>> lathe;
  // The polar angle shrinks as r grows, so rows rise from bottom to top as buildLathe expects.
  // With 16 rings a hemisphere starts at r = 8, angle pi/2, on the equator. A full sphere starts
  // at r = 1, because the south pole is the closing vertex, as the north pole is for both.
  for (int r = first; r < kRings; r++) {
    const float polar = 3.1415927f * (1.0f - static_cast<float>(r) / kRings);
    lathe.push_back({radius * std::cos(polar), radius * std::sin(polar)});
  }
  TriObject* o = keepMesh();
  // The lower centre at z = 0 makes the flat cap of a hemisphere; at -radius it is the south pole.
  buildLathe(o->mesh, lathe, kSegments, hemisphere > 0.0f ? 0.0f : -radius, radius);
  return exportGizmoMesh(node, o, t, view, flags);
}

// Parameters 0 and 1 are radius and height. Five height segments need six rows, from z = 0 up to
// the full height, all with the same radius.
TeskPlugin* buildCylinderGizmoGeometry(INode* node, Object* gizmo, TimeValue t, View* view, Interval& valid,
                                       const NodeUpdateFlags& flags) {
  const float radius = gizmoFloat(gizmo, 0, t, valid), height = gizmoFloat(gizmo, 1, t, valid);
  constexpr int kHeightSegments = 5, kSides = 32;
  std::vector<std::pair<float, float>> lathe;
  for (int r = 0; r <= kHeightSegments; r++)
    lathe.push_back({height * static_cast<float>(r) / kHeightSegments, radius});
  TriObject* o = keepMesh();
  buildLathe(o->mesh, lathe, kSides, 0.0f, height);
  return exportGizmoMesh(node, o, t, view, flags);
}

// ---- Entry ----

void exportAtmospheric(Atmospheric* effect, Interval& valid, View* view, TeskPlugin* environment,
                       const NodeUpdateFlags& flags) {
  if (!effect) return;
  const Class_ID cid = effect->ClassID();
  const TimeValue t = hostTime();
  // The effect is brought up to date for t before its parameters are read, and valid shrinks to
  // the span the effect reports.
  effect->Update(t, valid);
  NodeUpdateFlags copy = flags;
  // Fog and aerial perspective are exported even when inactive, because they carry an "enabled"
  // parameter that is then written as 0. The toon effect writes no such parameter, so an inactive
  // one is skipped here. Other classes are ignored.
  if (cid == ENV_FOG_CLASS_ID)
    exportEnvironmentFog(effect, valid, view, environment, copy);
  else if (cid == AERIAL_PERSPECTIVE_CLASS_ID)
    exportAerialPerspective(effect, valid, view, environment, copy);
  else if (cid == TOON_EFFECT_CLASS_ID && effect->Active(t))
    exportToonEffect(effect, valid, view, environment, copy);
}

void exportAtmospherics(Interval& valid, View* view, TeskPlugin* environment, const NodeUpdateFlags& flags) {
  Interface* ip = GetCOREInterface();
  for (int i = 0; i < ip->NumAtmospheric(); i++)
    exportAtmospheric(ip->GetAtmospheric(i), valid, view, environment, flags);
}

// ---- Environment fog ----

namespace {

// Block 0 and block 1 of the fog.
enum FogParam : ParamID {
  kFogColor = 0,
  kFogColorTex = 10,
  kFogColorTexOn = 11,
  kFogColorMult = 12,
  kFogEmission = 13,
  kFogEmissionTex = 14,
  kFogEmissionTexOn = 15,
  kFogEmissionMult = 16,
  kFogDistance = 9,
  kFogDensityTex = 17,
  kFogDensityTexOn = 18,
  kFogDensityMult = 19,
  kFogFadeOutRadius = 27,
  // This id and the two after it are read from block 1, those above from block 0. The ids overlap
  // with others, so each has to be used with its own block.
  kFogAllLights = 20,
  kFogLights = 21,
  kFogGizmoRadius = 32,
};

struct PlainParam {
  const char* name;
  // Id 0 means that no block parameter stands behind the name; the export then writes the constant
  // 0.
  ParamID id;
  bool isFloat;
};
// "height" to "affect_camera", in their order.
const PlainParam kFogPlain[] = {
    {"height", 3, true},
    {"subdivs", 4, false},
    {"yup", 0, false},
    {"solid_mode", 0, false},
    {"deep_output", 42, false},
    {"fade_out_mode", 29, false},
    {"scatter_gi", 7, false},
    {"scatter_bounces", 1, false},
    {"simplify_gi", 26, false},
    {"step_size", 22, true},
    {"max_steps", 25, false},
    {"tex_samples", 23, false},
    {"cutoff_threshold", 24, true},
    {"affect_background", 28, false},
    {"affect_reflections", 35, false},
    {"affect_refractions", 36, false},
    {"affect_shadows", 37, false},
    {"affect_gi", 38, false},
    {"affect_camera", 39, false},
};

// A gizmo's own fade-out radius, or -1 ("none") for an entry the table does not hold.
float gizmoRadius(IParamBlock2* block1, int i, TimeValue t) {
  if (i < 0 || i >= block1->Count(kFogGizmoRadius)) return -1.0f;
  return block1->GetFloat(kFogGizmoRadius, t, i);
}

}  // namespace

void exportEnvironmentFog(Atmospheric* effect, Interval& valid, View* view, TeskPlugin* environment,
                          const NodeUpdateFlags& flags) {
  const int n = effect->NumGizmos();
  const TimeValue t = hostTime();
  const char* name = effectPluginName(effect, "@envFog");
  IParamBlock2* b0 = effect->GetParamBlock(0);
  IParamBlock2* b1 = effect->GetParamBlock(1);
  if (!b0 || !b1) return;
  b0->GetValidity(t, valid);
  b1->GetValidity(t, valid);
  EffectPlugin fog(name, "EnvironmentFog", flags);
  // An existing plugin in a distributed render is left as it is: its gizmos, lights and place in
  // the environment aren't touched either.
  if (!fog.parameters()) {
    fog.guard.finish();
    return;
  }
  TeskPlugin* p = fog.plugin;
  setInt(p, "enabled", effect->Active(t) ? 1 : 0);
  setColor(p, "color", b0->GetColor(kFogColor, t));
  setPercentParamFromPBlock2(p, "color_mult", kFogColorMult, b0, t);
  setPlugin(p, "color_tex", switchedMap(b0, kFogColorTex, kFogColorTexOn, t, flags));
  setColor(p, "emission", b0->GetColor(kFogEmission, t));
  setPercentParamFromPBlock2(p, "emission_mult", kFogEmissionMult, b0, t);
  setPlugin(p, "emission_tex", switchedMap(b0, kFogEmissionTex, kFogEmissionTexOn, t, flags));
  setFloatParamFromPBlock2(p, "distance", kFogDistance, b0, t);
  // The texture counts only with its switch on, a map set and a multiplier above 0.0001 percent:
  // 50 gives 0.5 and passes, while 0 or a negative value writes an empty reference.
  if (b0->GetInt(kFogDensityTexOn, t) && b0->GetTexmap(kFogDensityTex, t) &&
      b0->GetFloat(kFogDensityMult, t) * 0.01f > 0.000001f)
    setMonoTexParamFromPBlock2(p, "density_tex", kFogDensityMult, kFogDensityTex, b0, t, flags, 1);
  else
    setPlugin(p, "density_tex", nullptr);
  // The height setting applies only to a fog without gizmos.
  setInt(p, "use_height", n == 0 ? 1 : 0);
  for (const PlainParam& q : kFogPlain) {
    if (q.id == 0)
      setInt(p, q.name, 0);
    else if (q.isFloat)
      setFloatParamFromPBlock2(p, q.name, q.id, b0, t);
    else
      setIntParamFromPBlock2(p, q.name, q.id, b0, t);
  }
  // Attached while still empty, then filled through the returned pointer in the second pass.
  auto* gizmos = addParam(p, new TUtils::DefPluginListParam("gizmos", 0));

  // First pass: whether some gizmo has its own radius and whether some is not a scene object.
  bool perObject = false, anyUnexported = false;
  // Both answers are needed before the second pass starts, since each affects how all gizmos are
  // handled. The loop stops once both are true.
  for (int i = 0; i < n && !(perObject && anyUnexported); i++) {
    if (gizmoRadius(b1, i, t) >= 0.0f) perObject = true;
    if (INode* g = effect->GetGizmo(i); g && !getNodeListPlugin(g)) anyUnexported = true;
  }
  setFloatParamFromPBlock2(p, "fade_out_radius", kFogFadeOutRadius, b0, t);
  setInt(p, "per_object_fade_out_radius", perObject ? 1 : 0);
  // Stands in for gizmos without a radius of their own when per-object radii are on.
  const float globalRadius = b0->GetFloat(kFogFadeOutRadius, t);

  bool madeGizmo = false;
  for (int i = 0; i < n; i++) {
    INode* g = effect->GetGizmo(i);
    if (!g) continue;
    TeskPlugin* nodePlugin = getNodeListPlugin(g);
    // Taken only when every gizmo node has a plugin of its own. One helper box among them sends
    // all of them down the mesh route below, so a single fog never mixes the two ways.
    if (nodePlugin && !anyUnexported) {
      // The fog fills the node's own geometry.
      setPlugin(nodePlugin, "volume", p);
      continue;
    }
    // The evaluated object is the one whose class and mesh matter here; its validity also limits
    // how long this export holds.
    const ObjectState& os = g->EvalWorldState(t, TRUE);
    Object* obj = os.obj;
    if (obj) valid &= obj->ObjectValidity(t);
    TeskPlugin* geometry = nullptr;
    if (nodePlugin) {
      // An exported node already has geometry, so that plugin is reused rather than building a
      // second mesh.
      TUtils::TeskPluginParameter* gp = nodePlugin->getParam("geometry");
      if (!gp) continue;
      geometry = TUtils::asTeskPlugin(gp->getObject(0, 0.0, nullptr));
    } else if (!obj) {
      continue;
    } else if (obj->ClassID() == BOX_GIZMO_CLASS_ID) {
      // The three helper shapes are meshed by the builders above; other objects go to the geometry
      // export if they convert to a triangle mesh. Anything else leaves geometry null and is
      // skipped.
      geometry = buildBoxGizmoGeometry(g, obj, t, view, valid, flags);
    } else if (obj->ClassID() == SPHERE_GIZMO_CLASS_ID) {
      geometry = buildSphereGizmoGeometry(g, obj, t, view, valid, flags);
    } else if (obj->ClassID() == CYLINDER_GIZMO_CLASS_ID) {
      geometry = buildCylinderGizmoGeometry(g, obj, t, view, valid, flags);
    } else if (obj->CanConvertToType(triObjectClassID)) {
      geometry = exportGeometry(g, obj, "MeshGizmo", view, t, nullptr, &flags, nullptr, 0, 0, nullptr);
    }
    if (!geometry) continue;
    TeskPlugin* gizmo = exportFogMeshGizmo(g, geometry, t, valid, flags);
    if (!gizmo) continue;
    if (perObject) {
      const float r = gizmoRadius(b1, i, t);
      // A negative radius means none was given: -1 with a global radius of 10 writes 10.
      setFloat(gizmo, "fade_out_radius", r < 0.0f ? globalRadius : r);
    }
    addPluginToList(gizmos, gizmo);
    madeGizmo = true;
  }
  // Joins the environment when the fog is unbounded or at least one gizmo was made. When it was
  // only attached to nodes as their volume, or no gizmo could be built, it stays out of the list.
  if (n == 0 || madeGizmo) addToEnvironment(environment, p);

  const int all = b1->GetInt(kFogAllLights, t);
  // With all lights on, the listed ones are ignored and "lights" is written empty.
  const int m = all ? 0 : b1->Count(kFogLights);
  // The mode follows the number of table entries, not the number of lights found: one entry gives
  // mode 2 even if it is skipped below.
  setInt(p, "light_mode", all || m >= 1 ? 2 : 0);
  auto* lights = new TUtils::DefPluginListParam("lights", 0);
  for (int j = 0; j < m; j++) {
    INode* light = b1->GetINode(kFogLights, t, j);
    // Only lights that already have a plugin on record can be listed, so they need to be exported
    // before the fog.
    PluginRecord* record = light ? PluginManagerUtils::global().getRecord(light) : nullptr;
    if (record && record->plugin) addPluginToList(lights, record->plugin);
  }
  addParam(p, lights);
  fog.guard.finish();
}

// Wraps a geometry plugin with the node's transform. The node handle in the name, as in
// Box@gizmo_17, keeps nodes of the same name apart. Returns null without a node or when no plugin
// could be made; a plugin already present in a distributed render is returned unchanged.
TeskPlugin* exportFogMeshGizmo(INode* node, TeskPlugin* geometry, TimeValue t, Interval& valid,
                               const NodeUpdateFlags& flags) {
  if (!node) return nullptr;
  TUtils::CharString nodeName(node->GetName());
  char handle[16];
  std::snprintf(handle, sizeof handle, "%u", static_cast<unsigned>(node->GetHandle()));
  const std::string name = std::string(nodeName.ptr() ? nodeName.ptr() : "") + "@gizmo_" + handle;
  EffectPlugin gizmo(name.c_str(), "EnvFogMeshGizmo", flags);
  if (gizmo.parameters()) {
    // Reading the matrix also narrows valid, so an animated gizmo limits the span of the whole
    // effect.
    const Matrix3 tm = node->GetObjTMAfterWSM(t, &valid);
    addParam(gizmo.plugin, new TUtils::DefTransformParam("transform", lightPreciseTransform(tm), 0));
    setPlugin(gizmo.plugin, "geometry", geometry);
  }
  gizmo.guard.finish();
  return gizmo.plugin;
}

// ---- Aerial perspective ----

namespace {

constexpr ParamID kSunOn = 0;

// The scene's renderable sun light node, an enabled one before a disabled one; null for none.
INode* findSunNode() {
  INode* firstFound = nullptr;
  // An explicit stack takes the place of recursion, so a deep hierarchy can't exhaust the call
  // stack.
  std::vector<INode*> stack = {GetCOREInterface()->GetRootNode()};
  while (!stack.empty()) {
    INode* node = stack.back();
    stack.pop_back();
    if (!node) continue;
    // Pushed last to first so that the first child is popped first, giving scene order. This comes
    // before the tests below, so the children of a rejected node are still visited.
    for (int i = node->NumberOfChildren() - 1; i >= 0; i--) stack.push_back(node->GetChildNode(i));
    Object* obj = node->GetObjectRef();
    if (!obj || obj->ClassID() != SUN_LIGHT_CLASS_ID || !node->Renderable()) continue;
    IParamBlock2* pb = obj->GetParamBlock(0);
    // A sun without a parameter block counts as enabled. An enabled one ends the search at once; a
    // disabled one is only remembered in case no better one turns up.
    if (!pb || pb->GetInt(kSunOn, 0)) return node;
    if (!firstFound) firstFound = node;
  }
  return firstFound;
}

}  // namespace

void exportAerialPerspective(Atmospheric* effect, Interval& valid, View*, TeskPlugin* environment,
                             const NodeUpdateFlags& flags) {
  const TimeValue t = hostTime();
  const char* name = effectPluginName(effect, "@aerial");
  IParamBlock2* b0 = effect->GetParamBlock(0);
  if (!b0) return;
  b0->GetValidity(t, valid);
  INode* sunNode = findSunNode();
  // Called for a null node too, so that a sun from an earlier export isn't kept.
  setSunNode(sunNode);
  TeskPlugin* sun = nullptr;
  if (sunNode) {
    // The sun is exported here with flags of its own, not the caller's, so that its plugin is at
    // hand for the reference below.
    NodeUpdateFlags fresh;
    fresh.setLevel(1);
    fresh.partFlags = 0x03;
    sun = exportLight(sunNode, fresh, nullptr, nullptr);
  } else {
    warnUnsupported("AerialPerspective without TeskSun in the scene.");
  }
  EffectPlugin aerial(name, "VolumeAerialPerspective", flags);
  if (aerial.parameters()) {
    TeskPlugin* p = aerial.plugin;
    setInt(p, "enabled", effect->Active(t) ? 1 : 0);
    // Without a sun plugin the parameter is left unset rather than written as null; the effect
    // itself is still exported.
    if (sun) setPlugin(p, "sun", sun);
    setFloatParamFromPBlock2(p, "distance", 0, b0, t);
    setFloatParamFromPBlock2(p, "atm_height", 1, b0, t);
    setFloatParamFromPBlock2(p, "inscat_mult", 3, b0, t);
    setIntParamFromPBlock2(p, "affect_env", 4, b0, t);
    setIntParamFromPBlock2(p, "affect_bg", 5, b0, t);
    setColor(p, "filter_color", b0->GetColor(6, t));
    setIntParamFromPBlock2(p, "primary_visibility", 7, b0, t);
    // Inside the branch, so an existing plugin in a distributed render isn't appended to the list
    // again.
    addToEnvironment(environment, p);
  }
  aerial.guard.finish();
}

// ---- Toon outline ----

namespace {

// The slot's switch isn't stored: monoSlot finds it at map + 50, so map 101 has switch 151. A new
// slot must keep that spacing.
struct MonoSlot {
  const char* name;
  ParamID map, amount;
};

}  // namespace

DeferredPairs& toonExcludeTable() { return DeferredLists::toon; }

void exportToonEffect(Atmospheric* effect, Interval& valid, View*, TeskPlugin* environment,
                      const NodeUpdateFlags& flags) {
  DeferredPairs& table = toonExcludeTable();
  // A replacing export first drops the effect's earlier entries, so the table doesn't go on
  // pairing it with a previous plugin.
  if ((flags.nodeFlags & NodeUpdateFlags::kReplace) && effect) removeFromDeferredPairs(table, effect, nullptr);
  const TimeValue t = hostTime();
  const char* name = effectPluginName(effect, "@toon");
  IParamBlock2* b0 = effect->GetParamBlock(0);
  if (!b0) return;
  b0->GetValidity(t, valid);
  EffectPlugin toon(name, "VolumeTeskToon", flags);
  if (!toon.parameters()) {
    toon.guard.finish();
    return;
  }
  TeskPlugin* p = toon.plugin;
  // Copied into a local string that outlives the texture context pointing at it; a null name
  // becomes empty.
  const std::string pluginName = p->getPluginName() ? p->getPluginName() : "";
  setColor(p, "lineColor", b0->GetColor(0, t));
  {
    Color lineColor;
    // The colour is read a second time because this call also narrows valid, and the combined
    // texture needs the value.
    b0->GetValue(0, t, lineColor, valid);
    Texmap* map = b0->GetTexmap(100, t);
    const float mult = b0->GetFloat(200, t) * 0.01f;
    TeskPlugin* combined = nullptr;
    if (b0->GetInt(150, t) && map && mult > 0.000001f) {
      TexExportContext ctx;
      ctx.time = t;
      ctx.texmap = map;
      ctx.pluginName = pluginName.c_str();
      ctx.flags = flags;
      combined = makeCombinedColorTex(&ctx, lineColor, b0->GetInt(150, t), mult, "_lineColor_tex", 0);
      // If combining fails, the parameter isn't written at all; the empty reference is only for a
      // slot that is off, has no map or has no weight.
      if (combined) setPlugin(p, "lineColor_tex", combined);
    } else {
      setPlugin(p, "lineColor_tex", nullptr);
    }
  }
  setIntParamFromPBlock2(p, "widthType", 6, b0, t);
  // The width type decides which parameter holds the width: 8 when it is non-zero, else 2.
  setFloatParamFromPBlock2(p, "lineWidth", b0->GetInt(6, t) ? 8 : 2, b0, t);
  const MonoSlot widthSlot = {"lineWidth_tex", 101, 201}, opacitySlot = {"opacity_tex", 103, 203},
                 distortionSlot = {"distortion_tex", 102, 202};
  // Writes the texture only with the switch on, a map set and an amount above 0.0001 percent,
  // otherwise an empty reference.
  auto monoSlot = [&](const MonoSlot& s) {
    const ParamID on = static_cast<ParamID>(s.map + 50);
    if (b0->GetInt(on, t) && b0->GetTexmap(s.map, t) && b0->GetFloat(s.amount, t) * 0.01f > 0.000001f)
      setMonoTexParamFromPBlock2(p, s.name, s.amount, s.map, b0, t, flags, 1);
    else
      setPlugin(p, s.name, nullptr);
  };
  monoSlot(widthSlot);
  setFloatParamFromPBlock2(p, "opacity", 7, b0, t);
  monoSlot(opacitySlot);
  monoSlot(distortionSlot);
  setIntParamFromPBlock2(p, "compensateExposure", 12, b0, t);
  setIntParamFromPBlock2(p, "hideInnerEdges", 11, b0, t);
  setFloatParamFromPBlock2(p, "normalThreshold", 1, b0, t);
  setFloatParamFromPBlock2(p, "overlapThreshold", 3, b0, t);
  setIntParamFromPBlock2(p, "doSecondaryRays", 4, b0, t);
  setFloatParamFromPBlock2(p, "traceBias", 5, b0, t);
  // The switch chooses one of two node lists, and only the chosen one is counted. When it is
  // empty, neither a table entry nor "excludeType" is made.
  const ParamID nodes = b0->GetInt(toonparams::kUseInclude, t) ? toonparams::kIncludeNodes : toonparams::kExcludeNodes;
  if (b0->Count(nodes) > 0) {
    // Only the pair is recorded here; fillToonExcludeLists builds the node list from it in a later
    // step.
    table.append({effect, p});
    setIntParamFromPBlock2(p, "excludeType", 10, b0, t);
  }
  addToEnvironment(environment, p);
  toon.guard.finish();
}

namespace {

// Compares addresses without following the pointer, so it can be asked about an effect that no
// longer exists.
bool effectInScene(Animatable* owner) {
  Interface* ip = GetCOREInterface();
  for (int i = 0; i < ip->NumAtmospheric(); i++)
    if (ip->GetAtmospheric(i) == owner) return true;
  return false;
}

}  // namespace

// Builds "excludeList" for each recorded effect and hands the changed plugins back through rescan.
// Entries stay in the table after filling, so a later call builds their lists again.
void fillToonExcludeLists(PluginTable& rescan) {
  DeferredPairs& table = toonExcludeTable();
  for (int i = 0; i < table.count();) {
    // An effect removed from the scene is never walked again, nor a plugin that left the
    // plugin scene: the entry goes.
    if (!effectInScene(table[i].owner) || !PluginManagerUtils::global().getPluginInfo(table[i].plugin)) {
      // The last entry fills the gap and i stays put, so the moved entry is checked next. With
      // three entries and the first one stale, the third moves to index 0 and two remain. The
      // order isn't kept.
      table[i] = table[table.count() - 1];
      table.setCount(table.count() - 1);
      continue;
    }
    // The cast and the calls on the effect must come after the scene check above, as the stored
    // pointer may outlive its object.
    auto* effect = static_cast<Atmospheric*>(table[i].owner);
    TeskPlugin* plugin = table[i].plugin;
    // A new list each time, so nodes from an earlier fill aren't carried over.
    auto* list = addParam(plugin, new TUtils::DefPluginListParam("excludeList", 0));
    NodesToPlugListIterator walk(list, 0);
    INodeTab nodes;
    effect->GetExclusionNodes(nodes);
    for (int j = 0; j < nodes.Count(); j++) walk.iterate(nodes[j]);
    rescan.append(plugin);
    i++;
  }
}

// Has to run before an export that relies on these hooks: the first step fills the toon lists
// recorded along the way, the second releases the gizmo meshes.
void installAtmospherics() {
  setDeferredFillStep(kFillToonExcludes, fillToonExcludeLists);
  setSceneExportClearStep(kClearGizmoMeshes, clearGizmoMeshes);
}
