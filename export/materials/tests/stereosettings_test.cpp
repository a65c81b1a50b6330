// The stereoscopic helper: the first enabled helper of the scan, its settings plugin with the
// resolution factor it asks the output for, and its exclude list filled by the deferred pass.
#include <gtest/gtest.h>

#include "export/materials/settingsoutput.h"
#include "export/materials/stereosettings.h"
#include "export/materials/tests/settingstest.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/stereohelper.h"

namespace {

using TUtils::TeskPlugin;
using H = StereoHelperObject;

// Puts stereo helpers on the scene root and exports them through the production renderer and
// session that SettingsTest sets up.
class StereoSettings : public settingstest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    installStereoscopicSettings();
  }
  // A helper node on the scene root.
  INode* helper(const char16_t* name, bool enabled = true) {
    // The enabled switch is set before the object goes onto the node, so the node is complete when
    // a test scans it.
    auto* h = new StereoHelperObject();
    h->Block()->SetValue(H::enabled, 0, enabled ? 1 : 0);
    INode* n = node(name, GetCOREInterface()->GetRootNode());
    n->SetObjectRef(h);
    return n;
  }
  static StereoHelperObject* object(INode* n) { return static_cast<StereoHelperObject*>(n->GetObjectRef()); }
  static IParamBlock2* params(INode* n) { return object(n)->Block(); }
  // Exports with a fresh record that lacks the replace bit, so a second call for the same node
  // gets the existing plugin. Callers start the factor at 1, which lets them see whether the
  // export changed it.
  TeskPlugin* exportHelper(INode* n, float* factor) {
    return exportStereoscopicSettings(n, n->GetObjectRef(), factor, fresh());
  }
  // The names of the listed plugins in list order. A missing plugin and a missing list both give
  // an empty result, so a test that must tell them apart has to look at another parameter too.
  std::vector<std::string> excluded(TeskPlugin* p) {
    std::vector<std::string> out;
    TUtils::TeskPluginParameter* list = p ? p->getParam("exclude_list") : nullptr;
    for (int i = 0; list && i < list->getCount(0.0); i++)
      out.push_back(name(TUtils::asTeskPlugin(list->getObject(i, 0.0, nullptr))));
    return out;
  }
};

TEST_F(StereoSettings, OnlyTheFirstEnabledHelperIsRemembered) {
  INode* off = helper(u"Off", false);
  INode* first = helper(u"First");
  INode* second = helper(u"Second");
  // The disabled helper comes first and is passed over, and the second enabled one does not
  // displace the first. The scan answers null for each of them: remembering a helper exports
  // nothing.
  for (INode* n : {off, first, second}) EXPECT_EQ(rememberStereoscopicHelper(n), nullptr);
  EXPECT_EQ(stereoscopicHelperNode(), first);
  EXPECT_FALSE(isStereoscopicHelperEnabled(off->GetObjectRef()));
  float factor = 1.0f;
  EXPECT_EQ(exportHelper(off, &factor), nullptr);
  // The remembered node must not outlive the export, or the next one could pick up a helper from
  // an earlier scene.
  endSceneExport();
  EXPECT_EQ(stereoscopicHelperNode(), nullptr);
}

TEST_F(StereoSettings, TheNameAndTheParametersAtTheCurrentTime) {
  INode* n = helper(u"Stereo");
  IParamBlock2* b = params(n);
  // The values 5 and 3 are out of range for switches on purpose: both arrive as 1, while the
  // method and the compression below are passed on as they are.
  b->SetValue(H::specify_focus, 0, 5);
  b->SetValue(H::float_colors_mode, 0, 3);
  b->SetValue(H::interocular_method, 0, 2);
  b->SetValue(H::sm_mode, 0, 1);
  b->SetValue(H::tkst_compression, 0, 4);
  b->SetKey(H::eye_distance, 0, 1.0f);
  b->SetKey(H::eye_distance, 4800, 3.0f);
  // The export takes no time argument and reads the host's current time: at 2400 of 4800 the eye
  // distance is 1 + (3 - 1) * 0.5 = 2.
  GetCOREInterface()->SetTime(2400);  // not at time 0: halfway between the keys
  float factor = 1.0f;
  TeskPlugin* p = exportHelper(n, &factor);
  EXPECT_EQ(name(p), "helper_UID" + std::to_string(n->GetHandle()) + "_Stereo");
  // The exact list also shows what is left out: with no file and no excluded nodes, neither
  // shademap_file nor the exclude parameters are attached.
  EXPECT_EQ(names(p), (std::vector<std::string>{"eye_distance", "specify_focus", "focus_distance", "focus_method",
                                                "interocular_method", "view", "adjust_resolution", "top_merge_angle",
                                                "bottom_merge_angle", "sm_mode", "reuse_threshold", "float_colors_mode",
                                                "tkst_compression"}));
  EXPECT_EQ(param(p, "eye_distance"), "float 2");
  EXPECT_EQ(param(p, "specify_focus"), "int 1");
  EXPECT_EQ(param(p, "float_colors_mode"), "int 1");
  EXPECT_EQ(param(p, "interocular_method"), "int 2");
  EXPECT_EQ(param(p, "tkst_compression"), "int 4");
  EXPECT_EQ(factor, 0.5f);  // one view, shade-map mode 1, no adjustment
  // Made once: a second export answers the same plugin and reports no factor.
  float again = 1.0f;
  EXPECT_EQ(exportHelper(n, &again), p);
  EXPECT_EQ(again, 1.0f);
}

TEST_F(StereoSettings, TheResolutionFactor) {
  struct Case {
    int view, mode, adjust;
    // With view 0, adjusting the resolution doubles the factor and shade-map mode 1 halves it, so
    // both together give 1 again. Mode 2 does not halve, and with view 1 the adjustment has no
    // effect.
    float factor;
  } cases[] = {{0, 0, 1, 2.0f}, {0, 2, 1, 2.0f}, {0, 1, 0, 0.5f}, {0, 0, 0, 1.0f}, {0, 1, 1, 1.0f}, {1, 0, 1, 1.0f}};
  int k = 0;
  for (const Case& c : cases) {
    // Each case gets a helper of its own, since the factor is reported when the plugin is made and
    // not on a repeated export.
    INode* n = helper((u"H" + std::u16string(1, char16_t(u'a' + k++))).c_str());
    params(n)->SetValue(H::view, 0, c.view);
    params(n)->SetValue(H::sm_mode, 0, c.mode);
    params(n)->SetValue(H::adjust_resolution, 0, c.adjust);
    float factor = 1.0f;
    ASSERT_NE(exportHelper(n, &factor), nullptr);
    EXPECT_EQ(factor, c.factor) << c.view << c.mode << c.adjust;
  }
}

TEST_F(StereoSettings, TheShadeMapFileIsResolvedOrBare) {
  INode* n = helper(u"Stereo");
  params(n)->SetValue(H::shademap_file, 0, u"eyes.vrst");
  // The bare name is resolved to a full path, which the dump shows with doubled backslashes; the
  // raw string keeps the expected text as it is printed.
  IFileResolutionManager::GetInstance()->addResolution(u"eyes.vrst", 3, u"C:\\maps\\eyes.vrst");
  float factor = 1.0f;
  EXPECT_EQ(param(exportHelper(n, &factor), "shademap_file"), R"(string "C:\\maps\\eyes.vrst")");
  SceneExportState::stripPaths = 1;
  // The path mixes both separators, so stripping has to cut after the last one of either kind.
  params(n)->SetValue(H::shademap_file, 0, u"C:\\maps/nested\\eyes.vrst");
  // The plugin already exists from the export above, so the replace bit is needed for the new file
  // name to be written.
  EXPECT_EQ(param(exportStereoscopicSettings(n, n->GetObjectRef(), &factor, replacing()), "shademap_file"),
            "string \"eyes.vrst\"");
}

TEST_F(StereoSettings, ExcludeListsWaitForTheNodeListPass) {
  INode* a = node(u"a", GetCOREInterface()->GetRootNode());
  INode* group = node(u"group", GetCOREInterface()->GetRootNode());
  group->SetGroupHead(TRUE);
  // The group holds another group, and only the innermost node has a plugin. Finding "b@node"
  // through the outer head proves that the lists descend more than one level.
  INode* inner = node(u"inner", group);
  inner->SetGroupHead(TRUE);
  INode* b = node(u"b", inner);
  INode* unexported = node(u"unexported", GetCOREInterface()->GetRootNode());
  nodeRecordForWriting(a)->nodePlugin = make("a@node", "Node");
  nodeRecordForWriting(b)->nodePlugin = make("b@node", "Node");

  // entry tells whether the export should queue the list for the deferred pass, and listed holds
  // the plugins expected after it. An empty include list still needs an entry, since it means
  // something other than an empty exclude list.
  struct Case {
    bool include;
    std::vector<INode*> nodes;
    bool entry;
    std::vector<std::string> listed;
  } cases[] = {
      {false, {}, false, {}},  // an empty exclude list excludes nothing
      {true, {}, true, {}},    // an empty include list includes nothing
      {false, {a, group, unexported}, true, {"a@node", "b@node"}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    INode* n = helper((u"H" + std::u16string(1, char16_t(u'a' + k++))).c_str());
    params(n)->SetValue(H::sm_mode, 0, 2);
    ExclList& list = object(n)->excludeList();
    for (INode* x : c.nodes) list.AddNode(x);
    list.SetFlag(NT_INCLUDE, c.include);
    // Both counts are taken before the export, so the checks measure what this case adds, whatever
    // earlier cases left behind.
    const int entries = DeferredLists::stereoscopic.count();
    const int records = nodeRecordCount();
    float factor = 1.0f;
    TeskPlugin* p = exportHelper(n, &factor);
    EXPECT_EQ(DeferredLists::stereoscopic.count(), entries + (c.entry ? 1 : 0));
    EXPECT_EQ(param(p, "exclude_list_inclusive"), c.entry ? (c.include ? "int 1" : "int 0") : "<unset>");
    if (!c.entry) continue;
    EXPECT_EQ(stereoscopicExcludePending(), 1);
    PluginTable rescan;
    fillStereoscopicExcludeList(rescan);
    // The group is replaced by the exported node inside it, and the node without a plugin is
    // dropped without an error.
    EXPECT_EQ(excluded(p), c.listed);
    EXPECT_EQ(stereoscopicExcludePending(), 0);
    EXPECT_EQ(rescan.count(), DeferredLists::stereoscopic.count());
    EXPECT_EQ(nodeRecordCount(), records);  // the unexported node got no record
  }
  // Nothing waits: the pass changes nothing.
  PluginTable rescan;
  fillStereoscopicExcludeList(rescan);
  EXPECT_EQ(rescan.count(), 0);
}

TEST_F(StereoSettings, TheOutputOutsideASessionAdjustsItsWidthByTheHelpersFactor) {
  INode* n = helper(u"Stereo");
  params(n)->SetValue(H::adjust_resolution, 0, 1);
  // The output export finds the helper through this remembered node and makes the helper's plugin
  // itself to get the factor, which is why that plugin exists afterwards.
  rememberStereoscopicHelper(n);
  GetCOREInterface()->SetRendWidth(641);
  GetCOREInterface()->SetRendHeight(480);
  TeskPlugin* p = exportSettingsOutput(kNoFrame, kNoFrame, fresh(), nullptr);
  // Only the width takes the factor: 641 * 2 = 1282, while the height stays 480.
  EXPECT_EQ(param(p, "img_width"), "int 1282");
  EXPECT_EQ(param(p, "img_height"), "int 480");
  EXPECT_NE(factory().getPlugin(("helper_UID" + std::to_string(n->GetHandle()) + "_Stereo").c_str()), nullptr);
  // In a session the helper stays out of it.
  session.running = true;
  // A width of 320 that stays 320 shows that the factor 2 was not applied, as it would have given
  // 640.
  session.width = 320;
  EXPECT_EQ(param(exportSettingsOutput(kNoFrame, kNoFrame, replacing(), nullptr), "img_width"), "int 320");
}

}  // namespace
