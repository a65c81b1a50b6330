// Particle systems of scene files: each kind of system holds the listed and the random
// particles, speeds per frame become speeds per tick, ids follow the list unless given, and
// the random placement stays inside its box.
#include <bit>
#include <cstring>

#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/particleflow.h"
#include "platform/maxsdk/particles.h"
#include "platform/scenedesc/tests/scenetest.h"

namespace {

using SceneParticles = scenetest::HostTest;

// Builds one scene text with two listed and fifty random particles, which the test loads three
// times with only the system name changed. After each load it reads the particles from the
// object's own storage: a vector for the first two kinds, a packed byte buffer for the third. The
// name is pasted into the JSON as it stands, so it must need no escaping.
std::string sceneOf(const char* system) {
  return std::string(R"({"time": {"frameRate": 30}, "nodes": [{"name": "PS", "particles": {"system": ")") + system +
         R"(", "list": [{"position": [1, 2, 3], "speed": [0, 0, 3]}, {"position": [4, 5, 6], "id": 70}],
          "random": {"count": 50, "seed": 9, "box": [-1, -2, -3, 1, 2, 3]}}}]})";
}

TEST_F(SceneParticles, EachSystemHoldsItsParticles) {
  {
    scenedesc::Scene* s = Load(sceneOf("extension"));
    ASSERT_TRUE(s);
    // At 30 frames per second a frame is 160 ticks, so 3 units per frame become 0.01875 per tick.
    const float perTick = 3.0f / float(GetTicksPerFrame());
    auto* o = dynamic_cast<FakeParticleObject*>(s->Node("PS")->GetObjectRef());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->particles.size(), 52u);
    EXPECT_EQ(o->particles[0].position, Point3(1, 2, 3));
    EXPECT_FLOAT_EQ(o->particles[0].speed.z, perTick);
    EXPECT_EQ(o->particles[1].id, 70);
    // The first random particle takes its index as id; the 70 given to the one before does not
    // shift the numbering.
    EXPECT_EQ(o->particles[2].id, 2);
    for (const FakeParticle& p : o->particles) {
      // Skips the two listed particles by address, since (4, 5, 6) lies outside the box.
      if (&p < &o->particles[2]) continue;
      EXPECT_TRUE(p.position.x >= -1 && p.position.x <= 1 && p.position.y >= -2 && p.position.y <= 2 &&
                  p.position.z >= -3 && p.position.z <= 3);
    }
  }
  {
    scenedesc::Scene* s = Load(sceneOf("particleflow"));
    ASSERT_TRUE(s);
    const float perTick = 3.0f / float(GetTicksPerFrame());
    INode* node = s->Node("PS");
    auto* o = dynamic_cast<FakePFSystem*>(node->GetObjectRef());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->pfParticles.size(), 52u);
    EXPECT_EQ(o->pfParticles[1].position, Point3(4, 5, 6));
    EXPECT_FLOAT_EQ(o->pfParticles[0].speed.z, perTick);
    // The system is its own particle group.
    auto* group = static_cast<IParticleGroup*>(static_cast<Object*>(o)->GetInterface(PARTICLEGROUP_INTERFACE));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetParticleSystem(), node);
    EXPECT_EQ(GetPFObject(o), o);
  }
  {
    scenedesc::Scene* s = Load(sceneOf("krakatoa"));
    ASSERT_TRUE(s);
    auto* o = dynamic_cast<FakeKrakatoaObject*>(s->Node("PS")->GetObjectRef());
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->data.size(), size_t(52 * o->stride));
    float position[3];
    int id = 0;
    // Record 1 starts one stride into the buffer, with its position first and its id 48 bytes
    // further on. Copying the bytes avoids reading them through a pointer of the wrong type or
    // alignment.
    std::memcpy(position, o->data.data() + o->stride, sizeof position);
    std::memcpy(&id, o->data.data() + o->stride + 48, sizeof id);
    EXPECT_EQ(position[2], 6.0f);
    EXPECT_EQ(id, 70);
  }
}

}  // namespace
