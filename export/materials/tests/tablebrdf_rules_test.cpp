// The rules of the table-driven BRDF classes: bump slots, optional switches, the random flake
// colour, the hair groups, the scanned material's file and colours, the prepass file name,
// the bump wrappers, and what bad input leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include "export/materials/tests/tablebrdf_fixture.h"

namespace {

using tablebrdftest::kBrdfName;
using tablebrdftest::TableBrdfTest;
using tablebrdftest::TableClass;
using tablebrdftest::tableClasses;
using TUtils::TeskPlugin;

// Plugins exported through exportThrough are named after kBrdfName, so N("_base_color_combine") is
// the name of the helper plugin made for that slot.
std::string N(const char* suffix = "") { return std::string(kBrdfName) + suffix; }

// Counts the dumped plugins of one type. The search from position 0 matches only at the start of
// an entry, and the added space stops a type from also counting longer types that begin with the
// same letters.
int countOfType(const std::vector<std::string>& plugins, const std::string& type) {
  return int(
      std::count_if(plugins.begin(), plugins.end(), [&](const std::string& p) { return p.rfind(type + " ", 0) == 0; }));
}

// ---- Paint ----

TEST_F(TableBrdfTest, PaintBumpSlotsTakeAnyAmountButZero) {
  const Class_ID normalMap(TexClass::kNormalMapA, TexClass::kNormalMapB);
  overrideTexture(normalMap, estdtest::normalBumpTexture);
  struct Case {
    const char* what;
    float amount;
    bool taken;
  } cases[] = {{"a negative amount", -20.0f, true}, {"a positive amount", 30.0f, true}, {"amount 0", 0.0f, false}};
  // The counter gives each case its own plugin name, P0 to P2, so no case can find a plugin left
  // by an earlier one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* m = tableMtl(kCarPaintMtlClass);
    Texmap* normals = map(u"Normals", normalMap);
    setMap(m, "coat_bump", normals, c.amount);
    const std::string name = "P" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFCarPaint(0, m, name.c_str(), &flags);
    ASSERT_EQ(typeOf(brdf), "BRDFCarPaint");
    // Only the coat slot holds a map. A base bump here would mean that the two slots are mixed up.
    EXPECT_EQ(brdf->getParam("base_bump_color"), nullptr);
    // An amount of 0 leaves out all three parameters together, so no amount or type remains
    // without its map.
    if (!c.taken) {
      EXPECT_EQ(brdf->getParam("coat_bump_color"), nullptr);
      EXPECT_EQ(brdf->getParam("coat_bump_amount"), nullptr);
      EXPECT_EQ(brdf->getParam("coat_bump_type"), nullptr);
      continue;
    }
    // The renderer's normal map takes the BRDF's name as its suffix.
    const std::string texture = nameOf(ref(brdf, "coat_bump_color"));
    // The plugin the BRDF refers to must carry the name registered for the host map, so later
    // lookups of that map reach the same texture.
    EXPECT_EQ(texture, std::string(findTextureName(normals, false)));
    // Compares the last name.size() + 1 characters, "_P0" in the first case. A texture name
    // shorter than that makes the unsigned position wrap, and substr then throws, which also fails
    // the test.
    EXPECT_EQ(texture.substr(texture.size() - name.size() - 1), "_" + name);
    EXPECT_EQ(typeOf(ref(brdf, "coat_bump_color")), "TexNormalMapFlip");
    // The host holds a percentage and the plugin a fraction, with the sign kept: -20 becomes -0.2
    // and 30 becomes 0.3.
    EXPECT_FLOAT_EQ(floatOf(brdf, "coat_bump_amount"), c.amount * 0.01f);
    EXPECT_EQ(intOf(brdf, "coat_bump_type"), 5);
  }
}

TEST_F(TableBrdfTest, PaintColourMapAtFullAmountCombinesAtMultiplierOne) {
  TableMtl* m = tableMtl(kCarPaintMtlClass);
  set(m, u"base_color", Color(0.5f, 0.1f, 0.1f));
  // An amount of 100 percent still goes through a combine plugin with multiplier 1. The map is not
  // linked to the slot directly, so the constant colour stays beside it.
  setMap(m, "base_color", map(u"Paint"), 100.0f);
  TeskPlugin* brdf = exportThrough(m, flags);
  TeskPlugin* combine = ref(brdf, "base_color");
  EXPECT_EQ(nameOf(combine), N("_base_color_combine"));
  EXPECT_EQ(typeOf(combine), "TexCombineColor");
  EXPECT_FLOAT_EQ(floatOf(combine, "texture_multiplier"), 1.0f);
  EXPECT_EQ(nameOf(ref(combine, "texture")), "Paint@tex_0");
}

// The trace switches are set only when the material has them: a car paint read from a block
// without the base and coat switches (the flakes class's) leaves those two out.
TEST_F(TableBrdfTest, PaintOptionalSwitchesOnlyWhenTheBlockHasThem) {
  TableMtl* flakesBlock = tableMtl(kFlakesMtlClass);
  set(flakesBlock, u"flake_traceReflections", 0);
  // The translator is called directly, because the point is to hand the paint translation a
  // material of another class.
  TeskPlugin* brdf = exportBRDFCarPaint(0, flakesBlock, "P", &flags);
  ASSERT_NE(brdf, nullptr);
  EXPECT_EQ(brdf->getParam("base_traceReflections"), nullptr);
  EXPECT_EQ(brdf->getParam("coat_traceReflections"), nullptr);
  // The flake switch was set to 0 while the general one stays 1, so reading one in place of the
  // other would show.
  EXPECT_EQ(intOf(brdf, "flake_traceReflections"), 0);
  EXPECT_EQ(intOf(brdf, "traceReflections"), 1);
  // The flakes translation never sets the flake layer's switch, though its block has it.
  TeskPlugin* flakes = exportBRDFFlakes(0, flakesBlock, "F", &flags);
  EXPECT_EQ(flakes->getParam("flake_traceReflections"), nullptr);
  // A parameter that is present proves the flakes plugin was filled, so the missing switch above
  // is not just the sign of an empty plugin.
  EXPECT_EQ(intOf(flakes, "doubleSided"), 1);
}

TEST_F(TableBrdfTest, RandomFlakeColourOnlyFromAMapWhenTheOptionAsksForIt) {
  // The map counts only if the option is 2, the map is on and the multiplier reaches 1e-6. Each of
  // the last three rows breaks exactly one of these: 0.00005 percent is a multiplier of 5e-7, just
  // too small.
  struct Case {
    const char* what;
    int option;
    int on;
    float amount;
    bool combined;
  } cases[] = {
      {"colours from the map", 2, 1, 100.0f, true},
      {"another colour option", 1, 1, 100.0f, false},
      {"the map switched off", 2, 0, 100.0f, false},
      {"a multiplier below 1e-6", 2, 1, 0.00005f, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* m = tableMtl(kStochasticFlakesMtlClass);
    set(m, u"colored_flakes_option", c.option);
    setMap(m, "random_color", map(u"Random"), c.amount, c.on);
    const std::string name = "S" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFStochasticFlakes(0, m, name.c_str(), &flags);
    TUtils::TeskPluginParameter* p = brdf->getParam("random_color_map");
    // The parameter is there in every case; without a usable map it holds constant white instead
    // of being left out.
    ASSERT_NE(p, nullptr);
    if (c.combined) {
      EXPECT_EQ(nameOf(ref(brdf, "random_color_map")), name + "_random_color_combine");
    } else {
      EXPECT_EQ(param(brdf, "random_color_map"), "color (1 1 1)");
      // A refused map must leave no helper plugins behind either, under the combine suffix or the
      // colour suffix.
      EXPECT_EQ(plugin((name + "_random_color_combine").c_str()), nullptr);
      EXPECT_EQ(plugin((name + "_random_color_color").c_str()), nullptr);
    }
  }
}

// ---- AlSurface, point particle, scanned ----

TEST_F(TableBrdfTest, AlSurfaceBumpsNeedAPositiveAmount) {
  // Unlike the paint's bump slots, this one refuses negative amounts. The last row is positive but
  // gives 0.00005 * 0.01 = 5e-7, which is still too small to be taken.
  struct Case {
    float amount;
    bool taken;
  } cases[] = {{10.0f, true}, {-10.0f, false}, {0.00005f, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    TableMtl* m = tableMtl(kAlSurfaceMtlClass);
    setMap(m, "bump", map(u"Bumps"), c.amount);
    const std::string name = "A" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFAlSurface(0, m, name.c_str(), &flags);
    if (!c.taken) {
      EXPECT_EQ(brdf->getParam("bump_map"), nullptr);
      continue;
    }
    TeskPlugin* bump = ref(brdf, "bump_map");
    EXPECT_EQ(nameOf(bump), name + "_teskalsurface_bump_combine");
    // The combine's constant colour is black, so the bump comes from the map alone, scaled by 10
    // percent = 0.1.
    EXPECT_EQ(param(bump, "color"), "color (0 0 0)");
    EXPECT_FLOAT_EQ(floatOf(bump, "texture_multiplier"), 0.1f);
  }
}

TEST_F(TableBrdfTest, PointParticleWithoutAUsableMapTakesItsColour) {
  TableMtl* m = tableMtl(kPointParticleMtlClass);
  set(m, u"color", Color(0.2f, 0.4f, 0.6f));
  set(m, u"texmap_color", map(u"Broken particles"));
  TeskPlugin* brdf = exportThrough(m, flags);
  // The dump prints floats with nine significant digits, so 0.2f appears as 0.200000003. The
  // expected text must use the same digits.
  EXPECT_EQ(param(brdf, "diffuse_color"), "color (0.200000003 0.400000006 0.600000024)");
  // The failed map is reported once, under the plugin's parameter name diffuse_color and not the
  // host's texmap_color.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "Material Mtl: the map Broken particles of diffuse_color gives no texture and is left out"}));
}

TEST_F(TableBrdfTest, ScannedFileIsResolvedOrStripped) {
  // Only this stored name has a resolution, so "other\\car.scan" is a file the host cannot find.
  // The key must match the stored text, backslash included.
  IFileResolutionManager::GetInstance()->addResolution(u"scans\\car.scan", MaxSDK::AssetManagement::kPhotometricAsset,
                                                       u"/data/scans/car.scan");
  struct Case {
    const char* what;
    const char16_t* stored;
    int strip;
    const char* file;  // null: no "file"
  } cases[] = {
      {"resolved by the host", u"scans\\car.scan", 0, "/data/scans/car.scan"},
      {"not found: as stored", u"other\\car.scan", 0, "other\\car.scan"},
      {"stripped, whatever the host finds", u"scans\\car.scan", 1, "car.scan"},
      {"an empty name", u"", 0, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This switch is shared state outside the material, so every row sets it. Otherwise the 1 of
    // the third row would still hold in the fourth.
    SceneExportState::stripPaths = c.strip;
    TableMtl* m = tableMtl(kScannedMtlClass);
    set(m, u"file", c.stored);
    const std::string name = "S" + std::to_string(n++);
    TeskPlugin* brdf = exportBRDFScanned(0, m, name.c_str(), &flags);
    TUtils::TeskPluginParameter* file = brdf->getParam("file");
    // An empty stored name gives no parameter at all, rather than one with an empty string.
    if (!c.file) {
      EXPECT_EQ(file, nullptr);
      continue;
    }
    ASSERT_NE(file, nullptr);
    // Stripping cuts at the backslash as well and wins over the resolution: the third row gives
    // "car.scan" although the host knows the full path.
    EXPECT_STREQ(file->getString(0, 0.0), c.file);
  }
}

TEST_F(TableBrdfTest, ScannedColoursBehindTheirSwitches) {
  TableMtl* m = tableMtl(kScannedMtlClass);
  set(m, u"paint_color", Color(0.5f, 0.25f, 1.0f));
  // Paint switched off: no "paintcolor" at all, though a colour is set.
  TeskPlugin* off = exportBRDFScanned(0, m, "Off", &flags);
  EXPECT_EQ(off->getParam("paintcolor"), nullptr);
  EXPECT_EQ(off->getParam("filtercolor"), nullptr);
  // Both on with maps that give no texture: the paint keeps its colour, the filter refers to
  // nothing; both are reported.
  set(m, u"use_paint", 1);
  set(m, u"use_filter", 1);
  set(m, u"texmap_paint", map(u"Broken paint"));
  set(m, u"texmap_filter", map(u"Broken filter"));
  TeskPlugin* broken = exportBRDFScanned(0, m, "Broken", &flags);
  EXPECT_EQ(param(broken, "paintcolor"), "color (0.5 0.25 1)");
  EXPECT_EQ(param(broken, "filtercolor"), "plugin null");
  // One warning for each of the two failed maps. The first export adds none, since its switches
  // were off.
  EXPECT_EQ(warnings().size(), 2u);
  // The UV generator of reference 1 becomes N + "_uvwgen".
  TeskPlugin* gen = ref(broken, "uvwgen");
  EXPECT_EQ(nameOf(gen), "Broken_uvwgen");
  EXPECT_EQ(typeOf(gen), "UVWGenChannel");
}

TEST_F(TableBrdfTest, ScannedMaterialWithoutItsBlockGivesAnEmptyPlugin) {
  // This material has the scanned class ID but no parameter block, so the translator must cope
  // before it reads anything from one.
  HostMtl* bare = material(kScannedMtlClass.cid, u"Bare");
  TeskPlugin* brdf = exportBRDFScanned(0, bare, "Bare", &flags);
  ASSERT_NE(brdf, nullptr);
  // The plugin is still made with its proper type, so whatever refers to the material's BRDF has
  // something to point to.
  EXPECT_EQ(typeOf(brdf), "BRDFScanned");
  EXPECT_EQ(brdf->getNumParams(), 0);
}

// ---- Hair ----

TEST_F(TableBrdfTest, HairGroupsByTheirMultiplier) {
  // Only a multiplier of 0 gives a plain colour here. Negative ones are kept, so -50 percent
  // becomes a texture multiplier of -0.5, unlike the AlSurface bump, which drops them.
  struct Case {
    const char* what;
    float multiplierPercent;
    const char* overall;  // the "overall_color" parameter as dumped
    const char* textureMultiplier;
  } cases[] = {
      {"multiplier 0: constant", 0.0f, "color (0.5 0.5 0.5)", nullptr},
      {"negative multiplier: combined", -50.0f, "plugin \"H1overall_combined\"", "float -0.5"},
      {"full multiplier", 100.0f, "plugin \"H2overall_combined\"", "float 1"},
  };
  // The rows' expected texts contain the names H1 and H2, so the counter must start at 0 and the
  // rows must keep their order.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* m = tableMtl(kHairMtlClass);
    set(m, u"overall_color", Color(0.5f, 0.5f, 0.5f));
    set(m, u"opacity", Color(0.2f, 0.2f, 0.2f));
    setMap(m, "overall_color", map(u"Overall"), c.multiplierPercent);
    const std::string name = "H" + std::to_string(n++);
    TeskPlugin* brdf = exportHairMaterial(0, m, name.c_str(), &flags);
    EXPECT_EQ(param(brdf, "overall_color"), c.overall);
    // Transparency is the complement of the host's opacity: 1 - 0.2 = 0.8 in each channel, printed
    // as 0.800000012.
    EXPECT_EQ(param(brdf, "transparency"), "color (0.800000012 0.800000012 0.800000012)");
    if (c.textureMultiplier) {
      EXPECT_EQ(param(ref(brdf, "overall_color"), "texture_multiplier"), c.textureMultiplier);
    }
    // A constant amount still reads through a "TexAColorOp".
    EXPECT_EQ(param(brdf, "diffuse_amount"), "plugin \"" + name + "_diffuselevel\":\"intensity\"");
  }
}

TEST_F(TableBrdfTest, HairExportedAgainWithoutReplaceTranslatesNothing) {
  TableMtl* m = tableMtl(kHairMtlClass);
  setMap(m, "diffuse_color", map(u"Diffuse"), 100.0f);
  setMap(m, "opacity", map(u"Opacity"), 100.0f);
  TeskPlugin* first = exportHairMaterial(0, m, "H", &flags);
  // The dump and the number of registered texture names are taken after the first export. Both
  // must be unchanged later, which also catches a map that was translated but never linked.
  const std::string before = dump();
  const int named = textureNameCount(false);
  set(m, u"texmap_transmission", map(u"Late"));
  set(m, u"diffuse_color", Color(1.0f, 0.0f, 0.0f));
  // The second call returns the very same plugin. The new map "Late" and the new red diffuse
  // colour must have no effect on it.
  EXPECT_EQ(exportHairMaterial(0, m, "H", &flags), first);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(textureNameCount(false), named);
}

// ---- Fast sub-surface and skin ----

TEST_F(TableBrdfTest, PrepassFileNamesCarryTheFrame) {
  // A frame is 160 ticks, so 2400 is frame 15, and -100 divides to 0. The number is padded to four
  // characters with the minus sign counted, as in "-010", and grows when it needs more, as in
  // 123456. It goes before the last dot of the file name; a dot in a folder name, as in
  // "cache.v2", is not an extension.
  struct Case {
    const char* name;
    TimeValue t;
    const char* file;
  } cases[] = {
      {"scatter.dat", 2400, "scatter0015.dat"},
      {"scatter.dat", -1600, "scatter-010.dat"},
      {"scatter.dat", -100, "scatter0000.dat"},  // toward zero
      {"", 2400, "0015"},
      {"scatter", 2400, "scatter0015"},
      {"C:\\cache.v2\\scatter", 2400, "C:\\cache.v2\\scatter0015"},
      {"/cache/scatter.prepass.dat", 160 * 123456, "/cache/scatter.prepass123456.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(prepassFileName(c.name, c.t), c.file) << c.name << " at " << c.t;
}

TEST_F(TableBrdfTest, PrepassFileParameter) {
  // The folder has 592 characters and the file name 11. With the four frame digits the exported
  // path is 607 characters long.
  const std::string longFolder = "/" + std::string(590, 'p') + "/";
  const std::string longPath = longFolder + "scatter.dat";  // 603 characters
  IFileResolutionManager::GetInstance()->addResolution(u"scatter.dat", MaxSDK::AssetManagement::kPhotometricAsset,
                                                       MSTR::FromUTF8(longPath).data());
  struct Case {
    const char* what;
    const char16_t* stored;  // null: the material holds no name
    const char* expected;    // null: no parameter
  } cases[] = {
      {"no name", nullptr, nullptr},
      {"a name the host cannot find", u"other.dat", "other0015.dat"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableMtl* m = tableMtl(kSSSMtlClass);
    // When stored is null the parameter is not touched, so the block keeps the state of a fresh
    // material.
    if (c.stored) set(m, u"prepass_fileName", c.stored);
    const std::string name = "P" + std::to_string(n++);
    // Time 2400 is frame 15, which gives the 0015 in the expected names.
    TeskPlugin* brdf = exportBRDFSSS2Complex(2400, m, name.c_str(), &flags);
    if (c.expected)
      EXPECT_EQ(param(brdf, "prepass_fileName"), std::string("string \"") + c.expected + "\"");
    else
      EXPECT_EQ(brdf->getParam("prepass_fileName"), nullptr);
  }
  // A path the host resolves to 603 characters arrives whole, the frame before its extension.
  TableMtl* m = tableMtl(kSSSMtlClass);
  set(m, u"prepass_fileName", u"scatter.dat");
  TeskPlugin* brdf = exportBRDFSSS2Complex(2400, m, "Long", &flags);
  TUtils::TeskPluginParameter* p = brdf->getParam("prepass_fileName");
  ASSERT_NE(p, nullptr);
  // The frame is added after the host has resolved the name. Adding it first would look up
  // "scatter0015.dat", which has no resolution.
  EXPECT_EQ(std::string(p->getString(0, 0.0)), longFolder + "scatter0015.dat");
}

TEST_F(TableBrdfTest, SubsurfaceBumpWrappers) {
  // Both materials wrap their BRDF when the bump multiplier is large enough in either direction:
  // -50 percent gives -0.5. An amount of 0 gives no wrapper, and neither does 0.00005, whose
  // multiplier is only 5e-7.
  struct Case {
    BrdfTranslatorFn translate;
    const TableMtlClass* cls;
    float amount;
    const char* wrapper;  // null: the BRDF itself
  } cases[] = {
      {exportBRDFSSS2Complex, &kSSSMtlClass, -50.0f, "_teskfastsss2_bump"},
      {exportBRDFSSS2Complex, &kSSSMtlClass, 0.0f, nullptr},
      {exportBRDFSSS2Complex, &kSSSMtlClass, 0.00005f, nullptr},
      {exportBRDFSkinComplex, &kSkinMtlClass, 25.0f, "_teskskin_bump"},
      {exportBRDFSkinComplex, &kSkinMtlClass, 0.0f, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "B" + std::to_string(n++);
    SCOPED_TRACE(name);
    TableMtl* m = tableMtl(*c.cls);
    setMap(m, "bump", map(u"Bumps"), c.amount);
    TeskPlugin* got = c.translate(0, m, name.c_str(), &flags);
    if (!c.wrapper) {
      // Without a bump the translator returns the BRDF itself under its plain name.
      EXPECT_EQ(nameOf(got), name);
      continue;
    }
    EXPECT_EQ(nameOf(got), name + c.wrapper);
    EXPECT_EQ(typeOf(got), "BRDFBump");
    // With a bump the caller gets the wrapper, while the BRDF keeps the plain name and is reached
    // through base_brdf.
    EXPECT_EQ(ref(got, "base_brdf"), plugin(name.c_str()));
    EXPECT_FLOAT_EQ(floatOf(got, "bump_tex_mult"), c.amount * 0.01f);
    EXPECT_EQ(intOf(got, "map_type"), 5);
  }
}

// The bump of the sub-surface materials is read at time 0, whatever the export time.
TEST_F(TableBrdfTest, SubsurfaceBumpIsReadAtTimeZero) {
  TableMtl* m = tableMtl(kSSSMtlClass);
  setMap(m, "bump", map(u"Bumps"), 0.0f);
  const ParamID amount = m->IdOf(u"texmap_bump_multiplier");
  // The amount is animated from 0 at time 0 to 50 at time 1600. The first export, at 1600, makes
  // no wrapper, so it must have read the key at time 0.
  ASSERT_TRUE(m->Block()->SetKey(amount, 0, 0.0f));
  ASSERT_TRUE(m->Block()->SetKey(amount, 1600, 50.0f));
  EXPECT_EQ(nameOf(exportBRDFSSS2Complex(1600, m, "Late", &flags)), "Late");
  // With 20 at time 0 the multiplier is 0.2; reading at the export time would give 0.5. The second
  // export uses a new name so that it does not meet the BRDF of the first.
  ASSERT_TRUE(m->Block()->SetKey(amount, 0, 20.0f));
  TeskPlugin* bumped = exportBRDFSSS2Complex(1600, m, "Early", &flags);
  EXPECT_EQ(nameOf(bumped), "Early_teskfastsss2_bump");
  EXPECT_FLOAT_EQ(floatOf(bumped, "bump_tex_mult"), 0.2f);
}

TEST_F(TableBrdfTest, SkinSlotsAreCombinedOneByOne) {
  TableMtl* m = tableMtl(kSkinMtlClass);
  setMap(m, "shallow_color", map(u"Shallow"), 100.0f);
  set(m, u"shallow_amount", 0.75f);
  TeskPlugin* brdf = exportBRDFSkinComplex(0, m, "K", &flags);
  TeskPlugin* combine = ref(brdf, "shallow_color");
  EXPECT_EQ(nameOf(combine), "K_shallow_color_combine");
  EXPECT_EQ(typeOf(combine), "TexCombineColor");
  // A slot without a map stays a plain float, even while its neighbour shallow_color goes through
  // a combine.
  EXPECT_EQ(param(brdf, "shallow_amount"), "float 0.75");
}

// Without the replace switch an existing BRDF is left as it is, but its bump wrapper is made
// (or found) on every call.
TEST_F(TableBrdfTest, SubsurfaceExportedAgainKeepsItsBrdfAndStillWrapsIt) {
  for (const TableMtlClass* cls : {&kSSSMtlClass, &kSkinMtlClass}) {
    SCOPED_TRACE(MSTR(cls->className).ToUTF8());
    TableMtl* m = tableMtl(*cls);
    const BrdfTranslatorFn translate = cls == &kSSSMtlClass ? exportBRDFSSS2Complex : exportBRDFSkinComplex;
    // Both classes are exported into the same scene, so their BRDFs need different names.
    const std::string name = cls == &kSSSMtlClass ? "Again" : "AgainSkin";
    TeskPlugin* first = translate(0, m, name.c_str(), &flags);
    ASSERT_EQ(nameOf(first), name);
    // The parameter count is taken before the material changes. The bump and the scale set
    // afterwards must add nothing to the existing BRDF.
    const int params = first->getNumParams();
    setMap(m, "bump", map(u"Late bumps"), 40.0f);
    set(m, u"scale", 9.0f);
    TeskPlugin* second = translate(0, m, name.c_str(), &flags);
    EXPECT_EQ(typeOf(second), "BRDFBump");
    EXPECT_EQ(ref(second, "base_brdf"), first);
    EXPECT_EQ(first->getNumParams(), params);
    EXPECT_NE(param(first, "scale"), "float 9");
    // A third call finds the wrapper made by the second and returns that same plugin, not a
    // wrapper around it.
    EXPECT_EQ(translate(0, m, name.c_str(), &flags), second);
  }
}

// ---- Bad input ----

// Every float slot of every class with a map that gives no texture: each keeps its constant
// (no empty "TexColorToFloat" stands in or stays behind), and each is reported once.
TEST_F(TableBrdfTest, FloatSlotsWhoseMapsFailKeepTheirConstants) {
  for (const TableClass& c : tableClasses()) {
    SCOPED_TRACE(c.what);
    // Messages pile up across the classes of the loop. Without clearing them, the warning count
    // below would include those of the classes before.
    progress.messages.clear();
    TableMtl* m = tableMtl(*c.host);
    giveDistinctValues(m, false);
    const BrdfTable& table = c.table();
    std::vector<const BrdfRow*> floatSlots;
    for (int i = 0; i < table.count; i++) {
      const BrdfRow& row = table.rows[i];
      if (row.kind != BrdfRowKind::kFloatSlot) continue;
      floatSlots.push_back(&row);
      // The row's map field is the host parameter ID of the slot's map, so every float slot gets a
      // map that fails.
      ASSERT_TRUE(m->Block()->SetValue(row.map, 0, map(u"Broken map")));
    }
    const std::string name = std::string("Bad_") + c.what;
    TeskPlugin* brdf = c.translate(0, m, name.c_str(), &flags);
    ASSERT_NE(brdf, nullptr);
    for (const BrdfRow* row : floatSlots) {
      SCOPED_TRACE(row->name);
      TUtils::TeskPluginParameter* p = brdf->getParam(row->name);
      ASSERT_NE(p, nullptr);
      // The type is checked before the value, since a slot that still referred to a texture plugin
      // would not hold a float.
      ASSERT_EQ(p->getType(0, 0.0), TUtils::kParamFloat);
      // A row with a host parameter expects that parameter's ID plus 0.5, the value given above,
      // so ID 12 would give 12.5. A negative ID means the host has no such parameter, and the
      // row's own constant applies.
      const float expected = row->value >= 0 ? float(row->value) + 0.5f : row->constant;
      EXPECT_FLOAT_EQ(p->getFloat(0, 0.0), expected);
    }
    EXPECT_EQ(countOfType(pluginList(), "TexColorToFloat"), 0);
    const std::vector<std::string> texts = warnings();
    ASSERT_EQ(texts.size(), floatSlots.size());
    // Warnings come in the order of the table's rows, so the two lists can be compared index by
    // index.
    for (size_t i = 0; i < texts.size(); i++)
      EXPECT_EQ(texts[i], std::string("Material Mtl: the map Broken map of ") + floatSlots[i]->name +
                              " gives no texture and is left out");
  }
}

// The hair material's groups with maps that give no texture: each combination keeps its
// colour (the grey of an amount), and each group is reported.
TEST_F(TableBrdfTest, HairGroupsWhoseMapsFailKeepTheirValues) {
  TableMtl* m = tableMtl(kHairMtlClass);
  giveDistinctValues(m, false);
  const BrdfTable& table = hairTable();
  // Rows with a map are counted as they are filled, so the expected number of warnings follows the
  // table if groups are added.
  int groups = 0;
  for (int i = 0; i < table.count; i++)
    if (table.rows[i].map >= 0) {
      ASSERT_TRUE(m->Block()->SetValue(table.rows[i].map, 0, map(u"Broken map")));
      groups++;
    }
  TeskPlugin* brdf = exportHairMaterial(0, m, "H", &flags);
  TeskPlugin* overall = ref(brdf, "overall_color");
  // The three channels differ, so a swapped or repeated channel would show.
  EXPECT_EQ(param(overall, "color"), "color (52.25 52.5 52.75)");
  // The combine plugin remains here, only without a texture, whereas a float slot whose map fails
  // goes back to a plain number.
  EXPECT_EQ(overall->getParam("texture"), nullptr);
  // The amount sits two links down: the parameter refers to a colour operation, whose color_a is
  // the combine. Its single value 11.5 is spread over all three channels as grey.
  TeskPlugin* width = ref(ref(brdf, "transmission_glossiness_width"), "color_a");
  EXPECT_EQ(param(width, "color"), "color (11.5 11.5 11.5)");
  EXPECT_EQ(int(warnings().size()), groups);
}

}  // namespace
