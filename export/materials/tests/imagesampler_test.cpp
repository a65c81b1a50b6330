// The image sampler and its render mask: every sampler value from its own source, the
// switches an interactive session sets, and the mask's texture, object IDs and objects, the
// objects' list filled later when the nodes have no plugins yet.
#include <gtest/gtest.h>

#include "export/materials/imagesampler.h"
#include "export/materials/tests/settingstest.h"
#include "export/scene/exportertables.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/scenesetup.h"

namespace {

using settingstest::SourceRow;
using TUtils::TeskPlugin;

// Exports the renderer's settings to the image sampler plugin and compares its parameters, as
// text, with the values put into the parameter blocks. Most tests follow one path: set block
// values, call exportSettingsImageSampler, read the plugin back. A selection whose nodes have no
// plugins yet takes a second step, in which exportRenderMaskObjects fills the list and clears the
// pending state that the first call left. That state lasts between calls until the pass or
// endSceneExport ends it, so the order of the calls matters in those tests.
class ImageSampler : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    installImageSampler();
  }
  // A scene node with (exported) or without a Node plugin.
  INode* sceneNode(const char16_t* name, bool exported, INode* parent = nullptr) {
    INode* n = node(name, parent ? parent : GetCOREInterface()->GetRootNode());
    if (exported) {
      const std::string plugin = MSTR(name).ToUTF8() + "@node";
      // Only an exported node gets a record. One made with false has none, which lets the tests
      // count records to show that a lookup inserts nothing.
      nodeRecordForWriting(n)->nodePlugin = make(plugin.c_str(), "Node");
      nodeRecordForWriting(n)->node = n;
    }
    return n;
  }
  // A map for the mask's slot; the block that refers to it deletes it when it lets it go.
  static Texmap* map(const Class_ID& cid) {
    // Nothing here keeps the pointer for deletion, so a map made by this method has to be put into
    // a block.
    auto* m = new HostTexmap(cid, u"Mask Map");
    m->SetName(u"maskMap");
    return m;
  }
  // A null plugin, a missing list and an empty list all give an empty vector; the tests tell them
  // apart by also reading the parameter or its mode.
  std::vector<std::string> maskObjects(TeskPlugin* is) {
    std::vector<std::string> out;
    TUtils::TeskPluginParameter* list = is ? is->getParam("render_mask_objects") : nullptr;
    for (int i = 0; list && i < list->getCount(0.0); i++)
      out.push_back(name(TUtils::asTeskPlugin(list->getObject(i, 0.0, nullptr))));
    return out;
  }
};

// The order of the rows is part of the check: the first test appends their names to "type" and
// "min_shade_rate" and compares the whole sequence with the plugin's. A parameter added to the
// translator therefore needs its row at the same place.
const std::vector<SourceRow> kSampler = {
    {"fixed_subdivs", 'i', 19, 34},
    {"dmc_minSubdivs", 'i', 20, 5},
    {"dmc_maxSubdivs", 'i', 20, 2},
    {"dmc_threshold", 'f', 20, 262},
    {"dmc_adaptive_method", 'i', 20, 350},
    {"subdivision_minRate", 'i', 21, 36},
    {"subdivision_maxRate", 'i', 21, 37},
    {"subdivision_jitter", 'i', 21, 39},
    {"subdivision_threshold", 'f', 21, 38},
    {"subdivision_edges", 'i', 21, 84},
    {"subdivision_normals", 'i', 21, 86},
    {"subdivision_normals_threshold", 'f', 21, 87},
    {"progressive_minSubdivs", 'i', 22, 306},
    {"progressive_maxSubdivs", 'i', 22, 307},
    {"progressive_threshold", 'f', 22, 308},
    {"progressive_maxTime", 'f', 22, 309},
    {"progressive_bundleSize", 'i', 22, 310},
    {"progressive_showMask", 'i', 22, 311},
    {"progressive_progNoiseThreshold", 'i', 22, 351},
    {"progressive_effectsUpdate", 'i', 11, 364},
};

TEST_F(ImageSampler, EverySamplerValueComesFromItsOwnSource) {
  setSources(kSampler, 2);
  // The source of "type" is not in the table, so it is set by hand; 3 here has to come back as
  // "int 3".
  block(2)->SetValue(42, 0, 3);
  TeskPlugin* is = exportSettingsImageSampler(fresh());
  EXPECT_EQ(name(is), "settingsIS");
  EXPECT_EQ(param(is, "type"), "int 3");
  expectSources(is, kSampler, 2);
  std::vector<std::string> expected = {"type", "min_shade_rate"};
  for (const SourceRow& r : kSampler) expected.push_back(r.name);
  // With parameter 317 left alone the mode is still written, after the clear flag. A mask kind
  // that finds nothing to mask stops at "render_mask_clear" instead, as the texture test shows.
  expected.insert(expected.end(), {"render_mask_clear", "render_mask_mode"});
  EXPECT_EQ(names(is), expected);
  // Recorded against the sampler blocks too: a change of any of them reaches this plugin.
  for (BlockID id : {2, 19, 20, 21, 22}) EXPECT_EQ(factory().getRecord(block(id))->plugin, is) << id;
}

TEST_F(ImageSampler, AnInteractiveSessionBesideAnotherRendererClearsTheMask) {
  // The block asks for a rate of 12. With useProductionSettings at 0 the export ignores it and
  // writes 1, with the clear flag on; at 1 the 12 passes through and the flag is 0.
  block(2)->SetValue(314, 0, 12);
  struct Case {
    int fullSettings;
    const char* shadeRate;
    const char* clear;
  } cases[] = {{0, "int 1", "int 1"}, {1, "int 12", "int 0"}};
  for (const Case& c : cases) {
    SceneExportState::useProductionSettings = c.fullSettings;
    TeskPlugin* is = exportSettingsImageSampler(replacing());
    EXPECT_EQ(param(is, "min_shade_rate"), c.shadeRate);
    EXPECT_EQ(param(is, "render_mask_clear"), c.clear);
  }
}

// Ranges are expanded and the IDs sorted, so "9, 4-5" gives 4, 5, 9. A text that yields no ID
// leaves out the mode as well as the list.
TEST_F(ImageSampler, ObjectIdTextsGiveTheirIdsInOrder) {
  block(2)->SetValue(317, 0, kHostMaskObjectIds);
  struct Case {
    const char16_t* text;
    const char* mode;
    const char* ids;
  } cases[] = {
      {u"1-3,7", "int 3", "int list [1, 2, 3, 7]"},
      {u"9, 4-5", "int 3", "int list [4, 5, 9]"},
      {u"70000", "int 3", "int list [65535]"},  // clamped to the id range
      {u"3-", "<unset>", "<unset>"},            // malformed
      {u"", "<unset>", "<unset>"},              // no id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(MSTR(c.text).ToUTF8());
    block(2)->SetValue(335, 0, c.text);
    // The malformed text follows a case that set both parameters, so "<unset>" there also shows
    // that a replacing export drops what the previous one wrote.
    TeskPlugin* is = exportSettingsImageSampler(replacing());
    EXPECT_EQ(param(is, "render_mask_mode"), c.mode);
    EXPECT_EQ(param(is, "render_mask_object_ids"), c.ids);
  }
}

TEST_F(ImageSampler, TheMaskTextureIsAMonoCombination) {
  block(2)->SetValue(317, 0, kHostMaskTexture);
  TeskPlugin* is = exportSettingsImageSampler(fresh());
  EXPECT_EQ(names(is).back(), "render_mask_clear");  // no map: nothing more
  block(2)->SetValue(318, 0, map(Class_ID(0x1234, 0x5678)));
  is = exportSettingsImageSampler(replacing());
  EXPECT_EQ(param(is, "render_mask_mode"), "int 1");
  EXPECT_EQ(param(is, "render_mask_texture"), "plugin \"RendMaskTex_combine\"");
  EXPECT_STREQ(TUtils::pluginTypeName(factory().getPlugin("RendMaskTex_combine")), "TexCombineFloat");

  // A map that gives no texture masks nothing rather than with a texture of no value.
  const TexmapTableRow& row = texmapTableRows().front();
  // The class is borrowed from the first table row only to have one whose translator can be
  // swapped for one that returns null.
  const Class_ID empty(row.classA, row.classB);
  const TexmapTranslatorFn saved = findTexmapTranslator(empty);
  ASSERT_TRUE(registerTexmapTranslator(empty, [](TexExportContext*) -> TeskPlugin* { return nullptr; }));
  block(2)->SetValue(318, 0, map(empty));
  is = exportSettingsImageSampler(replacing());
  // Put back straight after the export, since the translator table is shared with the other tests.
  registerTexmapTranslator(empty, saved);
  EXPECT_EQ(param(is, "render_mask_mode"), "<unset>");
  EXPECT_EQ(param(is, "render_mask_texture"), "<unset>");
  EXPECT_TRUE(warned("Render mask texture gives no texture"));
}

// The group head has no plugin and is never listed itself; it only brings in or keeps out its
// child b. Node c is in none of the lists, so it shows up in the exclude cases alone.
TEST_F(ImageSampler, TheRenderMaskListMasksItsNodesOrEveryOtherExportedNode) {
  INode* a = sceneNode(u"a", true);
  INode* group = sceneNode(u"group", false);
  group->SetGroupHead(TRUE);
  INode* b = sceneNode(u"b", true, group);
  sceneNode(u"c", true);
  block(2)->SetValue(317, 0, kHostMaskList);
  // This is the renderer's own list, not a copy, so each change below reaches the next export.
  ExclList& list = production->renderMaskList();
  struct Case {
    bool include;
    std::vector<INode*> nodes;
    std::vector<std::string> masked;
  } cases[] = {
      {false, {}, {"a@node", "b@node", "c@node"}},  // an empty exclude list masks every exported node
      {true, {a, group}, {"a@node", "b@node"}},     // the group stands for its members
      {false, {group}, {"a@node", "c@node"}},
  };
  for (const Case& c : cases) {
    list.SetSize(0);
    for (INode* n : c.nodes) list.AddNode(n);
    list.SetFlag(NT_INCLUDE, c.include);
    // Counted before the export: looking up the group, which has no record, must not create one.
    const int records = nodeRecordCount();
    TeskPlugin* is = exportSettingsImageSampler(replacing());
    EXPECT_EQ(maskObjects(is), c.masked);
    EXPECT_EQ(param(is, "render_mask_mode"), "int 2");
    EXPECT_EQ(nodeRecordCount(), records);  // looked up, never inserted
    EXPECT_FALSE(renderMaskPending());
  }
  (void)b;
}

TEST_F(ImageSampler, AnEmptySelectionWaitsForTheNodeListPass) {
  block(2)->SetValue(317, 0, kHostMaskSelection);
  // Both nodes are selected but neither has a plugin, so the export finds no object to list: it
  // warns, leaves out mode and list, and remembers the plugin for the later pass.
  INode* later = sceneNode(u"later", false);
  INode* never = sceneNode(u"never", false);
  GetCOREInterface()->SelectNode(later);
  // The 0 keeps the current selection; without it this call would deselect the first node.
  GetCOREInterface()->SelectNode(never, 0);
  TeskPlugin* is = exportSettingsImageSampler(fresh());
  EXPECT_EQ(param(is, "render_mask_mode"), "<unset>");
  EXPECT_EQ(param(is, "render_mask_objects"), "<unset>");
  EXPECT_TRUE(warned("3 Render mask subset - nothing is selected"));
  EXPECT_TRUE(renderMaskPending());
  EXPECT_EQ(renderMaskPlugin(), is);

  // The node is exported meanwhile; the pass lists it and gives the list its mode. The node
  // that was never exported is left out and gets no record.
  const std::string plugin = "later@node";
  nodeRecordForWriting(later)->nodePlugin = make(plugin.c_str(), "Node");
  // Counted after the first node got its record, so that a record made by the pass for the other
  // node would show.
  const int records = nodeRecordCount();
  PluginTable rescan;
  // The pass returns the number of plugins it filled and puts them into the table it is given.
  EXPECT_EQ(exportRenderMaskObjects(rescan), 1);
  EXPECT_EQ(maskObjects(is), std::vector<std::string>{"later@node"});
  EXPECT_EQ(names(is).back(), "render_mask_mode");
  EXPECT_EQ(param(is, "render_mask_mode"), "int 2");
  ASSERT_EQ(rescan.count(), 1);
  EXPECT_EQ(rescan[0], is);
  EXPECT_EQ(nodeRecordCount(), records);
  EXPECT_FALSE(renderMaskPending());
  // Filled once: the next pass leaves the plugin alone.
  PluginTable again;
  EXPECT_EQ(exportRenderMaskObjects(again), 0);
  EXPECT_EQ(again.count(), 0);
}

// The objects follow the order of the layer names in parameter 332, not that of the nodes: "back"
// gives b, "nowhere" matches no layer and adds nothing, "front" gives a.
TEST_F(ImageSampler, LayersMaskTheirNodes) {
  INode* a = sceneNode(u"a", true);
  INode* b = sceneNode(u"b", true);
  sceneNode(u"c", true);
  a->SetLayerName(u"front");
  b->SetLayerName(u"back");
  block(2)->SetValue(317, 0, kHostMaskLayers);
  block(2)->SetCount(332, 3);
  block(2)->SetValue(332, 0, u"back", 0);
  block(2)->SetValue(332, 0, u"nowhere", 1);
  block(2)->SetValue(332, 0, u"front", 2);
  EXPECT_EQ(maskObjects(exportSettingsImageSampler(fresh())), (std::vector<std::string>{"b@node", "a@node"}));
}

TEST_F(ImageSampler, TheEndOfTheExportForgetsAWaitingMask) {
  block(2)->SetValue(317, 0, kHostMaskSelection);
  exportSettingsImageSampler(fresh());
  // Without a waiting mask at this point the checks after endSceneExport would pass for no reason.
  ASSERT_TRUE(renderMaskPending());
  endSceneExport();
  EXPECT_FALSE(renderMaskPending());
  EXPECT_EQ(renderMaskPlugin(), nullptr);
  PluginTable rescan;
  EXPECT_EQ(exportRenderMaskObjects(rescan), 0);
}

TEST_F(ImageSampler, WithoutItsBlockThereIsNoImageSampler) {
  // With no current renderer there are no settings to read, so the export gives null and the later
  // pass has nothing to fill.
  GetCOREInterface()->AssignCurRenderer(nullptr);
  EXPECT_EQ(exportSettingsImageSampler(fresh()), nullptr);
  PluginTable rescan;
  EXPECT_EQ(exportRenderMaskObjects(rescan), 0);
}

}  // namespace
