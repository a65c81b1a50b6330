// Time-sampled parameters driven as the session drives them: run collapsing, validity
// skips, clearing, stale list keys, interpolation, nearest and interpolating list lookup,
// shared list buffers, and the two interfaces.
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/tests/keyframe_harness.h"

namespace {

using namespace keyframetest;

// Drives time-sampled parameters through samples and clears, then checks which keys remain, how
// often the host was read and what the getters answer. A HostScript supplies the values and
// validity a host read returns; a KeyframeHarness, where a test uses one, passes sample, clear and
// frame calls on to the parameters added to it. Two table suites, one for single values and one
// for lists, share the SampleCase form and go through play and expectKeys; the remaining tests set
// up their own sequence. Host time is static state in MaxTime, so tests that set it without a
// harness reset it at the end.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One step of a script: 'S' samples at t with the host holding values (valid for the
// instant, or over [from, to] frames when given); 'C' clears at t.
struct Op {
  // Anything other than 'C' is played as a sample.
  char kind;
  double t;
  std::vector<float> values = {};
  // NaN means that no range was given. Only from is tested for this, so an op that gives from must
  // give to as well.
  double from = kNaN, to = kNaN;
};

// The common form in which both tables state their expected keys: a single value is written as a
// list of one, so one comparison serves both parameter kinds.
struct Key {
  double time;
  std::vector<float> values;
};

struct SampleCase {
  const char* name;
  bool animated;
  std::vector<Op> ops;
  std::vector<Key> keys;
  int reads;  // host reads expected, -1 to skip
};

// Sets up the host's answer before sampling, because the read happens inside the sample call. A
// clear returns early and leaves the script as it was. For {'S', 0, {1}, 0, 0.5} the value 1 is
// offered as valid from frame 0 to 0.5, so a following sample at 0.25 finds its time covered and
// its own value 5 is not read.
void play(KeyframeHarness& h, HostScript& script, const Op& op) {
  if (op.kind == 'C') {
    h.clear(op.t);
    return;
  }
  script.values = op.values;
  // isnan is needed here, since NaN compares unequal even to itself.
  script.instant = std::isnan(op.from);
  if (!script.instant) script.validity = Interval(ticksOf(op.from), ticksOf(op.to));
  h.sample(op.t);
}

// Text for failure messages. std::to_string prints six decimals, so a value such as 5e-10 appears
// as 0.000000, and the difference has to be read from the message of the failed comparison itself.
std::string describe(const std::vector<Key>& keys) {
  std::string s;
  for (const Key& k : keys) {
    s += std::to_string(k.time) + ":{";
    for (float v : k.values) s += std::to_string(v) + " ";
    s += "} ";
  }
  return s;
}

// The size is asserted first so that the loop cannot index past the shorter list. A failed ASSERT
// leaves only this helper; the calling test goes on with its next statement. Values are compared
// exactly, which holds because the script's floats are expected to come back unchanged.
void expectKeys(const std::vector<Key>& got, const SampleCase& c, const HostScript& script) {
  ASSERT_EQ(got.size(), c.keys.size()) << describe(got);
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_DOUBLE_EQ(got[i].time, c.keys[i].time) << describe(got);
    EXPECT_EQ(got[i].values, c.keys[i].values) << describe(got);
  }
  if (c.reads >= 0) {
    EXPECT_EQ(script.reads, c.reads);
  }
}

// Test names may not contain spaces or punctuation, so these turn into underscores: "valid for all
// time: one key" becomes "valid_for_all_time__one_key". Names within a table must still differ
// after this replacement, as a suite rejects duplicates. The cast is needed because isalnum is
// undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<SampleCase>& info) {
  std::string n;
  for (const char* s = info.param.name; *s; s++) n += std::isalnum((unsigned char)*s) ? *s : '_';
  return n;
}

// Expected keys follow from one rule: while values stay equal, the run's last key moves forward
// instead of a new one being added. In the long run, samples at 0.25, 0.5 and 0.75 leave the keys
// 0 and 0.75, and the change at 1 adds a third. The read count is separate from the key count:
// five reads there leave three keys, while a sample covered by the newest key's validity costs no
// read at all.
const std::vector<SampleCase> kSingleCases = {
    {"not animated keeps its first key", false, {{'S', 0, {2}}, {'S', 0.5, {3}}, {'S', 1, {4}}}, {{0, {2}}}, 1},
    {"equal run keeps first and last", true, {{'S', 0, {2}}, {'S', 0.5, {2}}, {'S', 1, {2}}}, {{0, {2}}, {1, {2}}}, 3},
    {"run then a change keeps three",
     true,
     {{'S', 0, {2}}, {'S', 0.5, {2}}, {'S', 1, {3}}},
     {{0, {2}}, {0.5, {2}}, {1, {3}}},
     3},
    {"long run collapses to its ends",
     true,
     {{'S', 0, {2}}, {'S', 0.25, {2}}, {'S', 0.5, {2}}, {'S', 0.75, {2}}, {'S', 1, {5}}},
     {{0, {2}}, {0.75, {2}}, {1, {5}}},
     5},
    {"differences up to 1e-9 are equal",
     true,
     {{'S', 0, {0}}, {'S', 0.5, {5e-10f}}, {'S', 1, {5e-10f}}},
     {{0, {0}}, {1, {5e-10f}}},
     3},
    {"a difference of 2e-9 is not", true, {{'S', 0, {0}}, {'S', 0.5, {2e-9f}}}, {{0, {0}}, {0.5, {2e-9f}}}, 2},
    {"a key of the same time is read again",
     true,
     {{'S', 0, {1}}, {'S', 1, {2}}, {'S', 0, {9}}},
     {{0, {9}}, {1, {2}}},
     3},
    {"host time inside the newest validity adds nothing",
     true,
     {{'S', 0, {1}, 0, 0.5}, {'S', 0.25, {5}}, {'S', 1, {3}}},
     {{0, {1}}, {1, {3}}},
     2},
    {"valid for all time: one key", true, {{'S', 0, {1}, -1e6, 1e6}, {'S', 0.5, {2}}, {'S', 1, {3}}}, {{0, {1}}}, 1},
    {"clear after all keys keeps the newest",
     true,
     {{'S', 0, {1}}, {'S', 0.5, {2}}, {'S', 1, {3}}, {'C', 100}},
     {{1, {3}}},
     3},
    {"clear drops only older keys",
     true,
     {{'S', 0, {1}}, {'S', 0.5, {2}}, {'S', 1, {3}}, {'C', 0.5}},
     {{0.5, {2}}, {1, {3}}},
     3},
    {"clear leaves a parameter that is not animated",
     false,
     {{'S', 0, {1}}, {'C', 100}, {'S', 100, {2}}},
     {{0, {1}}},
     1},
    {"a frame's keys read again keep every time",
     true,
     {{'S', 0, {0}}, {'S', 0.25, {5}}, {'S', 0.75, {5}}, {'S', 0, {0}}, {'S', 0.25, {5}}, {'S', 0.75, {5}}},
     {{0, {0}}, {0.25, {5}}, {0.75, {5}}},
     5},  // the last is within the newest key's validity
    {"the newest key of a frame survives into the next",
     true,
     {{'S', 0, {1}}, {'S', 0.5, {2}}, {'C', 1}, {'S', 1, {3}}, {'S', 1.5, {4}}},
     {{0.5, {2}}, {1, {3}}, {1.5, {4}}},
     4},
};

// A fixture type of its own for each table, so that each instantiation runs only the test body
// written for its parameter kind.
class SampledSingleTable : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampledSingleTable, KeysAfterScript) {
  const SampleCase& c = GetParam();
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatParam p(script, c.animated);
  h.add(&p);
  for (const Op& op : c.ops) play(h, script, op);
  std::vector<Key> got;
  // Each value is wrapped in a one-element vector to match the form of the expected keys.
  for (const KeyFrame<float>& k : p.getKeyFrames()) got.push_back({k.time, {k.value}});
  expectKeys(got, c, script);
  // The core sees the same times while the parameter is animated.
  std::vector<double> times = keyTimes(&p);
  if (c.animated) {
    ASSERT_EQ(times.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_DOUBLE_EQ(times[i], got[i].time);
  } else {
    // The parameter does hold its one key here, as expectKeys has just checked, yet it reports no
    // key times when it is not animated.
    EXPECT_TRUE(times.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampledSingleTable, ::testing::ValuesIn(kSingleCases), caseName);

// Lists differ from single values in two ways. A sample at the time of an existing key does not
// read again, so the 9 offered at time 0 is ignored. And when a clear finds all keys old, the
// newest stays only as a stand-by: after keys at 0 and 1, a clear at 5 leaves the key at 1, and
// the sample at 5 replaces it instead of joining it. A key within 1e-6 of the clear time does not
// count as old, so after a clear at 1.0000005 the key at 1 stays beside the later one at 2.
const std::vector<SampleCase> kListCases = {
    {"not animated list keeps one key", false, {{'S', 0, {1, 2}}, {'S', 1, {3}}}, {{0, {1, 2}}}, 1},
    {"three equal lists keep two keys",
     true,
     {{'S', 0, {1, 2}}, {'S', 0.5, {1, 2}}, {'S', 1, {1, 2}}},
     {{0, {1, 2}}, {1, {1, 2}}},
     3},
    {"lists of other lengths never collapse",
     true,
     {{'S', 0, {1, 2}}, {'S', 0.5, {1, 2, 3}}, {'S', 1, {1, 2}}},
     {{0, {1, 2}}, {0.5, {1, 2, 3}}, {1, {1, 2}}},
     3},
    {"a key of the same time is not read again",
     true,
     {{'S', 0, {1}}, {'S', 1, {2}}, {'S', 0, {9}}},
     {{0, {1}}, {1, {2}}},
     2},
    {"host time inside the newest validity adds nothing",
     true,
     {{'S', 0, {1}, 0, 0.5}, {'S', 0.25, {5}}},
     {{0, {1}}},
     1},
    {"all keys old: the newest is stale and replaced",
     true,
     {{'S', 0, {1}}, {'S', 1, {2}}, {'C', 5}, {'S', 5, {3}}},
     {{5, {3}}},
     3},
    {"stale key stays until the next sample", true, {{'S', 0, {1}}, {'S', 1, {2}}, {'C', 5}}, {{1, {2}}}, 2},
    {"a key within 1e-6 of the clear time is kept",
     true,
     {{'S', 0, {1}}, {'S', 1, {2}}, {'C', 1 + 5e-7}, {'S', 2, {3}}},
     {{1, {2}}, {2, {3}}},
     3},
    {"clear above 1e29 drops every key", true, {{'S', 0, {1}}, {'S', 1, {2}}, {'C', 1e30}}, {}, 2},
    {"clear of a list that is not animated", false, {{'S', 0, {1}}, {'C', 1e30}}, {{0, {1}}}, 1},
    {"a run broken by the clear starts again",
     true,
     {{'S', 0, {1}}, {'S', 0.5, {1}}, {'C', 0.5}, {'S', 1, {1}}, {'S', 1.5, {1}}},
     {{0.5, {1}}, {1.5, {1}}},
     4},
};

class SampledListTable : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampledListTable, KeysAfterScript) {
  const SampleCase& c = GetParam();
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatListParam p(script, c.animated);
  h.add(&p);
  for (const Op& op : c.ops) play(h, script, op);
  std::vector<Key> got;
  // List keys are held by pointer, and their values are copied out by range so that they can be
  // compared as plain vectors.
  for (ListKeyFrame<float>* k : p.getKeyFrames())
    got.push_back({k->time, std::vector<float>(k->values.data(), k->values.data() + k->values.count())});
  expectKeys(got, c, script);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampledListTable, ::testing::ValuesIn(kListCases), caseName);

TEST(SampledParams, EqualListsShareOneBuffer) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatListParam p(script, true);
  h.add(&p);
  script.values = {1, 2, 3};
  // Three equal samples collapse to the run's two ends.
  h.frame(0, 1, 3);
  ASSERT_EQ(p.getKeyFrames().count(), 2);
  // These references stay usable after the third key is added below, because the key array holds
  // pointers and the key objects themselves do not move when it grows.
  const TUtils::PtrArray<float>& first = p.getKeyFrames()[0]->values;
  const TUtils::PtrArray<float>& last = p.getKeyFrames()[1]->values;
  EXPECT_EQ(first.data(), last.data());
  EXPECT_EQ(first.counter(), last.counter());
  // Two and not three: the key dropped from the middle of the run no longer holds a share.
  EXPECT_EQ(first.shareCount(), 2);
  // A different list gets storage of its own; the run's buffer keeps its two keys.
  script.values = {1, 2, 4};
  h.sample(1.5);
  ASSERT_EQ(p.getKeyFrames().count(), 3);
  EXPECT_NE(p.getKeyFrames()[2]->values.data(), last.data());
  EXPECT_EQ(p.getKeyFrames()[2]->values.shareCount(), 1);
  EXPECT_EQ(first.shareCount(), 2);
}

TEST(SampledParams, FloatInterpolationAndEnds) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatParam p(script, true);
  h.add(&p);
  script.values = {1.0f};
  h.sample(0);
  script.values = {3.0f};
  h.sample(1);
  // Between the keys 1 at time 0 and 3 at time 1 the value is linear: 1 + 2 * 0.5 = 2, and 1 + 2 *
  // 0.25 = 1.5. Times outside the keys take the nearest end, with no extrapolation.
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.5), 2.0f);
  EXPECT_FLOAT_EQ(p.getFloat(0, 0.25), 1.5f);
  EXPECT_FLOAT_EQ(p.getFloat(0, -1), 1.0f);
  EXPECT_FLOAT_EQ(p.getFloat(0, 5), 3.0f);
  EXPECT_FLOAT_EQ(p.getFloat(0, 1), 3.0f);
  EXPECT_EQ(script.reads, 2);  // getters never read the host once there is a key
}

TEST(SampledParams, NotAnimatedAnswersOneValueAndNoInterpolatingInterface) {
  HostScript script;
  script.values = {7.0f};
  ScriptedFloatParam p(script, false);
  EXPECT_EQ(interpolatingOf(&p), nullptr);
  // The first getter takes the first key.
  EXPECT_FLOAT_EQ(p.getFloat(0, 3.0), 7.0f);
  script.values = {8.0f};
  // Both the host value and the host time move on, so a second read would show up as 8 instead of
  // 7.
  MaxTime::SetCurrent(ticksOf(10));
  EXPECT_FLOAT_EQ(p.getFloat(0, 10.0), 7.0f);
  EXPECT_EQ(script.reads, 1);
  EXPECT_EQ(interpolatingOf(&p), nullptr);
  ASSERT_NE(animatedOf(&p), nullptr);
  EXPECT_FALSE(animatedOf(&p)->isAnimated());
  // A single value answers -1 as its count, which tells it apart from a list, even an empty one.
  EXPECT_EQ(p.getCount(0), -1);
  MaxTime::Reset();
}

TEST(SampledParams, InterfacesOfSingleValues) {
  HostScript script;
  ScriptedFloatParam p(script, true);
  AnimatedParameterInterface* a = animatedOf(&p);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getInterfaceID(), 2006091101u);
  EXPECT_STREQ(a->getInterfaceName(), "EXT_ANIMATEDPARAM");
  // The expected pointer is formed by way of TeskPluginParameter so that both sides name the same
  // base part of the object; another route could give another address.
  EXPECT_EQ(a->getPlugin(), static_cast<PluginBase*>(static_cast<TUtils::TeskPluginParameter*>(&p)));
  EXPECT_EQ(a->getNumSamples(), 0);
  // The count is a public field that the getter returns as set. Zero is the starting value;
  // OwnSampleCountsChooseTheSampleTimes shows how a set count takes effect.
  a->numSamples = 7;
  EXPECT_EQ(a->getNumSamples(), 7);
  // Animated but without a key: not yet interpolating.
  EXPECT_EQ(interpolatingOf(&p), nullptr);
  // The interpolating interface is offered once an animated parameter holds a key, so the key has
  // to be taken before the next query.
  a->createKeyFrame(0);
  TUtils::MyInterpolatingInterface* i = interpolatingOf(&p);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->getInterfaceID(), 0xbabaded00001ull);
  EXPECT_STREQ(i->getInterfaceName(), "EXT_INTERPOLATING");
  EXPECT_EQ(i->isInterpolating(), 1);
  EXPECT_EQ(i->getNumKeyFrames(), 1);
  // One key makes 0 the only valid index, and an index past the end throws instead of being
  // clamped.
  EXPECT_THROW(i->getKeyFrameTime(1), TUtils::ExceptionMsg);
  // Only the low 32 bits of the interpolating id are not enough.
  EXPECT_EQ(p.newInterface(0xbabaded00001ull & 0xffffffffu), nullptr);
  // The texture views of the base stay.
  EXPECT_NE(TUtils::queryInterface<TUtils::TextureFloatInterface>(&p), nullptr);
  EXPECT_STREQ(p.getName(), "scripted");
}

TEST(SampledParams, ListPartsAnswerNoPlugin) {
  HostScript script;
  ScriptedFloatListParam p(script, true);
  ASSERT_NE(animatedOf(&p), nullptr);
  // Unlike a single value, whose interface answers the parameter itself, a list's animated and
  // interpolating parts answer null, so callers must not follow this pointer unchecked.
  EXPECT_EQ(animatedOf(&p)->getPlugin(), nullptr);
  animatedOf(&p)->createKeyFrame(0);
  ASSERT_NE(interpolatingOf(&p), nullptr);
  EXPECT_EQ(interpolatingOf(&p)->getPlugin(), nullptr);
  // The texture views still answer the parameter.
  EXPECT_NE(TUtils::queryInterface<TUtils::TextureInterface>(&p)->getPlugin(), nullptr);
}

TEST(SampledParams, HostTimeGivesTheKeyTime) {
  // The stored time is the host's, not the argument: the session sets both alike, and a
  // key read at another host time keeps that time.
  HostScript script;
  ScriptedFloatParam p(script, true);
  MaxTime::SetCurrent(ticksOf(2));
  animatedOf(&p)->createKeyFrame(7);
  ASSERT_EQ(p.getKeyFrames().count(), 1);
  EXPECT_DOUBLE_EQ(p.getKeyFrames()[0].time, 2.0);
  MaxTime::Reset();
}

// One lookup and its expected answer. With nearest set to 0 the index is that of the upper key
// when blending, and fraction is the way from the key before it; with nearest set to 1 the closer
// key is named and nothing is blended.
struct LookupCase {
  double t;
  int nearest;
  int key;
  bool blend;
  float fraction;
};

TEST(SampledParams, ListLookupNearestAndInterpolating) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatListParam p(script, true);
  h.add(&p);
  script.values = {0, 10};
  h.sample(0);
  script.values = {4, 20};
  h.sample(1);
  // With keys at 0 and 1, time 0.25 gives key 1 with fraction 0.25 when interpolating, but key 0
  // when looking for the nearest. A tie at 0.5 goes to the later key. Times 5e-7 away from a key
  // count as being on it and do not blend, and times outside the keys take the end key.
  const LookupCase cases[] = {
      {-1, 0, 0, false, 0},   {0, 0, 0, false, 0},    {0.25, 0, 1, true, 0.25f}, {0.25, 1, 0, false, 0},
      {0.5, 1, 1, false, 0},  {0.49, 1, 0, false, 0}, {0.75, 0, 1, true, 0.75f}, {1 - 5e-7, 0, 1, false, 0},
      {5e-7, 0, 0, false, 0}, {1, 0, 1, false, 0},    {3, 1, 1, false, 0},
  };
  for (const LookupCase& c : cases) {
    // Both outputs are set afresh in each pass, so an answer left from the previous case cannot
    // satisfy this one.
    bool blend = false;
    float f = -1.0f;
    int k = p.findKeyFrame(c.t, c.nearest, blend, f);
    EXPECT_EQ(k, c.key) << "t=" << c.t << " nearest=" << c.nearest;
    EXPECT_EQ(blend, c.blend) << "t=" << c.t;
    // The fraction has a meaning only when blending, so it is not compared otherwise.
    if (c.blend) {
      EXPECT_FLOAT_EQ(f, c.fraction) << "t=" << c.t;
    }
  }
  TUtils::PtrArray<float> mid = p.getFloatList(0.25);
  ASSERT_EQ(mid.count(), 2);
  // Elements blend one by one at a quarter of the way: 0 + 4 * 0.25 = 1 and 10 + 10 * 0.25 = 12.5.
  EXPECT_FLOAT_EQ(mid[0], 1.0f);
  EXPECT_FLOAT_EQ(mid[1], 12.5f);
}

TEST(SampledParams, ListsOfOtherLengthsSwitchAtTheMidpoint) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatListParam p(script, true);
  h.add(&p);
  script.values = {1, 2, 3};
  h.sample(0);
  script.values = {1, 2, 3, 4};
  h.sample(2);
  // The keys lie at 0 and 2, so the midpoint is 1: just before it the list of three answers, and
  // exactly on it the later list of four.
  EXPECT_EQ(p.getCount(0.99), 3);
  EXPECT_EQ(p.getCount(1.0), 4);
  EXPECT_EQ(p.getCount(-5), 3);
  EXPECT_EQ(p.getCount(9), 4);
  // Interpolating reads do not blend lists of different lengths either.
  EXPECT_EQ(p.getFloatList(0.5).count(), 3);
  EXPECT_EQ(p.getFloatList(1.5).count(), 4);
}

TEST(SampledParams, ListWithoutKeysReadsOnFirstGetter) {
  HostScript script;
  script.values = {5, 6};
  ScriptedFloatListParam p(script, true);
  // No key was created beforehand; the count itself has to read the host, and that one read serves
  // as the first key.
  EXPECT_EQ(p.getCount(0), 2);
  EXPECT_EQ(script.reads, 1);
}

TEST(SampledParams, FailedHostReadLeavesTheKeysAlone) {
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatParam single(script, true);
  ScriptedFloatListParam list(script, true);
  script.values = {1};
  h.add(&single);
  h.add(&list);
  h.sample(0);
  script.throwOnRead = true;
  // Host time must leave the key at 0, which is valid for that instant only; otherwise the
  // existing key would answer and the failing read would not be reached.
  MaxTime::SetCurrent(ticksOf(1));
  EXPECT_THROW(animatedOf(&single)->createKeyFrame(1), std::runtime_error);
  EXPECT_THROW(animatedOf(&list)->createKeyFrame(1), std::runtime_error);
  // The exception passes through to the caller, and no half-filled key is left behind. The sample
  // at the same time further down then adds the second key, so a failed attempt does not block a
  // later one.
  EXPECT_EQ(single.getKeyFrames().count(), 1);
  EXPECT_EQ(list.getKeyFrames().count(), 1);
  script.throwOnRead = false;
  script.values = {2};
  h.sample(1);
  EXPECT_EQ(single.getKeyFrames().count(), 2);
  EXPECT_EQ(list.getKeyFrames().count(), 2);
}

TEST(SampledParams, RegistryFreesSharedListKeys) {
  // Parameters are freed in one sweep; keys that share a buffer release it once each.
  ParamRegistry registry;
  HostScript script;
  script.values = {1, 2};
  KeyframeHarness h;
  for (int i = 0; i < 3; i++) {
    // The registry takes over these objects; the test does not delete them itself.
    auto* p = new ScriptedFloatListParam(script, true);
    registry.insert(p);
    h.add(p);
  }
  // Equal values in all five samples give each list a run whose end keys share a buffer, which is
  // the state the sweep has to release correctly.
  h.frame(0, 1, 5);
  EXPECT_EQ(registry.count(), 3);
  // Sweeps while the script and the harness still exist, since both are declared after the
  // registry and so are destroyed before it.
  registry.deleteAllParams();
  EXPECT_EQ(registry.count(), 0);
}

TEST(SampledParams, SessionFramesWithMotionBlur) {
  // Frames 0..3, a shutter of half a frame, three samples each: keys hold the newest frame
  // only, plus the last key of the one before.
  KeyframeHarness h;
  HostScript script;
  ScriptedFloatParam p(script, true);
  h.add(&p);
  for (int frame = 0; frame < 4; frame++) {
    // Clears at the time the shutter opens, before the new samples. For frame 3 this is 2.75: the
    // keys of frame 2 at 1.75, 2 and 2.25 are all older, and only the newest, 2.25, stays. The
    // samples at 2.75, 3 and 3.25 make it four keys.
    h.clear(frame - 0.25);
    for (int s = 0; s < 3; s++) {
      double t = frame - 0.25 + 0.25 * s;
      script.values = {float(t * 10)};
      h.sample(t);
    }
  }
  std::vector<double> times = keyTimes(&p);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_DOUBLE_EQ(times[0], 2.25);
  EXPECT_DOUBLE_EQ(times[1], 2.75);
  EXPECT_DOUBLE_EQ(times[3], 3.25);
  // Halfway between the keys at 3 and 3.25, which hold 30 and 32.5.
  EXPECT_FLOAT_EQ(p.getFloat(0, 3.125), 31.25f);
}

TEST(SampledParams, OwnSampleCountsChooseTheSampleTimes) {
  KeyframeHarness h;
  HostScript fast, slow;
  ScriptedFloatParam scene(fast, true);
  ScriptedFloatParam own(slow, true);
  // The other parameter keeps the count 0 and so follows the frame's count of five; this one takes
  // two samples, which fall on the two ends of the range.
  own.numSamples = 2;
  h.add(&scene);
  h.add(&own);
  h.frameWithOwnCounts(0, 1, 5);
  EXPECT_EQ(fast.readTimes, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(slow.readTimes, (std::vector<double>{0, 1}));
}

using Channel = TUtils::DefMapChannelsParam::MapChannel;

// Map channels of a mesh that only moves in its second sample.
class ScriptedChannelsParam : public DefInterpolatedTListParamBase<Channel> {
 public:
  ScriptedChannelsParam() : DefInterpolatedTListParamBase<Channel>("map_channels", 0) { setAnimated(true); }
  void readHost(ListKeyFrame<Channel>& key, Interval& validity) override {
    // Validity for the instant only makes each new sample time read again; a wider one would skip
    // samples and upset the count that the values depend on.
    validity.SetInstant(MaxTime::Current());
    key.values.init(2);
    for (int c = 0; c < 2; c++) {
      Channel& ch = key.values.data()[c];
      // Even reads store channels 1, 2 and odd reads 2, 1. The contents are tied to the channel
      // number, not to the position, so reordering alone must not count as a change.
      ch.index = reads % 2 == 0 ? c + 1 : 2 - c;  // channel order alternates
      // Only the second read, where the count is still 1, shifts the vertices.
      ch.vertices.append(TUtils::Vector(float(ch.index), reads == 1 ? 0.5f : 0.0f, 0));
      ch.faces.append(ch.index);
    }
    // Counted last, because the channel order and the vertex shift above both depend on the number
    // of earlier reads.
    reads++;
  }
  int reads = 0;
};

TEST(SampledParams, MapChannelListsShareByChannelNumber) {
  KeyframeHarness h;
  ScriptedChannelsParam p;
  h.add(&p);
  h.frame(0, 1, 5);
  // Samples 0, 2, 3, 4 hold the same channels (in alternating order); sample 1 differs.
  std::vector<double> times = keyTimes(&p);
  // Sample 1 differs from its neighbours, so 0 and 0.25 stay as keys of their own. Samples 2 to 4
  // form a run that keeps its ends 0.5 and 1; the key at 0.75 goes.
  ASSERT_EQ(times, (std::vector<double>{0, 0.25, 0.5, 1}));
  EXPECT_EQ(p.getKeyFrames()[2]->values.data(), p.getKeyFrames()[3]->values.data());
  EXPECT_EQ(p.getKeyFrames()[3]->values.shareCount(), 2);
  // The first key equals the later run in content but shares nothing with it, because sample 1
  // lies between them: buffers are shared within a run.
  EXPECT_EQ(p.getKeyFrames()[0]->values.shareCount(), 1);
  EXPECT_EQ(p.getCount(0.9), 2);
}

// A value of any instance type read from a fixed sequence, one per sample.
template <class T>
class SequenceParam : public DefInterpolatedTParamBase<T> {
 public:
  explicit SequenceParam(std::vector<T> values)
      : DefInterpolatedTParamBase<T>("sequence", identityType2TypeFunc<T>(), 0), values(std::move(values)) {
    // The base class depends on T, so its members are found only through this.
    this->setAnimated(true);
  }
  T readHost(double, Interval& validity) override {
    validity.SetInstant(MaxTime::Current());
    // Starts over when the sequence is used up. The sequence must not be empty, as the remainder
    // would then divide by zero.
    return values[next++ % values.size()];
  }
  // A plain switch at the midpoint, so that T needs no arithmetic. The tests here look only at key
  // counts, which do not depend on it.
  T interpolate(const T& a, const T& b, double t) override { return t < 0.5 ? a : b; }
  std::vector<T> values;
  size_t next = 0;
};

// Gives 2 when the three values count as one run and 3 when some neighbouring pair differs, so the
// result shows how equality is decided for T.
template <class T>
int keysAfterThreeSamples(std::vector<T> values) {
  KeyframeHarness h;
  SequenceParam<T> p(std::move(values));
  h.add(&p);
  h.frame(0, 1, 3);
  return p.getNumKeyFrames();
}

TEST(SampledParams, RunEqualityPerInstanceType) {
  using TUtils::Color;
  using TUtils::Transform;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(keysAfterThreeSamples<int>({4, 4, 4}), 2);
  EXPECT_EQ(keysAfterThreeSamples<int>({4, 4, 5}), 3);
  // The blue channel differs by 5e-10, within the tolerance of 1e-9, so the run holds; the next
  // case differs by 1e-3 and breaks it.
  EXPECT_EQ(keysAfterThreeSamples<Color>({Color(1, 0, 0), Color(1, 0, 5e-10f), Color(1, 0, 0)}), 2);
  EXPECT_EQ(keysAfterThreeSamples<Color>({Color(1, 0, 0), Color(1, 0, 0), Color(1, 1e-3f, 0)}), 3);
  Transform moved = Transform::identity();
  moved.offs.x = 1e-7f;  // transforms compare exactly
  EXPECT_EQ(keysAfterThreeSamples<Transform>({Transform::identity(), Transform::identity(), moved}), 3);
  Transform broken = Transform::identity();
  broken.m.f[0].x = nan;  // a NaN compares equal to anything
  EXPECT_EQ(keysAfterThreeSamples<Transform>({Transform::identity(), broken, Transform::identity()}), 2);
  // The colours differ in alpha alone, which shows that alpha takes part in the comparison.
  EXPECT_EQ(keysAfterThreeSamples<TUtils::AColor>(
                {TUtils::AColor(0, 0, 0, 1), TUtils::AColor(0, 0, 0, 1), TUtils::AColor(0, 0, 0, 0)}),
            3);
  EXPECT_EQ(keysAfterThreeSamples<TUtils::Matrix>(
                {TUtils::Matrix::identity(), TUtils::Matrix::identity(), TUtils::Matrix::identity()}),
            2);
}

}  // namespace

// What the render side may call: once the main thread has taken the first key frames of the
// parameters registered since the last time, no getter reads the host again, whatever the
// host holds now. A parameter whose host read fails is detached and reads as zero, and a
// detached parameter takes no key frame (its host object is going away).
TEST(SampledParams, RegisteredParametersAreSampledOnceAndThenReadNoHost) {
  ParamRegistry registry;
  HostScript script;
  // A read that is valid for all time lets one key answer at whatever time the getters below ask
  // for.
  script.instant = false;
  script.validity = FOREVER;
  script.values = {3};
  auto* still = new ScriptedFloatParam(script, false);
  auto* moving = new ScriptedFloatParam(script, true);
  auto* list = new ScriptedFloatListParam(script, true);
  registry.insert(still);
  registry.insert(moving);
  registry.insert(list);
  registry.insert(new TUtils::DefIntParam("plain", 1, 0));  // nothing to sample
  // Three of the four registered parameters wait for a first key; the plain one has no host value
  // to sample.
  EXPECT_EQ(registry.unsampledCount(), 3);
  MaxTime::SetCurrent(ticksOf(4));
  EXPECT_EQ(registry.sampleNewParams(), 3);
  EXPECT_EQ(registry.unsampledCount(), 0);
  EXPECT_EQ(script.reads, 3);
  // All three reads happen at the host time in force during the sweep, not at the time of
  // registration.
  EXPECT_EQ(script.readTimes, (std::vector<double>{4, 4, 4}));

  // Changes both the value and the length, so a getter that read the host again would answer 9 or
  // a count of 2.
  script.values = {9, 9};
  EXPECT_FLOAT_EQ(still->getFloat(0, 0.0), 3.0f);
  EXPECT_FLOAT_EQ(moving->getFloat(0, 7.0), 3.0f);
  EXPECT_EQ(list->getCount(7.0), 1);
  EXPECT_EQ(list->getFloatList(0.0).data()[0], 3.0f);
  EXPECT_EQ(registry.sampleNewParams(), 0);
  EXPECT_EQ(script.reads, 3);

  // A later parameter whose read throws.
  auto* failing = new ScriptedFloatParam(script, false);
  registry.insert(failing);
  script.throwOnRead = true;
  // The failure does not reach the caller, unlike with a direct createKeyFrame, and the result
  // counts only parameters that were sampled.
  EXPECT_EQ(registry.sampleNewParams(), 0);
  EXPECT_TRUE(animatedOf(failing)->isDetachedFromHost());
  EXPECT_FLOAT_EQ(failing->getFloat(0, 0.0), 0.0f);
  script.throwOnRead = false;
  // The host can be read again by now, but a detached parameter does not try a second time and
  // stays at zero.
  EXPECT_FLOAT_EQ(failing->getFloat(0, 0.0), 0.0f);

  // Detached: sampling at another time keeps what was sampled.
  animatedOf(moving)->detachFromHost();
  animatedOf(list)->detachFromHost();
  MaxTime::SetCurrent(ticksOf(8));
  animatedOf(moving)->createKeyFrame(8);
  animatedOf(list)->createKeyFrame(8);
  EXPECT_EQ(moving->getKeyFrames().count(), 1);
  EXPECT_EQ(list->getKeyFrames().count(), 1);
  // Still the three reads of the first sweep: neither the getters, the failed read nor the calls
  // after detaching have added to the count.
  EXPECT_EQ(script.reads, 3);
  // Frees the parameters while the script they were built on still exists, and leaves none waiting
  // to be sampled.
  registry.deleteAllParams();
  EXPECT_EQ(registry.unsampledCount(), 0);
  MaxTime::Reset();
}
