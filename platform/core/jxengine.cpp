// The progressive engine: scene reading, tracing, accumulation, termination and delivery.
#include "platform/core/jxengine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "foundation/parallelfor.h"
#include "foundation/progress.h"
#include "foundation/threadcount.h"
#include "foundation/threadmanager.h"
#include "platform/core/bvh.h"
#include "platform/core/engine/environment.h"
#include "platform/core/engine/shadingnormals.h"
#include "platform/core/engine/specularlobe.h"
#include "platform/core/engine/spotcone.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "plugins/contract/pluginmanager.h"

namespace TUtils {

namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const Color kDefaultAlbedo(0.5f, 0.5f, 0.5f);

// ---- Tolerant parameter reading: a missing or unreadable parameter gives the default ----

TeskPluginParameter* param(TeskPlugin* p, const char* name) { return p ? p->getParam(name) : nullptr; }

int readInt(TeskPlugin* p, const char* name, int def) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamInt: return q->getInt(0, 0.0);
    case kParamBool: return q->getBool(0, 0.0) ? 1 : 0;
    case kParamFloat: return static_cast<int>(q->getFloat(0, 0.0));
    case kParamDouble: return static_cast<int>(q->getDouble(0, 0.0));
    default: return def;
  }
}

float readFloat(TeskPlugin* p, const char* name, float def) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return def;
  switch (q->getType(0, 0.0)) {
    case kParamFloat: return q->getFloat(0, 0.0);
    case kParamDouble: return static_cast<float>(q->getDouble(0, 0.0));
    case kParamInt: return static_cast<float>(q->getInt(0, 0.0));
    default: return def;
  }
}

PluginBase* readObject(TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return nullptr;
  if (q->getCount(0.0) >= 0) return q->getCount(0.0) > 0 ? q->getObject(0, 0.0, nullptr) : nullptr;
  return q->getObject(0, 0.0, nullptr);
}

Transform readTransform(TeskPlugin* p, const char* name) {
  TeskPluginParameter* q = param(p, name);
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

// A colour parameter, a constant texture behind a plugin parameter, or none (false).
bool readColor(TeskPlugin* p, const char* name, Color* out) {
  TeskPluginParameter* q = param(p, name);
  if (!q) return false;
  switch (q->getType(0, 0.0)) {
    case kParamColor: *out = q->getColor(0, 0.0); return true;
    case kParamAColor: {
      AColor c = q->getAColor(0, 0.0);
      *out = Color(c.r, c.g, c.b);
      return true;
    }
    case kParamFloat: {
      float f = q->getFloat(0, 0.0);
      *out = Color(f, f, f);
      return true;
    }
    case kParamPlugin: {
      PluginBase* tex = q->getObject(0, 0.0, nullptr);
      PluginInterface* i = tex ? tex->newInterface(TextureInterface::kInterfaceID) : nullptr;
      if (!i) return false;
      ShadeContext sc;
      AColor c = static_cast<TextureInterface*>(i)->colorAt(&sc);
      tex->releaseInterface(i);
      *out = Color(c.r, c.g, c.b);
      return true;
    }
    default: return false;
  }
}

// A whole list, or element by element from a parameter that offers no list view.
template <class T>
std::vector<T> readList(TeskPlugin* p, const char* name, PtrArray<T> (TeskPluginParameter::*list)(double),
                        T (TeskPluginParameter::*element)(int, double)) {
  std::vector<T> v;
  TeskPluginParameter* q = param(p, name);
  if (!q) return v;
  PtrArray<T> all = (q->*list)(0.0);
  if (all.count() > 0) return std::vector<T>(all.data(), all.data() + all.count());
  const int n = q->getCount(0.0);
  for (int i = 0; i < n; i++) v.push_back((q->*element)(i, 0.0));
  return v;
}

bool startsWith(const char* s, const char* prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

// The parameters through which a material reaches the BRDF inside it.
const char* const kMaterialLinks[] = {"brdf", "brdfs", "base_mtl", "base_material", "base_brdf", "mtl"};

// The diffuse colour of a material or BRDF chain; grey where it cannot tell.
Color albedoOf(PluginBase* base, int depth) {
  TeskPlugin* p = asTeskPlugin(base);
  if (!p || depth > 8) return kDefaultAlbedo;
  Color c;
  if (readColor(p, "color_tex", &c) || readColor(p, "color", &c) || readColor(p, "diffuse", &c)) return c;
  for (const char* link : kMaterialLinks) {
    if (PluginBase* next = readObject(p, link)) return albedoOf(next, depth + 1);
  }
  return kDefaultAlbedo;
}

// The highlight of a material or BRDF chain: that of the first BRDF with a reflection colour
// (its highlight glossiness, or the reflection's when the two are locked); none without one.
SpecularLobe specularOf(PluginBase* base, int depth) {
  TeskPlugin* p = asTeskPlugin(base);
  if (!p || depth > 8) return SpecularLobe();
  Color reflect;
  if (readColor(p, "reflect", &reflect)) {
    const bool locked = readInt(p, "hilight_glossiness_lock", 0) != 0;
    const float glossiness = readFloat(p, locked ? "reflect_glossiness" : "hilight_glossiness", 1.0f);
    return SpecularLobe(reflect, glossiness, readInt(p, "fresnel", 0) != 0, readFloat(p, "fresnel_ior", 1.6f));
  }
  for (const char* link : kMaterialLinks) {
    if (PluginBase* next = readObject(p, link)) return specularOf(next, depth + 1);
  }
  return SpecularLobe();
}

Matrix inverseOf(const Matrix& m) {
  Matrix r = m;
  if (!r.makeInverse()) r = Matrix::identity();
  return r;
}

uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

float toUnit(uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }

}  // namespace

// ---- The scene as the engine keeps it ----

struct EngineMesh {
  std::vector<Vector> verts;
  std::vector<uint32_t> tris;  // three vertex indices per triangle
  ShadingNormals shading;
  Bvh bvh;
  BvhBox bounds;
};

struct EngineInstance {
  const EngineMesh* mesh;
  Transform toWorld;
  Transform toObject;
  Color albedo;
  SpecularLobe specular;
  TeskPlugin* node;
};

struct EngineLight {
  bool directional;
  bool ambient;
  bool shadows;
  Vector pos, dir;  // dir: the direction the light travels (directional lights)
  Color color;
  float decay;
  SpotCone cone;
};

struct EngineCamera {
  Transform toWorld = Transform::identity();
  float fov = 0.785398f;
  bool ortho = false;
  float orthoWidth = 1.0f;
};

struct SceneHit {
  float t;
  int instance;
  Vector normal;   // world space, not normalised
  Vector shading;  // the interpolated shading normal, world space, not normalised
};

class EngineScene {
 public:
  std::vector<std::unique_ptr<EngineMesh>> meshes;
  std::vector<EngineInstance> instances;
  std::vector<EngineLight> lights;
  EngineCamera camera;
  EngineEnvironment environment;
  Bvh top;
  float scale = 1.0f;  // the scene's size, for ray offsets
  uint64_t geometryBytes = 0;

  // Closest (any = false) or any hit before tmax.
  bool intersect(const Vector& org, const Vector& dir, float tmax, bool any, SceneHit* hit) const {
    BvhRay ray(org, dir);
    int bestInstance = -1;
    uint32_t bestTri = 0;
    const bool found = top.traverse(ray, tmax, any, [&](uint32_t ii, float tm) {
      const EngineInstance& in = instances[ii];
      const Vector o = in.toObject.transformPoint(org);
      const Vector d = in.toObject.transformVector(dir);
      BvhRay local(o, d);
      float t = tm;
      uint32_t tri = 0;
      const EngineMesh& m = *in.mesh;
      in.mesh->bvh.traverse(local, t, any, [&](uint32_t f, float tmx) {
        const float ft = intersectTriangle(m, f, o, d, tmx);
        if (ft < tmx) tri = f;
        return ft;
      });
      if (t < tm) {
        bestInstance = static_cast<int>(ii);
        bestTri = tri;
      }
      return t;
    });
    if (!found || bestInstance < 0) return false;
    if (hit) {
      const EngineInstance& in = instances[static_cast<size_t>(bestInstance)];
      const EngineMesh& m = *in.mesh;
      const Vector& a = m.verts[m.tris[bestTri * 3]];
      const Vector& b = m.verts[m.tris[bestTri * 3 + 1]];
      const Vector& c = m.verts[m.tris[bestTri * 3 + 2]];
      const Vector n = cross(b - a, c - a);
      // Normals go by the inverse transpose.
      hit->normal = transpose(in.toObject.m) * n;
      hit->t = tmax;
      hit->instance = bestInstance;
      hit->shading = hit->normal;
      if (!m.shading.empty()) {
        float u, v;
        barycentric(a, b, c, in.toObject.transformPoint(org + dir * tmax), &u, &v);
        Vector smooth;
        if (m.shading.at(bestTri, u, v, &smooth)) hit->shading = transpose(in.toObject.m) * smooth;
      }
    }
    return true;
  }

  static float intersectTriangle(const EngineMesh& m, uint32_t f, const Vector& o, const Vector& d, float tmax) {
    const Vector& a = m.verts[m.tris[f * 3]];
    const Vector e1 = m.verts[m.tris[f * 3 + 1]] - a;
    const Vector e2 = m.verts[m.tris[f * 3 + 2]] - a;
    const Vector pv = cross(d, e2);
    const float det = dot(e1, pv);
    if (std::fabs(det) < 1e-20f) return FLT_MAX;
    const float inv = 1.0f / det;
    const Vector tv = o - a;
    const float u = dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f) return FLT_MAX;
    const Vector qv = cross(tv, e1);
    const float v = dot(d, qv) * inv;
    if (v < 0.0f || u + v > 1.0f) return FLT_MAX;
    const float t = dot(e2, qv) * inv;
    return t > 0.0f && t < tmax ? t : FLT_MAX;
  }

  void primaryRay(float px, float py, int width, int height, Vector* org, Vector* dir) const {
    const float x = 2.0f * px / static_cast<float>(width) - 1.0f;
    const float y = 1.0f - 2.0f * py / static_cast<float>(height);
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    if (camera.ortho) {
      const float hw = camera.orthoWidth * 0.5f;
      *org = camera.toWorld.transformPoint(Vector(x * hw, y * hw * aspect, 0.0f));
      *dir = normalized(camera.toWorld.transformVector(Vector(0.0f, 0.0f, -1.0f)));
    } else {
      const float th = std::tan(camera.fov * 0.5f);
      *org = camera.toWorld.offs;
      *dir = normalized(camera.toWorld.transformVector(Vector(x * th, y * th * aspect, -1.0f)));
    }
  }

  // The colour seen along a ray and its coverage; rays counts the rays traced.
  Color shade(const Vector& org, const Vector& dir, float* alpha, uint32_t* rays) const {
    SceneHit hit;
    (*rays)++;
    if (!intersect(org, dir, FLT_MAX, false, &hit)) {
      *alpha = 0.0f;
      return environment.background;
    }
    *alpha = 1.0f;
    const EngineInstance& in = instances[static_cast<size_t>(hit.instance)];
    Vector n = normalized(hit.normal);
    Vector ns = normalized(hit.shading);
    if (dot(n, dir) > 0.0f) {  // both sides of a face are lit
      n = -n;
      ns = -ns;
    }
    if (dot(ns, dir) > 0.0f) ns = n;  // a shading normal turned away from the viewer
    const Vector p = org + dir * hit.t;
    const Vector start = p + n * (1e-4f * scale);
    Color light, highlight;
    for (const EngineLight& l : lights) {
      if (l.ambient) {
        light = light + l.color;
        continue;
      }
      Vector toLight;
      float dist;
      float falloff = 1.0f;
      if (l.directional) {
        toLight = -l.dir;
        dist = FLT_MAX;
      } else {
        toLight = l.pos - p;
        dist = toLight.length();
        if (dist <= 0.0f) continue;
        toLight = toLight / dist;
        if (l.decay > 0.0f) falloff = 1.0f / std::pow(std::max(dist, 1e-3f), l.decay);
        falloff *= l.cone.factor(l.dir, -toLight);
        if (falloff <= 0.0f) continue;
      }
      const float cosTheta = dot(ns, toLight);
      if (cosTheta <= 0.0f) continue;
      if (l.shadows) {
        (*rays)++;
        const float tmax = l.directional ? FLT_MAX : dist * 0.999f;
        if (intersect(start, toLight, tmax, true, nullptr)) continue;
      }
      light = light + l.color * (cosTheta * falloff);
      if (in.specular.on()) highlight = highlight + l.color * in.specular.eval(ns, toLight, -dir) * falloff;
    }
    return in.albedo * light * in.specular.diffuseWeight() + highlight;
  }
};

// ---- Reading the plugin scene ----

namespace {

class CollectPlugins : public EnumPluginCallback {
 public:
  int process(Plugin* plugin) override {
    if (TeskPlugin* p = asTeskPlugin(plugin)) plugins.push_back(p);
    return 1;
  }
  std::vector<TeskPlugin*> plugins;
};

EngineMesh* meshFor(EngineScene& scene, std::unordered_map<PluginBase*, EngineMesh*>& cache, PluginBase* geom) {
  if (auto it = cache.find(geom); it != cache.end()) return it->second;
  TeskPlugin* g = asTeskPlugin(geom);
  EngineMesh* result = nullptr;
  if (g) {
    auto mesh = std::make_unique<EngineMesh>();
    mesh->verts = readList(g, "vertices", &TeskPluginParameter::getVectorList, &TeskPluginParameter::getVector);
    const std::vector<int> faces = readList(g, "faces", &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt);
    const int nv = static_cast<int>(mesh->verts.size());
    std::vector<BvhBox> boxes;
    std::vector<uint32_t> kept;  // per triangle, the face it came from
    for (size_t f = 0; f + 2 < faces.size(); f += 3) {
      const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
      // Faces that name a vertex the list does not hold are skipped.
      if (a < 0 || b < 0 || c < 0 || a >= nv || b >= nv || c >= nv) continue;
      mesh->tris.push_back(static_cast<uint32_t>(a));
      mesh->tris.push_back(static_cast<uint32_t>(b));
      mesh->tris.push_back(static_cast<uint32_t>(c));
      kept.push_back(static_cast<uint32_t>(f / 3));
      BvhBox box;
      box.add(mesh->verts[static_cast<size_t>(a)]);
      box.add(mesh->verts[static_cast<size_t>(b)]);
      box.add(mesh->verts[static_cast<size_t>(c)]);
      boxes.push_back(box);
    }
    if (!boxes.empty()) {
      mesh->shading.build(readList(g, "normals", &TeskPluginParameter::getVectorList, &TeskPluginParameter::getVector),
                          readList(g, "faceNormals", &TeskPluginParameter::getIntList, &TeskPluginParameter::getInt),
                          kept);
      mesh->bvh.build(boxes);
      mesh->bounds = mesh->bvh.bounds();
      scene.geometryBytes += mesh->verts.size() * sizeof(Vector) + mesh->tris.size() * 4 +
                             mesh->bvh.nodes().size() * sizeof(Bvh::Node) + mesh->shading.bytes();
      result = mesh.get();
      scene.meshes.push_back(std::move(mesh));
    }
  }
  cache[geom] = result;
  return result;
}

void readLight(EngineScene& scene, TeskPlugin* p, const char* type) {
  if (!readInt(p, "enabled", 1)) return;
  EngineLight l{};
  Color color(1.0f, 1.0f, 1.0f);
  readColor(p, "color", &color);
  // Photometric lights give their intensity as "power" and tint it with "filter_color".
  float intensity = param(p, "intensity") ? readFloat(p, "intensity", 1.0f) : readFloat(p, "power", 1.0f);
  intensity *= readFloat(p, "intensity_multiplier", 1.0f);
  Color filter;
  if (readColor(p, "filter_color", &filter)) color = color * filter;
  l.color = color * intensity;
  l.shadows = readInt(p, "shadows", 1) != 0;
  const Transform t = readTransform(p, "transform");
  l.pos = t.offs;
  l.dir = normalized(t.transformVector(Vector(0.0f, 0.0f, -1.0f)));
  l.ambient = strcmp(type, "LightAmbientMax") == 0 || strcmp(type, "LightDome") == 0;
  l.directional = strstr(type, "Direct") != nullptr || strcmp(type, "SunLight") == 0;
  if (strcmp(type, "LightSpotMax") == 0)
    l.cone = SpotCone(readFloat(p, "hotspot", 0.0f), readFloat(p, "fallsize", 0.0f), readInt(p, "overshoot", 0) != 0);
  if (param(p, "decay")) {
    l.decay = readFloat(p, "decay", 0.0f);
  } else if (param(p, "decay_type")) {
    l.decay = static_cast<float>(std::clamp(readInt(p, "decay_type", 0), 0, 2));
  } else {
    l.decay = 2.0f;
  }
  scene.lights.push_back(l);
}

}  // namespace

void JxEngine::readScene(PluginManager* pm, TeskPlugin* camera, PluginManagerUtilsBase* pluginScene) {
  auto scene = std::make_unique<EngineScene>();
  CollectPlugins all;
  if (pm) pm->enumPlugins(&all);
  if (pluginScene) {
    std::vector<TeskPlugin*> held;
    for (TeskPlugin* p : all.plugins)
      if (pluginScene->getPluginInfo(p)) held.push_back(p);
    all.plugins.swap(held);
  }
  std::unordered_map<PluginBase*, EngineMesh*> cache;
  TeskPlugin* view = camera;
  BvhBox sceneBox;
  std::vector<BvhBox> boxes;
  for (TeskPlugin* p : all.plugins) {
    const char* type = pluginTypeName(p);
    if (!type) continue;
    if (strcmp(type, "Node") == 0) {
      if (!readInt(p, "visible", 1)) continue;
      PluginBase* geom = readObject(p, "geometry");
      EngineMesh* mesh = geom ? meshFor(*scene, cache, geom) : nullptr;
      if (!mesh) continue;
      EngineInstance in;
      in.mesh = mesh;
      in.toWorld = readTransform(p, "transform");
      in.toObject.m = inverseOf(in.toWorld.m);
      in.toObject.offs = -(in.toObject.m * in.toWorld.offs);
      in.albedo = albedoOf(readObject(p, "material"), 0);
      in.specular = specularOf(readObject(p, "material"), 0);
      in.node = p;
      BvhBox box;
      for (int c = 0; c < 8; c++) {
        const Vector corner((c & 1) ? mesh->bounds.hi.x : mesh->bounds.lo.x,
                            (c & 2) ? mesh->bounds.hi.y : mesh->bounds.lo.y,
                            (c & 4) ? mesh->bounds.hi.z : mesh->bounds.lo.z);
        box.add(in.toWorld.transformPoint(corner));
      }
      sceneBox.add(box);
      boxes.push_back(box);
      scene->instances.push_back(in);
    } else if (startsWith(type, "Light") || strcmp(type, "SunLight") == 0) {
      readLight(*scene, p, type);
    } else if (!view && strcmp(type, "RenderView") == 0) {
      view = p;
    } else if (strcmp(type, "SettingsEnvironment") == 0) {
      readColor(p, "bg_color", &scene->environment.background);
    }
  }
  scene->top.build(boxes, 2);
  if (!sceneBox.empty()) scene->scale = std::max(1e-3f, (sceneBox.hi - sceneBox.lo).maxComponent());
  if (view) {
    scene->camera.toWorld = readTransform(view, "transform");
    scene->camera.fov = std::clamp(readFloat(view, "fov", 0.785398f), 1e-4f, 3.1f);
    scene->camera.ortho = readInt(view, "orthographic", 0) != 0;
    scene->camera.orthoWidth = readFloat(view, "orthographicWidth", 1.0f);
  }
  std::lock_guard<std::mutex> g(stateMutex_);
  scene_ = std::move(scene);
}

void JxEngine::clearScene() {
  std::lock_guard<std::mutex> g(stateMutex_);
  scene_.reset();
}

bool JxEngine::hasScene() const {
  std::lock_guard<std::mutex> g(stateMutex_);
  return scene_ != nullptr;
}

bool JxEngine::pick(double x, double y, int width, int height, JxHit* hit) {
  std::lock_guard<std::mutex> g(stateMutex_);
  if (!scene_ || width <= 0 || height <= 0) return false;
  Vector org, dir;
  scene_->primaryRay(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, width, height, &org, &dir);
  SceneHit h;
  if (!scene_->intersect(org, dir, FLT_MAX, false, &h)) return false;
  if (hit) {
    hit->distance = h.t;
    hit->node = scene_->instances[static_cast<size_t>(h.instance)].node;
  }
  return true;
}

// ---- Plugin face ----

JxEngine::JxEngine(PluginDesc* desc) : desc_(desc) {}

JxEngine::~JxEngine() {
  abort();
  if (ownThreads_) deleteDefaultThreadManager(ownThreads_);
}

PluginInterface* JxEngine::newInterface(uint64_t id) {
  if (id == JxEngineControl::kInterfaceID) return static_cast<JxEngineControl*>(this);
  return TeskPlugin::newInterface(id);
}

void JxEngine::setParameter(TeskPluginParameter* p) {
  if (!p) return;
  TeskPluginParameter* replaced = params_.attach(p);
  notifyAttached(p, replaced);
}

TeskPluginParameter* JxEngine::removeParam(const char* name) {
  TeskPluginParameter* removed = params_.detach(name);
  notifyRemoved(removed);
  return removed;
}

// ---- Control ----

void JxEngine::restart() {
  restartPending_ = true;
  complete_ = false;
  wake_.notify_all();
}

void JxEngine::setRegion(int w, int h, int x, int y, int rw, int rh) {
  {
    std::lock_guard<std::mutex> g(regionMutex_);
    regionW_ = w, regionH_ = h, regionX_ = x, regionY_ = y, regionRW_ = rw, regionRH_ = rh;
  }
  wake_.notify_all();
}

void JxEngine::setPaused(bool paused) {
  paused_ = paused;
  wake_.notify_all();
}

void JxEngine::resumeProgress() {
  paused_ = false;
  wake_.notify_all();
}

void JxEngine::setStereo(int mode, float eyeDistance, int layout) {
  stereoMode_ = mode;
  eyeDistance_ = eyeDistance;
  stereoLayout_ = layout;
}

void JxEngine::setMainFolder(const char* folder) {
  std::lock_guard<std::mutex> g(stateMutex_);
  mainFolder_ = folder ? folder : "";
}

void JxEngine::getStatistics(JxEngineStats* out) {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  std::lock_guard<std::mutex> g(stateMutex_);
  const double elapsed = startTime_ > 0.0 ? lastPassTime_ - startTime_ : 0.0;
  out->elapsedMs = static_cast<uint32_t>(std::max(0.0, elapsed) * 1000.0);
  out->pathsPerSecond = elapsed > 0.0 ? static_cast<double>(pathsTotal_.load()) / elapsed : 0.0;
  out->pathsPerPixel = samples_;
  out->passes = static_cast<uint32_t>(passes_.load());
  out->noiseThreshold = noiseLevel_;
  out->numDevices = 0;
  if (scene_) {
    out->memory.geometry = scene_->geometryBytes;
    out->memory.lights = scene_->lights.size() * sizeof(EngineLight);
    out->memory.materials = scene_->instances.size() * sizeof(Color);
  }
  out->memory.total = out->memory.geometry + out->memory.lights + out->memory.materials +
                      sum_.size() * (2 * sizeof(Color) + sizeof(float));
}

void JxEngine::abort() {
  abort_ = true;
  wake_.notify_all();
}

void JxEngine::clearAbort() { abort_ = false; }

// ---- Rendering ----

// One pass over the tiles of the rendered rectangle, one tile per item.
class JxEngine::PassJob : public MultiThreadedFor {
 public:
  static constexpr int kTile = 16;

  PassJob(JxEngine* e, const JxRenderTarget& t, std::shared_ptr<EngineScene> s)
      : engine(e), target(t), scenePtr(std::move(s)) {
    tilesX = (e->rx1_ - e->rx0_ + kTile - 1) / kTile;
    tilesY = (e->ry1_ - e->ry0_ + kTile - 1) / kTile;
    tileNoise.assign(static_cast<size_t>(std::max(0, tilesX * tilesY)), 0.0);
  }
  int tileCount() const { return tilesX * tilesY; }

  void processItem(int item, int* abortFlag, int, int) override {
    if (readAbort(abortFlag) || engine->shouldStop(target) || engine->restartPending_) return;
    const int x0 = engine->rx0_ + (item % tilesX) * kTile, y0 = engine->ry0_ + (item / tilesX) * kTile;
    const int x1 = std::min(x0 + kTile, engine->rx1_), y1 = std::min(y0 + kTile, engine->ry1_);
    const EngineScene& scene = *scenePtr;
    const int spp = engine->passSamples_;
    const uint32_t pass = engine->samples_;
    uint32_t rays = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(engine->width_) + static_cast<size_t>(x);
        for (int s = 0; s < spp; s++) {
          // Jitter from a hash of pixel and sample: the same sample gives the same value in
          // every run, so that unchanged pixels stay the same after a restart.
          const uint32_t h = hash32(static_cast<uint32_t>(i) * 9781u + (pass + static_cast<uint32_t>(s)) * 6271u + 1u +
                                    engine->settings_.seed);
          const float jx = toUnit(h), jy = toUnit(hash32(h ^ 0x9e3779b9u));
          Vector org, dir;
          scene.primaryRay(static_cast<float>(x) + jx, static_cast<float>(y) + jy, engine->width_, engine->height_,
                           &org, &dir);
          float alpha;
          const Color c = scene.shade(org, dir, &alpha, &rays);
          engine->sum_[i] = engine->sum_[i] + c;
          engine->sumSq_[i] = engine->sumSq_[i] + c * c;
          engine->alphaSum_[i] += alpha;
        }
      }
    }
    // The tile's share of the noise level, with this pass's samples counted in.
    const uint32_t n = pass + static_cast<uint32_t>(spp);
    double noise = 0.0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(engine->width_) + static_cast<size_t>(x);
        const Color mean = engine->sum_[i] * (1.0f / static_cast<float>(n));
        const Color sq = engine->sumSq_[i] * (1.0f / static_cast<float>(n));
        const double m = (mean.r + mean.g + mean.b) / 3.0;
        const double var = std::max(0.0, (sq.r + sq.g + sq.b) / 3.0 - m * m);
        noise += std::sqrt(var / n) / (m + 0.01);
      }
    }
    tileNoise[static_cast<size_t>(item)] = noise;
    engine->rays_ += rays;
    engine->pathsTotal_ += static_cast<uint64_t>((x1 - x0) * (y1 - y0) * spp);
    engine->deliverTile(target, x0, y0, x1, y1);
  }

  JxEngine* engine;
  const JxRenderTarget& target;
  std::shared_ptr<EngineScene> scenePtr;
  int tilesX, tilesY;
  std::vector<double> tileNoise;  // per tile: the sum of its pixels' relative errors
};

bool JxEngine::shouldStop(const JxRenderTarget& target) {
  if (abort_) return true;
  return target.progress && target.progress->getAbort() != 0;
}

void JxEngine::resetAccumulation(int width, int height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Under the lock: the statistics read the buffers' size from the session's thread.
  std::lock_guard<std::mutex> g(stateMutex_);
  sum_.assign(n, Color());
  sumSq_.assign(n, Color());
  alphaSum_.assign(n, 0.0f);
  samples_ = 0;
  passes_ = 0;
  pathsTotal_ = 0;
  noiseLevel_ = 0.0f;
  startTime_ = lastPassTime_ = nowSeconds();
}

void JxEngine::deliverTile(const JxRenderTarget& target, int x0, int y0, int x1, int y1) {
  RegionDoneCallback* cb = target.regionDone;
  TkRegionData* region = cb->newRegionData();
  if (!region) return;
  const int rect[4] = {x0, y0, x1, y1};
  region->setRegion(rect);
  int colorIndex = region->findChannelByAlias(kAliasColor);
  if (colorIndex < 0) colorIndex = region->addChannel(rgbChannelCallback());
  int alphaIndex = region->findChannelByAlias(kAliasAlpha);
  if (alphaIndex < 0) alphaIndex = region->addChannel(alphaChannelCallback());
  cb->resetRegionData(region);
  RegionChannel* color = region->getChannel(colorIndex);
  RegionChannel* alpha = region->getChannel(alphaIndex);
  const uint32_t n = samples_ + static_cast<uint32_t>(passSamples_);
  const float inv = 1.0f / static_cast<float>(n);
  const int w = x1 - x0;
  // Each pixel reaches the region as the total fragment of its samples, which the region
  // resolves into its channels; a region that makes no fragments is written directly.
  FragmentList pixel(region);
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
      const Color c = sum_[i] * inv;
      const float a = alphaSum_[i] * inv;
      const Color ac(a, a, a);
      if (TkFragment* total = pixel.findOrAdd(kFragmentTotal)) {
        total->setValue(kValueColor, &c);
        total->setValue(kValueAlpha, &ac);
        region->storePixel(x, y, &pixel);
        pixel.releaseFragments();
        continue;
      }
      const int e = (y - y0) * w + (x - x0);
      if (color && color->buffer && e < color->buffer->elementCount())
        *static_cast<Color*>(color->buffer->getElement(e)) = c;
      if (alpha && alpha->buffer && e < alpha->buffer->elementCount())
        *static_cast<Color*>(alpha->buffer->getElement(e)) = ac;
    }
  }
  cb->rowsUpdated(region, 0);
  cb->imageUpdated(x0, y0, x1, y1);
  cb->deleteRegionData(region);
}

bool JxEngine::checkComplete(double elapsedSeconds) {
  const EngineTermination end = combineTermination(maxPaths_, maxTimeMinutes_, noiseThreshold_, settings_);
  int reason = 0;
  if (end.maxPaths > 0 && samples_ >= static_cast<uint32_t>(end.maxPaths)) {
    reason = kJxCompletePaths;
  } else if (end.maxMinutes > 0.0f && elapsedSeconds >= end.maxMinutes * 60.0) {
    reason = kJxCompleteTime;
  } else if (end.noiseThreshold > 0.0f && samples_ >= static_cast<uint32_t>(end.noiseMinPaths) &&
             noiseLevel_ <= end.noiseThreshold) {
    reason = kJxCompleteNoise;
  }
  if (!reason) return false;
  complete_ = true;
  if (JxEngineCallback* cb = callback_.load()) cb->imageComplete(reason);
  return true;
}

void JxEngine::renderPass(const JxRenderTarget& target, ThreadManager* tm, int numThreads) {
  std::shared_ptr<EngineScene> scene;
  {
    std::lock_guard<std::mutex> g(stateMutex_);
    scene = scene_;
  }
  if (!scene) return;
  passSamples_ = progressiveRays_;
  PassJob job(this, target, scene);
  if (job.tileCount() > 0) job.run(tm, job.tileCount(), std::min(numThreads, job.tileCount()), nullptr, 0);
  if (shouldStop(target) || restartPending_) return;
  // The noise level: the mean over the pixels of their relative standard error.
  const uint32_t n = samples_ + static_cast<uint32_t>(passSamples_);
  double noise = 0.0;
  for (double t : job.tileNoise) noise += t;
  const size_t count = static_cast<size_t>(rx1_ - rx0_) * static_cast<size_t>(ry1_ - ry0_);
  std::lock_guard<std::mutex> g(stateMutex_);
  samples_ = n;
  passes_++;
  noiseLevel_ = count ? static_cast<float>(noise / static_cast<double>(count)) : 0.0f;
  lastPassTime_ = nowSeconds();
}

void JxEngine::takeSettings(const JxRenderTarget& target) {
  EngineRenderSettings s = readEngineRenderSettings(target.pluginManager, target.scene);
  reportEngineNotes(s, notesSent_, target.progress);
  std::lock_guard<std::mutex> g(stateMutex_);
  settings_ = std::move(s);
}

void JxEngine::waitWhilePausedOrComplete(const JxRenderTarget& target) {
  std::unique_lock<std::mutex> g(stateMutex_);
  // Short waits: the progress object's abort flag is polled, not signalled.
  wake_.wait_for(g, std::chrono::milliseconds(target.progress ? 10 : 50));
}

int JxEngine::render(const JxRenderTarget& target) {
  if (!target.regionDone || target.width <= 0 || target.height <= 0) return -1;
  ThreadManager* tm = target.threads;
  if (!tm) {
    if (!ownThreads_) ownThreads_ = newDefaultThreadManager();
    tm = ownThreads_;
  }
  const int numThreads = target.numThreads > 0 ? target.numThreads : std::max(1, getNumThreads());
  int lastRegion[6] = {-1, -1, -1, -1, -1, -1};
  target.regionDone->beginImage(nullptr);
  bool first = true;
  while (!shouldStop(target)) {
    if (first || restartPending_.exchange(false)) {
      if (target.lock) target.lock->lockScene();
      if (!first || !hasScene()) readScene(target.pluginManager, target.camera, target.scene);
      takeSettings(target);
      if (target.lock) target.lock->unlockScene();
      if (!first) restarts_++;
      first = false;
      complete_ = false;
      lastRegion[0] = -1;
    }
    // The image's size and the rectangle to render in its pixels: the output settings' box
    // within the control's region.
    width_ = settings_.width > 0 ? settings_.width : target.width;
    height_ = settings_.height > 0 ? settings_.height : target.height;
    int r[6] = {0, 0, width_, height_, width_, height_};
    {
      std::lock_guard<std::mutex> g(regionMutex_);
      if (regionRW_ > 0 && regionRH_ > 0) {
        const double sx = regionW_ > 0 ? static_cast<double>(width_) / regionW_ : 1.0;
        const double sy = regionH_ > 0 ? static_cast<double>(height_) / regionH_ : 1.0;
        r[0] = std::clamp(static_cast<int>(regionX_ * sx), 0, width_);
        r[1] = std::clamp(static_cast<int>(regionY_ * sy), 0, height_);
        r[2] = std::clamp(static_cast<int>(std::ceil((regionX_ + regionRW_) * sx)), r[0], width_);
        r[3] = std::clamp(static_cast<int>(std::ceil((regionY_ + regionRH_) * sy)), r[1], height_);
      }
    }
    if (settings_.hasBox) {
      r[0] = std::clamp(settings_.boxX, r[0], r[2]);
      r[1] = std::clamp(settings_.boxY, r[1], r[3]);
      r[2] = std::clamp(settings_.boxX + settings_.boxW, r[0], r[2]);
      r[3] = std::clamp(settings_.boxY + settings_.boxH, r[1], r[3]);
    }
    if (memcmp(r, lastRegion, sizeof(r)) != 0) {
      memcpy(lastRegion, r, sizeof(r));
      rx0_ = r[0], ry0_ = r[1], rx1_ = r[2], ry1_ = r[3];
      resetAccumulation(width_, height_);
      complete_ = false;
    }
    if (paused_ || complete_ || !hasScene()) {
      if (complete_ && productionMode_) break;
      waitWhilePausedOrComplete(target);
      continue;
    }
    renderPass(target, tm, numThreads);
    if (shouldStop(target) || restartPending_) continue;
    if (checkComplete(lastPassTime_ - startTime_)) target.regionDone->imageUpdated(0, 0, 0, 0);
  }
  target.regionDone->endImage(nullptr);
  return 0;
}

// ---- The plugin type ----

Plugin* JxEngineDesc::newPlugin(void*) {
  JxEngine* e = new JxEngine(this);
  std::lock_guard<std::mutex> g(mutex_);
  engines_.push_back(e);
  return e;
}

void JxEngineDesc::deletePlugin(Plugin* plugin) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    engines_.erase(std::remove(engines_.begin(), engines_.end(), plugin), engines_.end());
  }
  delete plugin;
}

}  // namespace TUtils
