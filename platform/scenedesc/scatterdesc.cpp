// Scatter definitions of scene files.
#include "platform/scenedesc/scatterdesc.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/multiscatter.h"
#include "platform/maxsdk/scatterplugins.h"
#include "platform/scenedesc/scenebuild.h"
#include "platform/scenedesc/scenerandom.h"

namespace scenedesc {

namespace {

// Turns a scatter definition into a planned action. PlanScatter reads and checks the whole
// definition first, then queues one action that creates the object, fills it and sets it on the
// node. Listed and random items go into one list, listed ones first, and share one limit. Forest
// Pack and MultiScatter items refer to source nodes, while instancing items hold meshes, and each
// family refuses the other's keys. Meshes wait for the action in shared pointers and are copied
// there into meshes the object keeps.
INode* readSource(const Cursor& c, Resolver& r) {
  INode* n = r.FindNode(c.NonEmptyString());
  if (!n) c.Expected("the name of a node");
  return n;
}

Mtl* readMaterial(const Cursor& c, Resolver& r) {
  ReferenceTarget* t = r.FindNamed(c.String());
  // A name may also stand for a map or an object, so the class is tested before the cast to Mtl.
  if (!t || t->SuperClassID() != MATERIAL_CLASS_ID) c.Expected("the name of a material in $.materials");
  return static_cast<Mtl*>(t);
}

// The mesh is kept beside the item because the item's own mesh pointer is set only when the action
// runs. Shared pointers also free the meshes if the plan is dropped.
struct PlannedItem {
  ScatterItem item;
  std::shared_ptr<Mesh> mesh;  // instancing items: the item's own mesh (null: the shared one)
};

}  // namespace

void PlanScatter(INode* node, const Cursor& def, Resolver& r, Actions& out) {
  def.AllowKeys({"plugin", "version", "items", "random"});
  const std::string plugin = def.Has("plugin") ? def.Member("plugin").String() : std::string("forestpack");
  const bool multi = plugin == "multiscatter";
  // MultiScatter items are Forest Pack items without colour or key, in world space.
  const bool forest = plugin == "forestpack" || multi;
  if (!forest && plugin != "instancing")
    def.Member("plugin").Expected("\"forestpack\", \"multiscatter\" or \"instancing\"");
  int version = kForestVersionExtended;
  if (auto v = def.Find("version")) {
    if (!forest || multi) v->Fail("unexpected key (only Forest Pack has a version)");
    version = int(v->Integer(0, 1 << 20));
  }

  std::vector<PlannedItem> items;
  std::shared_ptr<Mesh> shared;
  if (auto list = def.Find("items")) {
    list->RequireArray();
    // Tested before any element is read, so an oversized list is refused without building its
    // items.
    if (int64_t(list->Size()) > kMaxScatterItems) list->Fail("too many items");
    list->ForEachElement([&](size_t, const Cursor& c) {
      c.AllowKeys({"source", "material", "mesh", "position", "rotation", "scale", "transform", "color", "key"});
      PlannedItem p;
      p.item.tm = ReadLocalTransform(c, Matrix3());
      if (forest) {
        if (c.Has("mesh")) c.Member("mesh").Fail("unexpected key (Forest Pack items name a source node)");
        // A null source counts as none given, and the item keeps its default.
        if (auto s = c.Find("source"); s && !s->IsNull()) p.item.source = readSource(*s, r);
        if (auto m = c.Find("material"); m && !m->IsNull()) p.item.mtl = readMaterial(*m, r);
        if (auto col = c.Find("color")) {
          const Point3 v = col->ReadPoint3();
          p.item.color[0] = v.x, p.item.color[1] = v.y, p.item.color[2] = v.z;
        }
        if (auto k = c.Find("key")) p.item.key = uint32_t(k->Integer(0, UINT32_MAX));
      } else {
        for (const char* k : {"source", "material", "color", "key"})
          if (c.Has(k)) c.Member(k).Fail("unexpected key (instancing items hold a mesh)");
        // Without a mesh of its own, the item gets the random block's mesh in the action, or null
        // when there is no such block.
        if (auto m = c.Find("mesh"); m && !m->IsNull()) {
          p.mesh = std::make_shared<Mesh>();
          ReadMesh(*m, *p.mesh);
        }
      }
      items.push_back(std::move(p));
    });
  }
  if (auto rnd = def.Find("random")) {
    rnd->AllowKeys({"sources", "materials", "mesh", "count", "seed", "area", "scale"});
    const int64_t count = rnd->Member("count").Integer(0, kMaxScatterItems);
    // The limit covers both sources: 3,000,000 listed items and a count of 1,500,000 are refused.
    // The sum is taken in 64 bits and cannot overflow.
    if (int64_t(items.size()) + count > kMaxScatterItems) rnd->Member("count").Fail("too many items");
    std::vector<INode*> sources;
    std::vector<Mtl*> materials;
    if (forest) {
      Cursor s = rnd->Member("sources");
      s.RequireArray();
      // The loop below takes the item number modulo the number of sources, so an empty list would
      // divide by zero.
      if (s.Size() == 0) s.Expected("at least one source node");
      s.ForEachElement([&](size_t, const Cursor& c) { sources.push_back(readSource(c, r)); });
      if (auto m = rnd->Find("materials")) {
        m->RequireArray();
        m->ForEachElement([&](size_t, const Cursor& c) { materials.push_back(readMaterial(c, r)); });
      }
    } else {
      // Read even for a count of 0, as listed items without a mesh use it too.
      shared = std::make_shared<Mesh>();
      ReadMesh(rnd->Member("mesh"), *shared);
    }
    float area[4] = {-100, -100, 100, 100};
    if (auto a = rnd->Find("area")) {
      const Point4 v = a->ReadPoint4();
      area[0] = v.x, area[1] = v.y, area[2] = v.z, area[3] = v.w;
    }
    float scale[2] = {1, 1};
    if (auto s = rnd->Find("scale")) {
      const Point2 v = s->ReadPoint2();
      scale[0] = v.x, scale[1] = v.y;
    }
    SceneRandom random(rnd->Has("seed") ? uint32_t(rnd->Member("seed").Integer(0, UINT32_MAX)) : 1u);
    // Each item draws x, y, angle and scale in this order, and forest items three colour values
    // more. Another order would give a different scatter for the same seed.
    for (int64_t i = 0; i < count; i++) {
      PlannedItem p;
      const float x = area[0] + (area[2] - area[0]) * random.uniform();
      const float y = area[1] + (area[3] - area[1]) * random.uniform();
      const float angle = 6.2831853f * random.uniform();
      const float s = scale[0] + (scale[1] - scale[0]) * random.uniform();
      // Scale comes first, then a turn of up to a full circle in radians. The position is set
      // last, so neither of them moves it.
      Matrix3 m = ScaleMatrix(Point3(s, s, s)) * RotateZMatrix(angle);
      m.SetTrans(Point3(x, y, 0.0f));
      p.item.tm = m;
      if (forest) {
        // Sources and materials cycle independently: with 2 sources and 3 materials, item 4 takes
        // source 0 and material 1.
        const size_t k = size_t(i) % sources.size();
        p.item.source = sources[k];
        if (!materials.empty()) p.item.mtl = materials[size_t(i) % materials.size()];
        // Counts from 0 within the random block, so it can equal a key given to a listed item.
        p.item.key = uint32_t(i);
        for (float& c : p.item.color) c = random.uniform();
      }
      items.push_back(std::move(p));
    }
  }

  // Mutable because the instancing branch fills in the items' mesh pointers. The node is held by
  // plain pointer and must still exist when the action runs.
  out.push_back([node, forest, multi, version, items = std::move(items), shared]() mutable {
    if (multi) {
      InstallMultiScatter();
      auto* obj = new MultiScatterObject();
      obj->items.reserve(items.size());
      for (PlannedItem& p : items) obj->items.push_back(p.item);
      node->SetObjectRef(obj);
    } else if (forest) {
      InstallForestPack();
      // The version is set on the plug-in's settings, not on this object, so the action that runs
      // last decides it.
      ForestPackSettings().version = version;
      auto* obj = new ForestPackObject();
      obj->items.reserve(items.size());
      for (PlannedItem& p : items) obj->items.push_back(p.item);
      node->SetObjectRef(obj);
    } else {
      auto* obj = new InstancingObject();
      Mesh* common = nullptr;
      // Copied once for all items that use it; stays null when there was no random block.
      if (shared) obj->ownedMeshes.push_back(common = new Mesh(*shared));
      obj->items.reserve(items.size());
      for (PlannedItem& p : items) {
        // The object's list holds the new mesh and the item merely points to it.
        if (p.mesh)
          obj->ownedMeshes.push_back(p.item.mesh = new Mesh(*p.mesh));
        else
          p.item.mesh = common;
        obj->items.push_back(p.item);
      }
      node->SetObjectRef(obj);
    }
  });
}

}  // namespace scenedesc
