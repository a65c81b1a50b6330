// The scene as the engine renders it: meshes with their hierarchies, instances, lights and
// the camera, and the closest-hit and shading code of a pass over them.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "platform/core/bvh.h"
#include "platform/core/engine/atmosphere.h"
#include "platform/core/engine/cameralens.h"
#include "platform/core/engine/clipping.h"
#include "platform/core/engine/environment.h"
#include "platform/core/engine/fluidvolume.h"
#include "platform/core/engine/materiallook.h"
#include "platform/core/engine/meshmapchannels.h"
#include "platform/core/engine/motionpath.h"
#include "platform/core/engine/renderchannels.h"
#include "platform/core/engine/shadingnormals.h"
#include "platform/core/engine/specularlobe.h"
#include "platform/core/engine/spotcone.h"
#include "platform/core/engine/texturetree.h"
#include "platform/core/enginestereo.h"
#include "platform/core/teskplugin.h"

namespace TUtils {

class TeskPlugin;

// A triangle mesh with its hierarchy, built once per geometry plugin and shared by every
// instance of it; scenes keep the meshes they render alive.
struct EngineMesh {
  std::vector<Vector> verts;
  std::vector<uint32_t> tris;  // three vertex indices per triangle
  ShadingNormals shading;
  std::vector<int> faceIds;  // per triangle, its face's material ID; empty when no face has one
  std::vector<EngineMapChannel> mapChannels;
  Bvh bvh;
  BvhBox bounds;
};

// A visible node with a mesh: its transforms both ways, its diffuse colour and highlight.
struct EngineInstance {
  const EngineMesh* mesh;
  Transform toWorld;
  Transform toObject;
  Color albedo;
  std::shared_ptr<const TextureTree> albedoTexture;  // the diffuse colour where it varies; null: albedo
  SpecularLobe specular;
  // The looks of a multi-, two-sided, layered or light material; null for a single BRDF.
  std::shared_ptr<const MaterialLooks> looks;
  TeskPlugin* node;
  // The node's key frames when its transform has more than one: every pass shows the node
  // at another time between the first and the last, and the passes add up to the smear of
  // motion blur.
  std::vector<EngineMotionKey> motion;
  // Which rays see the node (camera, shadows) and whether it is a matte.
  NodeRayVisibility rays;
};

struct EngineLight {
  const PluginBase* plugin;  // the light's plugin, which the light links name
  bool directional;
  bool ambient;
  bool shadows;
  Vector pos, dir;  // dir: the direction the light travels (directional lights)
  Color color;
  float decay;
  SpotCone cone;
  bool oneSided = false;  // lights only the side dir points to (rectangles and discs)
};

struct EngineCamera {
  Transform toWorld = Transform::identity();
  float fov = 0.785398f;
  bool ortho = false;
  float orthoWidth = 1.0f;
  EngineStereo stereo;
  // The dome camera's fisheye (its full angle across the width) and mirroring.
  bool dome = false;
  float domeFov = 6.2831853f;
  bool flipX = false, flipY = false;
  // The view's key frames when it moves: each pass looks from another moment of them, so a
  // moving camera smears the image as moving nodes smear themselves.
  std::vector<EngineMotionKey> motion;

  // The camera-space ray through position (px, py) of a width x height image of one eye.
  void eyeImageRay(float px, float py, int width, int height, Vector* org, Vector* dir) const {
    const float x = 2.0f * px / static_cast<float>(width) - 1.0f;
    const float y = 1.0f - 2.0f * py / static_cast<float>(height);
    const float aspect = static_cast<float>(height) / static_cast<float>(width);
    if (dome) {
      *org = Vector();
      *dir = domeCameraRay(x, y, aspect, domeFov, flipX, flipY);
    } else if (ortho) {
      const float hw = orthoWidth * 0.5f;
      *org = Vector(x * hw, y * hw * aspect, 0.0f);
      *dir = Vector(0.0f, 0.0f, -1.0f);
    } else {
      const float th = std::tan(fov * 0.5f);
      *org = Vector();
      *dir = normalized(Vector(x * th, y * th * aspect, -1.0f));
    }
  }
};

// The texture coordinates of an object-space point of a mesh's triangle.
class MeshPointCoords final : public TextureCoords {
 public:
  MeshPointCoords(const EngineMesh& mesh, uint32_t tri, const Vector& point) : mesh_(mesh), tri_(tri), point_(point) {}
  bool uvw(int channel, Vector* out) const override {
    for (const EngineMapChannel& c : mesh_.mapChannels) {
      if (c.index != channel) continue;
      if (!barycentricDone_) {
        barycentric(mesh_.verts[mesh_.tris[tri_ * 3]], mesh_.verts[mesh_.tris[tri_ * 3 + 1]],
                    mesh_.verts[mesh_.tris[tri_ * 3 + 2]], point_, &u_, &v_);
        barycentricDone_ = true;
      }
      return mapChannelAt(c, tri_, u_, v_, out);
    }
    return false;
  }

 private:
  const EngineMesh& mesh_;
  uint32_t tri_;
  Vector point_;
  mutable bool barycentricDone_ = false;
  mutable float u_ = 0.0f, v_ = 0.0f;
};

struct SceneHit {
  float t;
  int instance;
  uint32_t tri;    // the triangle of the instance's mesh
  Vector normal;   // world space, not normalised
  Vector shading;  // the interpolated shading normal, world space, not normalised
};

// What a pass renders. The engine replaces it whole after a structural change, or patches
// it in place (instances and the refitted top level) while no pass holds it.
class EngineScene {
 public:
  // Moves every moving instance and a moving camera to fraction u (0 to 1) of the window, or
  // of each one's key range when the window is not set.
  void moveTo(double u, const MotionWindow& window = MotionWindow());
  bool moving = false;                                    // some instance has motion keys
  std::vector<std::shared_ptr<const EngineMesh>> meshes;  // every mesh an instance points to
  std::vector<EngineInstance> instances;
  std::vector<BvhBox> boxes;  // per instance: its world box, the top level's primitives
  std::vector<EngineLight> lights;
  EngineAtmosphere atmosphere;
  EngineCamera camera;
  EngineEnvironment environment;
  Bvh top;
  float scale = 1.0f;  // the scene's size, for ray offsets
  uint64_t geometryBytes = 0;
  EngineFluids fluids;
  std::vector<EngineClipper> clippers;

  // Closest (any = false) or any hit before tmax of a ray of kind: nodes hidden from that
  // kind of ray and the parts clippers cut away are not hit.
  bool intersect(const Vector& org, const Vector& dir, float tmax, bool any, SceneHit* hit,
                 RayKind kind = RayKind::kOther) const {
    BvhRay ray(org, dir);
    int bestInstance = -1;
    uint32_t bestTri = 0;
    std::vector<const EngineClipper*> cuts;
    const bool found = top.traverse(ray, tmax, any, [&](uint32_t ii, float tm) {
      const EngineInstance& in = instances[ii];
      if (!in.rays.sees(kind)) return tm;
      cuts.clear();
      for (const EngineClipper& c : clippers)
        if (c.appliesTo(in.node, kind)) cuts.push_back(&c);
      const Vector o = in.toObject.transformPoint(org);
      const Vector d = in.toObject.transformVector(dir);
      BvhRay local(o, d);
      float t = tm;
      uint32_t tri = 0;
      const EngineMesh& m = *in.mesh;
      in.mesh->bvh.traverse(local, t, any, [&](uint32_t f, float tmx) {
        const float ft = intersectTriangle(m, f, o, d, tmx);
        if (ft < tmx && !cuts.empty()) {
          // The ray's parameter is the same in both spaces.
          const Vector p = org + dir * ft;
          for (const EngineClipper* c : cuts)
            if (c->removes(p)) return FLT_MAX;
        }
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
      hit->tri = bestTri;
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

  // The world-space ray through (px, py); in a stereo image, through the eye's camera.
  void primaryRay(float px, float py, int width, int height, Vector* org, Vector* dir) const {
    const int eye = camera.stereo.eyeOf(px, py, width, height);
    Vector o, d;
    camera.eyeImageRay(px, py, width, height, &o, &d);
    camera.stereo.eyeRay(eye, &o, &d);
    *org = camera.toWorld.transformPoint(o);
    *dir = normalized(camera.toWorld.transformVector(d));
  }

  // The colour seen along a ray and its coverage; rays counts the rays traced. With sample,
  // also what the render channels show of the surface hit.
  Color shade(const Vector& org, const Vector& dir, float* alpha, uint32_t* rays,
              EngineChannelSample* sample = nullptr) const {
    SceneHit hit;
    (*rays)++;
    const bool found = intersect(org, dir, FLT_MAX, false, &hit, RayKind::kCamera);
    // A matte shows what lies behind it, without coverage.
    if (!found || instances[static_cast<size_t>(hit.instance)].rays.matte) {
      *alpha = 0.0f;
      const Color background = atmosphere.throughFog(environment.along(dir), 0.0f, true, alpha);
      return fluids.empty() ? background : fluids.composite(org, dir, FLT_MAX, background, alpha);
    }
    *alpha = 1.0f;
    const EngineInstance& in = instances[static_cast<size_t>(hit.instance)];
    Vector n = normalized(hit.normal);
    Vector ns = normalized(hit.shading);
    const bool backSide = dot(n, dir) > 0.0f;
    if (backSide) {  // both sides of a face are lit
      n = -n;
      ns = -ns;
    }
    Color albedo = in.albedo;
    const TextureTree* albedoTexture = in.albedoTexture.get();
    const SpecularLobe* specular = &in.specular;
    Color emission;
    if (in.looks) {
      const std::vector<int>& ids = in.mesh->faceIds;
      const SidedLook& sided = in.looks->forFace(hit.tri < ids.size() ? ids[hit.tri] : 0);
      const SurfaceLook& look = backSide ? sided.back : sided.front;
      albedo = look.albedo;
      albedoTexture = look.albedoTexture.get();
      specular = &look.specular;
      emission = look.emission;
    }
    const Vector p = org + dir * hit.t;
    if (albedoTexture) albedo = albedoTexture->eval(MeshPointCoords(*in.mesh, hit.tri, in.toObject.transformPoint(p)));
    if (dot(ns, dir) > 0.0f) ns = n;  // a shading normal turned away from the viewer
    const Vector start = p + n * (1e-4f * scale);
    Color light, highlight;
    for (const EngineLight& l : lights) {
      if (!atmosphere.lights(l.plugin, in.node)) continue;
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
        if (l.oneSided) falloff *= std::max(0.0f, dot(l.dir, -toLight));
        if (falloff <= 0.0f) continue;
      }
      const float cosTheta = dot(ns, toLight);
      if (cosTheta <= 0.0f) continue;
      if (l.shadows) {
        (*rays)++;
        const float tmax = l.directional ? FLT_MAX : dist * 0.999f;
        if (intersect(start, toLight, tmax, true, nullptr, RayKind::kShadow)) continue;
      }
      light = light + l.color * (cosTheta * falloff);
      if (specular->on()) highlight = highlight + l.color * specular->eval(ns, toLight, -dir) * falloff;
    }
    const Color diffuseLight = albedo * light * specular->diffuseWeight();
    if (sample) {
      sample->hit = true;
      sample->depth = dot(p - camera.toWorld.transformPoint(Vector()),
                          normalized(camera.toWorld.transformVector(Vector(0.0f, 0.0f, -1.0f))));
      sample->normal = ns;
      sample->renderId = hit.instance + 1;
      sample->node = in.node;
      sample->diffuse = albedo;
      sample->lighting = diffuseLight;
    }
    const Color surface = atmosphere.throughFog(emission + diffuseLight + highlight, hit.t, false, alpha);
    return fluids.empty() ? surface : fluids.composite(org, dir, hit.t, surface, alpha);
  }
};

}  // namespace TUtils
