// The LUT, ICC and OCIO maps: their parameters in order over a translated base map, file names
// passed on unresolved, the OCIO colour-space choice and context-variable rules (with texts
// outside ASCII), and an existing plugin left as it is. Golden dumps of the three maps.
#include <string>

#include "export/textures/colorpipelinemaps.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/pipelinemaps.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

// Fills the parameter blocks of LUT, ICC and OCIO maps, exports them and checks the plugins'
// parameters as text or against a stored dump. The fixture registers the translators before each
// test and keeps every map made by pipeline() in a holder until the test ends. Each map must be
// filled in before its first export, because a later export returns the plugin already made.
// setContext writes the three parallel OCIO tables that the context tests vary.
class ColorPipelineTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerColorPipelineTranslators();
  }
  void TearDown() override {
    // The maps are released while the base fixture is still up; tests never free what pipeline()
    // returns.
    holder_.ReleaseAll();
    MapTest::TearDown();
  }
  PipelineMap* pipeline(Class_ID cid, const char16_t* name) {
    PipelineMap* m = NewPipelineMap(cid);
    m->SetName(name);
    holder_.Add(m);
    return m;
  }
  // The OCIO context tables: keys, values and switches of their own sizes.
  static void setContext(IParamBlock2* pb, std::vector<const char16_t*> keys, std::vector<const char16_t*> values,
                         std::vector<int> on) {
    // Each table gets its own length, which lets a case pass, say, four keys, three values and
    // five switches; the translator has to cope with the mismatch.
    pb->SetCount(OcioTex::context_keys, int(keys.size()));
    pb->SetCount(OcioTex::context_values, int(values.size()));
    pb->SetCount(OcioTex::context_on, int(on.size()));
    // A null text leaves its entry counted but unset, which is a different input from an empty
    // string.
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i]) pb->SetValue(OcioTex::context_keys, 0, keys[i], int(i));
    for (size_t i = 0; i < values.size(); i++)
      if (values[i]) pb->SetValue(OcioTex::context_values, 0, values[i], int(i));
    for (size_t i = 0; i < on.size(); i++) pb->SetValue(OcioTex::context_on, 0, on[i], int(i));
  }

  scenedesc::ObjectHolder holder_;
};

TEST_F(ColorPipelineTest, GoldenOfTheThreeMaps) {
  PipelineMap* lut = pipeline(TK_LUT_TEX_CLASS_ID, u"Film look");
  lut->GetParamBlock(0)->SetValue(LutTex::basemap, 0, leaf(u"Plate"));
  lut->GetParamBlock(0)->SetValue(LutTex::file, 0, u"luts\\film.cube");
  lut->GetParamBlock(0)->SetValue(LutTex::use_logspace, 0, 1);
  PipelineMap* icc = pipeline(TK_ICC_TEX_CLASS_ID, u"Proof");
  icc->GetParamBlock(0)->SetValue(IccTex::render_intent, 0, 2);
  icc->GetParamBlock(0)->SetValue(IccTex::blackpoint, 0, 1);
  icc->GetParamBlock(0)->SetValue(IccTex::file, 0, u"C:\\profiles\\press.icc");
  PipelineMap* ocio = pipeline(TK_OCIO_TEX_CLASS_ID, u"Grade");
  IParamBlock2* pb = ocio->GetParamBlock(0);
  pb->SetValue(OcioTex::basemap, 0, leaf(u"Scan"));
  pb->SetValue(OcioTex::mode, 0, 2);
  pb->SetValue(OcioTex::config_file, 0, u"C:\\ocio\\config.ocio");
  pb->SetValue(OcioTex::colorspace_in, 0, u"ACEScg");
  pb->SetValue(OcioTex::colorspace_out, 0, u"sRGB");
  pb->SetValue(OcioTex::cdl_slope, 0, Point3(1.1f, 1.0f, 0.9f));
  pb->SetValue(OcioTex::cdl_offset, 0, Point3(0.01f, 0.0f, -0.01f));
  pb->SetValue(OcioTex::cdl_saturation, 0, 0.8f);
  pb->SetValue(OcioTex::cdl_file, 0, u"grade.cdl");
  pb->SetValue(OcioTex::disp_display_device, 0, u"sRGB");
  pb->SetValue(OcioTex::inout_type, 0, 1);
  setContext(pb, {u"SHOT", u"SEQ"}, {u"sh010", u"sq01"}, {1, 1});
  // The order of these exports matters to the dump, since texture names carry a number handed out
  // as maps are exported.
  exportTexmap(0, lut, flags);
  exportTexmap(0, icc, flags);
  exportTexmap(0, ocio, flags);
  textest::expectGolden(dump(), "colorpipeline_maps.txt");
}

// A map without a base texture has no "basemap"; a missing file name gives an empty "file";
// file names are not resolved; an existing plugin is returned untouched.
TEST_F(ColorPipelineTest, LutAndIccEdges) {
  // With this entry in place a translator that resolved its file name would give
  // /resolved/film.cube, so the plain name expected below proves that it does not.
  IFileResolutionManager::GetInstance()->addResolution(u"film.cube", 0, u"/resolved/film.cube");
  PipelineMap* lut = pipeline(TK_LUT_TEX_CLASS_ID, u"Bare");
  lut->GetParamBlock(0)->SetValue(LutTex::file, 0, u"film.cube");
  TeskPlugin* p = exportTexmap(0, lut, flags);
  EXPECT_EQ(paramNames(p), "use_logspace file");
  EXPECT_EQ(value(p, "file"), "string \"film.cube\"");
  // The manager is a single shared instance, so the entry would otherwise still be there for
  // whatever runs next.
  IFileResolutionManager::GetInstance()->reset();

  PipelineMap* icc = pipeline(TK_ICC_TEX_CLASS_ID, u"No profile");
  icc->GetParamBlock(0)->SetValue(IccTex::basemap, 0, leaf(u"Broken base"));
  TeskPlugin* q = exportTexmap(0, icc, flags);
  EXPECT_EQ(paramNames(q), "render_intent blackpoint file") << "a base that does not translate is left out";
  // The file was never set on this map, yet the parameter is present and empty; the OCIO map
  // instead leaves out a missing config_file.
  EXPECT_EQ(value(q, "file"), "string \"\"");

  // The intent was unset at the first export and gave 0. Changing it to 3 and exporting again must
  // return the same pointer and still show 0.
  icc->GetParamBlock(0)->SetValue(IccTex::render_intent, 0, 3);
  EXPECT_EQ(exportTexmap(0, icc, flags), q);
  EXPECT_EQ(value(q, "render_intent"), "int 0") << "an existing plugin keeps its parameters";
}

TEST_F(ColorPipelineTest, OcioColourSpacesAndMissingTexts) {
  struct Case {
    int families;
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{0, "string \"lin\"", "string \"srgb\""}, Case{1, "string \"Scene/lin\"", "string \"Display/srgb\""}}) {
    SCOPED_TRACE(c.families);
    PipelineMap* ocio = pipeline(TK_OCIO_TEX_CLASS_ID, c.families ? u"Families" : u"Plain");
    IParamBlock2* pb = ocio->GetParamBlock(0);
    // Both pairs of names are filled in for both cases, so use_family_colorspaces alone decides
    // which pair is exported.
    pb->SetValue(OcioTex::colorspace_in, 0, u"lin");
    pb->SetValue(OcioTex::colorspace_out, 0, u"srgb");
    pb->SetValue(OcioTex::family_colorspace_in, 0, u"Scene/lin");
    pb->SetValue(OcioTex::family_colorspace_out, 0, u"Display/srgb");
    pb->SetValue(OcioTex::use_family_colorspaces, 0, c.families);
    TeskPlugin* p = exportTexmap(0, ocio, flags);
    EXPECT_EQ(value(p, "colorspace_in"), c.in);
    EXPECT_EQ(value(p, "colorspace_out"), c.out);
    // An empty result from value() means that the parameter is absent, as a present but empty
    // string prints as a pair of quotes. The context lists differ: they are made even with no
    // entries.
    EXPECT_EQ(value(p, "config_file"), "") << "a missing text gives no parameter";
    EXPECT_EQ(value(p, "context_keys"), "string list []");
  }
}

TEST_F(ColorPipelineTest, OcioContextVariables) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> keys, values;
    std::vector<int> on;
    const char *wantKeys, *wantValues;
  };
  // In the first case four keys, three values and five switches leave min(4, 3, 5) = 3 entries, so
  // D is dropped. In the second, A is off, the next two have an empty and a null key, and D stays
  // although its value is null: the value becomes an empty string, which keeps both lists the same
  // length. The last case includes a character beyond U+FFFF, held as two UTF-16 units, which must
  // not be split on the way to UTF-8.
  const Case cases[] = {
      {"the shortest table bounds the entries",
       {u"A", u"B", u"C", u"D"},
       {u"1", u"2", u"3"},
       {1, 1, 1, 1, 1},
       "string list [\"A\", \"B\", \"C\"]",
       "string list [\"1\", \"2\", \"3\"]"},
      {"entries switched off or without a key are left out",
       {u"A", u"", nullptr, u"D"},
       {u"1", u"2", u"3", nullptr},
       {0, 1, 1, 1},
       "string list [\"D\"]",
       "string list [\"\"]"},
      {"texts outside ASCII arrive whole",
       {u"PR\u00dcFUNG", u"\u30b7\u30e7\u30c3\u30c8"},
       {u"\u00e9t\u00e9", u"\U0001F3AC"},
       {1, 1},
       "string list [\"PR\u00dcFUNG\", \"\u30b7\u30e7\u30c3\u30c8\"]",
       "string list [\"\u00e9t\u00e9\", \"\U0001F3AC\"]"},
  };
  // The counter gives each map its own name within this one test.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipelineMap* ocio = pipeline(TK_OCIO_TEX_CLASS_ID, (u"Context " + std::u16string(1, char16_t(u'0' + n++))).c_str());
    setContext(ocio->GetParamBlock(0), c.keys, c.values, c.on);
    TeskPlugin* p = exportTexmap(0, ocio, flags);
    EXPECT_EQ(value(p, "context_keys"), c.wantKeys);
    EXPECT_EQ(value(p, "context_values"), c.wantValues);
  }
}

}  // namespace
