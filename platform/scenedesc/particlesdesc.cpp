// Particle-system definitions of scene files.
#include "platform/scenedesc/particlesdesc.h"

#include <bit>
#include <string>
#include <vector>

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/particleflow.h"
#include "platform/maxsdk/particles.h"
#include "platform/scenedesc/scenerandom.h"

namespace scenedesc {

namespace {

// Reads listed and random particles into one common form, then plans an action that builds the
// chosen kind of particle object and sets it on the node. Parsing and limit checks happen while
// planning; the object is made only when the action runs. Each of the three builders converts the
// common form to its own layout, and all of them turn speed per frame into speed per tick.
struct PlannedParticle {
  Point3 position, rotation, scale{1.0f, 1.0f, 1.0f}, speed;  // rotation in degrees, speed per frame
  int id = 0;
};

constexpr float kDegToRad = 3.14159265f / 180.0f;

// Turns about x, then y, then z; rotations do not commute, so another order would give other
// orientations.
Matrix3 rotationOf(const Point3& degrees) {
  Matrix3 m(1);
  m.RotateX(degrees.x * kDegToRad);
  m.RotateY(degrees.y * kDegToRad);
  m.RotateZ(degrees.z * kDegToRad);
  return m;
}

// Dividing by the ticks of a frame gives speed per tick: at 160 ticks, a speed of 16 becomes 0.1.
// The rotation is passed on in degrees.
Object* makeExtension(const std::vector<PlannedParticle>& ps, float ticks) {
  auto* o = new FakeParticleObject();
  for (const PlannedParticle& p : ps) {
    FakeParticle f;
    f.position = p.position;
    f.orientation = p.rotation;
    f.scale = p.scale;
    f.speed = p.speed / ticks;
    f.id = p.id;
    o->particles.push_back(f);
  }
  return o;
}

// Here the orientation is a quaternion made from the degrees, and the planned id is not passed on.
Object* makeParticleFlow(INode* node, const std::vector<PlannedParticle>& ps, float ticks) {
  auto* o = new FakePFSystem();
  o->AnswerAsGroupOf(node);
  for (const PlannedParticle& p : ps) {
    FakePFParticle f;
    f.position = p.position;
    f.orientation = Quat(rotationOf(p.rotation));
    f.scale = p.scale;
    f.speed = p.speed / ticks;
    o->pfParticles.push_back(f);
  }
  return o;
}

Object* makeKrakatoa(const std::vector<PlannedParticle>& ps, float ticks) {
  auto* o = new FakeKrakatoaObject();
  // The stride is the sum of the channels below: four of three 4-byte values at 0, 12, 24 and 36,
  // then one at 48, ending at 52. A new channel must change both lines.
  o->stride = 52;
  o->channels = {{"Position", 3, 0}, {"Orientation", 3, 12}, {"Scale", 3, 24}, {"Velocity", 3, 36}, {"ID", 1, 48}};
  for (const PlannedParticle& p : ps) {
    const Point3 v = p.speed / ticks;
    // The id travels as its raw bits inside a float, so it must be read back as an integer, not
    // converted as a number.
    o->addParticle({{"Position", {p.position.x, p.position.y, p.position.z}},
                    {"Orientation", {p.rotation.x, p.rotation.y, p.rotation.z}},
                    {"Scale", {p.scale.x, p.scale.y, p.scale.z}},
                    {"Velocity", {v.x, v.y, v.z}},
                    {"ID", {std::bit_cast<float>(p.id)}}});
  }
  return o;
}

}  // namespace

void PlanParticles(INode* node, const Cursor& def, Resolver&, Actions& out) {
  def.AllowKeys({"system", "list", "random"});
  const std::string system = def.Has("system") ? def.Member("system").String() : std::string("extension");
  // Checked now because the action below treats any other name as "extension".
  if (system != "extension" && system != "particleflow" && system != "krakatoa")
    def.Member("system").Expected("\"extension\", \"particleflow\" or \"krakatoa\"");

  std::vector<PlannedParticle> particles;
  if (auto list = def.Find("list")) {
    list->RequireArray();
    // Tested before the elements are read, so an oversized list is not parsed first.
    if (int64_t(list->Size()) > kMaxSceneParticles) list->Fail("too many particles");
    list->ForEachElement([&](size_t i, const Cursor& c) {
      c.AllowKeys({"position", "rotation", "scale", "speed", "id"});
      PlannedParticle p;
      // The list index serves as the id unless the definition gives one.
      p.id = int(i);
      if (auto v = c.Find("position")) p.position = v->ReadPoint3();
      if (auto v = c.Find("rotation")) p.rotation = v->ReadPoint3();
      if (auto v = c.Find("scale")) p.scale = v->ReadPoint3();
      if (auto v = c.Find("speed")) p.speed = v->ReadPoint3();
      if (auto v = c.Find("id")) p.id = v->Int();
      particles.push_back(p);
    });
  }
  if (auto rnd = def.Find("random")) {
    rnd->AllowKeys({"count", "seed", "box", "speed"});
    const int64_t count = rnd->Member("count").Integer(0, kMaxSceneParticles);
    // The limit covers listed and random particles together.
    if (int64_t(particles.size()) + count > kMaxSceneParticles) rnd->Member("count").Fail("too many particles");
    float box[6] = {-100, -100, 0, 100, 100, 100};
    if (auto b = rnd->Find("box")) {
      b->RequireArray();
      // The exact size is required because the loop below writes box by element index.
      if (b->Size() != 6) b->Expected("six numbers: [x0, y0, z0, x1, y1, z1]");
      b->ForEachElement([&](size_t i, const Cursor& c) { box[i] = c.Float(); });
    }
    const Point3 speed = rnd->Has("speed") ? rnd->Member("speed").ReadPoint3() : Point3(0.0f, 0.0f, 0.0f);
    // Without a seed a fixed 1 is used, not a value that varies between runs.
    SceneRandom random(rnd->Has("seed") ? uint32_t(rnd->Member("seed").Integer(0, UINT32_MAX)) : 1u);
    // Ids continue after the list: with 3 listed particles the first random one gets 3.
    const int first = int(particles.size());
    for (int64_t i = 0; i < count; i++) {
      PlannedParticle p;
      // Interpolates between the two corners: from -100 to 100, a draw of 0.25 gives -50. Each
      // particle takes four draws in a fixed order, x, y, z and rotation; reordering them would
      // change the scene a seed produces.
      p.position.x = box[0] + (box[3] - box[0]) * random.uniform();
      p.position.y = box[1] + (box[4] - box[1]) * random.uniform();
      p.position.z = box[2] + (box[5] - box[2]) * random.uniform();
      // Random particles turn about z only.
      p.rotation = Point3(0.0f, 0.0f, 360.0f * random.uniform());
      p.speed = speed;
      p.id = first + int(i);
      particles.push_back(p);
    }
  }
  // Captures copies, since the parsed locals no longer exist when the action runs.
  out.push_back([=] {
    // Read when the action runs, so a frame rate set by then is the one that counts.
    const float ticks = float(GetTicksPerFrame());
    Object* o = system == "particleflow" ? makeParticleFlow(node, particles, ticks)
                : system == "krakatoa"   ? makeKrakatoa(particles, ticks)
                                         : makeExtension(particles, ticks);
    node->SetObjectRef(o);
  });
}

}  // namespace scenedesc
