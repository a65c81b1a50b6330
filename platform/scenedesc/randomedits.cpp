// Seeded random edit scripts of a scene.
#include "platform/scenedesc/randomedits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/object.h"
#include "platform/scenedesc/scene.h"

namespace scenedesc {

namespace {

// A small generator of our own (splitmix64), so that a seed gives the same script on every
// library and platform.
class Random {
 public:
  // The exclusive or is one-to-one, so different seeds start from different states, and seed 0
  // does not start from zero.
  explicit Random(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  uint64_t next() {
    // The step is odd and unsigned arithmetic wraps, so the state passes through all 2^64 values
    // before it repeats.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [0, 1)
  double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // [0, n); n > 0
  size_t below(size_t n) { return size_t(next() % n); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty, since below(0) would divide by zero; callers test for that
    // first. The reference lasts only until the vector changes.
    return v[below(v.size())];
  }

 private:
  uint64_t state_;
};

// Rounded for a readable script; the host reads the same numbers either way.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

std::string className(ReferenceTarget* t) {
  MSTR name;
  if (t) t->GetClassName(name);
  return name.ToUTF8();
}

// The kinds of edits, with their shares of a script.
enum EditKind {
  kMove,
  kMaterial,
  kLight,
  kAdd,
  kDelete,
  kAddDelete,
  kTime,
  kSharedObject,
  kNodeMaterial,
  kEnvironment,
  kEditKinds
};
// Percentages in the order of EditKind. They add up to 100, the range of the roll in run, so a
// change to one share needs an opposite change to another.
constexpr int kShares[kEditKinds] = {27, 14, 10, 10, 9, 6, 8, 8, 5, 3};

// Collects what the scene offers for editing when constructed, then writes one script in run
// without touching the scene. geometry_ and lights_ follow the script as it grows: add enters a
// name and forget removes it, so a later edit names only nodes that exist at that point. All
// choices draw from rnd_ in sequence, so an extra or moved draw changes the rest of the script for
// the same seed.
class Generator {
 public:
  Generator(const Scene& scene, const RandomEditOptions& o) : o_(o), rnd_(o.seed) {
    Interface* ip = GetCOREInterface();
    const TimeValue now = ip->GetTime();
    const Interval range = ip->GetAnimRange();
    // The animation range is in ticks: at 160 per frame, an end of 16000 is frame 100. The
    // fallback avoids a division by zero.
    const int tpf = GetTicksPerFrame() > 0 ? GetTicksPerFrame() : 160;
    firstFrame_ = range.Start() / tpf;
    // Keeps the last frame from falling before the first, so time has at least one frame to pick.
    lastFrame_ = std::max(firstFrame_, range.End() / tpf);
    bool any = false;
    for (const std::string& name : scene.NodeNames()) {
      INode* node = scene.Node(name);
      Object* object = node ? node->GetObjectRef() : nullptr;
      // The base object decides the kind, so a node with modifiers is sorted by what lies under
      // them.
      Object* base = object ? object->FindBaseObject() : nullptr;
      const SClass_ID sc = base ? base->SuperClassID() : 0;
      if (sc == GEOMOBJECT_CLASS_ID) {
        geometry_.push_back(name);
      } else if (sc == LIGHT_CLASS_ID) {
        lights_.push_back(name);
      } else {
        // Other nodes, cameras among them, leave before their position is read, so they are not
        // edited and do not widen the box.
        continue;
      }
      const Point3 p = node->GetNodeTM(now).GetTrans();
      // The first node sets both corners; otherwise the box would also take in the starting value
      // of lo_ and hi_.
      if (!any) lo_ = hi_ = p;
      any = true;
      lo_ = Point3(std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z));
      hi_ = Point3(std::max(hi_.x, p.x), std::max(hi_.y, p.y), std::max(hi_.z, p.z));
    }
    if (!any) lo_ = Point3(-50, -50, 0), hi_ = Point3(50, 50, 20);
    // Height is left out, and the minimum of 10 keeps sizes and positions spread when all nodes
    // share one spot.
    extent_ = std::max(10.0f, std::max(hi_.x - lo_.x, hi_.y - lo_.y));
    for (const std::string& name : scene.Names(Scene::kMaterial))
      if (className(scene.Material(name)) == "Standard") materials_.push_back(name);
    // Only the classes whose parameters sharedObject knows how to set.
    for (const std::string& name : scene.Names(Scene::kObject)) {
      const std::string c = className(scene.Object(name));
      if (c == "Box" || c == "Sphere" || c == "Cylinder") objects_.push_back({name, c});
    }
  }

  Json run() {
    Json edits = Json::array();
    // Bursts: about a third of the edits share the time of the one before, so that the
    // session takes them in one flush.
    std::vector<double> gaps;
    double total = 0.0;
    for (int i = 0; i < o_.count; i++) {
      // The first gap is zero, so the script begins exactly at the start time.
      const double g = i == 0 || rnd_.unit() < 0.35 ? 0.0 : rnd_.range(0.2, 1.0);
      gaps.push_back(g);
      total += g;
    }
    // Stretches the gaps to fill the time asked: a total of 40 over 3 seconds gives 0.075, so a
    // gap of 0.8 becomes 0.06 seconds. If all gaps are zero, as with a single edit, everything
    // happens at the start time.
    const double scale = total > 0.0 ? o_.seconds / total : 0.0;
    double at = o_.start;
    // Counts edits rather than turns, because an add-and-delete turn writes two. Such a script
    // takes fewer turns, may leave gaps unused and can end before the full time.
    for (int i = 0; int(edits.size()) < o_.count; i++) {
      at += gaps[size_t(std::min(i, o_.count - 1))] * scale;
      const double when = std::round(at * 1000.0) / 1000.0;
      const int left = o_.count - int(edits.size());
      // The last place is kept for a move, or for a time change when there is nothing to move.
      if (left == 1) {
        if (!move(edits, when)) time(edits, when);
        continue;
      }
      EditKind kind = kindFor(rnd_.below(100));
      // The pair takes two places and the closing move one, so with two left it becomes a plain
      // add.
      if (kind == kAddDelete && left < 3) kind = kAdd;
      one(edits, when, kind);
    }
    return Json{{"edits", edits}};
  }

 private:
  struct LibraryObject {
    std::string name, cls;
  };

  static EditKind kindFor(size_t roll) {
    // Walks the running sum of the shares: a roll of 45 passes 27 and 41 and stops at 51, which is
    // kLight.
    int sum = 0;
    for (int k = 0; k < kEditKinds; k++) {
      sum += kShares[k];
      if (int(roll) < sum) return EditKind(k);
    }
    return kMove;
  }

  // One edit of kind, or of a kind the scene allows when it has nothing for this one.
  void one(Json& edits, double at, EditKind kind) {
    // A case that finds nothing to edit breaks out to the move below, as kMove does, so each call
    // writes at least one edit.
    switch (kind) {
      case kMaterial:
        if (material(edits, at)) return;
        break;
      case kLight:
        if (light(edits, at)) return;
        break;
      case kAdd: add(edits, at); return;
      case kDelete:
        if (remove(edits, at)) return;
        break;
      case kAddDelete: {
        const std::string name = add(edits, at);
        edits.push_back({{"at", at}, {"op", "delete"}, {"node", name}});
        // Later turns must not pick the node, which is already gone at this point of the script.
        forget(name);
        return;
      }
      case kTime: time(edits, at); return;
      case kSharedObject:
        if (sharedObject(edits, at)) return;
        break;
      case kNodeMaterial:
        if (nodeMaterial(edits, at)) return;
        break;
      case kEnvironment:
        edits.push_back({{"at", at}, {"op", "set"}, {"environment", {{"background", color()}}}});
        return;
      default: break;
    }
    if (!move(edits, at)) time(edits, at);
  }

  Json position() {
    // Spreads a tenth of the extent past the box: x from -50 to 50 with extent 100 gives -60 to
    // 60, and heights from 0 to 10. Braced lists evaluate left to right, which fixes the order of
    // the draws.
    return Json::array({round2(rnd_.range(lo_.x - 0.1 * extent_, hi_.x + 0.1 * extent_)),
                        round2(rnd_.range(lo_.y - 0.1 * extent_, hi_.y + 0.1 * extent_)),
                        round2(rnd_.range(0.0, 0.1 * extent_))});
  }
  Json color() {
    return Json::array(
        {round2(rnd_.range(0.05, 0.95)), round2(rnd_.range(0.05, 0.95)), round2(rnd_.range(0.05, 0.95))});
  }

  bool move(Json& edits, double at) {
    // Joining the lists gives every node the same chance, however few lights there are.
    std::vector<std::string> movable = geometry_;
    movable.insert(movable.end(), lights_.begin(), lights_.end());
    if (movable.empty()) return false;
    Json e = {{"at", at}, {"op", "move"}, {"node", rnd_.pick(movable)}, {"position", position()}};
    if (rnd_.unit() < 0.5) e["rotation"] = Json::array({0, 0, round2(rnd_.range(0.0, 360.0))});
    edits.push_back(e);
    return true;
  }

  bool material(Json& edits, double at) {
    if (materials_.empty()) return false;
    edits.push_back(
        {{"at", at}, {"op", "set"}, {"material", rnd_.pick(materials_)}, {"params", {{"diffuse", color()}}}});
    return true;
  }

  bool light(Json& edits, double at) {
    if (lights_.empty()) return false;
    Json params = rnd_.unit() < 0.5 ? Json{{"intensity", round2(rnd_.range(0.2, 1.6))}} : Json{{"color", color()}};
    edits.push_back({{"at", at}, {"op", "set"}, {"node", rnd_.pick(lights_)}, {"object", {{"params", params}}}});
    return true;
  }

  std::string add(Json& edits, double at) {
    char name[32];
    // The counter only rises, so a name is not used again after its node was deleted.
    std::snprintf(name, sizeof name, "Added%05d", ++added_);
    Json node = {{"name", name}};
    // With shared objects in the library, half of the added nodes are instances and a quarter each
    // boxes and spheres; without them, boxes and spheres split evenly.
    if (!objects_.empty() && rnd_.unit() < 0.5) {
      node["object"] = rnd_.pick(objects_).name;  // an instance of a shared object
    } else if (rnd_.unit() < 0.5) {
      // Sizes follow the scene: an extent of 100 gives box sides of 2 to 8, and the spheres below
      // radii of 1 to 4.
      const double s = 0.02 * extent_;
      node["object"] = {{"class", "Box"},
                        {"params",
                         {{"length", round2(rnd_.range(s, 4 * s))},
                          {"width", round2(rnd_.range(s, 4 * s))},
                          {"height", round2(rnd_.range(s, 4 * s))}}}};
    } else {
      node["object"] = {{"class", "Sphere"}, {"params", {{"radius", round2(rnd_.range(0.01, 0.04) * extent_)}}}};
    }
    if (!materials_.empty()) node["material"] = rnd_.pick(materials_);
    node["position"] = position();
    edits.push_back({{"at", at}, {"op", "add"}, {"node", node}});
    geometry_.push_back(name);
    return name;
  }

  void forget(const std::string& name) {
    for (std::vector<std::string>* list : {&geometry_, &lights_})
      list->erase(std::remove(list->begin(), list->end(), name), list->end());
  }

  bool remove(Json& edits, double at) {
    // Lights go now and then too (the last one gone, the host's default lights take over).
    const bool light = !lights_.empty() && rnd_.unit() < 0.1;
    const std::vector<std::string>& from = light ? lights_ : geometry_;
    if (from.empty()) return false;
    // A copy, because forget erases the entry that pick refers to.
    const std::string name = rnd_.pick(from);
    edits.push_back({{"at", at}, {"op", "delete"}, {"node", name}});
    forget(name);
    return true;
  }

  void time(Json& edits, double at) {
    // The added 1 makes the last frame eligible: frames 0 to 100 are 101 choices.
    const int frame = firstFrame_ + int(rnd_.below(size_t(lastFrame_ - firstFrame_ + 1)));
    edits.push_back({{"at", at}, {"op", "time"}, {"frame", frame}});
  }

  bool sharedObject(Json& edits, double at) {
    if (objects_.empty()) return false;
    const LibraryObject& o = rnd_.pick(objects_);
    const double s = 0.02 * extent_;
    Json params;
    if (o.cls == "Box")
      params = {{"length", round2(rnd_.range(s, 4 * s))}, {"height", round2(rnd_.range(s, 4 * s))}};
    else if (o.cls == "Sphere")
      params = {{"radius", round2(rnd_.range(0.5 * s, 2 * s))}};
    else
      params = {{"radius", round2(rnd_.range(0.5 * s, 2 * s))}, {"height", round2(rnd_.range(s, 4 * s))}};
    // Addresses the object by its library name rather than through a node, so the nodes that share
    // it change together.
    edits.push_back({{"at", at}, {"op", "set"}, {"object", o.name}, {"params", params}});
    return true;
  }

  bool nodeMaterial(Json& edits, double at) {
    if (materials_.empty() || geometry_.empty()) return false;
    edits.push_back({{"at", at}, {"op", "set"}, {"node", rnd_.pick(geometry_)}, {"material", rnd_.pick(materials_)}});
    return true;
  }

  // Refers to the caller's options, which must outlive the generator; MakeRandomEdits uses it
  // within a single expression.
  const RandomEditOptions& o_;
  Random rnd_;
  std::vector<std::string> geometry_, lights_, materials_;
  std::vector<LibraryObject> objects_;
  Point3 lo_, hi_;
  float extent_ = 100.0f;
  int firstFrame_ = 0, lastFrame_ = 0;
  int added_ = 0;
};

}  // namespace

Json MakeRandomEdits(const Scene& scene, const RandomEditOptions& options) { return Generator(scene, options).run(); }

}  // namespace scenedesc
