// Particle sources and the particle instancer with fake particle systems: transforms and
// picks per particle, velocities under motion blur (none for an empty interval), reuse of an
// unchanged list, the systems table choice, Particle Flow's channels with their defaults,
// Krakatoa streams that are not sound and a Krakatoa object behind another object.
#include <gtest/gtest.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "export/scene/geom_dispatch.h"
#include "export/scene/instancer.h"
#include "export/scene/instancer_particles.h"
#include "export/scene/node_export.h"
#include "export/scene/particlesource.h"
#include "export/scene/tests/exporttest.h"
#include "export/scene/tests/instancewalk.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/particleflow.h"
#include "platform/maxsdk/particles.h"
#include "platform/scenedesc/scene.h"
#include "platform/scenedesc/scenefile.h"
#include "plugins/tests/golden.h"

using TUtils::TeskPlugin;

namespace {

// The particle-instancer class with its block, two sources (one scaled unevenly), two systems.
const char* const kScene = R"({
  "version": 1,
  "classes": {"Particle Instancer": {"superClass": "geometry", "classId": ["0x0c1b7df7", "0x02873f9a"], "blocks": [
    {"id": 0, "params": [
      {"id": 0, "name": "sources", "type": "node", "tab": 0}, {"id": 2, "name": "systems", "type": "node", "tab": 0},
      {"id": 3, "name": "mode", "type": "int", "default": 0}, {"id": 4, "name": "seed", "type": "int", "default": 0},
      {"id": 5, "name": "visible", "type": "float", "default": 100}, {"id": 8, "name": "useSystems", "type": "int", "default": 1},
      {"id": 9, "name": "otherSystems", "type": "node", "tab": 0}]}]}},
  "nodes": [
    {"name": "Box", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 1}}},
    {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 1, "segs": 8}}, "scale": [2, 1, 1],
     "rotation": [0, 0, 90], "position": [50, 0, 0]},
    {"name": "PS1"}, {"name": "PS2"}, {"name": "PSK"}, {"name": "PF Event"}, {"name": "PF Source"},
    {"name": "Instancer", "object": {"class": "Particle Instancer",
     "params": {"sources": ["Box", "Ball"], "systems": ["PS1"], "otherSystems": ["PS2"]}}}
  ]
})";

// Reports a fixed blur interval and ignores the time it is asked about. A test sets start and end
// before exporting; left at 0 and 0 the interval is empty.
class BlurRenderer : public exporttest::FakeRenderer {
 public:
  void getMotionBlurInterval(TimeValue, TimeValue& s, TimeValue& e) override { s = start, e = end; }
  TimeValue start = 0, end = 0;
};

// Keeps each message as formatted text so that a test can compare the wording. vsnprintf cuts a
// text longer than 255 characters and still terminates it.
struct Messages : ParticleLogger {
  void message(const char* format, ...) override {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    texts.push_back(buf);
  }
  std::vector<std::string> texts;
};

// Shared set-up for the instancer and particle source tests. The scene owns the nodes, while the
// fake objects put on them with own() belong to the fixture.
class ParticleInstancerTest : public exporttest::ExportTest {
 protected:
  // PS1 gets four particles at x = 0 to 3 with ids 0 to 3 and a speed of 0.01 per tick along x.
  // PS2 gets a single one at y = 9, so a position alone tells which system an instance came from.
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    GetCOREInterface()->SetTime(0, FALSE);
    registerParticleInstancerTranslator();
    std::string error;
    scene = scenedesc::LoadSceneText(kScene, "particles.json", &error);
    // A fatal failure here makes gtest skip the test body, so the tests can use scene without
    // checking it. TearDown still runs, possibly with no scene and no objects.
    ASSERT_TRUE(scene) << error;
    ps1 = own(new FakeParticleObject());
    ps2 = own(new FakeParticleObject());
    scene->Node("PS1")->SetObjectRef(ps1);
    scene->Node("PS2")->SetObjectRef(ps2);
    for (int i = 0; i < 4; i++) {
      FakeParticle p;
      p.position = Point3(float(i), 0.0f, 0.0f);
      p.speed = Point3(0.01f, 0.0f, 0.0f);
      p.id = i;
      ps1->particles.push_back(p);
    }
    // The particle stays in the list, so PS1 still holds four entries but yields three instances.
    ps1->particles[1].age = -1;  // not alive
    FakeParticle other;
    other.position = Point3(0.0f, 9.0f, 0.0f);
    other.id = 7;
    ps2->particles.push_back(other);
  }
  // The translators, geometry caches and export settings are shared by the whole process and would
  // carry over into the next test, so they are reset here. The owned objects are deleted while the
  // scene whose nodes refer to them still exists; the scene goes last.
  void TearDown() override {
    NodeTranslators::clearObjectTranslators();
    geometryUseCounts().clear();
    geometryCache().clear();
    SceneExportState::motionBlur = 0;
    SceneExportState::useProductionSettings = 0;
    for (Object* o : owned_) o->DeleteMe();
    exporttest::ExportTest::TearDown();
    scene.reset();
  }
  // Hands the object to the fixture, which calls DeleteMe on it in TearDown. Pass each object once
  // and don't delete it in the test, or it is deleted twice.
  template <class O>
  O* own(O* o) {
    owned_.push_back(o);
    return o;
  }
  // Block 0 of the Instancer node's object, as declared in kScene. Tests write to it between two
  // exports to change the settings.
  IParamBlock2* block() { return scene->Node("Instancer")->GetObjectRef()->GetParamBlock(0); }
  // Runs a full export of the Instancer node. Passing the plugin of an earlier export as existing
  // lets the exporter reuse it; null stands for a first export. The result is null when there is
  // nothing to instance.
  TeskPlugin* exportInstancer(TeskPlugin* existing = nullptr) {
    NodeUpdateFlags f;
    f.setFullExport();
    int changed = 0;
    return exportNode(scene->Node("Instancer"), nullptr, existing, &f, &changed);
  }
  instancewalk::WalkedList walked(TeskPlugin* p) { return instancewalk::walk(previousInstances(p)); }

  std::unique_ptr<scenedesc::Scene> scene;
  FakeParticleObject *ps1 = nullptr, *ps2 = nullptr;
  // A member and not a local, so that its address in currentRenderer stays valid until the fixture
  // is destroyed, after TearDown.
  BlurRenderer blur;

 private:
  std::vector<Object*> owned_;
};

}  // namespace

TEST_F(ParticleInstancerTest, EveryLiveParticleShowsTheSourceItsIdPicks) {
  TeskPlugin* p = exportInstancer();
  ASSERT_TRUE(p);
  // rfind with position 0 matches at the start only, so this checks the prefix and leaves the
  // varying rest of the name open.
  EXPECT_EQ(std::string(p->getPluginName()).rfind("Instancer@node_", 0), 0u);
  EXPECT_EQ(p->getParam("shading_needs_ids")->getInt(0, 0.0), 1);
  const instancewalk::WalkedList w = walked(p);
  ASSERT_TRUE(w.sound);
  ASSERT_EQ(w.instances.size(), 3u);  // particle 1 is not alive
  EXPECT_EQ(w.instances[0].id, 0);
  EXPECT_EQ(w.instances[1].id, 1);  // ids are positions in the collected list
  // Particle ids 0 and 2 pick the Box, 3 the Ball.
  EXPECT_EQ(w.instances[0].node, w.instances[1].node);
  EXPECT_NE(w.instances[1].node, w.instances[2].node);
  // The node found by walking the list is the same one the list returns for index 0.
  EXPECT_EQ(w.instances[0].node, previousInstances(p)->getInstanceNode(0));
  // Motion blur off: the velocity transforms are zero.
  for (const auto& i : w.instances) {
    EXPECT_EQ(i.velocity.offs.x, 0.0);
    EXPECT_EQ(i.velocity.m.f[0].x, 0.0f);
  }
  // The Ball's own scale (2 along its x axis, turned 90 degrees) reaches its instance
  // without the rotation or its position: the x axis is scaled 2 and stays along x.
  EXPECT_NEAR(w.instances[2].transform.m.f[0].x, 2.0f, 1e-5f);
  // With the rotation kept, the 90 degrees would turn the scaled axis onto y, giving about 0 in
  // the check above and 2 here.
  EXPECT_NEAR(w.instances[2].transform.m.f[0].y, 0.0f, 1e-5f);
  // 3 is the position of particle 3 alone; the Ball's own 50 along x is not added.
  EXPECT_NEAR(w.instances[2].transform.offs.x, 3.0, 1e-5);
  EXPECT_NEAR(w.instances[0].transform.m.f[0].x, 1.0f, 1e-5f);
  // The plugin scene and the list; the name hashes node handles, which count across tests.
  std::string dump = TUtils::dumpPluginScene(factory()) + "instances:\n" + instancewalk::describe(w, factory());
  const std::string name = p->getPluginName();
  // The search resumes at the replaced spot. It ends because the placeholder does not contain the
  // name, which starts with "Instancer@node_".
  for (size_t at = dump.find(name); at != std::string::npos; at = dump.find(name, at))
    dump.replace(at, name.size(), "<instancer>");
  golden::expectText(dump, "instancer_particles.txt");
}

// Velocities are scaled to one frame whatever the length of the blur interval, so intervals of
// different lengths must give the same value.
TEST_F(ParticleInstancerTest, MotionBlurGivesVelocitiesPerFrameAndAnEmptyIntervalNone) {
  SceneExportState::motionBlur = 1;
  SceneExportState::currentRenderer = &blur;
  const int tpf = GetTicksPerFrame();
  struct Case {
    TimeValue start, end;
    double velocity;  // per frame along x
  };
  // The first interval is half a frame: the particle moves 0.01 * tpf / 2, which is doubled to a
  // full frame. The second is two frames, so its movement is halved. The third has no length and
  // must give 0.
  const Case cases[] = {{-tpf / 4, tpf / 4, 0.01 * tpf}, {0, 2 * tpf, 0.01 * tpf}, {tpf, tpf, 0.0}};
  for (const Case& c : cases) {
    blur.start = c.start, blur.end = c.end;
    TeskPlugin* p = exportInstancer();
    ASSERT_TRUE(p);
    const instancewalk::WalkedList w = walked(p);
    ASSERT_EQ(w.instances.size(), 3u);
    EXPECT_NEAR(w.instances[0].velocity.offs.x, c.velocity, 1e-4) << c.start << ".." << c.end;
    // Dividing by an interval of length zero would give infinity or NaN.
    EXPECT_TRUE(std::isfinite(w.instances[0].velocity.offs.x));
    // Ends the export session so that the next interval starts from a new one.
    endSceneExport();
  }
}

// The exports form a chain, each getting the plugin of the one before, so the order of the steps
// matters. An equal plugin name stands for a reused list, a different name for a new one.
TEST_F(ParticleInstancerTest, AnUnchangedListIsReusedAndTheSeedOrSystemsChangeIt) {
  TeskPlugin* first = exportInstancer();
  ASSERT_TRUE(first);
  const std::string name = first->getPluginName();
  TeskPlugin* again = exportInstancer(first);
  EXPECT_EQ(std::string(again->getPluginName()), name);
  EXPECT_EQ(previousInstances(again)->getInstanceNode(0), previousInstances(first)->getInstanceNode(0));

  // Interactive settings keep the frame of the first export.
  GetCOREInterface()->SetTime(5 * GetTicksPerFrame(), FALSE);
  EXPECT_EQ(previousInstances(exportInstancer(again))->getFrame(), 0);
  SceneExportState::useProductionSettings = 1;
  // With production settings the list follows the current time, here 5 frames.
  EXPECT_EQ(previousInstances(exportInstancer(again))->getFrame(), 5);
  SceneExportState::useProductionSettings = 0;
  // Back to frame 0, as in the first export, so that the seed is the setting that differs when the
  // names are compared below.
  GetCOREInterface()->SetTime(0, FALSE);

  block()->SetValue(kPiSeed, 0, 99);
  TeskPlugin* seeded = exportInstancer(again);
  EXPECT_NE(std::string(seeded->getPluginName()), name);

  // Parameter 8 at 0 with table 9 filled: the systems of table 9 only.
  block()->SetValue(kPiUseSystems, 0, 0);
  const instancewalk::WalkedList w = walked(exportInstancer(seeded));
  // One instance is PS2's only particle; PS1 would have added its three live ones.
  ASSERT_EQ(w.instances.size(), 1u);
  EXPECT_NEAR(w.instances[0].transform.offs.y, 9.0, 1e-5);
}

// The sources stay filled here. PS1 is the one system in use, so emptying it is enough for the
// export to return null.
TEST_F(ParticleInstancerTest, NoSourcesOrNoParticlesMakeNoInstancer) {
  ps1->particles.clear();
  EXPECT_EQ(exportInstancer(), nullptr);
}

TEST_F(ParticleInstancerTest, KrakatoaStreamsAreReadWithinTheirBuffer) {
  INode* system = scene->Node("PSK");
  auto* k = own(new FakeKrakatoaObject());
  k->stride = 32;
  // Each channel is a name, a number of floats and a byte offset. Together they fill the 32-byte
  // record: 12 bytes, 12, 4 and 4.
  k->channels = {{"Position", 3, 0}, {"Orientation", 3, 12}, {"ID", 1, 24}, {"Age", 1, 28}};
  // The ID slot holds the bits of an integer. Storing the float 42.0f instead would read back as
  // 1109917696.
  k->addParticle({{"Position", {1, 2, 3}}, {"Orientation", {0, 0, 90}}, {"ID", {std::bit_cast<float>(42)}}});
  // A negative age marks a particle that is not alive: it counts in getCount, but getParticle
  // returns false for it.
  k->addParticle({{"Age", {-1}}});
  system->SetObjectRef(k);
  Messages log;
  {
    ParticleSource s(0, system, false, 1.0f, &log);
    ASSERT_EQ(s.getCount(), 2);
    // Twelve floats hold the three axes in 0 to 8 and the position in 9 to 11.
    float tm[12], end[12];
    int id = 0;
    ASSERT_TRUE(s.getParticle(0, tm, end, id));
    EXPECT_EQ(id, 42);
    EXPECT_NEAR(tm[1], 1.0f, 1e-6f);  // turned 90 degrees about z: the x axis along y
    EXPECT_EQ(tm[9], 1.0f);
    EXPECT_EQ(tm[11], 3.0f);
    // The third constructor argument, motion blur, is off, so the end transform equals the start
    // bit for bit.
    EXPECT_EQ(0, std::memcmp(tm, end, sizeof tm));
    EXPECT_FALSE(s.getParticle(1, tm, end, id));
    // Index 2 is one past the last particle and is refused like a dead one.
    EXPECT_FALSE(s.getParticle(2, tm, end, id));
  }
  // The source went out of scope above, and its destructor must have closed the stream.
  EXPECT_EQ(k->openStreams, 0);
  // Without a position channel: the identity.
  k->channels = {{"Orientation", 3, 12}};
  {
    ParticleSource s(0, system, false, 1.0f, nullptr);
    float tm[12], end[12];
    int id = 0;
    ASSERT_TRUE(s.getParticle(0, tm, end, id));
    // The orientation channel is present but not applied without a position; a quarter turn would
    // give 0 here.
    EXPECT_EQ(tm[0], 1.0f);
    EXPECT_EQ(tm[9], 0.0f);
  }
  // Sizes a plug-in should not report: no particles, nothing read past the buffer.
  struct Case {
    int stride;
    int64_t count;
    int expected;
    bool message;
  };
  // Zero or negative sizes give no particles. A count of 2^40 is cut to the 2 records the buffer
  // holds, with a message. For the last case 2^30 * 4 is 2^32, which wraps to 0 in 32 bits, and
  // one such record is already larger than the buffer.
  const Case cases[] = {
      {0, 5, 0, false}, {-8, 5, 0, false}, {32, -3, 0, false}, {32, 1LL << 40, 2, true}, {1 << 30, 4, 0, false}};
  for (const Case& c : cases) {
    k->stride = c.stride;
    k->reportedCount = c.count;
    log.texts.clear();
    ParticleSource s(0, system, false, 1.0f, &log);
    EXPECT_EQ(s.getCount(), c.expected) << c.stride << " x " << c.count;
    EXPECT_EQ(!log.texts.empty(), c.message) << c.stride << " x " << c.count;
    if (c.message) {
      EXPECT_EQ(log.texts[0], "[PSK] Maximum number of particles exceeded!");
    }
  }
  k->stride = 32;
}

TEST_F(ParticleInstancerTest, ParticleFlowChannelsGiveTransformsAndDefaults) {
  auto* pfSystem = own(new FakePFSystem());
  auto* group = own(new FakePFGroup());
  scene->Node("PF Source")->SetObjectRef(pfSystem);
  scene->Node("PF Event")->SetObjectRef(group);
  // The particles belong to the system, not to the event; the source starts from the event's node
  // and gets to them through this link.
  group->system = scene->Node("PF Source");
  FakePFParticle a;
  a.position = Point3(1, 2, 3);
  a.orientation = Quat(AngAxis(Point3(0, 0, 1), 3.1415927f / 2));
  a.scale = Point3(2, 1, 1);
  a.speed = Point3(0.5f, 0.0f, 0.0f);
  FakePFParticle hidden;
  hidden.hidden = true;
  pfSystem->pfParticles = {a, hidden, FakePFParticle()};
  {
    ParticleSource s(0, scene->Node("PF Event"), true, 1.0f, nullptr);
    // Building the source switches the system to its render state, once.
    EXPECT_EQ(pfSystem->renderStateCalls, 1);
    EXPECT_TRUE(pfSystem->renderState);
    ASSERT_EQ(s.getCount(), 3);
    float tm[12], end[12];
    // Starts at -1 so that the 0 expected below has to come from getParticle.
    int id = -1;
    ASSERT_TRUE(s.getParticle(0, tm, end, id));
    EXPECT_EQ(id, 0);
    // Scaled by 2 along x, then turned a quarter about z: the x axis along y, twice as long.
    EXPECT_NEAR(tm[0], 0.0f, 1e-6f);
    EXPECT_NEAR(tm[1], 2.0f, 1e-6f);
    // The y axis turns onto negative x and keeps length 1, since the scale of 2 is along x only.
    EXPECT_NEAR(tm[3], -1.0f, 1e-6f);
    EXPECT_EQ(tm[9], 1.0f);
    EXPECT_EQ(tm[11], 3.0f);
    // Under motion blur the end moves by the speed over the interval (ticks per frame).
    EXPECT_NEAR(end[9], 1.0f + 0.5f * float(GetTicksPerFrame()), 1e-3f);
    EXPECT_FALSE(s.getParticle(1, tm, end, id)) << "a hidden particle is left out";
    ASSERT_TRUE(s.getParticle(2, tm, end, id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(tm[0], 1.0f);
  }
  // Channels missing from the container.
  struct Case {
    const char* what;
    // A pointer to member lets one loop switch off a different channel in each case.
    bool FakePFSystem::*channel;
    int count;
  };
  const Case cases[] = {{"no new-particle channel: no particles", &FakePFSystem::hasNew, 0},
                        {"no count channel: no particles", &FakePFSystem::hasAmount, 0},
                        {"no position: at the origin", &FakePFSystem::hasPosition, 3},
                        {"no orientation: not turned", &FakePFSystem::hasOrientation, 3},
                        {"no scale: not scaled", &FakePFSystem::hasScale, 3},
                        {"no hidden channel: every particle kept", &FakePFSystem::hasHidden, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Switched back on at the end of the pass, so each case lacks exactly one channel.
    pfSystem->*c.channel = false;
    ParticleSource s(0, scene->Node("PF Event"), false, 1.0f, nullptr);
    ASSERT_EQ(s.getCount(), c.count);
    if (c.count) {
      float tm[12], end[12];
      int id = 0;
      // Particle 1 is the hidden one; it can be read only when there is no channel to say so.
      ASSERT_EQ(s.getParticle(1, tm, end, id), c.channel == &FakePFSystem::hasHidden);
      ASSERT_TRUE(s.getParticle(0, tm, end, id));
      const bool turned = c.channel != &FakePFSystem::hasOrientation;
      const float xScale = c.channel == &FakePFSystem::hasScale ? 1.0f : 2.0f;
      // The quarter turn moves the x axis onto y and leaves 0 here; without the orientation the
      // scale of 2 shows up instead.
      EXPECT_NEAR(tm[0], turned ? 0.0f : xScale, 1e-6f);
      EXPECT_NEAR(tm[9], c.channel == &FakePFSystem::hasPosition ? 0.0f : 1.0f, 1e-6f);
      EXPECT_EQ(0, std::memcmp(tm, end, sizeof tm));
    }
    pfSystem->*c.channel = true;
  }
  // Every particle hidden at once.
  pfSystem->hiddenGlobal = pfSystem->hiddenGlobalValue = true;
  // Unlike particles hidden one by one, which still count, a global hidden value brings the count
  // itself to 0.
  EXPECT_EQ(ParticleSource(0, scene->Node("PF Event"), false, 1.0f, nullptr).getCount(), 0);
}

TEST_F(ParticleInstancerTest, AKrakatoaObjectBehindAnotherObjectIsRead) {
  auto* k = own(new FakeKrakatoaObject());
  k->stride = 12;
  k->channels = {{"Position", 3, 0}};
  k->addParticle({{"Position", {4, 5, 6}}});
  auto* holder = own(new FakeKrakatoaHolder());
  // The node carries the holder, so the source has to ask it for the Krakatoa object before it can
  // open a stream.
  holder->replacement = k;
  scene->Node("PSK")->SetObjectRef(holder);
  {
    ParticleSource s(0, scene->Node("PSK"), false, 1.0f, nullptr);
    ASSERT_EQ(s.getCount(), 1);
    float tm[12], end[12];
    int id = 0;
    ASSERT_TRUE(s.getParticle(0, tm, end, id));
    EXPECT_EQ(tm[10], 5.0f);
  }
  // A stream opened through the holder must be closed with the source too.
  EXPECT_EQ(k->openStreams, 0);
  // A holder that hands out nothing has no particles.
  holder->replacement = nullptr;
  EXPECT_EQ(ParticleSource(0, scene->Node("PSK"), false, 1.0f, nullptr).getCount(), 0);
}
