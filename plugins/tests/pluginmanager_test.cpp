// The plugin manager with in-process descriptors: plugin ids, lookups, enumeration orders,
// system descriptors and the state stream.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/memstream.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/tests/libs/testlib.h"

namespace {

using testlib::DescCounters;
using testlib::TestDesc;

// Drives DefaultPluginManager with descriptors attached as system descriptors, so that plugins are
// made and deleted without loading a library. What the manager did to a TestDesc is read back
// through counters(), which casts the descriptor's data pointer and so must be given only a
// descriptor whose data is a DescCounters. The fixture tests share a manager with Sphere and Box
// attached; the others build their own to control its contents and the moment of its destruction.
// A manager detaches the descriptors it still holds when it goes, so a descriptor must outlive it
// or be removed first.
DescCounters& counters(PluginDesc* d) { return *static_cast<DescCounters*>(d->getPluginDescData()); }

// A descriptor that can make no plugin.
class BarrenDesc : public PluginDesc {
 public:
  uint64_t getPluginTypeID() override { return 99; }
  Plugin* newPlugin(void*) override { return nullptr; }
  void deletePlugin(Plugin*) override {}
  const char* getPluginTypeName() override { return "Barren"; }
};

class PluginManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The order counts: the enumeration test expects Sphere before Box.
    pm.addSystemPluginDesc(&sphere, 0);
    pm.addSystemPluginDesc(&box, 0);
  }
  // The manager deletes no plugin by itself.
  void TearDown() override { pm.deleteAllPlugins(); }
  // Type 10 is Sphere. An id of 0 asks for the next automatic one, any other value asks for
  // exactly that id, and the result is null if it is taken.
  Plugin* make(uint64_t id) { return pm.newPlugin(uint64_t{10}, nullptr, id); }

  // Before the manager: it detaches them when it goes.
  TestDesc sphere{10, "Sphere"};
  TestDesc box{20, "Box"};
  DefaultPluginManager pm;
};

TEST(PluginManagerNew, AnEmptyManagerHasOnlyTheSystemLibrary) {
  DefaultPluginManager pm;
  EXPECT_EQ(pm.enumLibraries(nullptr), 1);
  EXPECT_EQ(pm.enumPluginDescs(nullptr), 0);
  EXPECT_EQ(pm.getPluginDesc("Sphere"), nullptr);
  EXPECT_EQ(pm.getPluginDesc(static_cast<const char*>(nullptr)), nullptr);
  // A plain 0 would be ambiguous, as it converts to a const char* as well as to a uint64_t.
  EXPECT_EQ(pm.getPluginDesc(uint64_t{0}), nullptr);
  EXPECT_EQ(pm.newPlugin("Sphere", nullptr, 0), nullptr);
  Plugin loose;
  // Known text, to show that neither failed lookup writes to the buffer.
  char buf[16] = "untouched";
  EXPECT_FALSE(pm.getPluginFileName(&loose, buf, sizeof buf));
  EXPECT_FALSE(pm.getPluginFileName(nullptr, buf, sizeof buf));
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(pm.getLibraryProcAddress("", "getLibDesc"), nullptr);  // the system library has no module

  struct Libs : EnumPluginLibCallback {
    int process(PluginLibDesc* lib) override {
      seen.push_back(lib);
      return 1;
    }
    std::vector<PluginLibDesc*> seen;
  } libs;
  EXPECT_EQ(pm.enumLibraries(&libs), 1);
  ASSERT_EQ(libs.seen.size(), 1u);
  EXPECT_STREQ(libs.seen[0]->getName(), "SystemLib");
  EXPECT_STREQ(libs.seen[0]->getDescription(), "System plugins");
  EXPECT_FALSE(pm.unloadLibrary(libs.seen[0], 0));  // never unloaded
  EXPECT_FALSE(pm.unloadLibrary(nullptr, 0));
  // Succeeds although the system library stays, as the count of 1 on the next line shows.
  EXPECT_TRUE(pm.unloadAllLibraries(0));
  EXPECT_EQ(pm.enumLibraries(nullptr), 1);
}

TEST_F(PluginManagerTest, AutomaticIdsCountUpAndSkipIdsInUse) {
  int host = 0;
  Plugin* first = pm.newPlugin("Sphere", &host, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(counters(&sphere).lastHost, &host);
  EXPECT_EQ(first->getPluginDesc(), &sphere);
  EXPECT_EQ(make(0)->id, 2u);

  // The counter holds the last id handed out, not the next one: set to 10, it gives 11.
  pm.setPluginIDCounter(10);
  EXPECT_EQ(make(0)->id, 11u);

  Plugin* fifty = make(50);
  ASSERT_NE(fifty, nullptr);
  EXPECT_EQ(fifty->id, 50u);
  // An explicit id above the counter pulls the counter up to it, so the next automatic id is 51.
  EXPECT_EQ(pm.getPluginIDCounter(), 50);
  EXPECT_EQ(make(0)->id, 51u);

  EXPECT_EQ(make(50), nullptr);  // taken
  EXPECT_EQ(pm.getPluginIDCounter(), 51);
  EXPECT_EQ(make(20)->id, 20u);  // below the counter: the counter stays
  EXPECT_EQ(pm.getPluginIDCounter(), 51);

  // An unknown type still uses up an id.
  EXPECT_EQ(pm.newPlugin(uint64_t{12345}, nullptr, 0), nullptr);
  EXPECT_EQ(pm.getPluginIDCounter(), 52);
  EXPECT_EQ(pm.newPlugin("NoSuchType", nullptr, 0), nullptr);  // by name: no id is taken
  EXPECT_EQ(make(0)->id, 53u);

  // A descriptor that makes nothing.
  BarrenDesc barren;
  pm.addSystemPluginDesc(&barren, 0);
  EXPECT_EQ(pm.newPlugin("Barren", nullptr, 0), nullptr);
  // The name is found here, so an id is taken (53 becomes 54) before the descriptor returns null.
  EXPECT_EQ(pm.getPluginIDCounter(), 54);
  // The live ids are 1, 2, 11, 20, 50, 51 and 53; the failed calls added nothing.
  EXPECT_EQ(pm.enumPlugins(nullptr), 7);
  // barren is destroyed before the fixture's manager, which would otherwise detach a dead object.
  pm.removeSystemPluginDesc(&barren, 0);
}

TEST_F(PluginManagerTest, CounterSetBackSkipsLivePluginsAndResetsWithDeleteAll) {
  make(0), make(0), make(0);
  pm.setPluginIDCounter(0);
  // Counting up from 0 meets the live ids 1, 2 and 3 and stops at 4.
  EXPECT_EQ(make(0)->id, 4u);

  pm.deleteAllPlugins();
  EXPECT_EQ(counters(&sphere).deleted, 4);
  EXPECT_EQ(pm.enumPlugins(nullptr), 0);
  EXPECT_EQ(pm.getPlugin(1), nullptr);
  // Without the reset the next id would be 5.
  EXPECT_EQ(make(0)->id, 1u);

  // The counter never hands out 0, whatever it was set to.
  pm.setPluginIDCounter(-1);
  // Counting up from -1 gives 0, which is skipped, then 1, which is live, then 2.
  EXPECT_EQ(make(0)->id, 2u);
}

TEST_F(PluginManagerTest, DeleteAndRekey) {
  Plugin* a = make(0);
  Plugin* b = make(0);
  pm.deletePlugin(a);
  EXPECT_EQ(pm.getPlugin(1), nullptr);
  EXPECT_EQ(counters(&sphere).deleted, 1);
  pm.deletePlugin(nullptr);

  // Re-keying changes both the plugin's own id and the key it is found under, here from 2 to 7.
  pm.setPluginID(b, 7);
  EXPECT_EQ(b->id, 7u);
  EXPECT_EQ(pm.getPlugin(2), nullptr);
  EXPECT_EQ(pm.getPlugin(7), b);
  EXPECT_EQ(pm.getPluginIDCounter(), 2);  // re-keying leaves the counter

  // Onto an id held by another plugin: that one stays alive but is no longer reachable.
  Plugin* c = make(0);
  ASSERT_EQ(c->id, 3u);
  pm.setPluginID(c, 7);
  EXPECT_EQ(pm.getPlugin(7), c);
  EXPECT_EQ(pm.enumPlugins(nullptr), 1);
  // The one deletion is still that of a; displacing b did not delete it.
  EXPECT_EQ(counters(&sphere).deleted, 1);
  EXPECT_STREQ(b->getPluginTypeName(), "Sphere");
  // The manager no longer knows b, so the deleteAllPlugins in TearDown would not reach it.
  b->deleteThis();

  // A plugin without a descriptor is only forgotten.
  Plugin loose;
  pm.setPluginID(&loose, 100);
  // loose lives on the stack and is gone before TearDown runs, so the manager must have dropped
  // its pointer by then.
  pm.deletePlugin(&loose);
  EXPECT_EQ(pm.getPlugin(100), nullptr);
}

TEST_F(PluginManagerTest, PluginsAreEnumeratedInAscendingIdOrder) {
  for (uint64_t id : {30u, 5u, 0u, 17u}) make(id);  // 0 takes 31
  // This is 2^64 - 2. Compared as a signed number it would be -2 and come first; it must come
  // last.
  Plugin* top = make(~uint64_t{0} - 1);             // above every signed value
  ASSERT_NE(top, nullptr);

  struct Ids : EnumPluginCallback {
    int process(Plugin* p) override {
      ids.push_back(p->id);
      // The result turns 0 once stopAfter plugins have been seen, which ends the enumeration.
      return static_cast<int>(ids.size()) < stopAfter;
    }
    std::vector<uint64_t> ids;
    int stopAfter = 100;
  } all, some;
  EXPECT_EQ(pm.enumPlugins(&all), 5);
  EXPECT_EQ(all.ids, (std::vector<uint64_t>{5, 17, 30, 31, ~uint64_t{0} - 1}));
  some.stopAfter = 2;
  EXPECT_EQ(pm.enumPlugins(&some), 5);  // the count, even when stopped
  EXPECT_EQ(some.ids, (std::vector<uint64_t>{5, 17}));

  // The callback may delete the plugin it is given.
  struct Deleter : EnumPluginCallback {
    int process(Plugin* p) override {
      pm->deletePlugin(p);
      visited++;
      return 1;
    }
    DefaultPluginManager* pm;
    int visited = 0;
  } deleter;
  deleter.pm = &pm;
  pm.enumPlugins(&deleter);
  // All five are reached although every call removes an entry, so the walk must not depend on the
  // entry just visited.
  EXPECT_EQ(deleter.visited, 5);
  EXPECT_EQ(pm.enumPlugins(nullptr), 0);
}

TEST_F(PluginManagerTest, DescriptorEnumerationStopsWhereTheCallbackSays) {
  TestDesc cone(30, "Cone");
  pm.addSystemPluginDesc(&cone, 0);
  struct Names : EnumPluginDescCallback {
    int process(PluginDesc* d) override {
      names.push_back(d->getPluginTypeName());
      return static_cast<int>(names.size()) < stopAfter;
    }
    std::vector<std::string> names;
    int stopAfter = 100;
  } all, two;
  EXPECT_EQ(pm.enumPluginDescs(&all), 3);
  EXPECT_EQ(all.names, (std::vector<std::string>{"Sphere", "Box", "Cone"}));
  two.stopAfter = 2;
  // Unlike enumPlugins, which returns the full count when stopped, this returns how many were
  // visited.
  EXPECT_EQ(pm.enumPluginDescs(&two), 2);  // the one it stopped at counts

  // Removal moves the last descriptor into the gap.
  pm.removeSystemPluginDesc(&sphere, 3);
  all.names.clear();
  pm.enumPluginDescs(&all);
  // Cone was last of Sphere, Box, Cone and takes the first place, so the attachment order is not
  // kept.
  EXPECT_EQ(all.names, (std::vector<std::string>{"Cone", "Box"}));
  EXPECT_EQ(counters(&sphere).detaches, 1);
  EXPECT_EQ(counters(&sphere).lastDetachValue, 3);
  EXPECT_EQ(pm.getPluginDesc("Sphere"), nullptr);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{10}), nullptr);
  // cone is local and goes before the fixture's manager does.
  pm.removeSystemPluginDesc(&cone, 0);
}

TEST(PluginManagerSystem, AddingTwiceDetachesOnceAndKeepsOneEntry) {
  TestDesc sphere(10, "Sphere"), never(11, "Never");
  {
    DefaultPluginManager pm;
    EXPECT_TRUE(pm.addSystemPluginDesc(&sphere, 4));
    EXPECT_TRUE(pm.addSystemPluginDesc(&sphere, 5));
    EXPECT_EQ(counters(&sphere).attaches, 2);
    EXPECT_EQ(counters(&sphere).lastAttachValue, 5);
    // The second add detaches the descriptor with the new call's value, 5 and not 4, and attaches
    // it again.
    EXPECT_EQ(counters(&sphere).detaches, 1);
    EXPECT_EQ(counters(&sphere).lastDetachValue, 5);
    EXPECT_EQ(pm.enumPluginDescs(nullptr), 1);
    EXPECT_EQ(pm.getPluginDesc("Sphere"), &sphere);
    EXPECT_EQ(pm.getPluginDesc(uint64_t{10}), &sphere);

    // Removing a descriptor that was not added reports success but does not call its detach.
    EXPECT_TRUE(pm.removeSystemPluginDesc(&never, 1));
    EXPECT_EQ(counters(&never).detaches, 0);
    EXPECT_TRUE(pm.addSystemPluginDesc(nullptr, 0));
    EXPECT_EQ(pm.enumPluginDescs(nullptr), 1);
  }
  // The manager's destruction removes the system descriptors with value 0.
  EXPECT_EQ(counters(&sphere).detaches, 2);
  // The other of the two detaches came from the second add.
  EXPECT_EQ(counters(&sphere).lastDetachValue, 0);
}

TEST(PluginManagerSystem, LookupsKeepTheFirstOfANameOrId) {
  TestDesc first(10, "Shared"), sameName(11, "Shared"), sameId(10, "Other");
  DefaultPluginManager pm;
  pm.addSystemPluginDesc(&first, 0);
  pm.addSystemPluginDesc(&sameName, 0);
  pm.addSystemPluginDesc(&sameId, 0);
  EXPECT_EQ(pm.enumPluginDescs(nullptr), 3);  // all attached and listed
  EXPECT_EQ(counters(&sameName).attaches, 1);
  EXPECT_EQ(pm.getPluginDesc("Shared"), &first);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{10}), &first);
  // The name and id lookups are independent: sameName is hidden by name but found by its own id.
  EXPECT_EQ(pm.getPluginDesc(uint64_t{11}), &sameName);
  EXPECT_EQ(pm.getPluginDesc("Other"), &sameId);

  // Removing the later ones leaves the first one's entries in place.
  pm.removeSystemPluginDesc(&sameName, 0);
  pm.removeSystemPluginDesc(&sameId, 0);
  // A removal must check whose entry it drops: going by name alone, removing sameName would lose
  // first.
  EXPECT_EQ(pm.getPluginDesc("Shared"), &first);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{10}), &first);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{11}), nullptr);
  EXPECT_EQ(pm.getPluginDesc("Other"), nullptr);

  EXPECT_TRUE(pm.removeAllSystemPluginDescs(8));
  EXPECT_EQ(counters(&first).lastDetachValue, 8);
  EXPECT_EQ(pm.getPluginDesc("Shared"), nullptr);
  EXPECT_EQ(pm.enumPluginDescs(nullptr), 0);
}

TEST(PluginManagerSystem, TypeIdsUseAllSixtyFourBits) {
  // Both ids have the same low 32 bits, so cut to 32 bits they would both be 1 and high would be
  // taken for low.
  TestDesc low(0x00000001ull, "Low"), high(0x100000001ull, "High");
  DefaultPluginManager pm;
  pm.addSystemPluginDesc(&low, 0);
  pm.addSystemPluginDesc(&high, 0);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{0x00000001}), &low);
  EXPECT_EQ(pm.getPluginDesc(uint64_t{0x100000001}), &high);
  Plugin* p = pm.newPlugin(uint64_t{0x100000001}, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getPluginTypeID(), 0x100000001ull);
  // There is no TearDown here, so the plugin must be deleted by hand before the manager goes.
  pm.deleteAllPlugins();
  EXPECT_EQ(counters(&high).deleted, 1);
}

TEST(PluginManagerSystem, ManyDescriptorsStayFindable) {
  // Enough to make both maps grow through several bucket counts.
  std::vector<std::unique_ptr<TestDesc>> descs;
  std::vector<std::string> names;
  // Filled completely before any c_str() is taken, since a later push_back could move the strings
  // and invalidate the pointers.
  for (int i = 0; i < 300; i++) names.push_back("Type" + std::to_string(i));
  DefaultPluginManager pm;
  for (int i = 0; i < 300; i++) {
    // The shift leaves the low 32 bits zero: i = 1 gives 0x200000000. Ids cut to 32 bits would all
    // be 0.
    descs.push_back(std::make_unique<TestDesc>(uint64_t(i) << 33, names[i].c_str()));
    pm.addSystemPluginDesc(descs.back().get(), 0);
  }
  for (int i = 0; i < 300; i++) {
    EXPECT_EQ(pm.getPluginDesc(names[i].c_str()), descs[i].get());
    EXPECT_EQ(pm.getPluginDesc(uint64_t(i) << 33), descs[i].get());
  }
  for (int i = 0; i < 300; i += 2) pm.removeSystemPluginDesc(descs[i].get(), 0);
  // Taking out every second descriptor must not break the search for those that remain.
  for (int i = 0; i < 300; i++) EXPECT_EQ(pm.getPluginDesc(names[i].c_str()), i % 2 ? descs[i].get() : nullptr);
}

TEST(PluginManagerState, StreamHoldsVersionAndCounterLittleEndian) {
  DefaultPluginManager pm;
  // Each byte differs, so a swapped or missing one shows in the comparison.
  pm.setPluginIDCounter(0x0102030405060708ll);
  unsigned char bytes[12] = {};
  PBufStream out;
  out.setBuffer(bytes, sizeof bytes);
  out.open();
  EXPECT_TRUE(pm.writeState(&out));
  // Four bytes of version, 0x100 or 256, then eight of counter, both lowest byte first.
  const unsigned char expected[12] = {0x00, 0x01, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);

  // A fresh manager, so the counter checked below can only have come from the stream.
  DefaultPluginManager other;
  PBufStream in;
  in.setBuffer(bytes, sizeof bytes);
  in.open();
  EXPECT_TRUE(other.readState(&in));
  EXPECT_EQ(other.getPluginIDCounter(), 0x0102030405060708ll);
}

TEST(PluginManagerState, BadOrShortStreamsLeaveTheCounter) {
  struct Case {
    const char* what;
    // A good stream starts 00 01 00 00. The first two cases have the full 12 bytes but another
    // version; the rest end inside the version or the counter.
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"version 255", {0xff, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"version 256 big-endian", {0x00, 0x00, 0x01, 0x00, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"no version", {0x00, 0x01}},
      {"short counter", {0x00, 0x01, 0x00, 0x00, 1, 2, 3}},
      {"empty", {}},
  };
  for (Case& c : cases) {
    DefaultPluginManager pm;
    // No case would yield 77, so a counter that was even partly read would show.
    pm.setPluginIDCounter(77);
    unsigned char dummy = 0;
    PBufStream in;
    // data() of an empty vector may be null, so dummy supplies a real address to go with the size
    // 0.
    in.setBuffer(c.bytes.empty() ? &dummy : c.bytes.data(), static_cast<int>(c.bytes.size()));
    in.open();
    EXPECT_FALSE(pm.readState(&in)) << c.what;
    EXPECT_EQ(pm.getPluginIDCounter(), 77) << c.what;
  }
  DefaultPluginManager pm;
  EXPECT_FALSE(pm.readState(nullptr));

  // A stream that cannot take the whole state reports the failure.
  unsigned char small[6] = {};
  PBufStream out;
  out.setBuffer(small, sizeof small);
  out.open();
  // The version takes 4 of the 6 bytes, which leaves 2 for the 8 of the counter.
  EXPECT_FALSE(pm.writeState(&out));
  EXPECT_FALSE(pm.writeState(nullptr));
}

TEST(PluginManagerCreate, FreeFunctionsMakeAndDestroyTheManager) {
  TestDesc sphere(10, "Sphere");
  PluginManager* pm = newDefaultPluginManager();
  ASSERT_NE(pm, nullptr);
  pm->addSystemPluginDesc(&sphere, 0);
  EXPECT_NE(pm->newPlugin("Sphere", nullptr, 0), nullptr);
  pm->deleteAllPlugins();
  deleteDefaultPluginManager(pm);
  // Destroying the manager through the free function also detaches what is still attached.
  EXPECT_EQ(counters(&sphere).detaches, 1);
  deleteDefaultPluginManager(nullptr);
}

}  // namespace
