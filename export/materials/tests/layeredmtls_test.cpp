// The layered, two-sided, override and bump materials, the coat blend and the light material:
// their plugins, parameter names, types and orders, and the edge cases of each.
#include <gtest/gtest.h>

#include "export/materials/tests/compositemtls_fixture.h"
#include "plugins/sampledparams.h"

namespace {

using namespace compositetest;

// Exports layered, blended, sided, override, bump, coat and light materials and checks the plugins
// they become. A test fills a table material's block by parameter ID, then either exports it with
// exportTop and takes the BRDF from the result's "brdf" parameter, or calls the translator itself
// under a name of its choice. The numbers in names such as "Mix@mtl_brdf_0" run on through a test
// in order of first export, and a material exported again keeps its number. Adding or moving an
// export therefore changes the expected names after it, and the golden dumps with them.
class LayeredMtls : public CompositeMtlTest {};

TEST_F(LayeredMtls, ThreeLayersDump) {
  TableMtl* drr = table(kDiffuseReflectRefractMtlClass, u"Glaze");
  IParamBlock2* pb = drr->Block();
  pb->SetValue(0, 0, Color(0.6f, 0.4f, 0.2f));
  pb->SetValue(2, 0, 0.5f);
  // The next test's table names these parameters: 5 is the reflection colour, 6 its glossiness, 11
  // the reflectivity, 15 the refraction colour and 16 its glossiness. Both colours have to be
  // non-black here, or their layers would be missing.
  pb->SetValue(5, 0, Color(0.5f, 0.5f, 0.5f));
  pb->SetValue(6, 0, 1.0f);
  pb->SetValue(11, 0, 1.5f);
  pb->SetValue(15, 0, Color(0.2f, 0.2f, 0.2f));
  pb->SetValue(16, 0, 0.5f);
  pb->SetValue(20, 0, 0.5f);
  pb->SetValue(120, 0, map(u"Grain"));
  // Switched on so that the 0 expected for "double_sided" can only come from the material's
  // refraction.
  BrdfDoubleSidedFlag = 1;
  TeskPlugin* shell = exportTop(drr);
  ASSERT_NE(shell, nullptr);
  // The refraction layer makes the material single-sided.
  EXPECT_EQ(intOf(shell, "double_sided"), 0);
  TeskPlugin* layered = ref(shell, "brdf");
  EXPECT_EQ(entries(layered, "brdfs"),
            "Glaze@mtl_brdf_0_reflection, Glaze@mtl_brdf_0_diffuse, Glaze@mtl_brdf_0_refraction");
  expectGolden(dump(), "mtl_layered_three.txt");
}

// Each row changes only the reflection and refraction groups, and the result is read as the list
// of layer types in order: reflection, diffuse, refraction. A black group gives no layer. A
// glossiness of 1 selects the mirror or plain glass, and a lower one the Blinn or glossy glass.
TEST_F(LayeredMtls, ApproximationTable) {
  struct Case {
    const char* what;
    Color reflection;
    float glossiness, reflectivity;
    Color refraction;
    float refractionGlossiness;
    const char* types;  // the layers' types, or the single layer's
    // The mirror's transparency is 1 less the colour times the reflectivity: 0.5 times 1.5 is
    // 0.75, which leaves 0.25. With a reflectivity of 3 the product is 1.5 and the result is held
    // at 0 instead of going negative. An empty text skips the check.
    const char* mirrorClear;
  };
  const Case cases[] = {
      {"black groups give the diffuse layer itself", Color(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, Color(0.0f, 0.0f, 0.0f), 1.0f,
       "BRDFDiffuse", ""},
      {"a perfect reflection is a mirror", Color(0.5f, 0.5f, 0.5f), 1.0f, 1.5f, Color(0.0f, 0.0f, 0.0f), 1.0f,
       "BRDFMirror, BRDFDiffuse", "color (0.25 0.25 0.25)"},
      {"a mirror's clearness stops at 0", Color(0.5f, 0.5f, 0.5f), 1.0f, 3.0f, Color(0.0f, 0.0f, 0.0f), 1.0f,
       "BRDFMirror, BRDFDiffuse", "color (0 0 0)"},
      {"a glossy reflection is a Blinn layer", Color(0.5f, 0.5f, 0.5f), 0.8f, 1.0f, Color(0.0f, 0.0f, 0.0f), 1.0f,
       "BRDFBlinn, BRDFDiffuse", ""},
      {"perfect and glossy refraction", Color(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, Color(1.0f, 1.0f, 1.0f), 1.0f,
       "BRDFDiffuse, BRDFGlass", ""},
      {"glossy refraction", Color(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, Color(1.0f, 1.0f, 1.0f), 0.5f,
       "BRDFDiffuse, BRDFGlassGlossy", ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "D" + std::to_string(k++);
    TableMtl* m = table(kDiffuseReflectRefractMtlClass, MSTR::FromUTF8(name).data());
    IParamBlock2* pb = m->Block();
    pb->SetValue(5, 0, c.reflection);
    pb->SetValue(6, 0, c.glossiness);
    pb->SetValue(11, 0, c.reflectivity);
    pb->SetValue(15, 0, c.refraction);
    pb->SetValue(16, 0, c.refractionGlossiness);
    // k has already moved on, so k - 1 gives the plugin the same number as the material:
    // "D0@mtl_brdf_0".
    const std::string brdf = name + "@mtl_brdf_" + std::to_string(k - 1);
    NodeUpdateFlags f = flags;
    TeskPlugin* p = exportHostLayeredApprox(0, m, brdf.c_str(), f);
    ASSERT_NE(p, nullptr);
    std::string types;
    // A single layer is returned as it is, without a BRDFLayered around it. It then carries the
    // "_diffuse" suffix and not the name that was asked for, so a caller has to use the returned
    // plugin and not look it up by name.
    if (typeOf(p) == "BRDFLayered") {
      TUtils::TeskPluginParameter* list = p->getParam("brdfs");
      for (int i = 0; i < list->getCount(0.0); i++)
        types += (i ? ", " : "") + typeOf(TUtils::asTeskPlugin(list->getObject(i, 0.0, nullptr)));
    } else {
      types = typeOf(p);
      EXPECT_EQ(nameOf(p), brdf + "_diffuse");
    }
    EXPECT_EQ(types, c.types);
    if (*c.mirrorClear) {
      std::string clear = param(plugin((brdf + "_reflection").c_str()), "transparency");
      EXPECT_NE(clear.find(c.mirrorClear), std::string::npos) << clear;
    }
    if (std::string(c.types).find("GlassGlossy") != std::string::npos) {
      EXPECT_FLOAT_EQ(floatOf(plugin((brdf + "_refraction").c_str()), "glossiness"), 0.5f);
    }
    // "BRDFGlass" is also the start of "BRDFGlassGlossy", so the second search is needed to keep
    // the glossy row out.
    if (std::string(c.types).find("BRDFGlass") != std::string::npos &&
        std::string(c.types).find("Glossy") == std::string::npos) {
      // Plain glass has no glossiness parameter at all, not one of value 1.
      EXPECT_EQ(plugin((brdf + "_refraction").c_str())->getParam("glossiness"), nullptr);
    }
  }
}

TEST_F(LayeredMtls, BlendAndShellacWeights) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  Mtl* blue = solid(u"Blue", 0.1f, 0.1f, 0.9f);
  TableMtl* blend = table(kBlendMtlClass, u"Mix");
  blend->Block()->SetValue(5, 0, red);
  blend->Block()->SetValue(6, 0, blue);
  // The mix amount is the share of the second material, so the first one's weight is 1 - 0.25 =
  // 0.75.
  blend->Block()->SetValue(0, 0, 0.25f);
  TeskPlugin* layered = ref(exportTop(blend), "brdf");
  EXPECT_EQ(entries(layered, "brdfs"), "Red@mtl_1, Blue@mtl_2");
  EXPECT_EQ(entries(layered, "weights"), "Mix@mtl_brdf_0_maxblend1, Mix@mtl_brdf_0_maxblend2");
  TUtils::TeskPluginParameter* mix = plugin("Mix@mtl_brdf_0_maxblend1")->getParam("texture");
  EXPECT_FLOAT_EQ(mix->getAColor(0, 0.0).r, 0.75f);
  EXPECT_EQ(intOf(layered, "additive_mode"), 0);

  // Animated under motion blur only.
  blend->Block()->SetKey(0, 0, 0.0f);
  // Two different keys make the amount really change over time; whether the weight is written as
  // animated then depends on the motion blur setting alone.
  blend->Block()->SetKey(0, 1600, 1.0f);
  for (int blur : {0, 1}) {
    SceneExportState::motionBlur = blur;
    // The weight plugin exists from the export above, so without the replace flag the loop would
    // read the old one again.
    NodeUpdateFlags f = flagsWith(NodeUpdateFlags::kReplace);
    exportBlendMtl(0, blend, "Mix@mtl_brdf_0", f);
    auto* sampled =
        TUtils::queryInterface<AnimatedParameterInterface>(plugin("Mix@mtl_brdf_0_maxblend1")->getParam("texture"));
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->isAnimated(), blur == 1) << blur;
  }
  // The exports that follow are meant to run without motion blur.
  SceneExportState::motionBlur = 0;

  // A switched-on mask gives the inverted mask as the first weight.
  TableMtl* masked = table(kBlendMtlClass, u"Masked");
  masked->Block()->SetValue(5, 0, red);
  // With a mask the first weight is its inverse in place of "maxblend1", while the second keeps
  // its name. Both weights are made although parameter 6 holds no material.
  masked->Block()->SetValue(7, 0, map(u"Stencil"));
  EXPECT_EQ(entries(ref(exportTop(masked), "brdf"), "weights"),
            "Masked@mtl_brdf_3_maskinvert, Masked@mtl_brdf_3_maxblend2");

  // Two shellacs share the one "baseblend", each with its own blend.
  TableMtl* s1 = table(kShellacMtlClass, u"Lacquer");
  TableMtl* s2 = table(kShellacMtlClass, u"Varnish");
  // Parameter 0 is the base and 1 the shellac laid over it. The shellac comes first in the lists,
  // with the material's own blend as weight, and the base last with the shared "baseblend".
  for (TableMtl* s : {s1, s2}) {
    s->Block()->SetValue(0, 0, red);
    s->Block()->SetValue(1, 0, blue);
    s->Block()->SetValue(2, 0, 0.4f);
  }
  EXPECT_EQ(entries(ref(exportTop(s1), "brdf"), "weights"), "Lacquer@mtl_brdf_4_shellacblend, baseblend");
  // This and the two lines below export the same material again, and its number stays 5.
  EXPECT_EQ(entries(ref(exportTop(s2), "brdf"), "weights"), "Varnish@mtl_brdf_5_shellacblend, baseblend");
  EXPECT_EQ(entries(ref(exportTop(s2), "brdf"), "brdfs"), "Blue@mtl_2, Red@mtl_1");
  EXPECT_EQ(intOf(ref(exportTop(s2), "brdf"), "additive_mode"), 1);
}

TEST_F(LayeredMtls, SidedOverrideAndBumpTable) {
  Mtl* red = solid(u"Red", 0.9f, 0.1f, 0.1f);
  Mtl* blue = solid(u"Blue", 0.1f, 0.1f, 0.9f);
  TableMtl* tesk = table(kRendererTwoSidedMtlClass, u"Card");
  tesk->Block()->SetValue(0, 0, red);
  tesk->Block()->SetValue(1, 0, blue);
  // With the back off, Blue is not exported here. It gets its number only under the next material,
  // which is why it is "Blue@mtl_3" below: Card took 0, Red 1 and Sheet 2.
  tesk->Block()->SetValue(3, 0, 0);  // the back switched off
  tesk->Block()->SetValue(4, 0, map(u"Veins"));
  // A percentage: 50 becomes a multiplier of 0.5. As there is a map, the plain "translucency"
  // value is left out.
  tesk->Block()->SetValue(6, 0, 50.0f);
  TeskPlugin* card = ref(exportTop(tesk), "brdf");
  EXPECT_EQ(param(card, "front"), "plugin \"Red@mtl_1\"");
  EXPECT_EQ(param(card, "back"), "<unset>");
  EXPECT_FLOAT_EQ(floatOf(card, "translucency_tex_mult"), 0.5f);
  EXPECT_EQ(param(card, "translucency"), "<unset>");

  TableMtl* host = table(kDoubleSidedMtlClass, u"Sheet");
  host->Block()->SetValue(0, 0, red);
  host->Block()->SetValue(1, 0, blue);
  // There is no map here, so the 25 percent becomes a grey of 0.25 in "translucency".
  host->Block()->SetValue(4, 0, 25.0f);
  TeskPlugin* sheet = ref(exportTop(host), "brdf");
  EXPECT_EQ(param(sheet, "back"), "plugin \"Blue@mtl_3\"");
  EXPECT_NE(param(sheet, "translucency").find("color (0.25 0.25 0.25)"), std::string::npos)
      << param(sheet, "translucency");
  EXPECT_EQ(intOf(sheet, "force_1sided"), 1);
  EXPECT_EQ(intOf(sheet, "mult_by_front_diffuse"), 0);
  // An existing plugin is returned as it is.
  host->Block()->SetValue(4, 0, 75.0f);
  // The fixture's flags do not ask for replacement, so the translator finds the plugin by name and
  // returns it; the 75 set above does not reach it and the grey stays 0.25.
  NodeUpdateFlags f = flags;
  EXPECT_EQ(exportHostDoubleSidedMtl(0, host, nameOf(sheet).c_str(), f), sheet);
  EXPECT_NE(param(sheet, "translucency").find("color (0.25 0.25 0.25)"), std::string::npos);

  TableMtl* over = table(kOverrideMtlClass, u"Over");
  over->Block()->SetValue(0, 0, red);
  over->Block()->SetValue(1, 0, 0);  // the base switched off
  over->Block()->SetValue(4, 0, blue);
  // Parameter 5 is the switch of the material in 4. Blue was exported above and keeps its number.
  over->Block()->SetValue(5, 0, 1);
  TeskPlugin* o = ref(exportTop(over), "brdf");
  EXPECT_EQ(param(o, "base_mtl"), "<unset>");
  EXPECT_EQ(param(o, "reflect_mtl"), "plugin \"Blue@mtl_3\"");

  TableMtl* bumpy = table(kBumpMtlClass, u"Dents");
  bumpy->Block()->SetValue(0, 0, red);
  bumpy->Block()->SetValue(1, 0, map(u"Hammered"));
  // The sign survives the change from percent, so -50 gives -0.5.
  bumpy->Block()->SetValue(2, 0, -50.0f);
  TeskPlugin* b = ref(exportTop(bumpy), "brdf");
  EXPECT_EQ(typeOf(b), "BRDFBump");
  EXPECT_EQ(param(b, "base_brdf"), "plugin \"Red@mtl_1\"");
  EXPECT_FLOAT_EQ(floatOf(b, "bump_tex_mult"), -0.5f);
  EXPECT_EQ(intOf(b, "map_type"), 5);
  expectGolden(dump(), "mtl_sided_override_bump.txt");
}

// Coats are listed from the highest index down, with the base last, and each BRDF has its weight
// at the same position. The sub-materials are numbered in that order too: Coat2 is 1 and Base is
// 4.
TEST_F(LayeredMtls, CoatBlendDumpAndTakeRule) {
  Mtl* base = solid(u"Base", 0.5f, 0.5f, 0.5f);
  Mtl* c0 = solid(u"Coat0", 1, 0, 0);
  Mtl* c1 = solid(u"Coat1", 0, 1, 0);
  Mtl* c2 = solid(u"Coat2", 0, 0, 1);
  TableMtl* coat = table(kCoatBlendMtlClass, u"Car");
  IParamBlock2* pb = coat->Block();
  pb->SetValue(0, 0, base);
  // The per-coat tables need their size before values can be set by index. Parameter 3 gets it as
  // well, although only coat 1 has a map.
  for (ParamID id : {ParamID(1), ParamID(2), ParamID(3), ParamID(4), ParamID(6)}) pb->SetCount(id, 4);
  // The empty fourth slot is passed over even though its colour, amount and switch are set, so
  // three coats and the base remain.
  Mtl* coats[] = {c0, c1, c2, nullptr};
  for (int i = 0; i < 4; i++) {
    pb->SetValue(1, 0, coats[i], i);
    pb->SetValue(2, 0, Color(0.5f, 0.5f, 0.5f), i);
    pb->SetValue(4, 0, 50.0f, i);
    pb->SetValue(6, 0, 1, i);
  }
  pb->SetValue(3, 0, map(u"Fade"), 1);
  TeskPlugin* layered = ref(exportTop(coat), "brdf");
  EXPECT_EQ(entries(layered, "brdfs"),
            "Coat2@mtl_brdf_1_diffuse, Coat1@mtl_brdf_2_diffuse, Coat0@mtl_brdf_3_diffuse, Base@mtl_brdf_4_diffuse");
  EXPECT_EQ(entries(layered, "weights"),
            "Car@mtl_brdf_0_coat2_weight, Car@mtl_brdf_0_coat1_weight, Car@mtl_brdf_0_coat0_weight, "
            "Car@mtl_brdf_0_base_blend");
  EXPECT_FLOAT_EQ(floatOf(plugin("Car@mtl_brdf_0_coat1_weight"), "texture_multiplier"), 0.5f);
  expectGolden(dump(), "mtl_coatblend.txt");

  struct Case {
    const char* what;
    Color blend;
    bool withMap;
    float amount;
    bool taken;
  };
  // A coat is taken when its colour is not black, or when it has a map with an amount other than
  // 0. An amount of 0 therefore drops a coat only if its colour is black too.
  const Case cases[] = {
      {"a black colour without a map is left out", Color(0.0f, 0.0f, 0.0f), false, 50.0f, false},
      {"a map with an amount of 0 and a black colour is left out", Color(0.0f, 0.0f, 0.0f), true, 0.0f, false},
      {"a map with an amount of 0 and a colour is taken", Color(0.2f, 0, 0), true, 0.0f, true},
      {"a black colour with a map and an amount is taken", Color(0.0f, 0.0f, 0.0f), true, 30.0f, true},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* one = table(kCoatBlendMtlClass, MSTR::FromUTF8("One" + std::to_string(k++)).data());
    IParamBlock2* b = one->Block();
    for (ParamID id : {ParamID(1), ParamID(2), ParamID(3), ParamID(4), ParamID(6)}) b->SetCount(id, 1);
    b->SetValue(1, 0, c0, 0);
    b->SetValue(2, 0, c.blend, 0);
    b->SetValue(4, 0, c.amount, 0);
    b->SetValue(6, 0, 1, 0);
    if (c.withMap) b->SetValue(3, 0, map(u"Spots"), 0);
    NodeUpdateFlags f = flags;
    TeskPlugin* p = exportCoatBlendMaterial(0, one, ("One" + std::to_string(k)).c_str(), &f);
    ASSERT_NE(p, nullptr);
    // No base material is set in these cases, yet the base entry is still there: 1 without the
    // coat, 2 with it.
    EXPECT_EQ(p->getParam("brdfs")->getCount(0.0), c.taken ? 2 : 1);
    EXPECT_EQ(p->getParam("weights")->getCount(0.0), p->getParam("brdfs")->getCount(0.0));
  }
}

TEST_F(LayeredMtls, CoatBlendListsStayPairedWhenTheBaseWeightExists) {
  Mtl* base = solid(u"Base", 0.5f, 0.5f, 0.5f);
  TableMtl* coat = table(kCoatBlendMtlClass, u"Car");
  coat->Block()->SetValue(0, 0, base);
  // The base's weight is there already (an earlier translation made it, not the layer).
  bool existed = false;
  // Makes the plugin under the very name the translator will ask for, so that it gets an existing
  // one back.
  ASSERT_NE(
      PluginManagerUtils::global().newPlugin("Car@mtl_brdf_x_base_blend", "TexAColor", existed, false, false, false),
      nullptr);
  NodeUpdateFlags f = flags;
  TeskPlugin* p = exportCoatBlendMaterial(0, coat, "Car@mtl_brdf_x", &f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(entries(p, "brdfs"), "Base@mtl_brdf_0_diffuse");
  // The weight has to be listed even though it was not newly made; listing only new ones would
  // leave "brdfs" one longer than "weights" and pair each layer with the wrong weight.
  EXPECT_EQ(entries(p, "weights"), "Car@mtl_brdf_x_base_blend");
}

// An opacity map gives the transparency by way of a TexInvert, with or without the product. The
// product puts a TexAColorOp in front of the colour only when there is an opacity map, so the
// second row looks like the plain one.
TEST_F(LayeredMtls, LightMaterialTable) {
  struct Case {
    const char* what;
    bool colorMap, opacityMap, product;
    const char* color;         // what "color" refers to
    const char* transparency;  // and "transparency"
  };
  const Case cases[] = {
      {"plain colour", false, false, false, "<sampled>", "black"},
      {"product without an opacity map", false, false, true, "<sampled>", "black"},
      {"colour map", true, false, false, "TexCombineColorLightMtl", "black"},
      {"colour map with the opacity product", true, true, true, "TexAColorOp", "TexInvert"},
      {"opacity product without a colour map", false, true, true, "TexAColorOp", "TexInvert"},
      {"opacity map without the product", false, true, false, "<sampled>", "TexInvert"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All the materials are called "L", so the counter in the plugin name keeps a row from finding
    // the plugins of the row before.
    const std::string brdf = "L" + std::to_string(k++) + "@mtl_brdf_0";
    TableMtl* light = table(kLightMtlClass, u"L");
    IParamBlock2* pb = light->Block();
    pb->SetValue(0, 0, Color(1.0f, 0.5f, 0.25f));
    // The multiplier is applied to the colour itself when no plugin feeds it: green is 0.5 times 2
    // = 1, the value checked below.
    pb->SetValue(1, 0, 2.0f);
    if (c.colorMap) pb->SetValue(2, 0, map(u"Tint"));
    if (c.opacityMap) pb->SetValue(5, 0, map(u"Cut"));
    pb->SetValue(14, 0, c.product ? 1 : 0);
    // Parameter 4 drives "emitOnBackSide" alone; "doubleSided" is expected to stay 0.
    pb->SetValue(4, 0, 1);
    NodeUpdateFlags f = flags;
    TeskPlugin* p = exportLightMaterial(0, light, brdf.c_str(), &f, false);
    ASSERT_NE(p, nullptr);
    TeskPlugin* color = ref(p, "color");
    EXPECT_EQ(color ? typeOf(color) : "<sampled>", c.color);
    if (color && std::string(c.color) == "TexAColorOp") {
      EXPECT_EQ(nameOf(color), brdf + "_opacityproduct");
    }
    if (!color) {
      const TUtils::Color v = p->getParam("color")->getColor(0, 0.0);
      EXPECT_FLOAT_EQ(v.g, 1.0f);  // the colour times the multiplier
    }
    TeskPlugin* clear = ref(p, "transparency");
    EXPECT_EQ(clear ? typeOf(clear) : "black", c.transparency);
    if (!clear) {
      EXPECT_NE(param(p, "transparency").find("color (0 0 0)"), std::string::npos) << param(p, "transparency");
    }
    EXPECT_EQ(intOf(p, "doubleSided"), 0);
    EXPECT_EQ(intOf(p, "emitOnBackSide"), 1);
    if (std::string(c.color) == "TexAColorOp") {
      TeskPlugin* op = ref(p, "color");
      EXPECT_EQ(intOf(op, "mode"), 2);
      EXPECT_FLOAT_EQ(floatOf(op, "mult_b"), 1.0f);
      // Without a colour map the product has to carry the multiplier itself, so the 2 set above
      // shows up as "mult_a".
      if (!c.colorMap) {
        EXPECT_FLOAT_EQ(floatOf(op, "mult_a"), 2.0f);
      }
    }
  }
}

TEST_F(LayeredMtls, LightMaterialDumpAndDirectLight) {
  TableMtl* light = table(kLightMtlClass, u"Glow");
  light->Block()->SetValue(0, 0, Color(1.0f, 0.8f, 0.2f));
  light->Block()->SetValue(2, 0, map(u"Tint"));
  light->Block()->SetValue(5, 0, map(u"Cut"));
  light->Block()->SetValue(14, 0, 1);
  light->Block()->SetValue(12, 0, 1);
  INode* lamp = node(u"Lamp");
  ASSERT_NE(exportTop(light, lamp), nullptr);
  expectGolden(dump(), "mtl_light.txt");
  // With the direct-light switch a node's light material makes no BRDF; as a sub-material it does.
  light->Block()->SetValue(7, 0, 1);
  NodeUpdateFlags f = flags;
  // Both calls use the same name and flags, so the last argument, which marks a sub-material,
  // alone decides between null and a BRDF.
  EXPECT_EQ(exportLightMaterial(0, light, "Glow@mtl_brdf_9", &f, false), nullptr);
  EXPECT_NE(exportLightMaterial(0, light, "Glow@mtl_brdf_9", &f, true), nullptr);
}

}  // namespace
