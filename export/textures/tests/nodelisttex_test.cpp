// The distance and dirt maps: the distance chain of float operations, the colour slots, and
// the node lists the deferred pass fills after a scene pass (groups expanded, nodes exported on
// the way for the distance map, the include switch), with replace, delete and bad-input cases.
#include <sstream>
#include <string>
#include <vector>

#include "export/scene/node_export.h"
#include "export/textures/dirttex.h"
#include "export/textures/distancetex.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/render.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

// Drives each map through two phases: exportTexmap makes the plugin and may record its node lists,
// and fillDeferredNodeLists later writes those lists into it. A test must therefore keep that
// order and read the node lists only after the second call. Nodes come in three states that the
// pass treats differently: exported has a plugin, group is a head whose members stand for it, and
// meshNode has geometry but no plugin yet. The fixture keeps the maps and meshes until TearDown,
// so the pointers the helpers return are borrowed.
class NodeListTexTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerDistanceTexTranslator();
    registerDirtTexTranslator();
  }
  void TearDown() override {
    // A test may have pointed this static at the member view, so it is cleared before the fixture
    // is destroyed; otherwise the next test would start with a dangling pointer.
    SceneExportState::renderView = nullptr;
    held_.ReleaseAll();
    // meshes_ holds plain pointers, so the meshes that meshNode made are deleted by hand here,
    // ahead of the base fixture's own clean-up.
    for (Object* o : meshes_) o->DeleteMe();
    MapTest::TearDown();
  }
  NodeListMap* nodeMap(Class_ID cid, const char16_t* name) {
    NodeListMap* m = NewNodeListMap(cid);
    m->SetName(name);
    held_.Add(m);
    return m;
  }
  // A node with a plugin, as the scene pass leaves it.
  INode* exported(const char16_t* name, INode* parent = nullptr) {
    INode* n = node(name, parent);
    // The plugin takes the node's own name, which lets the tests write expected lists with plain
    // node names. The converted string is a temporary that lives until the end of this statement,
    // long enough for make.
    nodeRecordForWriting(n)->nodePlugin = make(MSTR(name).ToUTF8().c_str(), "Node");
    return n;
  }
  INode* group(const char16_t* name, INode* parent = nullptr) {
    INode* n = node(name, parent);
    // The head gets no plugin here, so a filled list can only name the plugins of nodes placed
    // below it.
    n->SetGroupHead(TRUE);
    return n;
  }
  // A node with a mesh and no plugin yet.
  INode* meshNode(const char16_t* name) {
    INode* n = node(name);
    auto* o = new TriObject();
    o->mesh.setNumVerts(3);
    // Gives the corners (0, 0), (1, 1) and (2, 0), a triangle with a real area, so the mesh is not
    // degenerate.
    for (int i = 0; i < 3; i++) o->mesh.setVert(i, float(i), float(i % 2), 0.0f);
    o->mesh.setNumFaces(1);
    o->mesh.faces[0].setVerts(0, 1, 2);
    meshes_.push_back(o);
    n->SetObjectRef(o);
    return n;
  }
  static void setNodes(IParamBlock2* pb, ParamID id, const std::vector<INode*>& nodes) {
    // The table is sized before it is filled, because each node is then written at its own index.
    // Order and duplicates are kept as given, and some tests depend on both.
    pb->SetCount(id, int(nodes.size()));
    for (size_t i = 0; i < nodes.size(); i++) pb->SetValue(id, 0, nodes[i], int(i));
  }
  // The names of a plugin list, as the dump writes them.
  std::string list(TeskPlugin* p, const char* name) {
    const std::string v = value(p, name);
    // Keeps a parameter that was never written apart from a list that was written empty: the
    // former reads "absent", the latter "plugin list []".
    return v.empty() ? "absent" : v;
  }
  static std::string names(const std::vector<std::string>& n) {
    std::string s = "plugin list [";
    // Quotes each name and puts a comma before all but the first, so {"b", "d"} becomes plugin
    // list ["b", "d"] and no names give plugin list [].
    for (size_t i = 0; i < n.size(); i++) s += (i ? ", \"" : "\"") + n[i] + "\"";
    return s + "]";
  }

  // A member and not a local of the test, since renderView keeps its address until TearDown.
  ViewParams view;

 private:
  scenedesc::ObjectHolder held_;
  std::vector<Object*> meshes_;
};

// With f as amount / 100, the chain computes distance * (map * f + (1 - f)), so the map only pulls
// the distance down in part. For Part, f is 0.4: a map value of 1 gives 10 and a value of 0 gives
// 10 * 0.6 = 6. At 100 the mix would change nothing, so Full has just the last product. A zero
// amount, a zero distance or the switch off leaves a plain float.
TEST_F(NodeListTexTest, TheDistanceIsPlainOrAChainOfFloatOperations) {
  struct Case {
    const char16_t* name;
    float distance, amount;
    int on;
    // The chain's plugins after the distance name N: "" for a plain float.
    std::vector<std::string> chain;
  } cases[] = {
      {u"Full", 10, 100, 1, {"_dist_texMult"}},
      {u"Part", 10, 40, 1, {"_texMult", "_texMult_add", "_dist_texMult"}},
      {u"NoAmount", 10, 0, 1, {}},
      {u"NoDistance", 0, 100, 1, {}},
      {u"Off", 10, 100, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(MSTR(c.name).ToUTF8());
    NodeListMap* m = nodeMap(TK_DISTANCE_TEX_CLASS_ID, c.name);
    HostTexmap* texture = leaf((std::u16string(c.name) + u" map").c_str());
    IParamBlock2* pb = m->Block();
    pb->SetValue(DistanceMap::distance, 0, c.distance);
    pb->SetValue(DistanceMap::distance_map, 0, static_cast<Texmap*>(texture));
    pb->SetValue(DistanceMap::distance_map_amount, 0, c.amount);
    pb->SetValue(DistanceMap::distance_map_on, 0, c.on);
    TeskPlugin* p = exportTexmap(0, m, flags);
    ASSERT_NE(p, nullptr);
    const std::string n = nameOf(p) + "_distance_tex";
    if (c.chain.empty()) {
      // A stream writes 10 as "10" and 0 as "0", the form the dump uses; std::to_string would add
      // six decimals and never match.
      std::ostringstream plain;
      plain << "float " << c.distance;
      EXPECT_EQ(value(p, "distance"), plain.str());
      EXPECT_EQ(plugin((n + "_dist_texMult").c_str()), nullptr);
      continue;
    }
    // The name is looked up because its number depends on how many maps came before. This stands
    // after the plain cases on purpose: a map that was not translated can have a null name, and a
    // std::string cannot be built from null.
    const std::string tex = findTextureName(texture, false);
    EXPECT_EQ(value(p, "distance"), "plugin \"" + n + "_dist_texMult\":\"product\"");
    TeskPlugin* last = plugin((n + "_dist_texMult").c_str());
    EXPECT_EQ(typeOfPlugin(last), "TexFloatOp");
    EXPECT_EQ(value(last, "float_b"), "float 10");
    if (c.chain.size() == 1) {
      EXPECT_EQ(value(last, "float_a"), "plugin \"" + tex + "\":\"out_intensity\"");
      EXPECT_EQ(plugin((n + "_texMult").c_str()), nullptr);
      continue;
    }
    TeskPlugin* mult = plugin((n + "_texMult").c_str());
    TeskPlugin* add = plugin((n + "_texMult_add").c_str());
    EXPECT_EQ(value(mult, "float_a"), "plugin \"" + tex + "\":\"out_intensity\"");
    // 0.4 and 0.6 have no exact binary form, and the second comes from a subtraction, so both are
    // compared as floats and not as dumped text.
    EXPECT_FLOAT_EQ(mult->getParam("float_b")->getFloat(0, 0.0), 0.4f);
    EXPECT_EQ(value(add, "float_a"), "plugin \"" + n + "_texMult\":\"product\"");
    EXPECT_FLOAT_EQ(add->getParam("float_b")->getFloat(0, 0.0), 0.6f);
    EXPECT_EQ(value(last, "float_a"), "plugin \"" + n + "_texMult_add\":\"sum\"");
  }
}

// Covers the ways a colour slot can end: a map at 50 percent becomes a combination, a map that is
// switched off gives way to the slot's colour, and a slot without a map writes its colour
// directly.
TEST_F(NodeListTexTest, DistanceValuesAndColourSlots) {
  NodeListMap* m = nodeMap(TK_DISTANCE_TEX_CLASS_ID, u"Slots");
  IParamBlock2* pb = m->Block();
  pb->SetValue(DistanceMap::far_map, 0, static_cast<Texmap*>(leaf(u"Far")));
  pb->SetValue(DistanceMap::far_map_amount, 0, 50.0f);
  pb->SetValue(DistanceMap::near_map, 0, static_cast<Texmap*>(leaf(u"Near")));
  pb->SetValue(DistanceMap::near_map_on, 0, 0);
  pb->SetValue(DistanceMap::inside_color, 0, Color(0.25f, 0.5f, 1));
  // Any number but 0 or 1 would do here: 5 must come out as 1, which shows the value is exported
  // as a switch and not copied.
  pb->SetValue(DistanceMap::outside_separate, 0, 5);
  TeskPlugin* p = exportTexmap(0, m, flags);
  EXPECT_EQ(paramNames(p),
            "inside_separate inside_solid outside_separate outside_solid distance far_tex near_tex inside_tex "
            "outside_tex");
  EXPECT_EQ(value(p, "outside_separate"), "int 1");
  EXPECT_EQ(typeOfPlugin(ref(p, "far_tex")), "TexCombineColor");
  EXPECT_EQ(value(p, "near_tex"), "color (0 0 0)");
  EXPECT_EQ(value(p, "inside_tex"), "color (0.25 0.5 1)");
  // No objects: nothing recorded, so no list after the pass.
  EXPECT_EQ(DeferredLists::distanceTextures.count(), 0);
  fillDeferredNodeLists();
  EXPECT_EQ(list(p, "objects"), "absent");
}

TEST_F(NodeListTexTest, AfterTheScenePassTheThreeListsHoldTheirNodesInOrder) {
  INode* a = exported(u"a");
  INode* b = exported(u"b");
  INode* g = group(u"g");
  // The tree is g holding d and h, with h holding e, so expanding g must go down two levels to
  // reach e.
  exported(u"d", g);
  INode* h = group(u"h", g);
  exported(u"e", h);
  INode* c = meshNode(u"c");
  // The distance pass exports c itself, and this is the view set while it does so. The tests whose
  // nodes need no export leave it null.
  SceneExportState::renderView = &view;

  NodeListMap* distance = nodeMap(TK_DISTANCE_TEX_CLASS_ID, u"Near objects");
  // Traced in order: a, then d and e for g, then c; the second a and the e under h are already in,
  // so the list ends as a, d, e, c.
  setNodes(distance->Block(), DistanceMap::objects, {a, g, c, a, h});
  NodeListMap* dirt = nodeMap(TK_DIRT_CLASS_ID, u"Dirt");
  setNodes(dirt->Block(), DirtMap::exclude_nodes, {b, g});
  setNodes(dirt->Block(), DirtMap::result_nodes, {c, a});
  // Only the second list is switched to include, so the two inclusive values must differ below,
  // which would expose a mix-up of the switches.
  dirt->Block()->SetValue(DirtMap::result_include, 0, 1);
  // The distance map is translated first although its list is filled last, so the order within the
  // pass cannot come from the order of translation.
  TeskPlugin* distancePlugin = exportTexmap(0, distance, flags);
  TeskPlugin* dirtPlugin = exportTexmap(0, dirt, flags);
  EXPECT_TRUE(distanceTexturesPending());
  EXPECT_TRUE(dirtTextureListsPending());

  fillDeferredNodeLists();
  // The dirt lists come first and export nothing: c has no plugin yet. The distance list
  // exports c on the way and names every node once, group members in place of their groups.
  EXPECT_EQ(list(dirtPlugin, "render_nodes"), names({"b", "d", "e"}));
  EXPECT_EQ(value(dirtPlugin, "render_nodes_inclusive"), "int 0");
  EXPECT_EQ(list(dirtPlugin, "affect_result_nodes"), names({"a"}));
  EXPECT_EQ(value(dirtPlugin, "affect_result_nodes_inclusive"), "int 1");
  EXPECT_EQ(list(distancePlugin, "objects"), names({"a", "d", "e", nodePluginName(c).ptr()}));
  EXPECT_FALSE(distanceTexturesPending());
  EXPECT_FALSE(dirtTextureListsPending());

  // A second pass (after a flush that translated nothing) changes nothing; once the maps are
  // recorded again, both fill again, now with c's plugin in the dirt list.
  fillDeferredNodeLists();
  // By now c has a plugin, so filling this list again would add it. That the list still holds a
  // alone shows the entry was used up by the first pass.
  EXPECT_EQ(list(dirtPlugin, "affect_result_nodes"), names({"a"}));
  NodeUpdateFlags replace = flags;
  // Without this bit a map that is already translated records nothing new, and the next pass would
  // have no dirt list to fill.
  replace.nodeFlags |= kTexFlagReplace;
  dirtPlugin = exportTexmap(0, dirt, replace);
  fillDeferredNodeLists();
  // c stands before a because that is their order in result_nodes, not the order in which they got
  // plugins.
  EXPECT_EQ(list(dirtPlugin, "affect_result_nodes"), names({nodePluginName(c).ptr(), "a"}));
}

// A list entry holds a plugin pointer until the pass runs. A stale or doubled entry would make the
// pass write to a replaced or deleted plugin, so both replacing and deleting have to remove it.
TEST_F(NodeListTexTest, ReplaceLeavesOneEntryAndADeletedPluginNone) {
  INode* a = exported(u"a");
  NodeListMap* distance = nodeMap(TK_DISTANCE_TEX_CLASS_ID, u"Dist");
  setNodes(distance->Block(), DistanceMap::objects, {a});
  NodeListMap* dirt = nodeMap(TK_DIRT_CLASS_ID, u"Dirt");
  setNodes(dirt->Block(), DirtMap::exclude_nodes, {a});
  setNodes(dirt->Block(), DirtMap::result_nodes, {a});
  NodeUpdateFlags replace = flags;
  replace.nodeFlags |= kTexFlagReplace;

  // Without the replace bit the first translation stands: one entry each.
  for (int i = 0; i < 2; i++) {
    exportTexmap(0, distance, flags);
    exportTexmap(0, dirt, flags);
  }
  // With it each translation drops the map's earlier entry first.
  for (int i = 0; i < 2; i++) {
    exportTexmap(0, distance, replace);
    exportTexmap(0, dirt, replace);
  }
  ASSERT_EQ(DeferredLists::distanceTextures.count(), 1);
  ASSERT_EQ(DeferredLists::dirtFirst.count(), 1);
  ASSERT_EQ(DeferredLists::dirtSecond.count(), 1);
  EXPECT_EQ(DeferredLists::distanceTextures[0].owner, distance);
  // The entry must point at the plugin now registered under the map's name, not at one from an
  // earlier round.
  EXPECT_EQ(DeferredLists::dirtFirst[0].plugin, plugin(findTextureName(dirt, false)));

  // The plugin is looked up by name here because the replacing exports above may have made a new
  // one.
  factory().deletePluginAndParams(plugin(findTextureName(distance, false)), true);
  factory().deletePluginAndParams(plugin(findTextureName(dirt, false)), true);
  EXPECT_EQ(DeferredLists::distanceTextures.count(), 0);
  EXPECT_EQ(DeferredLists::dirtFirst.count(), 0);
  EXPECT_EQ(DeferredLists::dirtSecond.count(), 0);
  // The pass must also cope with having no entries left after the deletions.
  fillDeferredNodeLists();
}

// An empty exclude list leaves nothing out, which equals no list at all, so nothing is recorded.
// An empty include list means no node takes part, and dropping it would turn that into every node,
// so it is written out empty.
TEST_F(NodeListTexTest, EmptyListsRecordOnlyInIncludeMode) {
  struct Case {
    const char16_t* name;
    int include;
    int entries;
  } cases[] = {{u"Exclude", 0, 0}, {u"Include", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MSTR(c.name).ToUTF8());
    NodeListMap* dirt = nodeMap(TK_DIRT_CLASS_ID, c.name);
    dirt->Block()->SetValue(DirtMap::exclude_include, 0, c.include);
    TeskPlugin* p = exportTexmap(0, dirt, flags);
    EXPECT_EQ(DeferredLists::dirtFirst.count(), c.entries);
    fillDeferredNodeLists();
    EXPECT_EQ(list(p, "render_nodes"), c.include ? "plugin list []" : "absent");
    EXPECT_EQ(list(p, "render_nodes_inclusive"), c.include ? "int 1" : "absent");
    EXPECT_EQ(list(p, "affect_result_nodes"), "absent");
    // Closes the export of this case so that the entry counts of the next one start from zero.
    endSceneExport();
  }
}

TEST_F(NodeListTexTest, DirtValuesAndTextureDrivenSlots) {
  NodeListMap* dirt = nodeMap(TK_DIRT_CLASS_ID, u"Dirty");
  IParamBlock2* pb = dirt->Block();
  pb->SetValue(DirtMap::radius, 0, 8.0f);
  pb->SetValue(DirtMap::radius_map, 0, static_cast<Texmap*>(leaf(u"Radius")));
  pb->SetValue(DirtMap::radius_map_amount, 0, 50.0f);
  pb->SetValue(DirtMap::white_map, 0, static_cast<Texmap*>(leaf(u"White")));
  // An amount of 0 counts as no map although one is set, so the slot keeps its plain colour; the
  // glossiness below gets the same result from its switch.
  pb->SetValue(DirtMap::white_map_amount, 0, 0.0f);
  pb->SetValue(DirtMap::glossiness_map, 0, static_cast<Texmap*>(leaf(u"Gloss")));
  pb->SetValue(DirtMap::glossiness_map_on, 0, 0);
  pb->SetValue(DirtMap::mode, 0, 3);
  pb->SetValue(DirtMap::invert_normal, 0, 1);
  pb->SetValue(DirtMap::bias, 0, Point3(1, 2, 3));
  TeskPlugin* p = exportTexmap(0, dirt, flags);
  // The whole string is compared, so the order of the parameters counts too. The node lists are
  // missing from it because this map has no nodes.
  EXPECT_EQ(paramNames(p),
            "white_color black_color radius distribution falloff subdivs bias_x bias_y bias_z ignore_for_gi "
            "consider_same_object_only invert_normal double_sided work_with_transparency mode environment_occlusion "
            "affect_reflection_elements subdivs_as_samples glossiness use_texture_for_excluded");
  TeskPlugin* radius = ref(p, "radius");
  EXPECT_EQ(typeOfPlugin(radius), "TexCombineFloat");
  // The radius itself moves to result_multiplier and the base value becomes 1, so the map works on
  // a factor and the 8 scales the outcome; the amount of 50 turns into 0.5.
  EXPECT_EQ(value(radius, "value"), "float 1");
  EXPECT_EQ(value(radius, "texture_multiplier"), "float 0.5");
  EXPECT_EQ(value(radius, "result_multiplier"), "float 8");
  EXPECT_EQ(value(p, "white_color"), "color (1 1 1)");
  EXPECT_EQ(value(p, "glossiness"), "float 1");
  EXPECT_EQ(value(p, "mode"), "int 3");
  EXPECT_EQ(value(p, "invert_normal"), "int 1");
  EXPECT_EQ(value(p, "bias_z"), "float 3");
  EXPECT_EQ(value(p, "use_texture_for_excluded"), "int 0");
}

TEST_F(NodeListTexTest, DeletedNodesAndDeepGroupsStayDefined) {
  INode* a = exported(u"a");
  // Made here rather than by the fixture, which deletes its nodes at the end.
  INode* gone = new INode();
  gone->SetName(u"gone");
  nodeRecordForWriting(gone)->nodePlugin = make("gone", "Node");
  // Groups nested 100 deep around one member.
  INode* outer = group(u"g0");
  INode* inner = outer;
  // Each round hangs a new head below the last, giving g0 to g99, and inner ends as the deepest
  // one.
  for (int i = 1; i < 100; i++) inner = group(MSTR::FromUTF8("g" + std::to_string(i)).data(), inner);
  exported(u"deep", inner);

  NodeListMap* distance = nodeMap(TK_DISTANCE_TEX_CLASS_ID, u"Dist");
  // The node to be deleted stands first here and in the middle of the dirt list, so leaving it out
  // must not disturb the order of the others.
  setNodes(distance->Block(), DistanceMap::objects, {gone, outer, a});
  NodeListMap* dirt = nodeMap(TK_DIRT_CLASS_ID, u"Dirt");
  setNodes(dirt->Block(), DirtMap::exclude_nodes, {a, gone, outer});
  TeskPlugin* distancePlugin = exportTexmap(0, distance, flags);
  TeskPlugin* dirtPlugin = exportTexmap(0, dirt, flags);
  // The node goes after the translation, before the pass; its plugin stays in the scene.
  gone->DeleteMe();
  fillDeferredNodeLists();
  EXPECT_EQ(list(distancePlugin, "objects"), names({"deep", "a"}));
  EXPECT_EQ(list(dirtPlugin, "render_nodes"), names({"a", "deep"}));
  const std::vector<std::string> w = warnings();
  // One warning for each list that named the deleted node, the dirt list's first because it is
  // filled first. This has to be an ASSERT, since the lines below index the vector.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find("\"render_nodes\""), std::string::npos) << w[0];
  EXPECT_NE(w[1].find("\"objects\""), std::string::npos) << w[1];
}

}  // namespace
