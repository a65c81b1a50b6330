// The scene export's tables: exported nodes by handle, further node plugins, deferred node
// lists with their fills, shared plugin names and the small keep/strip helpers.
#include <cstring>
#include <unordered_map>

#include <gtest/gtest.h>

#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/lights.h"

namespace {

using exporttest::ExportTest;

// Turns a number into a pointer that can be stored and compared but must never be followed. It
// suits tables that only keep plugins; tests that reach the factory or the queue need real ones.
TUtils::TeskPlugin* fakePlugin(uintptr_t v) { return reinterpret_cast<TUtils::TeskPlugin*>(v); }
Animatable* fakeOwner(uintptr_t v) { return reinterpret_cast<Animatable*>(v); }

// ---- Exported nodes ----

TEST_F(ExportTest, TablesRecordDefaultsForUnknownAndNullNodes) {
  INode* unknown = node(u"unknown");
  // The cast gives both elements the type INode*; with a bare nullptr the list would have no
  // single element type and would not compile.
  for (INode* n : {unknown, static_cast<INode*>(nullptr)}) {
    EXPECT_EQ(getExportedNodeMtl(n), nullptr);
    EXPECT_EQ(getNodeRecordVisibility(n), 1.0f);
    EXPECT_EQ(getNodeRecordPrimaryVisibility(n), 1);
    // Three rows for the axes and a fourth for the translation, which is zero.
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    NodeRecordTM tm = getNodeRecordTM(n);
    // The comparison is by bytes, so a minus zero in the default matrix would fail although it
    // equals zero.
    EXPECT_EQ(std::memcmp(tm.m, identity, sizeof identity), 0);
    Interval v = getNodeRecordValidity(n);
    EXPECT_EQ(v.Start(), TIME_NegInfinity);
    EXPECT_EQ(v.End(), TIME_PosInfinity);
    EXPECT_EQ(getNodeListPlugin(n), nullptr);
  }
  // Readers never insert.
  EXPECT_EQ(nodeRecordCount(), 0);
  // A null node has no handle to keep a record under, so callers that write must check for null.
  EXPECT_EQ(nodeRecordForWriting(nullptr), nullptr);
}

TEST_F(ExportTest, TablesRecordsAreKeptByHandleAndReadInHandleOrder) {
  INode* a = node(u"a");
  INode* b = node(u"b");
  INode* c = node(u"c");
  // The expected order a, b, c holds only if handles rise as nodes are made, so this is asserted
  // first.
  ASSERT_LT(a->GetHandle(), b->GetHandle());
  ASSERT_LT(b->GetHandle(), c->GetHandle());
  TUtils::TeskPlugin* mtl = fakePlugin(0x100);
  // Written as c, a, b, so that a table read in the order of insertion could not pass for one read
  // by handle.
  for (INode* n : {c, a, b}) {
    NodeRecord* r = nodeRecordForWriting(n);
    ASSERT_NE(r, nullptr);
    r->node = n;
    r->visibility = 0.5f;
    r->nodePlugin = fakePlugin(0x200 + n->GetHandle());
    // Only b goes without the material, which gives the search by material a node to leave out.
    if (n != b) r->baseMtlPlugin = mtl;
  }
  // Writing the same node again finds its record.
  nodeRecordForWriting(a)->primaryVisibility = 0;
  nodeRecordForWriting(a)->validity = Interval(0, 160);
  // Node a was looked up for writing three times in all, yet there is one record per node.
  EXPECT_EQ(nodeRecordCount(), 3);
  EXPECT_EQ(getNodeRecordPrimaryVisibility(a), 0);
  EXPECT_EQ(getNodeRecordValidity(a).End(), 160);
  EXPECT_EQ(getNodeRecordVisibility(b), 0.5f);
  EXPECT_EQ(getNodeListPlugin(c), fakePlugin(0x200 + c->GetHandle()));

  NodeTable all;
  all.append(c);  // whatever the table held goes
  collectAllExportedNodes(all);
  ASSERT_EQ(all.count(), 3);
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(all[1], b);
  EXPECT_EQ(all[2], c);

  NodeTable users;
  // Node b does not use the material. It still stands at index 0 afterwards, because this
  // collector adds to the table, while collectAllExportedNodes replaces its contents.
  users.append(b);  // appended to
  collectNodesUsingMtlPlugin(mtl, users);
  ASSERT_EQ(users.count(), 3);
  EXPECT_EQ(users[1], a);
  EXPECT_EQ(users[2], c);
  // The record of b never had a material set, yet a search for null adds nothing.
  collectNodesUsingMtlPlugin(nullptr, users);
  EXPECT_EQ(users.count(), 3);

  eraseNodeRecord(b);
  collectAllExportedNodes(all);
  EXPECT_EQ(all.count(), 2);
}

// Looking a node up for writing is enough to create its record, but it counts as exported only
// once the node field is set. Code that fills a record must therefore set that field, or the node
// is missing from the collected table.
TEST_F(ExportTest, TablesRecordsWithoutANodeAreNotExportedNodes) {
  INode* a = node(u"a");
  INode* b = node(u"b");
  nodeRecordForWriting(a)->node = a;
  nodeRecordForWriting(b);  // looked up for writing, never filled
  NodeTable all;
  collectAllExportedNodes(all);
  ASSERT_EQ(all.count(), 1);
  EXPECT_EQ(all[0], a);
}

// ---- Further plugins of a node ----

TEST_F(ExportTest, TablesNodePluginsInTheOrderAdded) {
  NodePluginsMap& map = NodePluginsMap::global();
  INode* a = node(u"a");
  INode* b = node(u"b");
  map.add(a, fakePlugin(1));
  map.add(b, fakePlugin(3));
  // The plugin of b was added between the two of a, to show that the order is kept for each node
  // by itself.
  map.add(a, fakePlugin(2));
  // A null node and a null plugin are both ignored: the map stays at two nodes and the list of a
  // at two plugins.
  map.add(nullptr, fakePlugin(4));
  map.add(a, nullptr);
  ASSERT_NE(map.find(a), nullptr);
  ASSERT_EQ(map.find(a)->count(), 2);
  EXPECT_EQ((*map.find(a))[0], fakePlugin(1));
  EXPECT_EQ((*map.find(a))[1], fakePlugin(2));
  // The count is that of nodes, not of plugins: three plugins were kept for two nodes.
  EXPECT_EQ(map.count(), 2);
  map.erase(b);
  EXPECT_EQ(map.find(b), nullptr);
  EXPECT_EQ(map.count(), 1);
}

// ---- Deferred node lists ----

TEST_F(ExportTest, TablesLightListsAreDeferredWhenTheyNameNodesOrInclude) {
  INode* lit = node(u"lit");
  struct Case {
    bool include;
    bool withNode;
    bool deferred;
  };
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    LightObject light;
    if (c.include) light.GetExclusionList().SetFlag(NT_INCLUDE);
    if (c.withNode) light.GetExclusionList().AddNode(lit);
    // This also drops the entry of the round before, whose light has already gone out of scope.
    DeferredLists::lights.setCount(0);
    addDeferredLightList(&light, fakePlugin(7));
    ASSERT_EQ(DeferredLists::lights.count(), c.deferred ? 1 : 0) << c.include << c.withNode;
    if (c.deferred) {
      EXPECT_EQ(DeferredLists::lights[0].owner, &light);
      EXPECT_EQ(DeferredLists::lights[0].plugin, fakePlugin(7));
      // The entry points at the light's own list and holds no copy, so the light must outlive its
      // entry.
      EXPECT_EQ(DeferredLists::lights[0].list, &light.GetExclusionList());
    }
  }
  // The last light ended with the loop, so its entry must not stay in the global table.
  DeferredLists::lights.setCount(0);
  addDeferredLightList(nullptr, fakePlugin(7));
  EXPECT_EQ(DeferredLists::lights.count(), 0);
}

TEST_F(ExportTest, TablesDeletedPluginLeavesEveryDeferredTable) {
  using namespace DeferredLists;
  TUtils::TeskPlugin* gone = fakePlugin(0x50);
  TUtils::TeskPlugin* kept = fakePlugin(0x60);
  // These arrays are written out by hand; a new deferred table has to be added to them, or its
  // cleaning goes untested.
  DeferredTriples* triples[] = {&lights, &dirtFirst, &dirtSecond, &clippers, &distanceTextures, &stereoscopic};
  DeferredPairs* pairs[] = {&reflectionExcludes, &refractionExcludes, &toon};
  for (DeferredTriples* t : triples) {
    t->append({fakeOwner(1), gone, nullptr});
    t->append({nullptr, kept, nullptr});  // an entry without an owner goes as well
    t->append({fakeOwner(2), kept, nullptr});
    // With matches at both ends, taking out the first by moving the last into its slot would put
    // another match there. A scan that then stepped on would leave it behind.
    t->append({fakeOwner(3), gone, nullptr});
  }
  for (DeferredPairs* t : pairs) {
    t->append({fakeOwner(1), gone});
    t->append({fakeOwner(2), kept});
    t->append({fakeOwner(3), gone});
  }
  removePluginFromDeferredLists(nullptr);
  // A null plugin changes nothing, and even the entry without an owner is still there.
  EXPECT_EQ(lights.count(), 4);
  removePluginFromDeferredLists(gone);
  for (DeferredTriples* t : triples) {
    ASSERT_EQ(t->count(), 1);
    EXPECT_EQ((*t)[0].owner, fakeOwner(2));
  }
  for (DeferredPairs* t : pairs) {
    ASSERT_EQ(t->count(), 1);
    EXPECT_EQ((*t)[0].owner, fakeOwner(2));
  }
}

TEST_F(ExportTest, TablesRemoveFirstMatchMovesTheLastEntryIn) {
  DeferredTriples& t = DeferredLists::clippers;
  // Owners 1 to 4 are paired with plugins 0x10, 0x20, 0x30 and 0x40, so either key picks out one
  // entry.
  for (uintptr_t i = 1; i <= 4; i++) t.append({fakeOwner(i), fakePlugin(0x10 * i), nullptr});
  // Two null keys match nothing, although each entry here has a null list.
  removeFromDeferredTriples(t, nullptr, nullptr);
  EXPECT_EQ(t.count(), 4);
  // By plugin: entry 1 goes, the last takes its place.
  removeFromDeferredTriples(t, nullptr, fakePlugin(0x20));
  ASSERT_EQ(t.count(), 3);
  // The owners now stand as 1, 4, 3, so no code may rely on the order of a table after a removal.
  EXPECT_EQ(t[1].owner, fakeOwner(4));
  // By owner, first match only.
  t.append({fakeOwner(1), fakePlugin(0x99), nullptr});
  removeFromDeferredTriples(t, fakeOwner(1), nullptr);
  ASSERT_EQ(t.count(), 3);
  // Owner 1 stood at both ends. The entry with plugin 0x10 went as the first match, and the one
  // with 0x99 moved from the end into slot 0.
  EXPECT_EQ(t[0].plugin, fakePlugin(0x99));

  DeferredPairs& p = DeferredLists::toon;
  p.append({fakeOwner(1), fakePlugin(1)});
  p.append({fakeOwner(2), fakePlugin(2)});
  removeFromDeferredPairs(p, fakeOwner(2), fakePlugin(1));  // either matches: the first entry
  ASSERT_EQ(p.count(), 1);
  // Plugin 1 matched the first entry before owner 2 could match the second, so the entry of owner
  // 2 is the one that stays.
  EXPECT_EQ(p[0].owner, fakeOwner(2));
}

// The fill steps are plain functions that receive only the table of changed plugins, so what they
// record and what they report has to live outside them.
std::vector<int> fillOrder;
std::vector<TUtils::TeskPlugin*> fillPlugins;

// Each step number makes a function of its own, so one body can stand in for all eight fills and
// still tell which one ran.
template <int Step>
void recordFill(PluginTable& changed) {
  fillOrder.push_back(Step);
  // The step is used as an index without a check, so fillPlugins must hold an entry for each step
  // that runs. A null entry means that the step changed nothing.
  if (fillPlugins[Step]) changed.append(fillPlugins[Step]);
}

TEST_F(ExportTest, TablesDeferredFillsRunInOrderAndReachTheEngine) {
  fillOrder.clear();
  fillPlugins.clear();
  // Three plugins the engine knows already; the dirt, distance and toon fills change one each.
  TUtils::TeskPlugin* dirt = pluginWithInt("dirt", "TexDirt", "mode", 0);
  TUtils::TeskPlugin* dist = pluginWithInt("distance", "TexDistance", "mode", 0);
  TUtils::TeskPlugin* toon = pluginWithInt("toon", "VolumeTeskToon", "widthType", 0);
  ASSERT_TRUE(dirt && dist && toon);
  factory().commitChanges();
  // Drops the commands from making the three plugins, so the lines read at the end come from the
  // fills and the last commit alone.
  queue().clearBuffer();
  // The position is the step number: dirt is at 0, distance at 3 and toon at 7.
  fillPlugins = {dirt, nullptr, nullptr, dist, nullptr, nullptr, nullptr, toon};
  // The steps are set out of order on purpose. The run order 0 to 7 must come from the step
  // constants and not from the order of these calls.
  setDeferredFillStep(kFillToonExcludes, recordFill<7>);
  setDeferredFillStep(kFillDirtTextures, recordFill<0>);
  setDeferredFillStep(kFillRefractionExcludes, recordFill<6>);
  setDeferredFillStep(kFillClippers, recordFill<1>);
  setDeferredFillStep(kFillRenderMasks, recordFill<2>);
  setDeferredFillStep(kFillDistanceTextures, recordFill<3>);
  setDeferredFillStep(kFillStereoscopic, recordFill<4>);
  setDeferredFillStep(kFillReflectionExcludes, recordFill<5>);
  DeferredLists::clippers.append({fakeOwner(1), dirt, nullptr});

  fillDeferredNodeLists();
  EXPECT_EQ(fillOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The tables stay for the end of the export.
  EXPECT_EQ(DeferredLists::clippers.count(), 1);
  // The changed plugin is rescanned after its pending flag was cleared, so the next commit
  // has the engine read it again.
  factory().commitChanges();
  std::vector<std::string> lines = queued();
  EXPECT_EQ(lines, (std::vector<std::string>{"rescan dirt", "rescan distance", "rescan toon", "commit"}));
}

// ---- Shared plugin names ----

UniqueNameKey keyOf(const char* base, std::initializer_list<uintptr_t> objects) {
  UniqueNameKey k;
  k.baseName = base;
  // The objects keep the order given, since the same objects in another order make another key.
  for (uintptr_t o : objects) k.objects.append(reinterpret_cast<const void*>(o));
  return k;
}

TEST_F(ExportTest, TablesUniqueNamesPerSourceSet) {
  UniqueNameRegistry& reg = UniqueNameRegistry::global();
  UniqueNameKey four = keyOf("mesh", {0x1a2b, 0x3c4d, 0x5e6f, 0xabcdef012345});
  // Each address becomes 16 upper case hex digits, filled with zeros on the left, so 0x1a2b gives
  // 0000000000001A2B. The fixed width keeps neighbouring addresses from running into each other.
  EXPECT_STREQ(UniqueNameRegistry::keyText(four).ptr(),
               "mesh0000000000001A2B0000000000003C4D0000000000005E6F0000ABCDEF012345");
  EXPECT_STREQ(UniqueNameRegistry::getName(reg, four), "mesh_0");
  // One counter for all base names; the same set gives the same name again.
  EXPECT_STREQ(reg.getName(keyOf("fur", {0x1a2b})), "fur_1");
  EXPECT_STREQ(reg.getName(keyOf("mesh", {0x1a2b, 0x3c4d, 0x5e6f, 0xabcdef012345})), "mesh_0");
  // Order matters; the base name is part of the key.
  EXPECT_STREQ(reg.getName(keyOf("mesh", {0x3c4d, 0x1a2b, 0x5e6f, 0xabcdef012345})), "mesh_2");
  EXPECT_STREQ(reg.getName(keyOf("fur", {0x1a2b, 0x3c4d, 0x5e6f, 0xabcdef012345})), "fur_3");
  // An empty set is a valid key too, made of the base name alone.
  EXPECT_STREQ(reg.getName(keyOf("mesh", {})), "mesh_4");
  // Six names were asked for, but the repeated mesh set got its old one, which leaves five
  // entries.
  EXPECT_EQ(reg.count(), 5);
  reg.clear();
  EXPECT_EQ(reg.count(), 0);
  // The counter starts again with the table: the same key was fur_1 before the clear.
  EXPECT_STREQ(reg.getName(keyOf("fur", {0x1a2b})), "fur_0");
}

TEST_F(ExportTest, TablesLargeSourceSetsLeadWithTheirHash) {
  UniqueNameKey five = keyOf("re", {1, 2, 3, 4, 5});
  const void* ptrs[5] = {reinterpret_cast<const void*>(1), reinterpret_cast<const void*>(2),
                         reinterpret_cast<const void*>(3), reinterpret_cast<const void*>(4),
                         reinterpret_cast<const void*>(5)};
  // The hash runs over the raw bytes of the pointer array with seed 0 and is written in decimal.
  // From five objects on it leads the key; the set of four above had none.
  std::string expected = "re#" + std::to_string(TUtils::hashlittle(ptrs, sizeof ptrs, 0)) + ":";
  std::string text = UniqueNameRegistry::keyText(five).ptr();
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The addresses still follow the hash, 5 * 16 = 80 digits, so the text names the set exactly.
  EXPECT_EQ(text.size(), expected.size() + 5 * 16);
}

TEST_F(ExportTest, TablesSetsWithTheSameHashKeepTheirOwnNames) {
  // Find two five-object sets whose pointer tables hash alike.
  std::unordered_map<uint32_t, uintptr_t> seen;
  uintptr_t first = 0, second = 0;
  // Only the last address varies. A 32-bit hash is likely to repeat after some tens of thousands
  // of values, so the limit of four million leaves ample room and the loop normally stops early.
  for (uintptr_t v = 1; v < 4000000 && !second; v++) {
    const uintptr_t table[5] = {0x1000, 0x2000, 0x3000, 0x4000, v};
    uint32_t h = TUtils::hashlittle(table, sizeof table, 0);
    // When the hash is there already, emplace keeps the old entry, so the iterator gives the
    // earlier value of the pair.
    auto [it, inserted] = seen.emplace(h, v);
    if (!inserted) first = it->second, second = v;
  }
  ASSERT_NE(second, 0u) << "no colliding pair found";
  UniqueNameRegistry& reg = UniqueNameRegistry::global();
  std::string a = reg.getName(keyOf("mesh", {0x1000, 0x2000, 0x3000, 0x4000, first}));
  std::string b = reg.getName(keyOf("mesh", {0x1000, 0x2000, 0x3000, 0x4000, second}));
  // Both keys start with the same hash and differ only in the addresses after it. A registry that
  // went by the hash alone would give two different meshes one name.
  EXPECT_NE(a, b);
}

// ---- Keeping and naming helpers ----

TEST_F(ExportTest, TablesCanKeepFilePlugin) {
  TUtils::TeskPlugin* withFile = make("proxy", "GeomMeshFile");
  withFile->setParameter(ParamRegistry::add(new TUtils::DefStringParam("file", "C:\\maps\\tree.tkmesh", 0)));
  TUtils::TeskPlugin* nullFile = make("proxyNull", "GeomMeshFile");
  nullFile->setParameter(ParamRegistry::add(new TUtils::DefStringParam("file", nullptr, 0)));
  TUtils::TeskPlugin* noFile = make("proxyNone", "GeomMeshFile");
  struct Case {
    TUtils::TeskPlugin* plugin;
    const WCHAR* file;
    int level;
    bool keep;
  };
  // At level 0 a plugin is kept whatever its file, at 1 and 3 only if the file matches, and at 2
  // not even then. A file parameter holding null and a missing one both match a null name.
  const Case cases[] = {
      {nullptr, u"x", 0, false},
      {withFile, u"other", 0, true},
      {withFile, u"C:\\maps\\tree.tkmesh", 1, true},
      {withFile, u"C:\\maps\\tree.tkmesh", 3, true},
      {withFile, u"C:\\maps\\tree.tkmesh", 2, false},
      {withFile, u"C:\\Maps\\tree.tkmesh", 1, false},  // letter case counts
      {withFile, nullptr, 1, false},
      {nullFile, nullptr, 1, true},
      {nullFile, u"a", 1, false},
      {noFile, nullptr, 1, true},
      {noFile, u"a", 1, false},
  };
  for (const Case& c : cases) {
    NodeUpdateFlags f;
    f.setLevel(c.level);
    EXPECT_EQ(canKeepFilePlugin(c.plugin, c.file, f), c.keep)
        << (c.plugin ? c.plugin->getPluginName() : "null") << " level " << c.level;
  }
  // Non-ASCII names compare in UTF-8.
  TUtils::TeskPlugin* wide = make("proxyWide", "GeomMeshFile");
  // The bytes C3 A4 are the UTF-8 form of U+00E4. The second escape ends before the "u", which is
  // not a hex digit.
  wide->setParameter(ParamRegistry::add(new TUtils::DefStringParam("file", "b\xc3\xa4um.tkmesh", 0)));
  NodeUpdateFlags one;
  one.setLevel(1);
  EXPECT_TRUE(canKeepFilePlugin(wide, u"b\u00e4um.tkmesh", one));

  NodeUpdateFlags zero;
  EXPECT_TRUE(canKeepPlugin(withFile, nullptr, zero));
  EXPECT_FALSE(canKeepPlugin(nullptr, nullptr, zero));
  EXPECT_FALSE(canKeepPlugin(withFile, nullptr, one));
}

TEST(ExportTablesPaths, StripPathFromFileName) {
  // Either kind of slash parts the path and the last one counts, so "d:/mixed\b.hdr" gives
  // "b.hdr". A path that ends in a slash leaves an empty name.
  const char* cases[][2] = {
      {"C:\\maps\\tree.png", "tree.png"},
      {"/srv/maps/a.exr", "a.exr"},
      {"d:/mixed\\b.hdr", "b.hdr"},
      {"plain.tx", "plain.tx"},
      {"trailing/", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    char buf[64];
    // The name is shortened in place, so each case needs a copy it can write to; the buffer must
    // hold the longest path with its closing zero.
    std::strcpy(buf, c[0]);
    stripPathFromFileName(buf);
    EXPECT_STREQ(buf, c[1]) << c[0];
  }
  stripPathFromFileName(nullptr);
}

}  // namespace
