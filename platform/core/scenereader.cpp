// Reading the plugin scene into the engine's records, by commands after the first full read,
// and building or patching the scene the passes render.
#include "platform/core/scenereader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/engine/arealights.h"
#include "platform/core/engine/geomkinds.h"
#include "platform/core/engine/nametable.h"
#include "platform/core/engine/texturemeans.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/core/teskplugin.h"
#include "plugins/contract/interpolating.h"

namespace TUtils {

namespace {

// Turns plugins into records and the records into the scene that the passes render. readAll fills
// the records once; after that readCommands only notes names and ids, and readNamed reads those
// plugins again through readPlugin, which picks the record by type. update then builds the waiting
// meshes and either makes a new scene or patches the published one in place. Flags such as
// structural_ and colorsChanged_ carry what the reading found over to update, which acts on them
// and clears them. Nodes share mesh and material records and count their users, so a record is
// dropped only when its count is zero.
const Color kDefaultAlbedo(0.5f, 0.5f, 0.5f);

// A refitted top level is built again once its cost has grown by this factor since its build.
constexpr double kRefitCostLimit = 1.3;

// ---- The parameters the engine reads, found by one pass over a plugin's parameters ----

enum ParamName : uint8_t {
  // The order must match kParamNames entry for entry, because a value is both the index of the
  // text and the slot in ParamView.
  kVisible,
  kGeometry,
  kTransform,
  kMaterial,
  kVertices,
  kFaces,
  kColorTex,
  kColor,
  kDiffuse,
  kBrdf,
  kBrdfs,
  kBaseMtl,
  kBaseMaterial,
  kMtl,
  kEnabled,
  kIntensity,
  kPower,
  kIntensityMultiplier,
  kFilterColor,
  kShadows,
  kDecay,
  kDecayType,
  kFov,
  kOrthographic,
  kOrthographicWidth,
  kBaseBrdf,
  kReflect,
  kHilightGlossinessLock,
  kReflectGlossiness,
  kHilightGlossiness,
  kFresnel,
  kFresnelIor,
  kHotspot,
  kFallsize,
  kOvershoot,
  kNormals,
  kFaceNormals,
  kBgColor,
  kDontAffectSettings,
  kFaceMtlIds,
  kUSize,
  kVSize,
  kRadius,
  kIsDisc,
  kNoDecay,
  kDoubleSided,
  kFilmWidth,
  kFocalLength,
  kZoomFactor,
  kSpecifyFov,
  kFlipX,
  kFlipY,
  kMesh,
  kDisplacementTexColor,
  kDisplacementAmount,
  kDisplacementShift,
  kNumHairVertices,
  kHairVertices,
  kWidths,
  kFile,
  // Stays last, since it sizes the text array and the slots of ParamView.
  kParamNameCount
};

// The size is fixed by the enum, so a text left out compiles: the later ones shift by one name and
// the last entry becomes null.
const char* const kParamNames[kParamNameCount] = {"visible",
                                                  "geometry",
                                                  "transform",
                                                  "material",
                                                  "vertices",
                                                  "faces",
                                                  "color_tex",
                                                  "color",
                                                  "diffuse",
                                                  "brdf",
                                                  "brdfs",
                                                  "base_mtl",
                                                  "base_material",
                                                  "mtl",
                                                  "enabled",
                                                  "intensity",
                                                  "power",
                                                  "intensity_multiplier",
                                                  "filter_color",
                                                  "shadows",
                                                  "decay",
                                                  "decay_type",
                                                  "fov",
                                                  "orthographic",
                                                  "orthographicWidth",
                                                  "base_brdf",
                                                  "reflect",
                                                  "hilight_glossiness_lock",
                                                  "reflect_glossiness",
                                                  "hilight_glossiness",
                                                  "fresnel",
                                                  "fresnel_ior",
                                                  "hotspot",
                                                  "fallsize",
                                                  "overshoot",
                                                  "normals",
                                                  "faceNormals",
                                                  "bg_color",
                                                  "dont_affect_settings",
                                                  "face_mtlIDs",
                                                  "u_size",
                                                  "v_size",
                                                  "radius",
                                                  "is_disc",
                                                  "noDecay",
                                                  "doubleSided",
                                                  "film_width",
                                                  "focal_length",
                                                  "zoom_factor",
                                                  "specify_fov",
                                                  "flip_x",
                                                  "flip_y",
                                                  "mesh",
                                                  "displacement_tex_color",
                                                  "displacement_amount",
                                                  "displacement_shift",
                                                  "num_hair_vertices",
                                                  "hair_vertices",
                                                  "widths",
                                                  "file"};

// The engine's parameter names by text; the table grows with the list.
const NameTable& paramNames() {
  // Built on the first call and shared from then on; the language makes that first construction
  // thread-safe.
  static const NameTable table(kParamNames, kParamNameCount);
  return table;
}

// The parameters of one plugin that the engine reads, by name index: the first parameter of
// each name in attach order, as a lookup by name finds it.
class ParamView {
 public:
  explicit ParamView(TeskPlugin* p) {
    // A null plugin leaves the slots null, which the read functions below take as missing
    // parameters, so callers need no check of their own.
    if (!p) return;
    const NameTable& names = paramNames();
    const int n = p->getNumParams();
    for (int i = 0; i < n; i++) {
      TeskPluginParameter* q = p->getParam(i);
      const char* name = q ? q->getName() : nullptr;
      if (!name) continue;
      const int k = names.find(name);
      // A second parameter of the same name is ignored.
      if (k >= 0 && !slots_[k]) slots_[k] = q;
    }
  }
  TeskPluginParameter* operator[](ParamName n) const { return slots_[n]; }

 private:
  TeskPluginParameter* slots_[kParamNameCount] = {};
};

// ---- Tolerant parameter reading: a missing or unreadable parameter gives the default ----

int readInt(TeskPluginParameter* q, int def) {
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamInt: return q->getInt(0, 0.0);
    case kParamBool: return q->getBool(0, 0.0) ? 1 : 0;
    // The cast cuts toward zero: 1.9 gives 1, and a flag stored as 0.5 reads as off.
    case kParamFloat: return static_cast<int>(q->getFloat(0, 0.0));
    case kParamDouble: return static_cast<int>(q->getDouble(0, 0.0));
    default: return def;
  }
}

// Unlike readInt this does not convert booleans: a bool parameter gives the default.
float readFloat(TeskPluginParameter* q, float def) {
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamFloat: return q->getFloat(0, 0.0);
    case kParamDouble: return static_cast<float>(q->getDouble(0, 0.0));
    case kParamInt: return static_cast<float>(q->getInt(0, 0.0));
    default: return def;
  }
}

PluginBase* readObject(TeskPluginParameter* q) {
  if (!q) return nullptr;
  // A count of zero or more means a list, of which the first plugin stands for the whole, and an
  // empty list gives null. A list of BRDFs is therefore followed through its first entry only.
  if (q->getCount(0.0) >= 0) return q->getCount(0.0) > 0 ? q->getObject(0, 0.0, nullptr) : nullptr;
  return q->getObject(0, 0.0, nullptr);
}

// The transforms at the key frames of a time-sampled transform, when it has more than one.
std::vector<EngineMotionKey> readMotion(TeskPluginParameter* q) {
  std::vector<EngineMotionKey> keys;
  auto* sampled = q ? queryInterface<MyInterpolatingInterface>(q) : nullptr;
  // The interface says only that the parameter has key frames, so the type is checked too before
  // transforms are asked for.
  if (!sampled || q->getType(0, 0.0) != kParamTransform) return keys;
  const int n = sampled->getNumKeyFrames();
  // A single key is no motion: the node then keeps the fixed transform read at time 0.
  if (n < 2) return keys;
  for (int k = 0; k < n; k++) {
    const double t = sampled->getKeyFrameTime(k);
    const PreciseTransform pt = q->getTransform(0, t);
    keys.push_back({t, Transform(pt.m, Vector(static_cast<float>(pt.offs.x), static_cast<float>(pt.offs.y),
                                              static_cast<float>(pt.offs.z)))});
  }
  return keys;
}

// Reads at time 0. A plain matrix gives a transform without offset, and a missing parameter or
// another type gives identity.
Transform readTransform(TeskPluginParameter* q) {
  if (!q) return Transform::identity();
  switch (q->getType(0, 0.0)) {
    case kParamTransform: {
      PreciseTransform t = q->getTransform(0, 0.0);
      return Transform(
          t.m, Vector(static_cast<float>(t.offs.x), static_cast<float>(t.offs.y), static_cast<float>(t.offs.z)));
    }
    case kParamMatrix: return Transform(q->getMatrix(0, 0.0), Vector());
    default: return Transform::identity();
  }
}

// A colour parameter, a texture's mean colour behind a plugin parameter, or none (false).
// Every texture plugin the colour depends on is added to deps, every texture type shown as
// grey to unshown (when given), once.
bool readColor(TeskPluginParameter* q, Color* out, std::vector<const PluginBase*>* deps,
               std::vector<std::string>* unshown = nullptr, std::shared_ptr<const TextureTree>* texture = nullptr) {
  if (!q) return false;
  switch (q->getType(0, 0.0)) {
    case kParamColor: *out = q->getColor(0, 0.0); return true;
    case kParamAColor: {
      AColor c = q->getAColor(0, 0.0);
      *out = Color(c.r, c.g, c.b);
      return true;
    }
    // A single number stands for grey: 0.3 gives (0.3, 0.3, 0.3).
    case kParamFloat: {
      float f = q->getFloat(0, 0.0);
      *out = Color(f, f, f);
      return true;
    }
    case kParamPlugin: {
      PluginBase* tex = q->getObject(0, 0.0, nullptr);
      // Collected apart from deps and copied whether or not a mean colour was found, so a material
      // is read again even when a texture that could not be shown changes.
      std::vector<const PluginBase*> seen;
      const bool shown = textureMeanColor(tex, out, &seen, unshown);
      // The tree is handed seen as well, so this has to come before seen is copied into deps.
      if (shown && texture) *texture = TextureTree::read(tex, &seen);
      if (deps)
        for (const PluginBase* p : seen)
          if (asTeskPlugin(const_cast<PluginBase*>(p))) deps->push_back(p);
      return shown;
    }
    default: return false;
  }
}

// A whole list, or element by element from a parameter that offers no list view.
template <class T>
std::vector<T> readList(TeskPluginParameter* q, PtrArray<T> (TeskPluginParameter::*list)(double),
                        T (TeskPluginParameter::*element)(int, double)) {
  std::vector<T> v;
  if (!q) return v;
  PtrArray<T> all = (q->*list)(0.0);
  // An empty view does not prove an empty list, as the parameter may just not offer views. Only
  // then are the count and the single elements asked for.
  if (all.count() > 0) return std::vector<T>(all.data(), all.data() + all.count());
  // A negative count, the mark of a single value, runs no loop and gives an empty vector.
  const int n = q->getCount(0.0);
  for (int i = 0; i < n; i++) v.push_back((q->*element)(i, 0.0));
  return v;
}

bool startsWith(const char* s, const char* prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

// The parameters through which a material reaches the BRDF inside it.
constexpr ParamName kMaterialLinks[] = {kBrdf, kBrdfs, kBaseMtl, kBaseMaterial, kBaseBrdf, kMtl};

// The diffuse colour of a material or BRDF chain, grey where it cannot tell; every core
// plugin of the chain is added to deps.
Color albedoOf(PluginBase* base, int depth, std::vector<const PluginBase*>& deps, std::vector<std::string>& unshown,
               std::shared_ptr<const TextureTree>* texture) {
  TeskPlugin* p = asTeskPlugin(base);
  // The limit ends chains that link back to themselves: depths 0 to 8 are read, nine plugins at
  // most.
  if (!p || depth > 8) return kDefaultAlbedo;
  // Noted before any colour is looked for, so a change to a plugin that gave none still leads to a
  // new reading of the material.
  deps.push_back(p);
  const ParamView v(p);
  Color c;
  // The order is the priority: a readable color_tex wins over color, and that over diffuse.
  if (readColor(v[kColorTex], &c, &deps, &unshown, texture) || readColor(v[kColor], &c, &deps, &unshown, texture) ||
      readColor(v[kDiffuse], &c, &deps, &unshown, texture))
    return c;
  // The first link that holds a plugin decides. The later links are not tried, even when that
  // chain ends in the default grey.
  for (ParamName link : kMaterialLinks) {
    if (PluginBase* next = readObject(v[link])) return albedoOf(next, depth + 1, deps, unshown, texture);
  }
  return kDefaultAlbedo;
}

// The highlight of a material or BRDF chain: that of the first BRDF with a reflection colour
// (its highlight glossiness, or the reflection's when the two are locked), none without one;
// every core plugin of the chain is added to deps.
SpecularLobe specularOf(PluginBase* base, int depth, std::vector<const PluginBase*>& deps) {
  TeskPlugin* p = asTeskPlugin(base);
  if (!p || depth > 8) return SpecularLobe();
  deps.push_back(p);
  const ParamView v(p);
  Color reflect;
  // A readable reflection colour ends the search even when it is black, so a BRDF further inside
  // is not looked at.
  if (readColor(v[kReflect], &reflect, &deps)) {
    const bool locked = readInt(v[kHilightGlossinessLock], 0) != 0;
    // With the lock on, a reflect_glossiness of 0.8 and a hilight_glossiness of 0.5 give 0.8; with
    // it off they give 0.5.
    const float glossiness = readFloat(v[locked ? kReflectGlossiness : kHilightGlossiness], 1.0f);
    return SpecularLobe(reflect, glossiness, readInt(v[kFresnel], 0) != 0, readFloat(v[kFresnelIor], 1.6f));
  }
  for (ParamName link : kMaterialLinks) {
    if (PluginBase* next = readObject(v[link])) return specularOf(next, depth + 1, deps);
  }
  return SpecularLobe();
}

// Where plainLook names the texture types it shows as grey: the reader's list while it reads a
// material (the look reader calls plainLook through a plain function pointer).
thread_local std::vector<std::string>* lookUnshown = nullptr;

// A single BRDF chain as the engine shows it: its diffuse colour and highlight.
SurfaceLook plainLook(PluginBase* base, std::vector<const PluginBase*>& deps) {
  SurfaceLook s;
  // Takes the names when no reader has set lookUnshown; they are lost on return.
  std::vector<std::string> dropped;
  s.albedo = albedoOf(base, 0, deps, lookUnshown ? *lookUnshown : dropped, &s.albedoTexture);
  s.specular = specularOf(base, 0, deps);
  return s;
}

// ---- Geometry of every kind the engine draws ----

// Whether g's triangles are its own face list (not a wrapper's made finer, strands or a file).
bool drawsOwnFaces(TeskPlugin* g) {
  // An unnamed type counts as own faces because readTriangles reads its lists directly too. The
  // names below have to follow the special branches there.
  const char* type = pluginTypeName(g);
  if (!type) return true;
  for (const char* other : {"GeomDisplacedMesh", "GeomStaticSmoothedMesh", "GeomHair", "GeomMayaHair", "GeomMeshFile"})
    if (strcmp(type, other) == 0) return false;
  return true;
}

// The triangles of geometry plugin g: a static mesh's lists (and its normals), the base mesh
// of a displaced, smoothed or fur wrapper made finer and moved, hair strands as ribbons, or a
// proxy's mesh file. What cannot be drawn is named in notes.
void readTriangles(TeskPlugin* g, TriangleSoup& out, std::vector<Vector>* normals, std::vector<int>* faceNormals,
                   std::vector<int>* faceIds, std::vector<std::string>& notes, int depth = 0) {
  // Depths 0 to 4 are read, which stops a mesh parameter that leads back to itself. It also bounds
  // the growth, as each displaced or smoothed wrapper multiplies the faces by sixteen.
  if (!g || depth > 4) return;
  const ParamView v(g);
  const char* type = pluginTypeName(g);
  const bool displaced = type && strcmp(type, "GeomDisplacedMesh") == 0;
  const bool smoothed = type && strcmp(type, "GeomStaticSmoothedMesh") == 0;
  if (displaced || smoothed || (type && strcmp(type, "GeomHair") == 0)) {
    // Normals are not asked of the base mesh, since they would not fit the changed surface; face
    // ids are, and get adjusted below. A GeomHair wrapper ends up with its base mesh as it is.
    readTriangles(asTeskPlugin(readObject(v[kMesh])), out, nullptr, nullptr, faceIds, notes, depth + 1);
    if (displaced || smoothed) {
      const size_t before = out.faces.size() / 3;
      subdivideTriangles(out, 2);
      // Each face became sixteen, in order, unless the subdivision stopped short.
      if (faceIds) {
        std::vector<int> ids;
        if (out.faces.size() / 3 == before * 16)
          for (int id : *faceIds) ids.insert(ids.end(), 16, id);
        // With two faces of ids 5 and 7 the list becomes sixteen 5s and then sixteen 7s. When the
        // counts do not fit it becomes empty, so the ids are dropped rather than given to the
        // wrong faces.
        faceIds->swap(ids);
      }
    }
    if (smoothed)
      for (int i = 0; i < 2; i++) smoothVertices(out);
    if (displaced) {
      // White makes the amount count in full when there is no texture parameter.
      Color c(1.0f, 1.0f, 1.0f);
      readColor(v[kDisplacementTexColor], &c, nullptr);
      const float value = (c.r + c.g + c.b) / 3.0f;
      // One distance serves the whole mesh. A mean colour of (0.2, 0.4, 0.6) gives 0.4, so an
      // amount of 2 and a shift of 0.1 move it by 0.9.
      displaceVertices(out, readFloat(v[kDisplacementAmount], 0.0f) * value + readFloat(v[kDisplacementShift], 0.0f));
    }
    return;
  }
  if (type && strcmp(type, "GeomMayaHair") == 0) {
    // The caller's normals and face ids are not touched on this path, so ribbons go without them.
    hairRibbons(readList(v[kNumHairVertices], &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt),
                readList(v[kHairVertices], &TeskPluginParameter::getVectorList, &TeskPluginParameter::getVector),
                readList(v[kWidths], &TeskPluginParameter::getFloatList, &TeskPluginParameter::getFloat), out);
    return;
  }
  if (type && strcmp(type, "GeomMeshFile") == 0) {
    TeskPluginParameter* file = v[kFile];
    const char* path = file ? file->getString(0, 0.0) : nullptr;
    std::string error;
    if (!readObjMeshFile(path, out, &error)) notes.push_back("A proxy's mesh file is not drawn: " + error);
    return;
  }
  // Types without a branch above, unknown ones included, are read as a static mesh. One that lacks
  // these lists gives an empty soup.
  out.verts = readList(v[kVertices], &TeskPluginParameter::getVectorList, &TeskPluginParameter::getVector);
  out.faces = readList(v[kFaces], &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt);
  if (normals) *normals = readList(v[kNormals], &TeskPluginParameter::getVectorList, &TeskPluginParameter::getVector);
  if (faceNormals)
    *faceNormals = readList(v[kFaceNormals], &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt);
  if (faceIds) *faceIds = readList(v[kFaceMtlIds], &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt);
}

Matrix inverseOf(const Matrix& m) {
  Matrix r = m;
  // A matrix without an inverse, for example one with a zero scale, is answered with identity so
  // that the caller still gets usable numbers.
  if (!r.makeInverse()) r = Matrix::identity();
  return r;
}

enum class Kind { kOther, kNode, kLight, kView, kEnvironment, kLook, kFluid, kFluidPart, kInstancer, kClipper };

// The first test that fits decides, so the exact names and the light prefix come before the
// questions to the atmosphere and fluid readers.
Kind kindOf(const char* type) {
  if (!type) return Kind::kOther;
  if (strcmp(type, "Node") == 0) return Kind::kNode;
  // The prefix also lets in light types the engine cannot use; readPlugin sorts those out with
  // engineLightsType.
  if (startsWith(type, "Light") || strcmp(type, "SunLight") == 0) return Kind::kLight;
  if (strcmp(type, "RenderView") == 0) return Kind::kView;
  if (strcmp(type, "SettingsEnvironment") == 0) return Kind::kEnvironment;
  if (EngineAtmosphere::reads(type)) return Kind::kLook;
  if (EngineFluids::reads(type)) return Kind::kFluid;
  if (EngineFluids::isPart(type)) return Kind::kFluidPart;
  if (strcmp(type, "Instancer") == 0) return Kind::kInstancer;
  if (strcmp(type, "TeskClipper") == 0) return Kind::kClipper;
  return Kind::kOther;
}

// Whether a light record is enabled, and the light it reads as.
bool readLight(TeskPlugin* p, const char* type, EngineLight* out) {
  const ParamView v(p);
  // A light without the parameter is on. On false the output is left as it came.
  if (!readInt(v[kEnabled], 1)) return false;
  EngineLight l{};
  l.plugin = p;
  Color color(1.0f, 1.0f, 1.0f);
  readColor(v[kColor], &color, nullptr);
  // Photometric lights give their intensity as "power" and tint it with "filter_color".
  float intensity = v[kIntensity] ? readFloat(v[kIntensity], 1.0f) : readFloat(v[kPower], 1.0f);
  intensity *= readFloat(v[kIntensityMultiplier], 1.0f);
  Color filter;
  if (readColor(v[kFilterColor], &filter, nullptr)) color = color * filter;
  // A colour of (1, 0.5, 0) with intensity 30 and multiplier 0.5 gives (15, 7.5, 0).
  l.color = color * intensity;
  l.shadows = readInt(v[kShadows], 1) != 0;
  const Transform t = readTransform(v[kTransform]);
  l.pos = t.offs;
  // Lights point along their own negative z axis. Normalizing takes the node's scale out of the
  // direction.
  l.dir = normalized(t.transformVector(Vector(0.0f, 0.0f, -1.0f)));
  l.ambient = strcmp(type, "LightAmbientMax") == 0 || strcmp(type, "LightDome") == 0;
  // The text Direct may stand anywhere in the type name.
  l.directional = strstr(type, "Direct") != nullptr || strcmp(type, "SunLight") == 0;
  if (strcmp(type, "LightSpotMax") == 0)
    l.cone = SpotCone(readFloat(v[kHotspot], 0.0f), readFloat(v[kFallsize], 0.0f), readInt(v[kOvershoot], 0) != 0);
  // An explicit decay wins over decay_type, whose value is held to 0 to 2, so 3 reads as 2. A
  // light with neither parameter gets 2.
  if (v[kDecay]) {
    l.decay = readFloat(v[kDecay], 0.0f);
  } else if (v[kDecayType]) {
    l.decay = static_cast<float>(std::clamp(readInt(v[kDecayType], 0), 0, 2));
  } else {
    l.decay = 2.0f;
  }
  AreaLightShape shape;
  shape.uSize = readFloat(v[kUSize], 0.0f);
  shape.vSize = readFloat(v[kVSize], 0.0f);
  shape.radius = readFloat(v[kRadius], 0.0f);
  shape.disc = readInt(v[kIsDisc], 0) != 0;
  shape.noDecay = readInt(v[kNoDecay], 0) != 0;
  shape.doubleSided = readInt(v[kDoubleSided], 0) != 0;
  // The call below may also change the decay and one-sidedness through its pointers, so the decay
  // has to be settled before it. The colour is scaled only when it returns true.
  float scale = 1.0f;
  if (areaLightStrength(type, shape, &scale, &l.decay, &l.oneSided)) l.color = l.color * scale;
  *out = l;
  return true;
}

// The record of that id in a vector of records ascending by id, or end.
template <class R>
typename std::vector<R>::iterator findById(std::vector<R>& records, uint64_t id) {
  auto it = std::lower_bound(records.begin(), records.end(), id, [](const R& r, uint64_t k) { return r.id < k; });
  return it != records.end() && it->id == id ? it : records.end();
}

// Keeps the ascending order that findById searches by. Inserting shifts the later records, so
// iterators and indexes taken before it no longer fit.
template <class R>
typename std::vector<R>::iterator insertById(std::vector<R>& records, R r) {
  auto it = std::lower_bound(records.begin(), records.end(), r.id, [](const R& a, uint64_t k) { return a.id < k; });
  return records.insert(it, std::move(r));
}

}  // namespace

SceneReader::SceneReader() = default;
SceneReader::~SceneReader() = default;

void SceneReader::clear() {
  nodes_.clear();
  lights_.clear();
  views_.clear();
  looks_.clear();
  fluids_.clear();
  instancers_.clear();
  meshes_.clear();
  materials_.clear();
  materialDeps_.clear();
  unshownTextures_.clear();
  named_.clear();
  deletedIds_.clear();
  // These are pointers into meshes_, which was emptied above, so they have to go with it.
  meshesToBuild_.clear();
  dirtyNodes_.clear();
  sweep_ = structural_ = removedNodes_ = colorsChanged_ = unused_ = false;
  camera_ = EngineCamera();
  environment_ = EngineEnvironment();
  environmentId_ = 0;
  // Forgetting the published scene makes the next update rebuild, since no scene handed in will
  // match.
  published_ = nullptr;
  builtCost_ = 0.0;
  counts_ = Counts();
  read_ = false;
  pm_ = nullptr;
  scene_ = nullptr;
}

// ---- Reading ----

void SceneReader::readAll(PluginManager* pm, PluginManagerUtilsBase* scene) {
  // Has to come first: it resets pm_, scene_ and read_, which are set right after it.
  clear();
  pm_ = pm;
  scene_ = scene;
  read_ = true;
  structural_ = true;
  // The manager hands its plugins out in id order: the records are appended in order.
  for (TeskPlugin* p : corePluginsOf(pm))
    if (!scene || scene->getPluginInfo(p)) readPlugin(p);
}

// Only notes what changed and reads nothing. readNamed does the reading later, when the plugins
// named here have settled.
void SceneReader::readCommands(const SceneCommand* commands, int count) {
  for (int i = 0; i < count; i++) {
    const SceneCommand& c = commands[i];
    switch (c.kind) {
      case SceneCommand::kCommit: break;
      case SceneCommand::kDeletePlugin:
        // Without an id there is no record to look up, so the sweep later checks the records
        // against the scene instead.
        if (c.pluginID)
          deletedIds_.push_back(c.pluginID);
        else
          sweep_ = true;
        break;
      default: named_.insert(c.plugin); break;
    }
  }
}

void SceneReader::readNamed() {
  // Deleted plugins are found by id alone, because their pointers may no longer be valid. An id
  // that has no record in one of the lists is passed over there.
  for (uint64_t id : deletedIds_) {
    if (auto n = findById(nodes_, id); n != nodes_.end()) removeNode(*n);
    if (auto l = findById(lights_, id); l != lights_.end()) lights_.erase(l);
    if (auto v = findById(views_, id); v != views_.end()) views_.erase(v);
    if (id == environmentId_) {
      environment_ = EngineEnvironment();
      environmentId_ = 0;
    }
    if (auto k = findById(looks_, id); k != looks_.end()) looks_.erase(k);
    if (auto f = findById(fluids_, id); f != fluids_.end()) fluids_.erase(f);
    removeInstancer(id);
    removeClipper(id);
  }
  deletedIds_.clear();
  if (sweep_ && scene_) {
    // A record whose plugin left the plugin scene goes; the plugin is not touched.
    for (NodeRec& r : nodes_)
      if (!r.removed && !scene_->getPluginInfo(r.plugin)) removeNode(r);
    lights_.erase(std::remove_if(lights_.begin(), lights_.end(),
                                 [&](const LightRec& l) { return !scene_->getPluginInfo(l.plugin); }),
                  lights_.end());
    views_.erase(std::remove_if(views_.begin(), views_.end(),
                                [&](const ViewRec& v) { return !scene_->getPluginInfo(v.plugin); }),
                 views_.end());
    looks_.erase(std::remove_if(looks_.begin(), looks_.end(),
                                [&](const LookRec& k) { return !scene_->getPluginInfo(k.plugin); }),
                 looks_.end());
    fluids_.erase(std::remove_if(fluids_.begin(), fluids_.end(),
                                 [&](const FluidRec& f) { return !scene_->getPluginInfo(f.plugin); }),
                  fluids_.end());
    sweepInstancers();
    sweepClippers();
  }
  sweep_ = false;
  // Names can be turned into plugins only through the scene, so without one they are dropped.
  if (!scene_) {
    named_.clear();
    return;
  }
  // Materials read through a named plugin are read again once, after the nodes.
  std::unordered_set<MatRec*> staleMaterials;
  for (const std::string& name : named_) {
    TeskPlugin* p = scene_->getPlugin(name.c_str());
    if (!p) continue;  // deleted again before the flush
    // Meshes are keyed by the geometry plugin, and readPlugin has no case for geometry, so a
    // changed mesh is caught here by its pointer.
    if (auto m = meshes_.find(p); m != meshes_.end()) readMesh(m->second, p);
    // The dependencies include textures and inner BRDFs, so naming one of those finds the
    // materials that show it.
    if (auto d = materialDeps_.find(p); d != materialDeps_.end())
      for (MatRec* m : d->second) staleMaterials.insert(m);
    readPlugin(p);
  }
  named_.clear();
  // The pointers still hold: an unordered_map does not move its elements when it grows, and unused
  // records are erased only later, in collectUnused.
  for (MatRec* m : staleMaterials) readMaterial(*m, m->source);
  // Tells patch to refresh the colours of the drawn nodes, since those that use the material need
  // not have been named.
  if (!staleMaterials.empty()) colorsChanged_ = true;
}

void SceneReader::readPlugin(TeskPlugin* p) {
  const char* type = pluginTypeName(p);
  const uint64_t id = p->id;
  switch (kindOf(type)) {
    case Kind::kNode: {
      auto it = findById(nodes_, id);
      // A record marked removed whose id turns up again is taken back into use in place. A new one
      // starts with null mesh and material, so that readNode counts its first use of each.
      if (it == nodes_.end() || it->removed) {
        if (it == nodes_.end())
          it = insertById(nodes_, NodeRec{id, p, nullptr, nullptr, Transform::identity(), Transform::identity(), {}});
        it->removed = false;
        it->plugin = p;
        structural_ = true;
        readNode(*it, p);
        break;
      }
      readNode(*it, p);
      // The index holds as long as no node is inserted before it. An insertion sets structural_,
      // and then update rebuilds without using this list.
      dirtyNodes_.push_back(static_cast<size_t>(it - nodes_.begin()));
      break;
    }
    case Kind::kLight: {
      counts_.pluginsRead++;
      EngineLight light{};
      bool enabled = false;
      if (engineLightsType(type)) {
        enabled = readLight(p, type, &light);
      } else if (unlitLights_.insert(id).second) {
        // The insert succeeds only the first time an id is seen, so reading the light again does
        // not repeat the note.
        lightNotes_.push_back(std::string("Light \"") + (p->getPluginName() ? p->getPluginName() : "") + "\" (" + type +
                              ") is skipped: the engine cannot light with it");
      }
      auto it = findById(lights_, id);
      if (it == lights_.end()) it = insertById(lights_, LightRec{id, p, false, EngineLight{}});
      // A light that is off, or that the engine cannot use, keeps its record; fillShared leaves it
      // out of the scene.
      it->enabled = enabled;
      it->light = light;
      break;
    }
    case Kind::kView: {
      // A view made for a texture projection is not the camera of the render.
      const bool projection = readInt(ParamView(p)[kDontAffectSettings], 0) != 0;
      auto it = findById(views_, id);
      if (projection) {
        if (it != views_.end()) views_.erase(it);
      } else if (it == views_.end()) {
        // A view already listed needs nothing more, because readCamera reads the plugin's
        // parameters anew.
        insertById(views_, ViewRec{id, p});
      }
      break;
    }
    case Kind::kEnvironment: {
      counts_.pluginsRead++;
      EngineEnvironment environment;
      readColor(ParamView(p)[kBgColor], &environment.background, nullptr);
      if (TeskPluginParameter* bg = p->getParam("bg_tex")) {
        // The colour of bg_color is the starting value. The texture's constant replaces it only
        // when the texture was read and gave no image.
        Color constant = environment.background;
        if (readEnvironmentTexture(bg->getObject(0, 0.0, nullptr), &environment.image, &constant, &geometryNotes_) &&
            !environment.image)
          environment.background = constant;
      }
      environment_ = environment;
      // There is one environment, and the last one read holds it. Its id is kept so that deleting
      // that plugin, and no other, restores the default.
      environmentId_ = id;
      break;
    }
    case Kind::kLook: {
      counts_.pluginsRead++;
      auto it = findById(looks_, id);
      if (it == looks_.end()) it = insertById(looks_, LookRec{id, p, EngineAtmosphere{}});
      it->plugin = p;
      // Starting from an empty part keeps values of the previous reading from staying behind.
      it->part = EngineAtmosphere();
      it->part.read(p, type);
      break;
    }
    case Kind::kFluid: {
      counts_.pluginsRead++;
      auto it = findById(fluids_, id);
      if (it == fluids_.end()) it = insertById(fluids_, FluidRec{id, p, EngineFluids{}});
      it->plugin = p;
      it->part = EngineFluids();
      it->part.read(p);
      break;
    }
    case Kind::kFluidPart:
      // A simulator or its cache changed: the shaders that list it are read again.
      for (FluidRec& f : fluids_) {
        f.part = EngineFluids();
        f.part.read(f.plugin);
      }
      break;
    case Kind::kInstancer: readInstancer(p); break;
    case Kind::kClipper: readClipper(p); break;
    case Kind::kOther: break;
  }
}

// Fills the record from the plugin and moves its claims to the mesh and material it now names.
// Apart from ray visibility it does not judge what changed: readPlugin marks the node, and update
// decides between patch and rebuild.
void SceneReader::readNode(NodeRec& r, TeskPlugin* p) {
  counts_.pluginsRead++;
  const ParamView v(p);
  // A hidden node is not drawn: its geometry is not read.
  MeshRec* mesh = nullptr;
  if (readInt(v[kVisible], 1))
    if (PluginBase* geom = readObject(v[kGeometry])) mesh = meshFor(geom);
  // Letting go of the old mesh only lowers its count; the record stays until collectUnused. A mesh
  // that passes from one node to another in the same flush is therefore not read and built again.
  if (mesh != r.mesh) {
    if (mesh) mesh->users++;
    release(r.mesh);
    r.mesh = mesh;
  }
  r.toWorld = readTransform(v[kTransform]);
  r.toObject.m = inverseOf(r.toWorld.m);
  // A world point is m * p + offs, so the way back is the inverse of m applied to the point, minus
  // the inverse applied to offs. With scale 2 and offset 4, world 10 gives 0.5 * 10 - 2 = 3.
  r.toObject.offs = -(r.toObject.m * r.toWorld.offs);
  r.motion = readMotion(v[kTransform]);
  PluginBase* top = readObject(v[kMaterial]);
  const NodeRayVisibility rays = readNodeRayVisibility(top);
  // A change in how rays see the node cannot be patched in, so it asks for a rebuild.
  if (rays.matte != r.rays.matte || rays.camera != r.rays.camera || rays.shadows != r.rays.shadows) {
    r.rays = rays;
    structural_ = true;
  }
  MatRec* material = materialFor(top);
  if (material != r.material) {
    if (material) material->users++;
    release(r.material);
    r.material = material;
  }
}

// The record of source in records, read when it is new.
template <class Rec, class Read>
Rec* SceneReader::recordOf(std::unordered_map<const PluginBase*, Rec>& records, PluginBase* source, Read read) {
  auto [it, added] = records.try_emplace(source);
  if (added) {
    // The source is kept so that readNamed can read the record again later. Nodes hold the
    // record's address, which stays the same while the map grows.
    it->second.source = source;
    (this->*read)(it->second, source);
  }
  return &it->second;
}

SceneReader::MeshRec* SceneReader::meshFor(PluginBase* geom) { return recordOf(meshes_, geom, &SceneReader::readMesh); }

// Prepares the new mesh in pending and leaves m.mesh alone, since a published scene may still be
// drawing it. buildMeshes puts the new one in its place.
void SceneReader::readMesh(MeshRec& m, PluginBase* geom) {
  counts_.pluginsRead++;
  auto mesh = std::make_shared<EngineMesh>();
  std::vector<BvhBox> boxes;
  // Any other object leaves the mesh empty, and buildMeshes then makes the record one that is not
  // drawn.
  if (TeskPlugin* g = asTeskPlugin(geom)) {
    TriangleSoup soup;
    std::vector<Vector> normals;
    std::vector<int> faceNormals;
    std::vector<int> ids;
    readTriangles(g, soup, &normals, &faceNormals, &ids, geometryNotes_);
    mesh->verts = std::move(soup.verts);
    const std::vector<int> faces = std::move(soup.faces);
    const int nv = static_cast<int>(mesh->verts.size());
    mesh->tris.reserve(faces.size());
    boxes.reserve(faces.size() / 3);
    std::vector<uint32_t> kept;  // per triangle, the face it came from
    kept.reserve(faces.size() / 3);
    // Written as a sum so that an empty list does not wrap around. Left-over indexes are ignored:
    // seven give two triangles.
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
      const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
      // Faces that name a vertex the list does not hold are skipped.
      if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
      mesh->tris.push_back(static_cast<uint32_t>(a));
      mesh->tris.push_back(static_cast<uint32_t>(b));
      mesh->tris.push_back(static_cast<uint32_t>(c));
      // If the middle one of three faces is skipped, this holds 0 and 2. Ids, normals and map
      // channels are still looked up by the face's original number, while boxes and triangles use
      // the new one.
      kept.push_back(static_cast<uint32_t>(f / 3));
      BvhBox box;
      box.add(mesh->verts[static_cast<size_t>(a)]);
      box.add(mesh->verts[static_cast<size_t>(b)]);
      box.add(mesh->verts[static_cast<size_t>(c)]);
      boxes.push_back(box);
    }
    if (!ids.empty()) {
      mesh->faceIds.reserve(kept.size());
      // A face beyond the end of the id list gets id 0.
      for (uint32_t f : kept) mesh->faceIds.push_back(f < ids.size() ? ids[f] : 0);
    }
    if (!boxes.empty()) mesh->shading.build(normals, faceNormals, kept);
    // Only a mesh whose faces are its plugin's own keeps their texture coordinates.
    if (!boxes.empty() && drawsOwnFaces(g)) mesh->mapChannels = readMapChannels(g->getParam("map_channels"), kept);
  }
  // A mesh already pending is in the queue, and only its contents are replaced. Queued twice, it
  // would be found without a pending mesh the second time.
  if (!m.pending) meshesToBuild_.push_back(&m);
  m.pending = std::move(mesh);
  m.boxes = std::move(boxes);
}

SceneReader::MatRec* SceneReader::materialFor(PluginBase* mtl) {
  return mtl ? recordOf(materials_, mtl, &SceneReader::readMaterial) : nullptr;
}

void SceneReader::readMaterial(MatRec& m, PluginBase* mtl) {
  // The record is first taken off the lists of what it depended on before. Otherwise a texture it
  // no longer uses would still cause it to be read again.
  for (const PluginBase* d : m.deps) {
    auto it = materialDeps_.find(d);
    if (it == materialDeps_.end()) continue;
    std::vector<MatRec*>& users = it->second;
    users.erase(std::remove(users.begin(), users.end(), &m), users.end());
    if (users.empty()) materialDeps_.erase(it);
  }
  m.deps.clear();
  // albedoOf sets this only when it finds a texture, so the old one has to go first.
  m.albedoTexture = nullptr;
  m.albedo = albedoOf(mtl, 0, m.deps, unshownTextures_, &m.albedoTexture);
  m.specular = specularOf(mtl, 0, m.deps);
  // Only a chain through a multi-, two-sided, layered or light material needs more than its
  // colour and highlight.
  m.looks = nullptr;
  if (std::any_of(m.deps.begin(), m.deps.end(), [](const PluginBase* d) {
        return showsComposite(pluginTypeName(asTeskPlugin(const_cast<PluginBase*>(d))));
      })) {
    // The destructor sets the pointer back to null on every way out, exceptions included, so a
    // later plainLook on this thread cannot write into this reader's list.
    struct Sink {
      explicit Sink(std::vector<std::string>* to) { lookUnshown = to; }
      ~Sink() { lookUnshown = nullptr; }
    } sink(&unshownTextures_);
    m.looks = readMaterialLooks(mtl, m.deps, plainLook);
  }
  // For a composite material the front look of its base replaces the values of the simple walk
  // above, so the flat colour and highlight agree with the full looks.
  if (m.looks) {
    m.albedo = m.looks->base.front.albedo;
    m.albedoTexture = m.looks->base.front.albedoTexture;
    m.specular = m.looks->base.front.specular;
  }
  counts_.pluginsRead += m.deps.size();
  // A plugin read for both the colour and the highlight is listed twice. unique drops only
  // neighbours, hence the sort, and without it the material would be entered twice under that
  // plugin.
  std::sort(m.deps.begin(), m.deps.end());
  m.deps.erase(std::unique(m.deps.begin(), m.deps.end()), m.deps.end());
  for (const PluginBase* d : m.deps) materialDeps_[d].push_back(&m);
}

// Null is accepted. A count of zero only raises the flag, because another node may still claim the
// record before collectUnused runs.
void SceneReader::release(MeshRec* m) {
  if (m && --m->users == 0) unused_ = true;
}

void SceneReader::release(MatRec* m) {
  if (m && --m->users == 0) unused_ = true;
}

// Marks the record instead of erasing it, which keeps the loops over nodes_ and the noted indexes
// valid; rebuild erases it. A second call does no harm, as the pointers are null by then.
void SceneReader::removeNode(NodeRec& r) {
  r.removed = true;
  release(r.mesh);
  r.mesh = nullptr;
  release(r.material);
  r.material = nullptr;
  structural_ = removedNodes_ = true;
}

void SceneReader::readCamera(TeskPlugin* camera) {
  // A scene camera (physical or dome) gives the lens; the render view still places the view.
  const char* cameraType = camera ? pluginTypeName(camera) : nullptr;
  const bool physical = cameraType && std::strcmp(cameraType, "CameraPhysical") == 0;
  const bool dome = cameraType && std::strcmp(cameraType, "CameraDome") == 0;
  // A camera of another type is itself the view. With a physical or dome camera, or none, the view
  // with the lowest id is used, as views_ is ascending.
  TeskPlugin* view = camera && !physical && !dome ? camera : views_.empty() ? nullptr : views_.front().plugin;
  camera_ = EngineCamera();
  // Without a view the default camera stays, and the lens of a physical or dome camera is not read
  // either.
  if (!view) return;
  const ParamView v(view);
  camera_.toWorld = readTransform(v[kTransform]);
  camera_.motion = readMotion(v[kTransform]);
  // Radians: the default is 45 degrees. The upper end stays just below pi, where the tangent of
  // half the angle would have no bound.
  camera_.fov = std::clamp(readFloat(v[kFov], 0.785398f), 1e-4f, 3.1f);
  camera_.ortho = readInt(v[kOrthographic], 0) != 0;
  camera_.orthoWidth = readFloat(v[kOrthographicWidth], 1.0f);
  camera_.stereo.read(view);
  if (physical) {
    const ParamView c(camera);
    PhysicalLens lens;
    lens.specifyFov = readInt(c[kSpecifyFov], 0) != 0;
    // The render view's angle stands in for a missing one, so it has to be read before this.
    lens.fov = readFloat(c[kFov], camera_.fov);
    lens.filmWidth = readFloat(c[kFilmWidth], 0.0f);
    lens.focalLength = readFloat(c[kFocalLength], 0.0f);
    lens.zoom = readFloat(c[kZoomFactor], 1.0f);
    // Held to the range again, since the film width, focal length and zoom can lead to any angle.
    camera_.fov = std::clamp(physicalCameraFov(lens, camera_.fov), 1e-4f, 3.1f);
    camera_.ortho = false;
  } else if (dome) {
    const ParamView c(camera);
    camera_.dome = true;
    // A dome camera gives its angle in degrees, unlike the view: 180 becomes about 3.14159
    // radians.
    camera_.domeFov = std::clamp(readFloat(c[kFov], 360.0f), 1.0f, 360.0f) * 0.017453292f;
    camera_.flipX = readInt(c[kFlipX], 0) != 0;
    camera_.flipY = readInt(c[kFlipY], 0) != 0;
    camera_.ortho = false;
  }
}

// ---- Building ----

namespace {

// Used both when a mesh is added to geometryBytes_ and when it is taken off, so what it counts
// must not change in between. A null mesh counts zero.
uint64_t bytesOf(const EngineMesh* m) {
  return m ? m->verts.size() * sizeof(Vector) + m->tris.size() * 4 + m->bvh.nodes().size() * sizeof(Bvh::Node) +
                 m->shading.bytes()
           : 0;
}

}  // namespace

std::vector<SceneReader::MeshRec*> SceneReader::buildMeshes() {
  std::vector<MeshRec*> built;
  // The swap empties the queue, so a mesh read after this is queued anew.
  built.swap(meshesToBuild_);
  for (MeshRec* m : built) {
    // Moving it out leaves pending null, which is how readMesh knows that the record is no longer
    // in the queue.
    std::shared_ptr<EngineMesh> mesh = std::move(m->pending);
    mesh->bvh.build(m->boxes);
    m->boxes.clear();
    // The boxes serve only the build, so their memory is given back at once.
    m->boxes.shrink_to_fit();
    // The old mesh is taken off the total before it is replaced.
    geometryBytes_ -= bytesOf(m->mesh.get());
    // A mesh without a triangle to draw is not drawn.
    if (mesh->bvh.empty()) {
      m->mesh.reset();
    } else {
      mesh->bounds = mesh->bvh.bounds();
      m->mesh = mesh;
      geometryBytes_ += bytesOf(mesh.get());
      // Instances hold bare pointers to their mesh, so patch adds these to the scene's own list,
      // which keeps them alive while they are drawn.
      builtMeshes_.push_back(mesh);
    }
    m->changed = true;
    counts_.meshesBuilt++;
  }
  return built;
}

// Must run after buildMeshes has emptied the queue, which would otherwise still point to records
// erased here.
void SceneReader::collectUnused() {
  if (!unused_) return;
  unused_ = false;
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (it->second.users > 0) {
      ++it;
      continue;
    }
    geometryBytes_ -= bytesOf(it->second.mesh.get());
    it = meshes_.erase(it);
  }
  for (auto it = materials_.begin(); it != materials_.end();) {
    if (it->second.users > 0) {
      ++it;
      continue;
    }
    MatRec& m = it->second;
    // The material's address is removed from the dependency lists before the record goes, or
    // readNamed would later follow a dead pointer.
    for (const PluginBase* d : m.deps) {
      auto dep = materialDeps_.find(d);
      if (dep == materialDeps_.end()) continue;
      dep->second.erase(std::remove(dep->second.begin(), dep->second.end(), &m), dep->second.end());
      if (dep->second.empty()) materialDeps_.erase(dep);
    }
    it = materials_.erase(it);
  }
}

// Moves instances and camera to their place at u within the window. The boxes and the top level
// stay as they are, because fillInstance made each box large enough for every key.
void EngineScene::moveTo(double u, const MotionWindow& window) {
  for (EngineInstance& in : instances) {
    if (in.motion.empty()) continue;
    in.toWorld = transformAt(in.motion, motionTime(in.motion, window, u));
    in.toObject.m = inverseOf(in.toWorld.m);
    in.toObject.offs = -(in.toObject.m * in.toWorld.offs);
  }
  if (!camera.motion.empty()) camera.toWorld = transformAt(camera.motion, motionTime(camera.motion, window, u));
}

// The record alone is not enough: its built mesh is null when it has no triangle to draw. Nodes
// that serve as clip meshes are left out as well.
bool SceneReader::present(const NodeRec& r) const { return !r.removed && r.mesh && r.mesh->mesh && !isClipMesh(r); }

void SceneReader::fillInstance(const NodeRec& r, EngineInstance& in, BvhBox& box) const {
  const EngineMesh* mesh = r.mesh->mesh.get();
  in.mesh = mesh;
  in.toWorld = r.toWorld;
  in.toObject = r.toObject;
  in.albedo = r.material ? r.material->albedo : kDefaultAlbedo;
  in.albedoTexture = r.material ? r.material->albedoTexture : nullptr;
  in.specular = r.material ? r.material->specular : SpecularLobe();
  in.looks = r.material ? r.material->looks : nullptr;
  in.node = r.plugin;
  in.motion = r.motion;
  in.rays = r.rays;
  // The box holds the node at every key, and so everywhere between them.
  box = BvhBox();
  std::vector<Transform> placements{r.toWorld};
  for (const EngineMotionKey& k : r.motion) placements.push_back(k.toWorld);
  for (const Transform& tm : placements)
    for (int c = 0; c < 8; c++) {
      // The three low bits of c choose the side on each axis: c = 5 takes hi x, lo y and hi z. All
      // eight corners are needed, as a rotation can make any of them the outermost.
      const Vector corner((c & 1) ? mesh->bounds.hi.x : mesh->bounds.lo.x,
                          (c & 2) ? mesh->bounds.hi.y : mesh->bounds.lo.y,
                          (c & 4) ? mesh->bounds.hi.z : mesh->bounds.lo.z);
      box.add(tm.transformPoint(corner));
    }
}

void SceneReader::fillShared(EngineScene& scene) const {
  scene.lights.clear();
  for (const LightRec& l : lights_)
    if (l.enabled) scene.lights.push_back(l.light);
  scene.atmosphere = EngineAtmosphere();
  for (const LookRec& k : looks_) scene.atmosphere.merge(k.part);
  scene.fluids = EngineFluids();
  for (const FluidRec& f : fluids_) scene.fluids.merge(f.part);
  // The notes go into the atmosphere's list, so they are added after it has been reset and merged.
  for (const std::string& type : unshownTextures_) scene.atmosphere.unmodelled.push_back(unshownTextureNote(type));
  scene.camera = camera_;
  // Only ever raised, so a patched scene stays marked as moving until the next rebuild starts a
  // new one.
  if (!camera_.motion.empty()) scene.moving = true;
  scene.environment = environment_;
  scene.geometryBytes = geometryBytes_;
  addClippers(scene);
}

std::shared_ptr<EngineScene> SceneReader::rebuild() {
  // Erased before the loop, which then gives the remaining nodes their instance numbers.
  if (removedNodes_)
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [](const NodeRec& r) { return r.removed; }),
                 nodes_.end());
  auto scene = std::make_shared<EngineScene>();
  BvhBox sceneBox;
  for (NodeRec& r : nodes_) {
    if (!present(r)) {
      // Marks a node that is not drawn; patch passes over it.
      r.instance = -1;
      continue;
    }
    // One number serves both instances and boxes, which grow together. patch uses it to find the
    // node's entries again.
    r.instance = static_cast<int>(scene->instances.size());
    EngineInstance& in = scene->instances.emplace_back();
    // This reference and the one before it hold only until the next emplace_back, which may move
    // the vectors.
    BvhBox& box = scene->boxes.emplace_back();
    fillInstance(r, in, box);
    scene->moving = scene->moving || !in.motion.empty();
    sceneBox.add(box);
  }
  // Added after the nodes, so the numbers given above stay right, and before the build, so the top
  // level covers them too.
  addInstancerInstances(*scene, sceneBox);
  scene->top.build(scene->boxes, 2);
  scene->top.prepareRefit(scene->boxes.size());
  // The yardstick by which patch later judges how far refits have worn the tree.
  builtCost_ = scene->top.cost();
  counts_.topBuilds++;
  // The longest side of the scene's box: 10 by 4 by 2 gives 10, and a scene flattened to a point
  // gives 0.001.
  if (!sceneBox.empty()) scene->scale = std::max(1e-3f, (sceneBox.hi - sceneBox.lo).maxComponent());
  scene->meshes.reserve(meshes_.size());
  for (const auto& [key, m] : meshes_)
    if (m.mesh) scene->meshes.push_back(m.mesh);
  fillShared(*scene);
  return scene;
}

// Changes the published scene in place. It relies on structural_ being false and the lock being
// held: the same instances are drawn, so the numbers in the node records still fit.
void SceneReader::patch(EngineScene& scene) {
  std::vector<uint32_t> moved;
  moved.reserve(dirtyNodes_.size());
  for (size_t i : dirtyNodes_) {
    const NodeRec& r = nodes_[i];
    if (r.instance < 0) continue;
    const size_t k = static_cast<size_t>(r.instance);
    fillInstance(r, scene.instances[k], scene.boxes[k]);
    scene.moving = scene.moving || !scene.instances[k].motion.empty();
    moved.push_back(static_cast<uint32_t>(k));
  }
  // Goes over all nodes, because a material may be shared by nodes that were not read again and so
  // were not refilled above.
  if (colorsChanged_)
    for (const NodeRec& r : nodes_)
      if (r.instance >= 0) {
        EngineInstance& in = scene.instances[static_cast<size_t>(r.instance)];
        in.albedo = r.material ? r.material->albedo : kDefaultAlbedo;
        in.albedoTexture = r.material ? r.material->albedoTexture : nullptr;
        in.specular = r.material ? r.material->specular : SpecularLobe();
        in.looks = r.material ? r.material->looks : nullptr;
      }
  if (!moved.empty()) {
    scene.top.refit(scene.boxes, moved);
    counts_.topRefits++;
    // Far moves stretch the boxes above the moved instances: past a limit the top level is
    // built again.
    if (scene.top.cost() > builtCost_ * kRefitCostLimit) {
      // With a cost of 100 at the build, 129 is still accepted and 131 leads here. The new cost
      // then becomes the base for the next comparison.
      scene.top.build(scene.boxes, 2);
      scene.top.prepareRefit(scene.boxes.size());
      builtCost_ = scene.top.cost();
      counts_.topBuilds++;
    }
    if (!scene.top.empty()) {
      const BvhBox& all = scene.top.bounds();
      scene.scale = std::max(1e-3f, (all.hi - all.lo).maxComponent());
    }
  }
  // The meshes built since are kept alive with the scene; the list is made again from the
  // records when replaced meshes pile up in it.
  scene.meshes.insert(scene.meshes.end(), builtMeshes_.begin(), builtMeshes_.end());
  // With 100 mesh records the list is made again once it exceeds 264 entries. That may free
  // replaced meshes, so it comes after the instances that showed them have been filled with the
  // new ones.
  if (scene.meshes.size() > 2 * meshes_.size() + 64) {
    scene.meshes.clear();
    for (const auto& [key, m] : meshes_)
      if (m.mesh) scene.meshes.push_back(m.mesh);
  }
  fillShared(scene);
}

std::shared_ptr<EngineScene> SceneReader::update(std::shared_ptr<EngineScene> published, std::mutex& publishLock,
                                                 bool mayPatch) {
  // Comes first, because present looks at the built meshes.
  const std::vector<MeshRec*> built = buildMeshes();
  if (!structural_) {
    // Nodes of a mesh built anew show it; a node read again or one whose mesh gained or lost
    // its last triangle may come or go.
    if (!built.empty())
      for (size_t i = 0; i < nodes_.size(); i++)
        if (!nodes_[i].removed && nodes_[i].mesh && nodes_[i].mesh->changed) dirtyNodes_.push_back(i);
    for (size_t i : dirtyNodes_)
      if (present(nodes_[i]) != (nodes_[i].instance >= 0)) structural_ = true;
  }
  // Instancers' instances are placed only by a rebuild.
  if (!instancers_.empty() && (!built.empty() || colorsChanged_)) structural_ = true;
  // Done before collectUnused, which may erase records that built still points to.
  for (MeshRec* m : built) m->changed = false;
  collectUnused();
  std::shared_ptr<EngineScene> result;
  // A patch needs the very scene this reader returned last, since the instance numbers refer to
  // it. Another scene, none, a caller that forbids it or a structural change leads to a rebuild.
  if (!published || published.get() != published_ || !mayPatch || structural_) {
    result = rebuild();
  } else {
    // The lock is taken only here, as others may be using the published scene; rebuild works on a
    // scene nobody else has yet.
    std::lock_guard<std::mutex> g(publishLock);
    patch(*published);
    result = std::move(published);
  }
  // Kept only to compare addresses in the next call; it does not keep the scene alive.
  published_ = result.get();
  builtMeshes_.clear();
  dirtyNodes_.clear();
  // Cleared last, after both ways have used them.
  structural_ = removedNodes_ = colorsChanged_ = false;
  return result;
}

}  // namespace TUtils
