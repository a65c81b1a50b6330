// The HDRI map: colour spaces and the gamma wrapper, mapping types, crop and placement, the
// shader-parameter path, bounded generator names, the orientation matrix, a missing file,
// reloads, and tiled images that leave out crop and wrap.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export/textures/hdritex.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/environmentmaps.h"
#include "platform/prodrender/texturecache.h"

namespace {

using TUtils::TeskPlugin;
namespace fs = std::filesystem;

// Runs HDRI maps through the translator and checks the plugins that come out. Each test makes a
// map with hdri(), sets parameters in its block, exports it, then follows links such as "bitmap"
// and "uvwgen" from the result and compares parameter values as text. SetUp() must register the
// translator before the first export. The host's gamma manager is shared by the tests of a
// process, so it is switched off both before and after each one. The maps stay alive in the holder
// until TearDown().
class HDRITexTest : public maptest::MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerHDRITranslator();
    // The process id keeps test processes that run side by side out of each other's directory.
    // Tests in one process reuse the path, which works because TearDown() removes the directory.
    dir = testing::TempDir() + "/hdri_" + std::to_string(::getpid());
    fs::create_directories(dir);
    gammaMgr.Enable(FALSE);
  }
  void TearDown() override {
    gammaMgr.Enable(FALSE);
    gammaMgr.SetFileInGamma(2.2f);
    holder.ReleaseAll();
    fs::remove_all(dir);
    MapTest::TearDown();
  }
  std::string file(const std::string& name) {
    const std::string path = dir + "/" + name;
    // One byte is enough for a file that only has to exist. A file already there is left alone, so
    // several maps can share "sky.hdr".
    if (!fs::exists(path)) std::ofstream(path) << "x";
    return path;
  }
  // The path is stored as given and not checked, so a test can also pass one that does not exist
  // or is relative.
  EnvironmentMap* hdri(const char16_t* name, const std::string& path) {
    EnvironmentMap* m = NewEnvironmentMap(TK_HDRI_MAP_CLASS_ID);
    m->SetName(name);
    m->Block()->SetValue(TkHDRI::file, 0, MSTR::FromUTF8(path.c_str()).data());
    holder.Add(m);
    return m;
  }
  // Uses the fixture's flags, so a test that changes them changes its later translations too.
  TeskPlugin* translate(Texmap* m) { return exportTexmap(0, m, flags); }
  // Walks from a wrapper down to the "TexBitmap", taking "input" where it is set and "texmap"
  // otherwise. A result that is already a "TexBitmap" comes back at once; a chain that ends
  // without one gives null.
  TeskPlugin* bitmapOf(TeskPlugin* result) {
    TeskPlugin* p = result;
    while (p && typeOfPlugin(p) != "TexBitmap") p = ref(p, "input") ? ref(p, "input") : ref(p, "texmap");
    return p;
  }
  std::string dir;
  scenedesc::ObjectHolder holder;  // the maps go when it lets them go
};

TEST_F(HDRITexTest, ColourSpacesGiveTheGammaWrapperAndTheBuffersSettings) {
  struct Case {
    const char* what;
    // In these rows 0 is linear, 1 the map's own gamma and 3 the host's gamma.
    int colorSpace;
    const char* fileName;
    bool hostGamma;
    float multiplier, gamma;
    bool shaderParam;
    // Expected: the result's type, then the wrapper's colour space and gamma ("" without it),
    // the buffer's colour space and gamma.
    const char* resultType;
    // Empty strings stand for parameters that the result does not have, as when it is a bare
    // "TexBitmap".
    const char* wrapperSpace;
    const char* wrapperGamma;
    const char* bufferSpace;
    const char* bufferGamma;
  } cases[] = {
      {"host gamma, .exr, multiplier 1", 3, "a.EXR", true, 1.0f, 1.0f, false, "TexBitmap", "", "", "int 0", "float 1"},
      {"host gamma, .exr, multiplier 2", 3, "b.exr", true, 2.0f, 1.0f, false, "TexMaxGamma", "int 0", "float 1",
       "int 0", "float 1"},
      {"host gamma, .hdr, gamma on", 3, "c.hdr", true, 1.0f, 1.0f, false, "TexMaxGamma", "int 1", "float 0.454545438",
       "int 0", "float 1"},
      {"host gamma, .hdr, gamma off", 3, "d.hdr", false, 1.0f, 1.0f, false, "TexBitmap", "", "", "int 0", "float 1"},
      {"own gamma", 1, "e.hdr", false, 1.0f, 1.8f, false, "TexMaxGamma", "int 1", "float 1.79999995", "int 0",
       "float 1"},
      {"linear, multiplier 1", 0, "f.hdr", false, 1.0f, 1.0f, false, "TexBitmap", "", "", "int 0", "float 1"},
      {"another space", 2, "g.hdr", false, 1.0f, 1.0f, false, "TexMaxGamma", "int 2", "float 1", "int 0", "float 1"},
      {"shader parameter, own gamma", 1, "h.hdr", false, 3.0f, 1.8f, true, "TexBitmap", "", "", "int 1",
       "float 2.20000005"},
      {"shader parameter, linear", 0, "i.hdr", false, 3.0f, 1.0f, true, "TexBitmap", "", "", "int 0", "float 1"},
  };
  // The host gamma row depends on this value: its wrapper expects 1 / 2.2 = 0.4545.
  gammaMgr.SetFileInGamma(2.2f);
  for (const Case& c : cases) {
    gammaMgr.Enable(c.hostGamma);
    EnvironmentMap* m = hdri(MSTR::FromUTF8(c.what).data(), file(c.fileName));
    m->Block()->SetValue(TkHDRI::color_space, 0, c.colorSpace);
    m->Block()->SetValue(TkHDRI::multiplier, 0, c.multiplier);
    m->Block()->SetValue(TkHDRI::gamma, 0, c.gamma);
    // New flags for each case, so that the shader-parameter bit of one row does not reach the
    // next.
    NodeUpdateFlags f;
    if (c.shaderParam) f.partFlags |= kTexPartShaderParam;
    TeskPlugin* result = exportTexmap(0, m, f);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(typeOfPlugin(result), c.resultType) << c.what;
    EXPECT_EQ(value(result, "color_space"), c.wrapperSpace) << c.what;
    EXPECT_EQ(value(result, "gamma"), c.wrapperGamma) << c.what;
    // The buffer hangs on the "TexBitmap", not on a gamma wrapper, so the wrapper is stepped
    // through first.
    TeskPlugin* buffer = ref(bitmapOf(result), "bitmap");
    ASSERT_TRUE(buffer) << c.what;
    EXPECT_EQ(value(buffer, "color_space"), c.bufferSpace) << c.what;
    EXPECT_EQ(value(buffer, "gamma"), c.bufferGamma) << c.what;
  }
}

TEST_F(HDRITexTest, MappingTypesAndPlacement) {
  struct Case {
    // The numbers have a gap: "max_spherical" is 7, not 4.
    int mappingType;
    const char* name;
  } types[] = {{0, "angular"}, {1, "cubic"}, {2, "spherical_tesk"}, {3, "mirror_ball"}, {7, "max_spherical"}};
  for (const Case& c : types) {
    EnvironmentMap* m = hdri(MSTR::FromUTF8(c.name).data(), file("sky.hdr"));
    m->Block()->SetValue(TkHDRI::map_type, 0, c.mappingType);
    TeskPlugin* gen = ref(translate(m), "uvwgen");
    EXPECT_EQ(typeOfPlugin(gen), "UVWGenEnvironment") << c.name;
    EXPECT_EQ(value(gen, "mapping_type"), std::string("string \"") + c.name + "\"");
  }
  struct Crop {
    // The host's modes and the plugin's placement types are numbered differently: 0 becomes 1, 1
    // becomes 2 and 2 becomes 0. With crop off there is no placement parameter at all.
    int on, mode;
    const char* placement;
  } crops[] = {{1, 0, "int 1"}, {1, 1, "int 2"}, {1, 2, "int 0"}, {0, 1, ""}};
  for (const Crop& c : crops) {
    EnvironmentMap* m =
        hdri(MSTR::FromUTF8("crop " + std::to_string(c.on) + std::to_string(c.mode)).data(), file("sky.hdr"));
    m->Block()->SetValue(TkHDRI::crop_on, 0, c.on);
    m->Block()->SetValue(TkHDRI::crop_mode, 0, c.mode);
    // Set in the row with crop off as well, so that the missing "w" there is due to the switch and
    // not to an unset width.
    m->Block()->SetValue(TkHDRI::crop_w, 0, 0.5f);
    TeskPlugin* tex = translate(m);
    EXPECT_EQ(value(tex, "placement_type"), c.placement) << c.on << " " << c.mode;
    EXPECT_EQ(value(tex, "w"), c.on ? "float 0.5" : "");
  }
}

// The environment generator's flips, ground and orientation; the angles turn the columns of
// the matrix about X, then Y, then Z by their positive values.
TEST_F(HDRITexTest, TheEnvironmentGeneratorsFlipsGroundAndOrientation) {
  EnvironmentMap* m = hdri(u"Studio", file("studio.hdr"));
  IParamBlock2* b = m->Block();
  b->SetValue(TkHDRI::flip_horiz, 0, 1);
  b->SetValue(TkHDRI::ground_on, 0, 1);
  b->SetValue(TkHDRI::ground_radius, 0, 250.0f);
  b->SetValue(TkHDRI::ground_position, 0, Point3(1, 2, 3));
  // The angles are in radians; this is a quarter turn.
  b->SetValue(TkHDRI::vert_rotation, 0, float(M_PI / 2));
  TeskPlugin* gen = ref(translate(m), "uvwgen");
  ASSERT_TRUE(gen);
  // The comparison is by text, so the signs of the zeros count: the flip negates the whole first
  // column, (1 0 0) becoming (-1 -0 -0).
  EXPECT_EQ(value(gen, "uvw_transform"), "transform ((-1 -0 -0) (0 1 0) (0 0 1)) (0 0 0)");
  EXPECT_EQ(value(gen, "ground_on"), "int 1");
  EXPECT_EQ(value(gen, "ground_radius"), "float 250");
  EXPECT_EQ(value(gen, "ground_position"), "vector (1 2 3)");
  // Read as numbers and compared with a tolerance, because the cosine of a float quarter turn is
  // not exactly 0.
  TUtils::Matrix turned = gen->getParam("uvw_matrix")->getMatrix(0, 0.0);
  EXPECT_NEAR(turned.f[1].x, 0.0f, 1e-6f);
  EXPECT_NEAR(turned.f[1].y, 0.0f, 1e-6f);
  EXPECT_NEAR(turned.f[1].z, 1.0f, 1e-6f) << "the Y axis turned a quarter about X goes to +Z";
  // Back to 0, so that the second matrix holds the horizontal angle alone.
  b->SetValue(TkHDRI::vert_rotation, 0, 0.0f);
  b->SetValue(TkHDRI::horiz_rotation, 0, float(M_PI / 2));
  // The map has been exported once already. The replace flag asks for its plugins to be made anew,
  // so that the matrix read next has the new angle.
  flags.nodeFlags |= kTexFlagReplace;
  turned = ref(translate(m), "uvwgen")->getParam("uvw_matrix")->getMatrix(0, 0.0);
  EXPECT_NEAR(turned.f[0].y, 1.0f, 1e-6f) << "the X axis turned a quarter about Z goes to +Y";
}

TEST_F(HDRITexTest, TheGeneratorsNameIsBoundedAndAMapChannelWithoutAUVGenerator) {
  // Longer than the 255 characters allowed, so the map's name cannot go into the generator's name
  // whole.
  const std::string longName(300, 'n');
  EnvironmentMap* m = hdri(MSTR::FromUTF8(longName.c_str()).data(), file("sky.hdr"));
  TeskPlugin* tex = translate(m);
  ASSERT_TRUE(tex);
  const std::string genName = nameOf(ref(tex, "uvwgen"));
  EXPECT_LE(genName.size(), 255u);
  // Cutting both names at the same length would drop the suffix and make them equal.
  EXPECT_NE(genName, nameOf(tex));
  EnvironmentMap* channel = hdri(u"Channel", file("sky.hdr"));
  channel->Block()->SetValue(TkHDRI::map_type, 0, kHDRIMappingUVGen);
  channel->Block()->SetValue(TkHDRI::map_channel, 0, 3);
  // With the generator taken away, the channel has to come from the map's own map_channel
  // parameter, here 3.
  channel->ReplaceReference(TkHDRI::kUVGenRef, nullptr);
  TeskPlugin* gen = ref(translate(channel), "uvwgen");
  EXPECT_EQ(typeOfPlugin(gen), "UVWGenChannel");
  EXPECT_EQ(value(gen, "uvw_channel"), "int 3");
}

TEST_F(HDRITexTest, AMissingFileWarnsAndAMapWithoutAFileGivesNothing) {
  // Built by hand and not with file(), which would create it.
  EnvironmentMap* missing = hdri(u"Missing", dir + "/nowhere.hdr");
  TeskPlugin* tex = translate(missing);
  ASSERT_TRUE(tex);
  // The missing image does not stop the export: the texture still gets its buffer.
  EXPECT_EQ(typeOfPlugin(ref(tex, "bitmap")), "BitmapBuffer");
  // Asserted, not just expected, because the next line reads the first warning.
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("nowhere.hdr"), std::string::npos) << warnings()[0];
  // Made without hdri(), which would set a path, so it has to be given to the holder here.
  EnvironmentMap* empty = NewEnvironmentMap(TK_HDRI_MAP_CLASS_ID);
  holder.Add(empty);
  EXPECT_EQ(translate(empty), nullptr);
  // A reload of a map that was never exported has no name.
  TexExportContext ctx;
  // The image exists, so the null result cannot be put down to a missing file.
  ctx.texmap = hdri(u"Never", file("sky.hdr"));
  ctx.reloadBitmap = 1;
  EXPECT_EQ(exportHDRIBitmap(&ctx), nullptr);
}

TEST_F(HDRITexTest, AReloadDropsTheCachedImageAndRebuildsUnderTheSameName) {
  EnvironmentMap* m = hdri(u"Changing", file("sky.hdr"));
  TeskPlugin* first = translate(m);
  ASSERT_TRUE(first);
  // Copied as a string, so that the check after the rebuild does not have to read the first plugin
  // again.
  const std::string name = nameOf(first);
  textureCacheAdd(m, file("sky.hdr").c_str(), 1024);
  // Shows that the entry is there, without which its absence after the rebuild would prove
  // nothing.
  ASSERT_TRUE(textureCacheLookup(m));
  TeskPlugin* rebuilt = rebuildWatchedHDRIMap(m);
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(textureCacheLookup(m));
  EXPECT_EQ(nameOf(rebuilt), name);
  EXPECT_TRUE(ref(rebuilt, "bitmap"));
}

// A tiled image is read tile by tile: its own generator leaves out crop and wrap.
TEST_F(HDRITexTest, ATiledImageLeavesOutCropAndWrap) {
  // The images come from command-line tools; without them the test is skipped rather than failed.
  if (std::system("command -v convert >/dev/null && command -v tiffcp >/dev/null") != 0)
    GTEST_SKIP() << "ImageMagick or tiffcp missing";
  const std::string flat = dir + "/flat.tif", tiled = dir + "/tiled.tif";
  // Writes the same 64 by 64 image twice, once plain and once as four tiles of 32 by 32, so that
  // only the layout differs between the cases.
  ASSERT_EQ(
      std::system(("convert -size 64x64 xc:red '" + flat + "' && tiffcp -t -w 32 -l 32 '" + flat + "' '" + tiled + "'")
                      .c_str()),
      0);
  struct Case {
    const char* file;
    // True where the generator is expected to carry the wrap parameters.
    bool tiling;
  } cases[] = {{"flat.tif", true}, {"tiled.tif", false}};
  for (const Case& c : cases) {
    EnvironmentMap* m = hdri(MSTR::FromUTF8(c.file).data(), dir + "/" + c.file);
    // The wrap parameters are looked for on the generator of the UV mapping, not on an environment
    // one.
    m->Block()->SetValue(TkHDRI::map_type, 0, kHDRIMappingUVGen);
    TeskPlugin* gen = ref(translate(m), "uvwgen");
    ASSERT_TRUE(gen) << c.file;
    EXPECT_EQ(value(gen, "wrap_u") != "", c.tiling) << c.file << ": " << paramNames(gen);
  }
}

}  // namespace

namespace {

// The plugins of an HDRI map with every group of settings, as the plugin scene holds them.
TEST_F(HDRITexTest, GoldenDumpOfAMapWithEverySetting) {
  // A relative path, because the temporary directory has the process id in it and would change the
  // golden text on each run.
  EnvironmentMap* m = hdri(u"Studio", "maps/studio.hdr");
  IParamBlock2* b = m->Block();
  b->SetValue(TkHDRI::multiplier, 0, 1.5f);
  b->SetValue(TkHDRI::render_multiplier, 0, 2.0f);
  b->SetValue(TkHDRI::color_space, 0, 1);
  b->SetValue(TkHDRI::gamma, 0, 2.2f);
  b->SetValue(TkHDRI::flip_vert, 0, 1);
  b->SetValue(TkHDRI::interpolation, 0, 2);
  b->SetValue(TkHDRI::crop_on, 0, 1);
  b->SetValue(TkHDRI::crop_u, 0, 0.25f);
  b->SetValue(TkHDRI::ground_on, 0, 1);
  b->SetValue(TkHDRI::ground_position, 0, Point3(0, 0, -10));
  ASSERT_TRUE(translate(m));
  // Compares the dump of the scene with the stored text, so a parameter that is added, dropped or
  // changed shows up here.
  textest::expectGolden(dump(), "hdri_every_setting.txt");
}

}  // namespace
