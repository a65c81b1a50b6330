// The Ptex map: the file resolved or stripped, image-file lists as time-dependent maps, the
// gamma modes against the host's gamma settings, and missing blocks. A golden dump.
#include <string>

#include "export/textures/ptextex.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/pipelinemaps.h"

namespace {

using TUtils::TeskPlugin;

class PtexTest : public maptest::MapTest {
 protected:
  // The base fixture goes first, and gammaMgr is copied before a test can change it, so that
  // TearDown can put it back.
  void SetUp() override {
    MapTest::SetUp();
    registerPtexTranslator();
    saved_ = gammaMgr;
  }
  // The gamma manager, the path switch and the file resolutions are global state; left as a test
  // set them, they would leak into the next one. The maps are released before the base fixture is
  // torn down.
  void TearDown() override {
    gammaMgr = saved_;
    SceneExportState::stripPaths = 0;
    IFileResolutionManager::GetInstance()->reset();
    holder_.ReleaseAll();
    MapTest::TearDown();
  }
  // A null file leaves the parameter at its default, while an empty string is stored as a value;
  // FilesResolvedOrStripped uses the latter.
  PipelineMap* ptex(const char16_t* name, const char16_t* file = nullptr) {
    PipelineMap* m = NewPipelineMap(TK_PTEX_TEX_CLASS_ID);
    m->SetName(name);
    if (file) m->GetParamBlock(0)->SetValue(PtexTex::file, 0, file);
    holder_.Add(m);
    return m;
  }
  // A fresh translation (the replace bit set) of m.
  TeskPlugin* translate(Texmap* m) {
    // With the replace bit, a map that already has a plugin goes through its translator again and
    // does not just return the first one.
    NodeUpdateFlags replace;
    replace.nodeFlags = kTexFlagReplace;
    return exportTexmap(0, m, replace);
  }

  GammaMgr saved_;
  scenedesc::ObjectHolder holder_;
};

TEST_F(PtexTest, Golden) {
  IFileResolutionManager::GetInstance()->addResolution(u"head.ptx", 3, u"/assets/ptex/head.ptx");
  PipelineMap* m = ptex(u"Head", u"head.ptx");
  m->GetParamBlock(0)->SetValue(PtexTex::filter_type, 0, 2);
  m->GetParamBlock(0)->SetValue(PtexTex::width, 0, 1.5f);
  m->GetParamBlock(0)->SetValue(PtexTex::anisotropic_filtering, 0, 1);
  m->GetParamBlock(1)->SetValue(PtexTex::ifl_start_frame, 0, 10);
  m->GetParamBlock(1)->SetValue(PtexTex::ifl_playback_rate, 0, 0.5f);
  // Mode 1 writes the inverse of the map's own gamma, so 2.0 is exported as 0.5.
  m->GetParamBlock(2)->SetValue(PtexTex::gamma_mode, 0, 1);
  m->GetParamBlock(2)->SetValue(PtexTex::gamma, 0, 2.0f);
  m->GetParamBlock(2)->SetValue(PtexTex::color_space, 0, 1);
  exportTexmap(0, m, flags);
  textest::expectGolden(dump(), "ptex_map.txt");
}

TEST_F(PtexTest, GammaModes) {
  struct Case {
    int mode;
    float gamma;
    int space;
    BOOL correction;
    const char* wantSpace;
    const char* wantGamma;
  };
  // Mode 1 keeps the map's colour space and writes 1 / gamma: 2.2 gives 0.4545, and 0 stays 0 with
  // no division. Mode 2 ignores the map's 1.8 and writes the display gamma 2.2 itself, not its
  // inverse; its space is 0 with correction on and 1 with it off. Mode 0 writes space 0 whatever
  // the map asks for. The unlisted mode 5 behaves like mode 1: space 2 and 1 / 4 = 0.25.
  const Case cases[] = {
      {1, 2.2f, 1, FALSE, "int 1", "float 0.454545438"}, {1, 0.0f, 1, FALSE, "int 1", "float 0"},
      {2, 1.8f, 1, TRUE, "int 0", "float 2.20000005"},   {2, 1.8f, 1, FALSE, "int 1", "float 2.20000005"},
      {0, 2.2f, 1, FALSE, "int 0", "float 0.454545438"}, {0, 2.2f, 1, TRUE, "int 0", "float 0.454545438"},
      {5, 4.0f, 2, TRUE, "int 2", "float 0.25"},
  };
  gammaMgr.SetDisplayGamma(2.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " gamma " << c.gamma << " correction " << c.correction);
    gammaMgr.Enable(c.correction);
    PipelineMap* m = ptex(u"Gamma");
    m->GetParamBlock(2)->SetValue(PtexTex::gamma_mode, 0, c.mode);
    m->GetParamBlock(2)->SetValue(PtexTex::gamma, 0, c.gamma);
    m->GetParamBlock(2)->SetValue(PtexTex::color_space, 0, c.space);
    TeskPlugin* p = translate(m);
    EXPECT_EQ(value(p, "color_space"), c.wantSpace);
    EXPECT_EQ(value(p, "gamma"), c.wantGamma);
  }
}

TEST_F(PtexTest, ImageFileListsAreTimeDependent) {
  struct Case {
    const char16_t* file;
    bool sequence;
  };
  // The name must end in "ifl", in either case, with something before it. No dot is needed, so
  // "myifl" counts as a list, while the bare "ifl" does not.
  const Case cases[] = {{u"faces.IFL", true}, {u"myifl", true}, {u"ifl", false}, {u"faces.ptx", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MSTR(c.file).ToUTF8());
    PipelineMap* m = ptex(u"List", c.file);
    TeskPlugin* p = translate(m);
    EXPECT_EQ(value(p, "use_image_sequence"), c.sequence ? "int 1" : "int 0");
    EXPECT_EQ(sequenceTexmaps().contains(m), c.sequence);
    translate(m);
    EXPECT_EQ(sequenceTexmaps().count(), c.sequence ? 1 : 0) << "a map joins once";
    // The set outlives a translation, so without this the count of the next case would include
    // this map.
    sequenceTexmaps().clear();
  }
}

TEST_F(PtexTest, FilesResolvedOrStripped) {
  IFileResolutionManager* files = IFileResolutionManager::GetInstance();
  // The same path is used again with stripping on. As it can be resolved, getting "skin.ptx" there
  // shows that stripping wins over the resolution.
  files->addResolution(u"C:\\maps\\skin.ptx", 3, u"/assets/skin.ptx");
  EXPECT_EQ(value(translate(ptex(u"Resolved", u"C:\\maps\\skin.ptx")), "ptex_file"), "string \"/assets/skin.ptx\"");
  EXPECT_EQ(value(translate(ptex(u"Unresolved", u"C:\\maps\\gone.ptx")), "ptex_file"),
            "string \"C:\\\\maps\\\\gone.ptx\"")
      << "a file that does not resolve keeps its stored text";

  SceneExportState::stripPaths = 1;
  const int queries = files->queries();
  EXPECT_EQ(value(translate(ptex(u"Stripped", u"C:\\maps\\skin.ptx")), "ptex_file"), "string \"skin.ptx\"");
  EXPECT_EQ(files->queries(), queries) << "stripped paths are not resolved";
  SceneExportState::stripPaths = 0;

  TeskPlugin* empty = translate(ptex(u"No file", u""));
  // An empty file reads back as no text at all, not as a quoted empty string, yet the sequence
  // switch is still written.
  EXPECT_EQ(value(empty, "ptex_file"), "");
  EXPECT_EQ(value(empty, "use_image_sequence"), "int 0");
}

// Each block is optional; the colour block's reads default to 0.
TEST_F(PtexTest, MissingBlocks) {
  HostTexmap* bare = map(TK_PTEX_TEX_CLASS_ID, u"Bare");
  EXPECT_EQ(paramNames(translate(bare)), "");
  PipelineMap* full = ptex(u"Full", u"a.ptx");
  // With all three blocks present the names follow block order: the file and filter settings, then
  // the ifl_ ones, then color_space and gamma. The ifl_ parameters are written although "a.ptx" is
  // no list.
  TeskPlugin* p = translate(full);
  EXPECT_EQ(paramNames(p),
            "ptex_file use_image_sequence cache_size filter_type width blur sharpness lerp anisotropic_filtering "
            "reverse_vertices auto_color r_channel g_channel b_channel alpha_type auto_alpha a_channel ifl_start_frame "
            "ifl_end_condition ifl_playback_rate color_space gamma");
}

}  // namespace
