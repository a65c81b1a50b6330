// Render elements: every class row against its plugin type and parameter list, the manager's
// switch and the bake elements, plugin names, the skip switch, the rows whose values depend on a
// switch, the material-select and light-select maps, and existing plugins left as they are.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/scene/renderelements.h"
#include "export/scene/tests/exporttest.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/hostmtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/rendererelements.h"
#include "platform/maxsdk/renderelements.h"

namespace {

using TUtils::TeskPlugin;
using Kind = RendererElementKind;

// Tests build elements through this fixture, run exportRenderElements and read the results back as
// plugins of the factory. The fixture owns the elements it makes, while the manager and the bake
// properties are merely given pointers to them.
class RenderElementsTest : public exporttest::ExportTest {
 protected:
  void SetUp() override {
    exporttest::ExportTest::SetUp();
    GetCOREInterface()->SetTime(0, FALSE);
    // The manager belongs to the core interface and not to the fixture, so a test that switches
    // elements off would otherwise affect the next one.
    manager()->SetElementsActive(TRUE);
  }
  void TearDown() override {
    // The order matters: the manager lets go of the elements before they are deleted, and the base
    // fixture is torn down last.
    manager()->RemoveAllRenderElements();
    // The texture hook is static and outlives the test that set it, so it is cleared here.
    RenderElementTranslators::texmap = nullptr;
    for (ReferenceTarget* o : owned_) o->DeleteMe();
    exporttest::ExportTest::TearDown();
  }
  static IRenderElementMgr* manager() { return GetCOREInterface()->GetRenderElementMgr(RS_Production); }
  // Registers an object for deletion in TearDown and returns it with its own type, so creation and
  // registration fit in one expression.
  template <class T>
  T* own(T* object) {
    owned_.push_back(object);
    return object;
  }
  // An element of a described class in the production manager.
  RendererElement* element(Class_ID cid, const char16_t* name, bool listed = true) {
    RendererElement* e = own(NewRendererElement(cid));
    e->SetElementName(name);
    // With listed false the element stays out of the manager, as the bake test needs, but it is
    // still owned by the fixture.
    if (listed) manager()->AppendMergedRenderElement(e);
    return e;
  }
  // A full export is requested in every test so that the result does not depend on what changed
  // since an earlier export.
  static NodeUpdateFlags flags() {
    NodeUpdateFlags f;
    f.setFullExport();
    return f;
  }
  // Finds the plugin by the name generated for the element, so a null result means that the export
  // made no plugin for it.
  TeskPlugin* channel(IRenderElement* e) { return factory().getPlugin(getRenderElementPluginName(e).ptr()); }
  // Joins the parameter names with commas in the order the plugin holds them, for example
  // "name,enableDeepOutput". A null plugin gives an empty string.
  static std::string names(TeskPlugin* p) {
    std::string s;
    for (int i = 0; p && i < p->getNumParams(); i++) s += std::string(i ? "," : "") + p->getParam(i)->getName();
    return s;
  }
  // Returns the type and value as text, such as "int 1". A missing plugin and a missing parameter
  // both read as "absent", so a test expecting "absent" does not by itself prove that the plugin
  // exists.
  std::string value(TeskPlugin* p, const char* name) {
    TUtils::TeskPluginParameter* param = p ? p->getParam(name) : nullptr;
    return param ? TUtils::formatParamValue(param, factory()) : "absent";
  }
  // The light object is what makes the node count as a light in the light-select test; the mesh
  // node there differs in the object it refers to.
  INode* lightNode(const char16_t* name, INode* parent) {
    INode* n = node(name, parent);
    n->SetObjectRef(static_cast<Object*>(CreateHostObject(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0))));
    return n;
  }

 private:
  std::vector<ReferenceTarget*> owned_;
};

// What each kind of class makes, in the order its parameters are written.
struct KindRow {
  Kind kind;
  const char* type;
  const char* params;
};
// Several kinds share a plugin type and differ in their parameters: a light select and a plain
// colour both make RenderChannelColor, but the first writes color_mapping and the second writes
// alias and filtering.
const KindRow kKindRows[] = {
    {Kind::kNormals, "RenderChannelNormals", "name,enableDeepOutput,filtering"},
    {Kind::kZDepth, "RenderChannelZDepth",
     "name,enableDeepOutput,depth_from_camera,depth_black,depth_white,depth_clamp,filtering"},
    {Kind::kBumpNormals, "RenderChannelBumpNormals", "name,enableDeepOutput,filtering"},
    {Kind::kRenderID, "RenderChannelRenderID", "name,enableDeepOutput"},
    {Kind::kColor, "RenderChannelColor", "name,enableDeepOutput,alias"},
    {Kind::kNodeID, "RenderChannelNodeID", "name,enableDeepOutput"},
    {Kind::kVelocity, "RenderChannelVelocity",
     "name,enableDeepOutput,clamp_velocity,max_velocity,max_velocity_last_frame,ignore_z,filtering"},
    {Kind::kMaterialSelect, nullptr, ""},
    {Kind::kExtraTexture, "RenderChannelExtraTex",
     "name,enableDeepOutput,filtering,consider_for_aa,affect_matte_objects"},
    {Kind::kDRBucket, "RenderChannelDRBucket", "name,text_alignment"},
    {Kind::kLightSelect, "RenderChannelColor", "name,enableDeepOutput,color_mapping"},
    {Kind::kMultiMatte, "RenderChannelMultiMatte",
     "name,enableDeepOutput,red_id,green_id,blue_id,use_mtl_id,affect_matte_objects"},
    {Kind::kDenoiser, "RenderChannelDenoiser",
     "name,enabled,enableDeepOutput,mode,type,preset,radius,strength,use_gpu,progressive_update"},
    {Kind::kSamplerInfo, "RenderChannelExtraTex", "name,filtering,consider_for_aa,affect_matte_objects,texmap"},
    {Kind::kToon, "RenderChannelToon", "name,alias,filtering,color_mapping,enableDeepOutput,invert_color"},
    {Kind::kMappedColor, "RenderChannelColor", "name,alias,filtering,color_mapping,enableDeepOutput"},
    {Kind::kPlainColor, "RenderChannelColor", "name,alias,filtering"},
};
const KindRow& kindRow(Kind kind) {
  for (const KindRow& r : kKindRows)
    if (r.kind == kind) return r;
  // A kind without a row fails the test but still returns the first row, so the caller has a valid
  // reference and can go on to the remaining classes.
  ADD_FAILURE() << "no row for the kind";
  return kKindRows[0];
}

TEST_F(RenderElementsTest, RenderElementsEveryClassRowMakesItsChannel) {
  std::vector<RendererElement*> elements;
  // Every element gets the same display name on purpose, so the check at the end of the test shows
  // that the plugin names are told apart by something other than that name.
  for (const RendererElementClass& row : RendererElementClasses()) elements.push_back(element(row.cid, u"E"));
  exportRenderElements(nullptr, flags());
  for (RendererElement* e : elements) {
    const RendererElementClass* row = FindRendererElementClass(e->ClassID());
    ASSERT_NE(row, nullptr);
    SCOPED_TRACE(MSTR(row->className.c_str()).ToUTF8());
    const KindRow& expected = kindRow(row->kind);
    TeskPlugin* p = channel(e);
    // Material selects end here: they are recorded in a map during export and have no channel
    // plugin to inspect.
    if (!expected.type) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(TUtils::pluginTypeName(p), expected.type);
    EXPECT_EQ(names(p), expected.params);
    EXPECT_EQ(value(p, "name"), "string \"E\"");
    // The alias comes from the class row and not from the kind, so classes of one kind may differ
    // in it. Kinds without the parameter skip the check.
    if (p->getParam("alias")) {
      EXPECT_EQ(value(p, "alias"), "int " + std::to_string(row->alias));
    }
  }
  // Every row reads a parameter its block has, and every parameter fits its type.
  EXPECT_TRUE(factory().getParamReports().empty());
  // Every element is a channel of its own name.
  std::vector<std::string> seen;
  // Each name is compared with all those before it, which covers every pair once.
  for (RendererElement* e : elements) {
    const std::string n = getRenderElementPluginName(e).ptr();
    for (const std::string& s : seen) EXPECT_NE(s, n);
    seen.push_back(n);
  }
}

TEST_F(RenderElementsTest, RenderElementsManagerSwitchAndBakeElements) {
  RendererElement* listed = element(TK_NORMALS_ELEMENT_CLASS_ID, u"Listed");
  // The element stays in the manager's list, so its missing channel is due to the switch alone.
  manager()->SetElementsActive(FALSE);
  exportRenderElements(nullptr, flags());
  EXPECT_EQ(channel(listed), nullptr);

  // A bake node's elements are exported whatever the manager says; the manager's are not.
  INode* baked = node(u"baked");
  INodeBakeProperties* bake = GetNodeBakeProperties(baked);
  RendererElement* bakeElement = element(TK_RENDER_ID_ELEMENT_CLASS_ID, u"Baked", false);
  bake->AddBakeElement(bakeElement);
  exportRenderElements(baked, flags());
  EXPECT_NE(channel(bakeElement), nullptr);
  EXPECT_EQ(channel(listed), nullptr);
  // The bake properties let go of the element here, ahead of its deletion in TearDown.
  bake->RemoveAllBakeElements();

  manager()->SetElementsActive(TRUE);
  // The same element now gets its channel, which shows that the earlier exports left it out
  // because of the switch and not because of its settings.
  exportRenderElements(nullptr, flags());
  EXPECT_NE(channel(listed), nullptr);
}

TEST_F(RenderElementsTest, RenderElementsNamesAreUniquePerElement) {
  RendererElement* a = element(TK_NORMALS_ELEMENT_CLASS_ID, u"Shadow");
  RendererElement* b = element(TK_NORMALS_ELEMENT_CLASS_ID, u"Shadow");
  RendererElement* unnamed = element(TK_NORMALS_ELEMENT_CLASS_ID, u"");
  const std::string na = getRenderElementPluginName(a).ptr();
  const std::string nb = getRenderElementPluginName(b).ptr();
  const std::string nu = getRenderElementPluginName(unnamed).ptr();
  // Calling rfind with position 0 tests for a prefix: it returns 0 if the name starts with the
  // text and npos otherwise. What follows the prefix is left open, apart from having to differ
  // between elements.
  EXPECT_EQ(na.rfind("Shadow@RE_", 0), 0u) << na;
  EXPECT_EQ(nb.rfind("Shadow@RE_", 0), 0u) << nb;
  EXPECT_NE(na, nb);
  EXPECT_EQ(nu.rfind("@RE_", 0), 0u) << nu;
  // One element keeps its name for the session.
  EXPECT_EQ(getRenderElementPluginName(a).ptr(), na);
  exportRenderElements(nullptr, flags());
  EXPECT_NE(factory().getPlugin(na.c_str()), nullptr);
  EXPECT_NE(factory().getPlugin(nb.c_str()), nullptr);
  // An empty element name still gives a usable plugin name, but the plugin's own name parameter is
  // written as null and not as an empty string.
  EXPECT_EQ(value(factory().getPlugin(nu.c_str()), "name"), "string null");
}

TEST_F(RenderElementsTest, RenderElementsSkipSwitch) {
  RendererElement* off = element(TK_NORMALS_ELEMENT_CLASS_ID, u"Off");
  // This element has the switch and it is off, whereas the next one has a block without the
  // parameter. The two must be told apart: a missing switch counts as on.
  off->Block()->SetValue(TkElement::on, 0, 0);
  // A block without the switch (a scene's own block) is exported.
  static const std::vector<DescribedParam> noSwitch = {
      DescribedValue(TkElement::deep_output, u"deep_output", TYPE_BOOL)};
  RendererElement* bare = own(new RendererElement(TK_NORMALS_ELEMENT_CLASS_ID, false));
  bare->SetElementName(u"Bare");
  bare->AddParamBlock(DescribedBlockDesc(noSwitch));
  manager()->AppendMergedRenderElement(bare);
  // A class the table does not know makes nothing.
  HostRenderElement* unknown = own(new HostRenderElement(Class_ID(0x1234, 0x5678)));
  manager()->AppendMergedRenderElement(unknown);
  exportRenderElements(nullptr, flags());
  EXPECT_EQ(channel(off), nullptr);
  EXPECT_NE(channel(bare), nullptr);
  EXPECT_EQ(channel(unknown), nullptr);
}

// Each row changes an element's block through set, exports it and compares one parameter as text.
// The lambdas capture nothing, which lets them convert to the plain function pointer in the
// struct.
TEST_F(RenderElementsTest, RenderElementsSwitchedValues) {
  struct Case {
    const char* label;
    Class_ID cid;
    void (*set)(IParamBlock2*);
    const char* param;
    const char* expected;
  } cases[] = {
      {"z-depth plain black", TK_ZDEPTH_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         // The minimum is written as black here. With invert set, the next two rows expect the
         // ends to swap, so 10 and 500 give black 500 and white 10.
         b->SetValue(TkZDepthElement::zdepth_min, 0, 10.0f);
         b->SetValue(TkZDepthElement::zdepth_max, 0, 500.0f);
       },
       "depth_black", "float 10"},
      {"z-depth inverted black", TK_ZDEPTH_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         b->SetValue(TkZDepthElement::invert, 0, 1);
         b->SetValue(TkZDepthElement::zdepth_min, 0, 10.0f);
         b->SetValue(TkZDepthElement::zdepth_max, 0, 500.0f);
       },
       "depth_black", "float 500"},
      {"z-depth inverted white", TK_ZDEPTH_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         b->SetValue(TkZDepthElement::invert, 0, 1);
         b->SetValue(TkZDepthElement::zdepth_min, 0, 10.0f);
         b->SetValue(TkZDepthElement::zdepth_max, 0, 500.0f);
       },
       "depth_white", "float 10"},
      {"multi-matte green only: green", TK_MULTI_MATTE_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         // Red and blue are switched off, leaving green. A colour that is off must have its id
         // parameter left out altogether, not written as 0, which the next two rows check.
         b->SetValue(TkMultiMatteElement::red_on, 0, 0);
         b->SetValue(TkMultiMatteElement::blue_on, 0, 0);
         b->SetValue(TkMultiMatteElement::green_id, 0, 7);
       },
       "green_id", "int 7"},
      {"multi-matte green only: no red", TK_MULTI_MATTE_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         b->SetValue(TkMultiMatteElement::red_on, 0, 0);
         b->SetValue(TkMultiMatteElement::blue_on, 0, 0);
       },
       "red_id", "absent"},
      {"multi-matte green only: no blue", TK_MULTI_MATTE_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) {
         b->SetValue(TkMultiMatteElement::red_on, 0, 0);
         b->SetValue(TkMultiMatteElement::blue_on, 0, 0);
       },
       "blue_id", "absent"},
      {"deep output 0 is written", TK_NORMALS_ELEMENT_CLASS_ID, [](IParamBlock2*) {}, "enableDeepOutput", "int 0"},
      {"deep output 1", TK_NODE_ID_ELEMENT_CLASS_ID, [](IParamBlock2* b) { b->SetValue(TkElement::deep_output, 0, 1); },
       "enableDeepOutput", "int 1"},
      {"no deep output without the parameter", TK_DR_BUCKET_ELEMENT_CLASS_ID, [](IParamBlock2*) {}, "enableDeepOutput",
       "absent"},
      {"mapped colour deep output", Class_ID(0x64c808e0, 0x605d7246),
       [](IParamBlock2* b) { b->SetValue(TkElement::deep_output, 0, 1); }, "enableDeepOutput", "int 1"},
      {"mapped colour mapping", Class_ID(0x64c808e0, 0x605d7246),
       [](IParamBlock2* b) { b->SetValue(TkElement::color_mapping, 0, 0); }, "color_mapping", "int 0"},
      {"velocity ceiling", TK_VELOCITY_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) { b->SetValue(TkVelocityElement::max_velocity, 0, 4.5f); }, "max_velocity", "float 4.5"},
      {"denoiser radius", TK_DENOISER_ELEMENT_CLASS_ID,
       [](IParamBlock2* b) { b->SetValue(TkDenoiserElement::radius, 0, 3.0f); }, "radius", "float 3"},
      {"extra texture without a map", TK_EXTRA_TEX_ELEMENT_CLASS_ID, [](IParamBlock2*) {}, "texmap", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RendererElement* e = element(c.cid, u"V");
    c.set(e->Block());
    exportRenderElements(nullptr, flags());
    EXPECT_EQ(value(channel(e), c.param), c.expected);
    // The element leaves the manager so that the next row exports its own element alone. It is
    // still owned by the fixture and is deleted in TearDown.
    manager()->RemoveAllRenderElements();
  }
}

TEST_F(RenderElementsTest, RenderElementsFilteringIsTheElementsSwitch) {
  RendererElement* e = element(TK_NORMALS_ELEMENT_CLASS_ID, u"Unfiltered");
  // Filtering is set on the element itself and not in its parameter block, so the exporter has to
  // ask the element for it.
  e->SetFilterEnabled(FALSE);
  exportRenderElements(nullptr, flags());
  EXPECT_EQ(value(channel(e), "filtering"), "int 0");
}

TEST_F(RenderElementsTest, RenderElementsExtraTextureMapGoesThroughTheTextureExport) {
  // The variable is static because the hook is a plain function pointer and its lambda cannot
  // capture. It is assigned in a separate statement so that a repeated run gets the new plugin and
  // not a pointer from the run before.
  static TeskPlugin* texture = nullptr;
  texture = make("checker_tex", "TexChecker");
  // The stub returns the same plugin for any map, so the test checks that the exporter calls the
  // hook and links its result, not how a texture is translated.
  RenderElementTranslators::texmap = [](TimeValue, Texmap*, const NodeUpdateFlags&) { return texture; };
  RendererElement* e = element(TK_EXTRA_TEX_ELEMENT_CLASS_ID, u"Tex");
  // Held by the element's block alone: it goes with the element.
  Texmap* map = static_cast<Texmap*>(CreateHostObject(TEXMAP_CLASS_ID, CHECKER_CLASS_ID));
  e->Block()->SetValue(TkExtraTexElement::texmap, 0, map);
  exportRenderElements(nullptr, flags());
  EXPECT_EQ(value(channel(e), "texmap"), "plugin \"checker_tex\"");
}

// The map goes from material to element, so two elements naming the same material compete for one
// entry and the one exported first keeps it. An element without a material adds no entry, which is
// why the size is 1 with three elements listed.
TEST_F(RenderElementsTest, RenderElementsMaterialSelectFirstElementWins) {
  // Held by the elements' blocks alone: it goes with them.
  Mtl* red = static_cast<Mtl*>(CreateHostObject(MATERIAL_CLASS_ID, STD2_MTL_CLASS_ID));
  RendererElement* first = element(TK_MTL_SELECT_ELEMENT_CLASS_ID, u"First");
  RendererElement* second = element(TK_MTL_SELECT_ELEMENT_CLASS_ID, u"Second");
  RendererElement* none = element(TK_MTL_SELECT_ELEMENT_CLASS_ID, u"None");
  first->Block()->SetValue(TkMtlSelectElement::material, 0, red);
  second->Block()->SetValue(TkMtlSelectElement::material, 0, red);
  exportRenderElements(nullptr, flags());
  ASSERT_EQ(materialSelectMap().size(), 1u);
  EXPECT_EQ(materialSelectMap().at(red), first);
  EXPECT_EQ(channel(first), nullptr);
  EXPECT_EQ(channel(none), nullptr);
  // The map holds raw pointers to materials and elements, so it must be emptied when the export
  // ends, before those objects can be deleted.
  endSceneExport();
  EXPECT_TRUE(materialSelectMap().empty());
}

// The group holds two lights with a mesh between them, and a third light stands outside it.
// Listing the group head in an element should select the lights below it, while a light listed
// directly is taken as it is.
TEST_F(RenderElementsTest, RenderElementsLightSelectListsLightsOfGroups) {
  INode* group = node(u"group");
  group->SetGroupHead(TRUE);
  INode* key = lightNode(u"key", group);
  INode* mesh = node(u"mesh", group);
  mesh->SetObjectRef(static_cast<Object*>(CreateHostObject(GEOMOBJECT_CLASS_ID, BOX_CLASS_ID)));
  INode* fill = lightNode(u"fill", group);
  INode* rim = lightNode(u"rim", nullptr);

  RendererElement* earlier = element(TK_LIGHT_SELECT_ELEMENT_CLASS_ID, u"Rim");
  // Append takes a count and the address of the first value, hence the address of the node
  // pointer.
  earlier->Block()->Append(TkLightSelectElement::lights, 1, &rim);
  RendererElement* select = element(TK_LIGHT_SELECT_ELEMENT_CLASS_ID, u"Group");
  // The mode is copied into every map entry made for this element, as the loop over the map
  // checks.
  select->Block()->SetValue(TkLightSelectElement::mode, 0, 3);
  select->Block()->Append(TkLightSelectElement::lights, 1, &group);
  exportRenderElements(nullptr, flags());

  TeskPlugin* p = channel(select);
  ASSERT_NE(p, nullptr);
  std::vector<INode*> order;
  for (const auto& [n, entry] : lightSelectMap()) {
    // The map is shared by all light-select elements, so the entry that the earlier element made
    // for rim has to be skipped.
    if (entry.channel != p) continue;
    EXPECT_EQ(entry.mode, 3);
    order.push_back(n);
  }
  // In the group's child order whatever the map orders the nodes by; the mesh is left out.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_TRUE((order == std::vector<INode*>{key, fill}) || (order == std::vector<INode*>{fill, key}));
  EXPECT_EQ(lightSelectMap().count(mesh), 0u);
  EXPECT_EQ(lightSelectMap().count(key), 1u);
  EXPECT_EQ(lightSelectMap().count(rim), 1u);

  // A second export keeps the existing channel and adds the lights again, after the first entries.
  manager()->RemoveAllRenderElements();
  // Only the group's element is put back, so the second export adds no further entries through the
  // element that lists rim.
  manager()->AppendMergedRenderElement(select);
  exportRenderElements(nullptr, flags());
  // The map allows several entries per light. Exporting twice without ending the session in
  // between therefore leaves two entries for key, both pointing to the same channel.
  ASSERT_EQ(lightSelectMap().count(key), 2u);
  auto range = lightSelectMap().equal_range(key);
  EXPECT_EQ(range.first->second.channel, p);
  EXPECT_EQ(std::next(range.first)->second.channel, p);
  // The map goes with the export session though no light was exported.
  endSceneExport();
  EXPECT_TRUE(lightSelectMap().empty());
}

// Once a plugin of the element's name exists, a later export leaves it alone. The switch is
// written as 1, then changed to 0 in the block, and the plugin must still read 1 after the second
// export.
TEST_F(RenderElementsTest, RenderElementsExistingPluginKeepsItsParameters) {
  RendererElement* toon = element(TK_TOON_ELEMENT_CLASS_ID, u"Toon");
  toon->Block()->SetValue(TkToonElement::invert_color, 0, 1);
  exportRenderElements(nullptr, flags());
  TeskPlugin* p = channel(toon);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value(p, "invert_color"), "int 1");
  const int count = p->getNumParams();
  toon->Block()->SetValue(TkToonElement::invert_color, 0, 0);
  // The direct call returns null when the plugin already exists, so a caller can tell a newly made
  // channel from one that was there before.
  EXPECT_EQ(exportMappedColorChannel(toon, flags(), getRenderElementPluginName(toon).ptr(), "RenderChannelToon", 0),
            nullptr);
  exportRenderElements(nullptr, flags());
  EXPECT_EQ(channel(toon), p);
  // An unchanged count shows that no parameters were appended a second time, which the value check
  // alone would not reveal.
  EXPECT_EQ(p->getNumParams(), count);
  EXPECT_EQ(value(p, "invert_color"), "int 1");
}

}  // namespace
