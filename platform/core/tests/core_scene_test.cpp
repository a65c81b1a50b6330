// The core's plugin scene over the program's plugin manager and the standard plugin library:
// creation by name and type, parameter lists, commits, replacement and deletion.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/core/scenedump.h"
#include "platform/core/tests/coretest.h"
#include "plugins/listparams.h"

namespace {

using coretest::CoreScene;
using TUtils::TeskPlugin;

// An int that reports itself as a host boolean.
struct BoolParam : TUtils::DefIntParam {
  using DefIntParam::DefIntParam;
  // Only the type code changes; the value still comes from the base class as an int. Code that
  // chooses by type, such as the scene dump tested at the end, meets a boolean for every index and
  // time.
  TUtils::TeskParameterType getType(int, double) override { return TUtils::kParamBool; }
};

// Follows one name through finding, replacing and changing type. The three switches after existed
// are replace, logNow and keep, in that order.
TEST(CoreSceneCreate, NamesAndTypesDecideWhetherAPluginIsFoundOrMade) {
  CoreScene s;
  TeskPlugin* node = s.make("node_1", "Node");
  EXPECT_STREQ(node->getPluginName(), "node_1");
  EXPECT_STREQ(TUtils::pluginTypeName(node), "Node");
  EXPECT_EQ(s.scene.getPlugin("node_1"), node);
  // The plugin is registered twice, in the scene under its name and in the manager under its id.
  // The later steps check both places.
  EXPECT_EQ(s.pm.getPlugin(node->id), node);

  // Starts with the opposite of the expected answer, so the check shows that the call wrote to it.
  bool existed = false;
  EXPECT_EQ(s.scene.newPlugin("node_1", "Node", existed, false, false, false), node);
  EXPECT_TRUE(existed);
  // A null type only finds.
  EXPECT_EQ(s.scene.newPlugin("node_1", nullptr, existed, false, false, false), node);
  EXPECT_TRUE(existed);
  EXPECT_EQ(s.scene.newPlugin("missing", nullptr, existed, false, false, false), nullptr);
  EXPECT_FALSE(existed);

  // Replace makes a new plugin under the name; the old one is gone from the manager.
  uint64_t oldID = node->id;
  // The id was saved beforehand because the old plugin is deleted inside this call; from here on
  // node must not be read.
  TeskPlugin* again = s.scene.newPlugin("node_1", "Node", existed, true, false, false);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(existed);
  // Asks by id and not by address, since a new plugin may be given the memory of the old one.
  EXPECT_EQ(s.pm.getPlugin(oldID), nullptr);
  EXPECT_EQ(s.scene.getPlugin("node_1"), again);

  // Another type under the name replaces the plugin as well.
  TeskPlugin* mesh = s.scene.newPlugin("node_1", "GeomStaticMesh", existed, false, false, false);
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(mesh->getPluginTypeID(), 0x777476deu);
  // Two replacements under the name still leave one plugin: each took the place of its
  // predecessor.
  EXPECT_EQ(s.scene.getPluginCount(), 1);

  // Two refusals, an unknown type and a missing name. Both give null and, as the count shows,
  // leave nothing behind in the scene.
  EXPECT_EQ(s.scene.newPlugin("x", "NoSuchType", existed, false, false, false), nullptr);
  EXPECT_EQ(s.scene.newPlugin(nullptr, "Node", existed, false, false, false), nullptr);
  EXPECT_EQ(s.scene.getPluginCount(), 1);
}

// The bits are 1 for replace, 2 for logNow and 4 for keep; 2 | 4 therefore logs at once and holds
// the plugin but does not replace.
TEST(CoreSceneCreate, FlagFormPassesTheSwitchesAsBits) {
  CoreScene s;
  bool existed = false;
  TeskPlugin* a = s.scene.newPlugin("a", "Node", existed, 2 | 4);
  ASSERT_NE(a, nullptr);
  // logNow: the creation is in the queue at once; keep: one hold.
  EXPECT_EQ(s.bufferText(), "create a Node\n");
  // The count starts at 1 through keep. Such a hold protects a plugin from recursive deletion, as
  // the deletion tests show.
  EXPECT_EQ(s.scene.getPluginInfo(a)->refCount, 1);
  // replace: a new plugin under the name (the address may be reused, the id is not).
  uint64_t oldID = a->id;
  TeskPlugin* b = s.scene.newPlugin("a", "Node", existed, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_NE(b->id, oldID);
  EXPECT_EQ(s.scene.getPlugin("a"), b);

  // Replaced and logged at once after a commit: the old plugin's deletion goes first, so an
  // engine replaying the queue keeps the new plugin.
  s.scene.commitChanges();
  // Empties the queue, so the text compared below holds only what the replacement logged.
  s.queue.flushCommit();
  TeskPlugin* c = s.scene.newPlugin("a", "Node", existed, 1 | 2);
  ASSERT_NE(c, nullptr);
  s.scene.commitChanges();
  // The creation stands in the text once: it was logged by the call itself, and the commit does
  // not send it again.
  EXPECT_EQ(s.bufferText(), "delete a\ncreate a Node\ncommit\n");
}

// The scene works with plugins that have a parameter list. The test offers it one without and
// counts what happens to the object.
TEST(CoreSceneCreate, PluginsWithoutAParameterListAreRefused) {
  // A descriptor of the system library that makes plain plugins.
  struct PlainDesc : PluginDesc {
    // Implements nothing but the link to its descriptor, so a request for a parameter list
    // interface finds none.
    struct PlainPlugin : Plugin {
      explicit PlainPlugin(PluginDesc* d) : desc(d) {}
      PluginDesc* getPluginDesc() override { return desc; }
      PluginDesc* desc;
    };
    // The descriptor both makes and deletes its plugins, so equal counters mean that nothing was
    // left over.
    int made = 0, deleted = 0;
    uint64_t getPluginTypeID() override { return 42; }
    Plugin* newPlugin(void*) override {
      made++;
      return new PlainPlugin(this);
    }
    void deletePlugin(Plugin* p) override {
      deleted++;
      delete p;
    }
    const char* getPluginTypeName() override { return "Plain"; }
  } desc;
  CoreScene s;
  // The descriptor is a local of the test, so it is taken out again at the end, while the manager
  // still exists. It is also declared before the scene and so outlives it.
  s.pm.addSystemPluginDesc(&desc, 0);
  bool existed = true;
  EXPECT_EQ(s.scene.newPlugin("p", "Plain", existed, false, false, false), nullptr);
  EXPECT_FALSE(existed);
  // The refusal comes after the plugin was made: one creation, then one deletion through the same
  // descriptor, and no entry in the scene.
  EXPECT_EQ(desc.made, 1);
  EXPECT_EQ(desc.deleted, 1);
  EXPECT_EQ(s.scene.getPluginCount(), 0);
  s.pm.removeSystemPluginDesc(&desc, 0);
}

// Slots keep their positions: replacing a parameter reuses its slot, and removing one leaves a
// hole.
TEST(CoreSceneParams, AttachOrderNamesIndicesAndHoles) {
  CoreScene s;
  TeskPlugin* p = s.make("p", "Node");
  auto* a = s.intParam("a", 1);
  auto* b = s.intParam("b", 2);
  auto* a2 = s.intParam("a", 3);
  p->setParameter(a);
  p->setParameter(b);
  // A null parameter is ignored and takes no slot, so the count below is 2.
  p->setParameter(nullptr);
  ASSERT_EQ(p->getNumParams(), 2);
  EXPECT_EQ(p->getParam(0), a);
  EXPECT_EQ(p->getParam(1), b);
  EXPECT_EQ(p->getParam(2), nullptr);
  // An index outside the list gives null on both sides.
  EXPECT_EQ(p->getParam(-1), nullptr);
  // The same name takes the first one's slot.
  p->setParameter(a2);
  EXPECT_EQ(p->getNumParams(), 2);
  EXPECT_EQ(p->getParam(0), a2);
  EXPECT_EQ(p->getParam("a")->getInt(0, 0.0), 3);
  EXPECT_EQ(p->getParam("c"), nullptr);

  // Removal hands back the parameter that was attached, here the replacement a2 and not a.
  EXPECT_EQ(p->removeParam("a"), a2);
  // The count includes the hole, so "b" stays at index 1. A loop over getNumParams therefore has
  // to expect null from getParam.
  EXPECT_EQ(p->getNumParams(), 2);
  EXPECT_EQ(p->getParam(0), nullptr);
  EXPECT_EQ(p->getParam("a"), nullptr);

  struct Names : TUtils::EnumParamCallback {
    std::string seen;
    // Uses q without a check: the enumeration skips holes, so only "b" arrives.
    int process(TUtils::TeskPluginParameter* q) override {
      seen += q->getName();
      return 1;
    }
  } names;
  EXPECT_EQ(p->enumParams(&names), 1);
  EXPECT_EQ(names.seen, "b");
  // The list is found by its interface id and belongs to the plugin.
  PluginInterface* list = p->newInterface(0x7776FFFFu);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getPlugin(), static_cast<PluginBase*>(p));
  EXPECT_STREQ(list->getInterfaceName(), "EXT_PARAMETER_LIST");
}

// commitChanges answers 1 when there was something to send and 0 otherwise, and an empty commit
// must not even leave a "commit" entry in the queue.
TEST(CoreSceneCommit, ReportsExactlyWhenSomethingChanged) {
  CoreScene s;
  EXPECT_EQ(s.scene.commitChanges(), 0);
  EXPECT_TRUE(s.queue.buffer().empty());

  TeskPlugin* geo = s.make("geo", "GeomStaticMesh");
  TeskPlugin* node = s.make("node", "Node");
  geo->setParameter(s.intParam("dynamic_geometry", 0));
  node->setParameter(s.pluginParam("geometry", geo));
  // New tells the commit to send a creation first, pending that there is something to send at all.
  // Both are cleared by the commit.
  EXPECT_EQ(s.scene.getPluginInfo(node)->flags, PluginInfo::kNew | PluginInfo::kPending);
  EXPECT_EQ(s.scene.commitChanges(), 1);
  // Plugins come in the order they were made, each with its creation before its parameters. Here
  // geo exists before node refers to it.
  EXPECT_EQ(s.bufferText(),
            "create geo GeomStaticMesh\n"
            "set geo dynamic_geometry\n"
            "create node Node\n"
            "set node geometry\n"
            "commit\n");
  EXPECT_EQ(s.scene.getPluginInfo(node)->flags, 0u);
  EXPECT_EQ(s.scene.commitChanges(), 0);
  // The result is the number of entries in the buffer, one for each of the five lines above.
  EXPECT_EQ(s.queue.flushCommit(), 5);

  // A change of a plugin the engine knows, a plugin made and deleted in between (never
  // sent), and a deletion.
  geo->setParameter(s.intParam("dynamic_geometry", 1));
  TeskPlugin* tmp = s.make("tmp", "Node");
  s.scene.deletePlugin(tmp);
  // Saved before the deletion, since node can't be read afterwards.
  const uint64_t nodeID = node->id;
  s.scene.deletePlugin(node);
  EXPECT_TRUE(s.scene.getPluginInfo(geo)->flags & PluginInfo::kPending);
  EXPECT_EQ(s.scene.commitChanges(), 1);
  // The deletion goes ahead of the change although it was made later, and tmp does not appear: the
  // engine never heard of it, so there is nothing to take back.
  EXPECT_EQ(s.bufferText(), "delete node\nset geo dynamic_geometry\ncommit\n");
  // The deletion names the plugin's id as well, so that the engine finds what it made of it.
  EXPECT_NE(nodeID, 0u);
  EXPECT_EQ(s.queue.buffer()[0].pluginID, nodeID);
  s.queue.flushCommit();

  // A translator that logs its own change and clears the pending bit is not sent twice;
  // its direct log still counts as a change.
  geo->setParameter(s.intParam("dynamic_geometry", 2));
  // Has to follow setParameter, which sets the bit; the other way round the commit would send the
  // change a second time.
  s.scene.getPluginInfo(geo)->flags &= ~PluginInfo::kPending;
  s.queue.logParamChange(geo, geo->getParam("dynamic_geometry"));
  EXPECT_EQ(s.scene.commitChanges(), 1);
  EXPECT_EQ(s.bufferText(), "set geo dynamic_geometry\ncommit\n");
  s.queue.flushCommit();

  // Removing a parameter is a change of it; removing a missing one is none.
  EXPECT_EQ(geo->removeParam("missing"), nullptr);
  // Shows that the failed removal marked nothing as pending.
  EXPECT_EQ(s.scene.commitChanges(), 0);
  EXPECT_NE(geo->removeParam("dynamic_geometry"), nullptr);
  EXPECT_EQ(s.scene.commitChanges(), 1);
  // A removal is logged with the same "set" entry as an assignment; the text alone does not tell
  // them apart.
  EXPECT_EQ(s.bufferText(), "set geo dynamic_geometry\ncommit\n");
}

TEST(CoreSceneCommit, WithoutAQueueChangesAreOnlyCounted) {
  CoreScene s;
  // Takes the queue away from the scene while s.queue itself remains, so the last line can check
  // that nothing reached it.
  s.scene.configure(&s.pm, nullptr, nullptr);
  s.make("a", "Node");
  EXPECT_EQ(s.scene.commitChanges(), 1);
  // The pending state is cleared without a queue too; otherwise the same change would be counted
  // at each commit.
  EXPECT_EQ(s.scene.commitChanges(), 0);
  EXPECT_TRUE(s.queue.buffer().empty());
}

TEST(CoreSceneCommit, LogSceneSendsEveryPluginWhole) {
  CoreScene s;
  // Made as b before a, so that the order of creation and the order of names differ and the
  // expected text can tell them apart.
  TeskPlugin* b = s.make("b", "Node");
  TeskPlugin* a = s.make("a", "BRDFDiffuse");
  s.scene.commitChanges();
  s.queue.flushCommit();
  a->setParameter(s.intParam("x", 1));
  b->setParameter(s.intParam("y", 1));
  // Both plugins were committed before and are sent as creations again, which suits an engine that
  // starts from nothing. It writes its own "commit".
  s.scene.logScene();
  // In the order the plugins were made.
  EXPECT_EQ(s.bufferText(), "create b Node\nset b y\ncreate a BRDFDiffuse\nset a x\ncommit\n");
  // The changes to x and y went out with logScene, so none is left for the commit.
  EXPECT_EQ(s.scene.commitChanges(), 0);
}

// The plugins form a chain, node to geo to mtl, along which a rescan can travel.
TEST(CoreSceneCommit, RescanAndReplaceParamAreSentWithTheNextCommit) {
  CoreScene s;
  TeskPlugin* node = s.make("node", "Node");
  TeskPlugin* geo = s.make("geo", "GeomStaticMesh");
  TeskPlugin* mtl = s.make("mtl", "MtlSingleBRDF");
  node->setParameter(s.pluginParam("geometry", geo));
  geo->setParameter(s.pluginParam("material", mtl));
  s.scene.commitChanges();
  s.queue.flushCommit();

  // With true the rescan also covers what node refers to, directly or through geo; with false,
  // below, it stays with node.
  s.scene.rescanPlugin(node, true);
  s.scene.replaceParam(geo, s.intParam("flag", 3), 2.5);
  EXPECT_EQ(s.scene.commitChanges(), 1);
  // Entries are grouped by plugin in the order of creation, so geo's rescan stands next to its new
  // parameter and before mtl. The 2.5 is the time given to replaceParam.
  EXPECT_EQ(s.bufferText(), "rescan node\nrescan geo\nset geo flag 2.5\nrescan mtl\ncommit\n");
  s.queue.flushCommit();

  s.scene.rescanPlugin(node, false);
  s.scene.commitChanges();
  EXPECT_EQ(s.bufferText(), "rescan node\ncommit\n");
  s.queue.flushCommit();
  // Rescans all plugins of the scene without a starting point; here that gives the same three as
  // the recursive rescan.
  s.scene.scanScene();
  s.scene.commitChanges();
  EXPECT_EQ(s.bufferText(), "rescan node\nrescan geo\nrescan mtl\ncommit\n");
}

// A reference can sit in a single parameter, in a plugin list or in a list of lists. All three
// must be redirected, and the named output has to survive.
TEST(CoreSceneReplace, ReferencesFollowTheNewPluginWithTheirOutputs) {
  CoreScene s;
  TeskPlugin* oldTex = s.make("oldTex", "TexBitmap");
  TeskPlugin* newTex = s.make("newTex", "TexBitmap");
  TeskPlugin* other = s.make("other", "TexChecker");
  TeskPlugin* mtl = s.make("mtl", "BRDFDiffuse");
  mtl->setParameter(s.pluginParam("color_tex", oldTex, "out_color"));
  auto* list = s.params.own(new TUtils::DefPluginListParam("layers", 0));
  // Kept in a variable because the check below compares the address, not the text.
  static const char* const kAlpha = "out_alpha";
  // Index -1 appends, so other becomes entry 0 and oldTex entry 1. Only entry 1 may change in the
  // replacement.
  list->setObjectWithOutput(other, nullptr, -1, 0.0);
  list->setObjectWithOutput(oldTex, kAlpha, -1, 0.0);
  mtl->setParameter(list);
  // Builds two inner lists, one with oldTex and one with other.
  auto* lists = s.params.own(new TUtils::DefListOfListPluginParam("links"));
  lists->addList()->append(oldTex);
  lists->addList()->append(other);
  mtl->setParameter(lists);
  uint64_t oldID = oldTex->id;
  s.scene.commitChanges();
  s.queue.flushCommit();

  s.scene.replacePlugin(oldTex, newTex, true, true);
  EXPECT_EQ(s.scene.getPlugin("oldTex"), nullptr);
  EXPECT_EQ(s.pm.getPlugin(oldID), nullptr);
  const char* out = nullptr;
  EXPECT_EQ(mtl->getParam("color_tex")->getObject(0, 0.0, &out), newTex);
  EXPECT_STREQ(out, "out_color");
  EXPECT_EQ(list->getObject(0, 0.0, &out), other);
  EXPECT_EQ(list->getObject(1, 0.0, &out), newTex);
  EXPECT_EQ(out, kAlpha);  // a plugin list keeps the pointer it was given
  // Chooses the first inner list, so that getObject(0) reads its first entry. The pop undoes the
  // choice for whoever reads the list next.
  lists->pushListIndex(0);
  EXPECT_EQ(lists->getObject(0, 0.0, nullptr), newTex);
  lists->popListIndex();
  s.scene.commitChanges();
  // Each parameter that held the old plugin is sent once. newTex gets no entry, since the engine
  // knows it from the first commit.
  EXPECT_EQ(s.bufferText(), "delete oldTex\nset mtl color_tex\nset mtl layers\nset mtl links\ncommit\n");

  // Without deleteOld the old plugin stays; the same plugin twice changes nothing.
  s.scene.replacePlugin(newTex, other, true, false);
  EXPECT_EQ(s.scene.getPlugin("newTex"), newTex);
  EXPECT_EQ(mtl->getParam("color_tex")->getObject(0, 0.0, nullptr), other);
  // Asks for deletion of the old plugin, which is also the new one. The call must do nothing, or
  // it would delete the plugin it is meant to keep.
  s.scene.replacePlugin(other, other, true, true);
  EXPECT_EQ(s.scene.getPlugin("other"), other);
}

// A chain node -> mtl -> brdf -> tex, with a second material sharing tex.
struct Chain : CoreScene {
  TeskPlugin *node, *mtl, *brdf, *tex, *mtl2;
  // The base class is built first, so the scene is ready when the plugins are made. tex ends up
  // with two users, brdf and mtl2, which decides the outcomes below.
  Chain() {
    node = make("node", "Node");
    mtl = make("mtl", "MtlSingleBRDF");
    brdf = make("brdf", "BRDFDiffuse");
    tex = make("tex", "TexChecker");
    mtl2 = make("mtl2", "MtlSingleBRDF");
    node->setParameter(pluginParam("material", mtl));
    mtl->setParameter(pluginParam("brdf", brdf));
    brdf->setParameter(pluginParam("color_tex", tex));
    mtl2->setParameter(pluginParam("tex", tex));
  }
  // Sorted by name and with a space after each one, which is why the expected texts end in a
  // space.
  std::string names() {
    std::string n;
    for (TeskPlugin* p : scene.getPluginsByName()) n += std::string(p->getPluginName()) + " ";
    return n;
  }
};

// Deleting node frees mtl, and that frees brdf. tex stays until its second user mtl2 goes.
TEST(CoreSceneDelete, RecursiveDeletionTakesWhatNobodyElseHoldsOrRefersTo) {
  Chain c;
  c.scene.deletePluginAndParams(c.node, true);
  // tex is still used by mtl2.
  EXPECT_EQ(c.names(), "mtl2 tex ");
  c.scene.deletePluginAndParams(c.mtl2, true);
  EXPECT_EQ(c.names(), "");
}

TEST(CoreSceneDelete, HoldsAndNonRecursiveDeletionKeepPlugins) {
  Chain c;
  // The hold stops the recursion at brdf: node and mtl go, brdf stays although nobody refers to
  // it, and tex stays with it.
  c.scene.setReferenceCount(c.brdf, 1);
  c.scene.deletePluginAndParams(c.node, true);
  EXPECT_EQ(c.names(), "brdf mtl2 tex ");
  c.scene.deletePluginAndParamsNonRecursive(c.mtl2);
  EXPECT_EQ(c.names(), "brdf tex ");
  // A plugin made with keep starts with a hold.
  bool existed;
  TeskPlugin* kept = c.scene.newPlugin("kept", "TexChecker", existed, false, false, true);
  TeskPlugin* user = c.make("user", "BRDFDiffuse");
  user->setParameter(c.pluginParam("t", kept));
  c.scene.deletePluginAndParams(user, true);
  EXPECT_EQ(c.scene.getPlugin("kept"), kept);
}

// Suspensions are counted: two of them need two resumes, and only the last one removes orphans.
TEST(CoreSceneDelete, SuspendedAutoDeletionLeavesOrphansForTheResume) {
  Chain c;
  c.scene.suspendAutoDelete();
  c.scene.suspendAutoDelete();
  // node itself is deleted at once. What it leaves behind is only marked, so mtl and brdf are
  // still in the list.
  c.scene.deletePluginAndParams(c.node, true);
  EXPECT_EQ(c.names(), "brdf mtl mtl2 tex ");
  EXPECT_TRUE(c.scene.getPluginInfo(c.mtl)->flags & PluginInfo::kOrphan);
  c.scene.resumeAutoDelete();
  EXPECT_EQ(c.names(), "brdf mtl mtl2 tex ");
  // An orphan that gained a user meanwhile stays.
  TeskPlugin* user = c.make("user", "Node");
  user->setParameter(c.pluginParam("m", c.mtl));
  c.scene.deletePlugin(user);
  c.scene.resumeAutoDelete();
  // With user deleted again nothing refers to mtl, so the last resume takes it and then brdf; tex
  // is held by mtl2.
  EXPECT_EQ(c.names(), "mtl2 tex ");
  c.scene.resumeAutoDelete();  // unbalanced: nothing
  // The surplus resume must not push the count below zero, or a later suspension would have no
  // effect.
  EXPECT_FALSE(c.scene.isAutoDeleteSuspended());
}

TEST(CoreSceneDelete, DeletionCanLeaveThePluginToTheManager) {
  CoreScene s;
  TeskPlugin* a = s.make("a", "Node");
  uint64_t id = a->id;
  // With the switch off the scene only lets go of the plugin: its name, its info and its factory
  // are gone, but the manager still finds it by id.
  s.scene.setDeleteFromPluginManagerAndFactory(false);
  s.scene.deletePlugin(a);
  EXPECT_EQ(s.scene.getPlugin("a"), nullptr);
  EXPECT_EQ(s.scene.getPluginInfo(a), nullptr);
  EXPECT_EQ(s.scene.getFactory(a), nullptr);
  EXPECT_EQ(s.pm.getPlugin(id), a);
  // A plugin the scene does not hold is left alone.
  s.scene.setDeleteFromPluginManagerAndFactory(true);
  // The switch is on again, yet the plugin is no longer the scene's, so the call must not pass it
  // on to the manager.
  s.scene.deletePlugin(a);
  EXPECT_EQ(s.pm.getPlugin(id), a);
  s.scene.deletePlugin(nullptr);
}

TEST(CoreSceneFree, FreeMemForgetsThePluginsWithoutDeletingThem) {
  CoreScene s;
  TeskPlugin* a = s.make("a", "Node");
  EXPECT_EQ(s.scene.getFactory(a), &s.scene);
  s.scene.freeMem();
  EXPECT_EQ(s.scene.getPluginCount(), 0);
  EXPECT_EQ(s.scene.getPlugin("a"), nullptr);
  // A null callback makes the enumeration simply count: the plugin is still with the manager.
  EXPECT_EQ(s.pm.enumPlugins(nullptr), 1);
  // The plugin no longer reports to the scene.
  EXPECT_EQ(a->getObserver(), nullptr);
  // The plugin remains usable after the scene has forgotten it; the change is just not noticed by
  // the scene, so the commit finds nothing.
  a->setParameter(s.intParam("x", 1));
  EXPECT_EQ(s.scene.commitChanges(), 0);
  s.pm.deleteAllPlugins();
  EXPECT_EQ(s.pm.enumPlugins(nullptr), 0);
}

// A request that matches an earlier one in its values gets the same plugin; a different value or
// the reload switch gives another.
TEST(CoreSceneBitmap, EqualRequestsShareOneBuffer) {
  CoreScene s;
  bool existed = true;
  TeskPlugin* a = s.scene.newBitmapPlugin("C:/maps/wood.png", 1, 0, 0, 0, 1.0f, 0, existed, false, 1, 0.5f, nullptr,
                                          nullptr, 0, 0, 1.0f, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_STREQ(TUtils::pluginTypeName(a), "BitmapBuffer");
  EXPECT_STREQ(a->getParam("file")->getString(0, 0.0), "C:/maps/wood.png");
  EXPECT_FLOAT_EQ(a->getParam("gamma")->getFloat(0, 0.0), 0.5f);
  EXPECT_EQ(a->getParam("layer_name"), nullptr);
  // Taken after the first request. If the second one made parameters before finding the match, the
  // count would rise.
  size_t made = s.params.count();

  TeskPlugin* b = s.scene.newBitmapPlugin("C:/maps/wood.png", 1, 0, 0, 0, 1.0f, 0, existed, false, 1, 0.5f, nullptr,
                                          nullptr, 0, 0, 1.0f, nullptr);
  EXPECT_EQ(b, a);
  EXPECT_TRUE(existed);
  EXPECT_EQ(s.params.count(), made);
  // Differs from the first request in two values, 2.0 for 1.0 and a layer name for null.
  TeskPlugin* blurred = s.scene.newBitmapPlugin("C:/maps/wood.png", 1, 0, 0, 0, 2.0f, 0, existed, false, 1, 0.5f, "L1",
                                                nullptr, 0, 0, 1.0f, nullptr);
  EXPECT_NE(blurred, a);
  EXPECT_STREQ(blurred->getParam("layer_name")->getString(0, 0.0), "L1");
  // Reload makes the buffer anew.
  TeskPlugin* reloaded = s.scene.newBitmapPlugin("C:/maps/wood.png", 1, 0, 0, 0, 1.0f, 0, existed, true, 1, 0.5f,
                                                 nullptr, nullptr, 0, 0, 1.0f, "named");
  // Reload behaves like replace in newPlugin: existed is false although an equal request was made
  // before.
  EXPECT_FALSE(existed);
  EXPECT_STREQ(reloaded->getPluginName(), "named");
  EXPECT_EQ(s.scene.newBitmapPlugin(nullptr, 1, 0, 0, 0, 1.0f, 0, existed, false, 1, 0.5f, nullptr, nullptr, 0, 0, 1.0f,
                                    nullptr),
            nullptr);
}

// Builds a scene with many parameter types and awkward values, and compares its dump with a stored
// text. A change to the scene here or to the dump format needs a new expected file.
TEST(CoreSceneDump, WholeSceneMatchesTheExpectedText) {
  CoreScene s;
  TeskPlugin* geo = s.make("mesh_1", "GeomStaticMesh");
  TeskPlugin* node = s.make("node_1", "Node");
  // The quotes in the name make the dump prove how it writes them.
  TeskPlugin* mtl = s.make("mtl \"one\"", "MtlSingleBRDF");
  // Hands each parameter to the store that owns it and returns the same pointer with its own type,
  // so the lists can be filled after they are made.
  auto own = [&](auto* p) { return s.params.own(p); };
  node->setParameter(own(new TUtils::DefTransformParam(
      "transform", TUtils::PreciseTransform(TUtils::Matrix::identity(), TUtils::PreciseVector(1.5, -2, 0.1)), 0)));
  node->setParameter(s.pluginParam("geometry", geo));
  node->setParameter(s.pluginParam("material", mtl, "out"));
  node->setParameter(own(new BoolParam("visible", 1, 0)));
  // A plugin of the manager that the scene does not hold is not named.
  node->setParameter(s.pluginParam("outside", s.pm.newPlugin("Node", nullptr, 0)));
  node->setParameter(s.pluginParam("none", nullptr));
  auto* verts = own(new TUtils::DefVectorListParam("vertices", 0));
  verts->setVector(TUtils::Vector(0, 0, 0), -1, 0.0);
  verts->setVector(TUtils::Vector(1, 0.5f, -0.25f), -1, 0.0);
  geo->setParameter(verts);
  auto* faces = own(new TUtils::DefIntListParam("faces", 0));
  for (int i : {0, 1, 2}) faces->setInt(i, -1, 0.0);
  geo->setParameter(faces);
  // Gives one inner list with the value 1 and one that is empty, so the dump has to show an empty
  // list too.
  auto* groups = own(new TUtils::DefListOfListIntParam("groups"));
  groups->addList()->append(1);
  groups->addList();
  geo->setParameter(groups);
  mtl->setParameter(own(new TUtils::DefColorParam("diffuse", TUtils::Color(0.25f, 0.5f, 1), 0)));
  mtl->setParameter(own(new TUtils::DefAColorParam("filter", TUtils::AColor(1, 1, 1, 0.5f), 0)));
  mtl->setParameter(own(new TUtils::DefFloatParam("ior", 1.33f, 0)));
  mtl->setParameter(own(new TUtils::DefDoubleParam("scale", 0.1, 0)));
  // A tab, quotes and a line break in one string; the next parameter has a null string in place of
  // a text.
  mtl->setParameter(own(new TUtils::DefStringParam("note", "tab\there \"q\"\n", 0)));
  mtl->setParameter(own(new TUtils::DefStringParam("empty", nullptr, 0)));
  mtl->setParameter(own(new TUtils::DefMatrixParam("uvw", TUtils::Matrix::identity() * 2.0f, 0)));
  auto* names = own(new TUtils::DefStringListParam("names", 0));
  // Makes room for two entries and fills only the first, so the dump meets an entry that was never
  // set.
  names->setCount(2, 0.0);
  names->setString("a", 0, 0.0);
  mtl->setParameter(names);
  coretest::expectGolden(TUtils::dumpPluginScene(s.scene), TK_TEST_DATA, "scene_dump.txt");
}

}  // namespace
