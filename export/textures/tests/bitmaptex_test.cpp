// The bitmap translators on real image files written by ImageMagick at test time: bitmap
// buffer arguments, image sequences and image file lists (golden plugin-scene dumps with
// their warnings), bad input, PSD layers, tile tags, the flip-and-offset transform and the
// rebuild of a watched file after it changed.
#include "export/textures/bitmaptex.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "export/textures/bitmapwatch.h"
#include "export/textures/tests/textest.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/bitmapio.h"
#include "platform/maxsdk/bitmaptex.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/scenedesc/scenefile.h"
#include "platform/win32/windows.h"

namespace fs = std::filesystem;

namespace {

using textest::TexTest;
using TUtils::TeskPlugin;

// UTF-8 to the host's UTF-16. The result is a temporary, so its c_str() may be used within the
// same full expression but not stored.
std::u16string wide(const std::string& s) { return MSTR::FromUTF8(s).str(); }

// The images every test may use, written once.
class BitmapFixtures {
 public:
  // Built on first use and removed at process exit, so the tests of one run share the folder.
  // Files a test adds stay there for later tests; a test that alters an image should work on a
  // copy under its own name.
  static BitmapFixtures& get() {
    static BitmapFixtures f;
    return f;
  }
  std::string dir;
  // Stays false when the folder could not be made or a command failed; SetUp checks it before each
  // test.
  bool ok = false;

 private:
  BitmapFixtures() {
    std::string tmpl = (fs::temp_directory_path() / "tkbmptex_XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so dir is copied from it afterwards.
    // On failure dir stays empty and the destructor removes nothing.
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    // The steps are joined with && so that one failing step fails the whole command. In the PSD
    // the first, unlabelled image is the merged picture, and the labelled ones after it become the
    // layers base, paint and dirt.
    std::string cmd = "cd '" + dir + "' && convert -size 4x4 xc:red wood.png && convert -size 4x4 xc:gray50 " +
                      "sky.exr && convert -size 4x4 xc:blue frame_0001.png && cp frame_0001.png frame_0002.png && " +
                      "cp frame_0001.png frame_0003.png && convert wood.png -label base wood.png -label paint " +
                      "frame_0001.png -label dirt wood.png layers.psd";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~BitmapFixtures() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

class BitmapTexTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its images.
    ASSERT_TRUE(BitmapFixtures::get().ok);
    dir = BitmapFixtures::get().dir;
    registerBitmapTranslators();
    // Gamma starts disabled for each test. Once a test enables it, the input gamma 2.2 yields 1 /
    // 2.2 = 0.4545 in the buffer.
    gammaMgr.Enable(FALSE);
    gammaMgr.SetFileInGamma(2.2f);
    // With 160 ticks per frame, a time written as 5 * 160 below is frame 5.
    SetTicksPerFrame(160);
  }
  void TearDown() override {
    // These managers, tables and switches are shared by the whole process, so whatever a test
    // changed in them must be put back before the next one.
    IFileResolutionManager::GetInstance()->reset();
    IBitmapProxyManager::GetInstance()->reset();
    TheManager->unregisterImages();
    bitmapFileWatching = 0;
    BitmapWatchTables::global().clear();
    SceneExportState::stripPaths = 0;
    PluginManagerUtils::global().liveSession = 0;
    // The maps must go while bitmaps_ still lives, because their parameter blocks were given raw
    // pointers into it.
    holder_.ReleaseAll();
    TexTest::TearDown();
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  HostBitmapTex* bitmap(const char16_t* name, const std::string& path) {
    HostBitmapTex* m = new HostBitmapTex();
    m->SetName(name);
    holder_.Add(m);
    // An empty path leaves the bitmap parameter unset, which is how the tests make a map without
    // an image.
    if (!path.empty()) {
      // The vector owns the bitmap through a pointer, so the address handed to the block stays
      // valid when the vector grows.
      bitmaps_.push_back(std::make_unique<PBBitmap>());
      bitmaps_.back()->bi.SetName(wide(path).c_str());
      m->Main()->SetValue(HostBitmapTex::bitmap, 0, bitmaps_.back().get());
    }
    return m;
  }
  // For maps made with a path; bitmap() sets nothing here otherwise.
  PBBitmap* pbOf(HostBitmapTex* m) { return m->Main()->GetBitmap(HostBitmapTex::bitmap); }
  StdUVGen* uvGenOf(HostBitmapTex* m) { return static_cast<StdUVGen*>(m->GetTheUVGen()); }
  // The flip-and-offset map of the renderer's plug-in.
  HostTexmap* sizedBitmap(const char16_t* name, const std::string& path) {
    // The descriptor is built once and shared by the maps of later tests too, so it must hold
    // nothing that belongs to a single test.
    static ParamBlockDesc2* desc = [] {
      ParamBlockDesc2* d = NewHostBlockDesc(0, u"sizedBitmap");
      d->AddParam(SizedBitmapParam::kBitmap, u"bitmap", TYPE_BITMAP);
      d->AddParam(SizedBitmapParam::kOffsetU, u"offsetU", TYPE_FLOAT).Default(0.0f);
      d->AddParam(SizedBitmapParam::kOffsetV, u"offsetV", TYPE_FLOAT).Default(0.0f);
      d->AddParam(SizedBitmapParam::kFlipU, u"flipU", TYPE_BOOL).Default(0);
      d->AddParam(SizedBitmapParam::kFlipV, u"flipV", TYPE_BOOL).Default(0);
      d->AddParam(SizedBitmapParam::kMapChannel, u"mapChannel", TYPE_INT).Default(1);
      return d;
    }();
    HostTexmap* m = map(SIZED_BITMAP_CLASS_ID, name, u"Sized Bitmap");
    m->AddParamBlock(desc);
    bitmaps_.push_back(std::make_unique<PBBitmap>());
    bitmaps_.back()->bi.SetName(wide(path).c_str());
    m->GetParamBlock(0)->SetValue(SizedBitmapParam::kBitmap, 0, bitmaps_.back().get());
    return m;
  }
  // The dump with the fixture folder written as $DIR, then the messages logged.
  std::string dumpWithLog() {
    std::string text = dump() + "-- log\n";
    for (const plugintest::Message& m : log.messages) text += std::to_string(m.level) + " " + m.text + "\n";
    // Ends because "$DIR" does not contain the folder's path. It needs a non-empty dir, since an
    // empty search text would be found again each time; SetUp's check ensures that.
    for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "$DIR");
    return text;
  }
  std::string bufferOf(const char* texBitmap) {
    // Takes what stands between the first and the last quote: plugin "X" gives X. A value without
    // a pair of quotes gives an empty string.
    std::string v = value(texBitmap, "bitmap");
    size_t a = v.find('"'), b = v.rfind('"');
    return a == std::string::npos || b <= a ? "" : v.substr(a + 1, b - a - 1);
  }

  std::string dir;

 private:
  // Members are destroyed in reverse order, bitmaps_ before holder_, so TearDown releases the
  // holder explicitly.
  scenedesc::ObjectHolder holder_;
  std::vector<std::unique_ptr<PBBitmap>> bitmaps_;
};

TEST_F(BitmapTexTest, BufferArguments) {
  // customFlags selects which gamma counts: BMM_CUSTOM_GAMMA takes customGamma,
  // BMM_CUSTOM_FILEGAMMA takes fileGamma, and 0 takes the default input gamma. The buffer gets the
  // inverse: 1 / 1.8 = 0.5556 and 1 / 2.5 = 0.4. A gamma of 0 cannot be inverted and gives 1.
  struct Case {
    const char* file;
    bool gammaOn;
    DWORD customFlags;
    float customGamma, fileGamma;
    int filtering;
    float blur;
    const char* colorSpace;
    const char* gamma;
  } cases[] = {
      {"wood.png", false, 0, 1, 1, FILTER_PYR, 1.0f, "int 1", "float 1"},
      {"wood.png", true, 0, 1, 1, FILTER_PYR, 1.0f, "int 1", "float 0.454545438"},  // default input gamma
      {"wood.png", true, BMM_CUSTOM_GAMMA, 1.8f, 1, FILTER_NADA, 2.0f, "int 1", "float 0.555555582"},
      {"wood.png", true, BMM_CUSTOM_FILEGAMMA, 1, 2.5f, FILTER_SAT, 0.5f, "int 1", "float 0.400000006"},
      {"wood.png", true, BMM_CUSTOM_GAMMA, 0.0f, 1, FILTER_PYR, 1.0f, "int 1", "float 1"},  // unusable gamma
      {"sky.exr", true, 0, 1, 1, FILTER_PYR, 1.0f, "int 0", "float 1"},                     // linear by name
      {"SKY.EXR", true, 0, 1, 1, FILTER_PYR, 1.0f, "int 0", "float 1"},
      {"noext", true, 0, 1, 1, FILTER_PYR, 1.0f, "int 1", "float 0.454545438"},
  };
  // The row's index, printed with a failure to tell which case broke.
  int n = 0;
  for (const Case& c : cases) {
    gammaMgr.Enable(c.gammaOn ? TRUE : FALSE);
    // No fixture file is called "noext", so that row also shows that a buffer is made for an image
    // that does not exist.
    HostBitmapTex* m = bitmap(u"b", file(c.file));
    pbOf(m)->bi.SetCustomFlag(c.customFlags);
    pbOf(m)->bi.SetCustomGamma(c.customGamma);
    pbOf(m)->bi.SetGamma(c.fileGamma);
    m->Main()->SetValue(HostBitmapTex::filtering, 0, c.filtering);
    uvGenOf(m)->Block()->SetValue(StdUVGen::blur, 0, c.blur);
    // Starts at a value that is neither answer, so the 0 checked below proves that the call wrote
    // it.
    int isSequence = 7;
    TeskPlugin* buffer = createBitmapPlugin(m, flags, &isSequence, 0, 0);
    // Must stop the test here, as the next lines dereference the pointer.
    ASSERT_NE(buffer, nullptr) << n;
    EXPECT_EQ(typeOf(buffer->getPluginName()), "BitmapBuffer");
    EXPECT_EQ(isSequence, 0);
    EXPECT_EQ(value(buffer, "file"), "string \"" + file(c.file) + "\"") << n;
    EXPECT_EQ(value(buffer, "color_space"), c.colorSpace) << n;
    EXPECT_EQ(value(buffer, "gamma"), c.gamma) << n;
    // FILTER_NADA becomes -1; the pyramid and the summed-area filter both become 1.
    EXPECT_EQ(value(buffer, "filter_type"), c.filtering == FILTER_NADA ? "int -1" : "int 1") << n;
    EXPECT_EQ(value(buffer, "filter_blur"), "float " + std::string(c.blur == 1.0f   ? "1"
                                                                   : c.blur == 2.0f ? "2"
                                                                                    : "0.5"));
    EXPECT_EQ(value(buffer, "interpolation"), "int 3");
    n++;
  }
  // The custom flags must not leak into other cases: the bitmap's own flags stay as they were.
  HostBitmapTex* m = bitmap(u"f", file("wood.png"));
  pbOf(m)->bi.SetFlags(MAP_HAS_ALPHA);
  IBitmapProxyManager::GetInstance()->SetGlobalProxyEnable(true);
  // The sequence answer is optional: null may be passed by a caller that does not need it.
  createBitmapPlugin(m, flags, nullptr, 0, 0);
  EXPECT_EQ(pbOf(m)->bi.Flags(), MAP_HAS_ALPHA);
}

// A bitmap map of a scene file names its image by "fileName" only; that name reaches the buffer,
// and a later change of it too. Without a name the map has no image.
TEST_F(BitmapTexTest, TheFileNameOfASceneFilesBitmapReachesTheBuffer) {
  std::string error;
  // Json(...).dump() quotes and escapes the path, so the text stays valid JSON whatever characters
  // the temporary folder's name has.
  std::unique_ptr<scenedesc::Scene> scene = scenedesc::LoadSceneText(
      "{\"maps\": {\"Wood\": {\"class\": \"Bitmap\", \"params\": {\"fileName\": " +
          scenedesc::Json(file("wood.png")).dump() + "}}, \"Blank\": {\"class\": \"Bitmap\"}}}",
      "bitmaps.json", &error);
  ASSERT_TRUE(scene) << error;
  auto* wood = static_cast<BitmapTex*>(scene->Map("Wood"));
  EXPECT_EQ(value(createBitmapPlugin(wood, flags, nullptr, 0, 0), "file"), "string \"" + file("wood.png") + "\"");
  // The map was already translated under its first name. The second call must read the name anew,
  // and the colour space must follow it from wood.png to the linear sky.exr.
  wood->SetMapName(wide(file("sky.exr")).c_str());
  TeskPlugin* sky = createBitmapPlugin(wood, flags, nullptr, 0, 0);
  EXPECT_EQ(value(sky, "file"), "string \"" + file("sky.exr") + "\"");
  EXPECT_EQ(value(sky, "color_space"), "int 0");
  // A map without a name still gives a plugin, a TexAColor in place of a BitmapBuffer, so callers
  // get something to connect.
  EXPECT_EQ(typeOf(createBitmapPlugin(scene->Map("Blank"), flags, nullptr, 0, 0)->getPluginName()), "TexAColor");
}

TEST_F(BitmapTexTest, FileNameResolutionProxiesAndStrippedFolders) {
  HostBitmapTex* m = bitmap(u"r", "maps/wood.png");
  // The map stores a relative name that does not exist as such; the resolution entry leads it to
  // the real file.
  IFileResolutionManager::GetInstance()->addResolution(u"maps/wood.png", MaxSDK::AssetManagement::kBitmapAsset,
                                                       wide(file("wood.png")).c_str());
  EXPECT_EQ(value(createBitmapPlugin(m, flags, nullptr, 0, 0), "file"), "string \"" + file("wood.png") + "\"");
  // Proxies on: the loaded bitmap's own name.
  TheManager->registerImage(wide(file("wood.png")).c_str(), 4, 4, BMM_Color_fl(1, 0, 0, 1));
  IBitmapProxyManager::GetInstance()->addProxy(wide(file("wood.png")).c_str(), wide(file("sky.exr")).c_str());
  IBitmapProxyManager::GetInstance()->SetGlobalProxyEnable(true);
  HostBitmapTex* p = bitmap(u"p", file("wood.png"));
  TeskPlugin* proxied = createBitmapPlugin(p, flags, nullptr, 0, 0);
  // The proxy's name replaces the original, and the colour space is derived from the proxy: 0 for
  // the .exr although the map names a .png.
  EXPECT_EQ(value(proxied, "file"), "string \"" + file("sky.exr") + "\"");
  EXPECT_EQ(value(proxied, "color_space"), "int 0");
  // A scene file keeps bare names, unresolved.
  SceneExportState::stripPaths = 1;
  // The map's "maps/wood.png" loses its folder, and neither the resolution entry nor the proxies,
  // both still active, change the result.
  EXPECT_EQ(value(createBitmapPlugin(m, flags, nullptr, 0, 0), "file"), "string \"wood.png\"");
}

TEST_F(BitmapTexTest, TileTags) {
  // Mode 3 puts <UDIM> in place of the four digits and keeps the dot before them. Modes 1 and 2
  // replace "_u1_v1" including its leading underscore, with the tag in lower or upper case. Modes
  // 0 and 7 leave the name alone, and so does a name without an extension.
  struct Case {
    const char16_t* name;
    int mode;
    const char16_t* tagged;
  } cases[] = {
      {u"texture.1001.exr", 3, u"texture.<UDIM>.exr"},
      {u"wood_u1_v1.png", 1, u"wood<uvtile>.png"},
      {u"wood_u1_v1.png", 2, u"wood<UVTILE>.png"},
      {u"c:/m/wood_u1_v1.png", 0, u"c:/m/wood_u1_v1.png"},
      {u"abc.png", 3, u"abc.png"},  // too short to hold a tag
      {u"nodot_u1_v1", 1, u"nodot_u1_v1"},
      {u"t.1001.exr", 7, u"t.1001.exr"},
  };
  for (const Case& c : cases) EXPECT_EQ(tagTileName(c.name, c.mode).str(), c.tagged) << c.mode;
  HostBitmapTex* m = bitmap(u"udim", file("texture.1001.exr"));
  // The fourth argument is the tile mode. No such file exists, so the tag comes from the name
  // alone.
  TeskPlugin* buffer = createBitmapPlugin(m, flags, nullptr, 3, 0);
  EXPECT_EQ(value(buffer, "file"), "string \"" + file("texture.<UDIM>.exr") + "\"");
}

TEST_F(BitmapTexTest, SequenceTiming) {
  // Start times are in ticks. The first row is 3200 / 160 = 20, less the current frame 5, giving
  // 15; production keeps 20. In the last row -250 / 160 = -1.56 becomes -1, where rounding down
  // would give -2.
  struct Case {
    int production;
    TimeValue now;
    int startTicks;
    int start;
  } cases[] = {
      {0, 5 * 160, 20 * 160, 15},  // interactive: relative to the current frame
      {1, 5 * 160, 20 * 160, 20},
      {0, 0, -250, -1},  // truncated toward zero
  };
  // The timing block is read on its own, so the map needs no image.
  HostBitmapTex* m = bitmap(u"t", "");
  m->Timing()->SetValue(HostBitmapTex::playBackRate, 0, 0.5f);
  m->Timing()->SetValue(HostBitmapTex::endCondition, 0, 2);
  for (const Case& c : cases) {
    SceneExportState::forProduction = c.production;
    m->Timing()->SetValue(HostBitmapTex::startTime, 0, c.startTicks);
    int start = 0, end = 0;
    float rate = 0;
    getSequenceTiming(start, rate, end, m->Timing(), c.now, HostBitmapTex::startTime, HostBitmapTex::playBackRate,
                      HostBitmapTex::endCondition);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(rate, 0.5f);
    EXPECT_EQ(end, 2);
  }
  // The check below expects the interactive rule, so the switch is set explicitly and does not
  // depend on the last row.
  SceneExportState::forProduction = 0;
  int start = 9, end = 9;
  float rate = 9;
  // Without a block the defaults are start 0, rate 1 and end condition 0. The current frame is
  // still subtracted, 0 - 3 = -3. The variables begin at 9 to show that each one is written.
  getSequenceTiming(start, rate, end, nullptr, 3 * 160, 0, 1, 2);
  EXPECT_EQ(start, -3);
  EXPECT_EQ(rate, 1.0f);
  EXPECT_EQ(end, 0);
}

// An image sequence: a list of numbered frames, exported interactively at frame 5 with a
// start at frame 20, alongside a plain bitmap with crop, noise and alpha output.
TEST_F(BitmapTexTest, ImageSequenceGolden) {
  // The number after a name in an image file list says for how many frames that image is held, so
  // this list covers 1 + 2 + 1 = 4 frames.
  write("frames.ifl", "frame_0001.png\nframe_0002.png 2\nframe_0003.png\n");
  HostBitmapTex* seq = bitmap(u"Frames", file("frames.ifl"));
  seq->Timing()->SetValue(HostBitmapTex::startTime, 0, 20 * 160);
  seq->Timing()->SetValue(HostBitmapTex::playBackRate, 0, 2.0f);
  seq->Timing()->SetValue(HostBitmapTex::endCondition, 0, 1);
  HostBitmapTex* wood = bitmap(u"Wood", file("wood.png"));
  wood->Main()->SetValue(HostBitmapTex::apply, 0, 1);
  wood->Main()->SetValue(HostBitmapTex::clip_w, 0, 0.5f);
  wood->Main()->SetValue(HostBitmapTex::rgbOutput, 0, 1);
  StdUVGen* gen = uvGenOf(wood);
  gen->SetFlag(StdUVGen::UV_NOISE, 1);
  gen->Block()->SetValue(StdUVGen::noise_amt, 0, 0.25f);
  gen->Block()->SetValue(StdUVGen::noise_level, 0, 3);

  // The host's current time is set to the time passed to the exports, so code that asks either one
  // sees frame 5.
  GetCOREInterface()->SetTime(5 * 160, FALSE);
  TeskPlugin* a = exportTexmap(5 * 160, seq, flags);
  TeskPlugin* b = exportTexmap(5 * 160, wood, flags);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(sequenceTexmaps().contains(seq));
  EXPECT_FALSE(sequenceTexmaps().contains(wood));
  // The sequence leaves a record under its map while the still image leaves none.
  PluginRecord* record = PluginManagerUtils::global().getRecord(seq);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PluginManagerUtils::global().getRecord(wood), nullptr);
  textest::expectGolden(dumpWithLog(), "bitmap_sequence.txt");
}

// Image file lists: a nested list and a missing entry, an empty list, a list that cannot be
// read, a missing image, and a map without image; each is exported, the faults are logged.
TEST_F(BitmapTexTest, ImageFileListGolden) {
  // The number counts held frames, and the text after the semicolon is a comment.
  write("inner.ifl", "frame_0002.png 3 ; nested\n");
  write("mixed.ifl", "wood.png\ninner.ifl\ngone.png 2\n");
  write("empty.ifl", "; nothing here\n\n");
  // nowhere.ifl is never written, and neither are gone.png, absent.ifl and lost.png: each stands
  // for a different kind of missing input.
  write("broken.ifl", "wood.png\nnowhere.ifl\n");
  HostBitmapTex* maps[] = {
      bitmap(u"Mixed", file("mixed.ifl")),   bitmap(u"Empty", file("empty.ifl")), bitmap(u"Broken", file("broken.ifl")),
      bitmap(u"Absent", file("absent.ifl")), bitmap(u"Lost", file("lost.png")),   bitmap(u"NoImage", ""),
  };
  // Exported in array order, so NoImage, the sixth, is numbered tex_5.
  for (HostBitmapTex* m : maps) EXPECT_NE(exportTexmap(0, m, flags), nullptr);
  // The four maps that name an .ifl count as sequences, even the empty, broken and absent lists;
  // lost.png and the map without an image do not.
  EXPECT_EQ(sequenceTexmaps().count(), 4);
  EXPECT_EQ(typeOf("NoImage@tex_5"), "TexBitmap");
  // A map without an image still gets a texture plugin, whose buffer is the shared empty one.
  EXPECT_EQ(bufferOf("NoImage@tex_5"), kEmptyTexmapName);
  textest::expectGolden(dumpWithLog(), "bitmap_filelist.txt");
}

TEST_F(BitmapTexTest, LayeredPsd) {
  HostBitmapTex* m = bitmap(u"psd", file("layers.psd"));
  // The format option counts layers from 1, so 3 selects dirt. getImageLayerName counts from 0,
  // where base is index 0.
  pbOf(m)->bi.SetFormatOption(3);
  TeskPlugin* buffer = createBitmapPlugin(m, flags, nullptr, 0, 0);
  EXPECT_EQ(value(buffer, "layer_name"), "string \"dirt\"");
  EXPECT_EQ(value(buffer, "layer_mode"), "string \"TeskSingleLayer\"");
  EXPECT_EQ(getImageLayerName(wide(file("layers.psd")).c_str(), 0).ptr(), std::string("base"));
  // An index below the first layer gives a null string, and so does a file that is not a PSD.
  EXPECT_EQ(getImageLayerName(wide(file("layers.psd")).c_str(), -1).ptr(), nullptr);
  EXPECT_EQ(getImageLayerName(wide(file("wood.png")).c_str(), 0).ptr(), nullptr);
  // Without a layer option, or for another format under a PSD name, no layer.
  HostBitmapTex* plain = bitmap(u"plain", file("layers.psd"));
  // value() gives an empty string for a parameter that is not set, which is what no layer means
  // here.
  EXPECT_EQ(value(createBitmapPlugin(plain, flags, nullptr, 0, 0), "layer_name"), "");
  // PNG content under a .psd name. Overwriting is allowed because the shared folder may still hold
  // the copy when the test is repeated.
  fs::copy_file(file("wood.png"), file("fake.psd"), fs::copy_options::overwrite_existing);
  HostBitmapTex* fake = bitmap(u"fake", file("fake.psd"));
  pbOf(fake)->bi.SetFormatOption(1);
  EXPECT_EQ(value(createBitmapPlugin(fake, flags, nullptr, 0, 0), "layer_mode"), "");
  // Each image reader opened above must have been released, including the one that met the wrong
  // format.
  EXPECT_EQ(BitmapIO::liveInstances(), 0);
}

TEST_F(BitmapTexTest, SecondMeetingAndOutputs) {
  HostBitmapTex* m = bitmap(u"Twice", file("wood.png"));
  // With the mono output set to 1 the converter reads the texture's "out_alpha", as the connection
  // checked below shows.
  m->Main()->SetValue(HostBitmapTex::monoOutput, 0, 1);
  TeskPlugin* first = exportTexmap(0, m, withMono(flags));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->getPluginName(), "Twice@tex_mono_0_mono");
  EXPECT_EQ(value("Twice@tex_mono_0_mono", "input"), "plugin \"Twice@tex_mono_0\":\"out_alpha\"");
  EXPECT_EQ(value("Twice@tex_mono_0", "alpha_from_intensity"), "int 0");
  // The count is taken after the first export; a second meeting with the same map must find the
  // converter and add nothing.
  int plugins = factory().getPluginCount();
  EXPECT_EQ(exportTexmap(0, m, withMono(flags)), first);
  EXPECT_EQ(factory().getPluginCount(), plugins);  // no new buffer, converter found by name
  // Jitter placement with wrapping: the texture tiles itself, the generator gets no crop or wrap.
  HostBitmapTex* j = bitmap(u"Jitter", file("wood.png"));
  // Three switches together give placement type 2: the crop region applied, placing instead of
  // cropping, and jitter on.
  j->Main()->SetValue(HostBitmapTex::apply, 0, 1);
  j->Main()->SetValue(HostBitmapTex::cropPlace, 0, 1);
  j->Main()->SetValue(HostBitmapTex::useJitter, 0, 1);
  j->Main()->SetValue(HostBitmapTex::jitter, 0, 0.75f);
  uvGenOf(j)->SetTextureTiling(StdUVGen::U_WRAP | StdUVGen::V_WRAP);
  exportTexmap(0, j, flags);
  EXPECT_EQ(value("Jitter@tex_0", "placement_type"), "int 2");
  EXPECT_EQ(value("Jitter@tex_0", "jitter"), "float 0.75");
  EXPECT_EQ(value("Jitter@tex_0", "tile_u"), "int 1");
  EXPECT_EQ(value("Jitter@tex_0", "tile_v"), "int 1");
  // Wrapping has moved to the texture's tile_u and tile_v. Were it, or the crop, set on the
  // generator as well, it would be applied twice.
  EXPECT_EQ(value("Jitter@tex_0_uvwgen", "wrap_u"), "");
  EXPECT_EQ(value("Jitter@tex_0_uvwgen", "crop_u"), "");
  EXPECT_EQ(value("Jitter@tex_0_uvwgen", "duvw_scale"), "float 1");
}

TEST_F(BitmapTexTest, FlipAndOffset) {
  // The file is really 4 x 4. The registered size of 200 x 100 is the one the offsets are divided
  // by.
  TheManager->registerImage(wide(file("wood.png")).c_str(), 200, 100, BMM_Color_fl(1, 0, 0, 1));
  HostTexmap* m = sizedBitmap(u"Sized", file("wood.png"));
  m->GetParamBlock(0)->SetValue(SizedBitmapParam::kOffsetU, 0, 50.0f);
  m->GetParamBlock(0)->SetValue(SizedBitmapParam::kOffsetV, 0, 25.0f);
  m->GetParamBlock(0)->SetValue(SizedBitmapParam::kFlipU, 0, 1);
  m->GetParamBlock(0)->SetValue(SizedBitmapParam::kMapChannel, 0, 3);
  TeskPlugin* tex = exportTexmap(0, m, flags);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(typeOf("Sized@tex_0"), "TexBitmap");
  EXPECT_EQ(value("Sized@tex_0", "uvwgen"), "plugin \"Sized@tex_0_uvwgen\"");
  EXPECT_EQ(value("Sized@tex_0_uvwgen", "uvw_channel"), "int 3");
  // Flip U mirrors U; flip V off mirrors V; offsets as fractions of the size.
  EXPECT_EQ(value("Sized@tex_0_uvwgen", "uvw_transform"), "transform ((-1 0 0) (0 -1 0) (0 0 1)) (0.25 -0.25 0)");
  // Without a size the offset is dropped instead of divided by zero.
  HostTexmap* unsized = sizedBitmap(u"Unsized", file("lost.png"));
  // This image is neither on disk nor registered, so there is no width to divide the 50 by.
  unsized->GetParamBlock(0)->SetValue(SizedBitmapParam::kOffsetU, 0, 50.0f);
  exportTexmap(0, unsized, flags);
  EXPECT_EQ(value("Unsized@tex_1_uvwgen", "uvw_transform"), "transform ((1 0 0) (0 -1 0) (0 0 1)) (0 0 0)");
}

TEST_F(BitmapTexTest, WatchedFileIsRebuiltAfterItChanges) {
  // A copy of its own, since the test overwrites the file and the other tests share wood.png.
  fs::copy_file(file("wood.png"), file("watched.png"), fs::copy_options::overwrite_existing);
  // An old modification time makes the later rewrite show a different one, however coarsely the
  // file system records times.
  ASSERT_EQ(std::system(("touch -d '2020-01-01 00:00:00 UTC' '" + file("watched.png") + "'").c_str()), 0);
  TheManager->registerImage(wide(file("watched.png")).c_str(), 8, 8, BMM_Color_fl(1, 0, 0, 1));
  // Must be on before the exports, as they are what enters the watch records counted below.
  bitmapFileWatching = 1;
  HostBitmapTex* m = bitmap(u"Watched", file("watched.png"));
  HostTexmap* sized = sizedBitmap(u"SizedWatched", file("watched.png"));
  exportTexmap(0, m, flags);
  exportTexmap(0, sized, flags);
  BitmapWatchTables& tables = BitmapWatchTables::global();
  ASSERT_EQ(tables.recordCount(), 2);  // one per map of the file
  // Remembered before the rebuild, to check afterwards that the same settings lead to the same
  // buffer name.
  std::string oldBuffer = bufferOf("Watched@tex_0");

  ASSERT_EQ(std::system(("convert -size 4x4 xc:green '" + file("watched.png") + "'").c_str()), 0);
  HANDLE h = tables.folderHandle(dir);
  // Waits at most two seconds for the folder's change notice, so a notice that never comes fails
  // the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(h, 2000), DWORD(WAIT_OBJECT_0));
  std::vector<WatchedBitmapFile*> changed = tables.collectChanged(h);
  // One changed file yields two records, because each map that uses it has its own.
  ASSERT_EQ(changed.size(), 2u);
  // In a live session the factory keeps each plugin and has it filled again.
  PluginManagerUtils::global().liveSession = 1;
  for (WatchedBitmapFile* r : changed) {
    TeskPlugin* fresh = rebuildWatchedBitmap(*r);
    ASSERT_NE(fresh, nullptr);
    // The same object must come back, since in a live session other plugins may already be
    // connected to it.
    EXPECT_EQ(fresh, r->plugin);
    // The record's kind tells what is rebuilt: the buffer for the plain bitmap map, the whole
    // texture for the flip-and-offset map.
    if (r->kind == kWatchBitmapBuffer) {
      EXPECT_EQ(typeOf(fresh->getPluginName()), "BitmapBuffer");
      EXPECT_EQ(std::string(fresh->getPluginName()), oldBuffer);  // same settings, read anew
      EXPECT_EQ(value(fresh, "file"), "string \"" + file("watched.png") + "\"");
    } else {
      EXPECT_EQ(r->kind, kWatchSizedBitmap);
      EXPECT_STREQ(fresh->getPluginName(), "SizedWatched@tex_1");
      EXPECT_EQ(typeOf(fresh->getPluginName()), "TexBitmap");
    }
    // Each rebuilt plugin is stored back in its record, so that a further change starts from the
    // current one.
    tables.setRecordPlugin(r, fresh);
  }
  // The HDRI kind belongs to its own translator.
  WatchedBitmapFile hdri;
  hdri.kind = kWatchHDRIMap;
  hdri.texmap = m;
  EXPECT_EQ(rebuildWatchedBitmap(hdri), nullptr);
}

}  // namespace
