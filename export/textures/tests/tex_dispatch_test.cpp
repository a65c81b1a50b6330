// The texture dispatcher: names from the colour and mono name maps, the dispatch table and its
// registration, the transparent black stand-in with its warning, and a small map tree against
// its plugin-scene dump.
#include <cstdio>
#include <string>

#include "export/textures/tests/textest.h"
#include "platform/prodrender/entry.h"
#include "platform/prodrender/rendprog.h"

namespace {

using textest::TexTest;
using TUtils::TeskPlugin;

// The tests need kChecker to have a row in the dispatch table and kUnknown to have none. The first
// takes a translator by registration, while the second ends in the unsupported path.
const Class_ID kChecker(0x200, 0);
const Class_ID kNormalMap(TexClass::kNormalMapA, TexClass::kNormalMapB);
const Class_ID kUnknown(0x1234, 0x5678);

// A checker translator as the real ones work: generator first, then its plugin, whose two
// colours are slots made of a constant and a sub-map (references 2 and 3), then the output
// object (reference 1) applied.
int checkerFills = 0;
// Since newPlugin is asked by name, a second dispatch of the same map comes back with existed set
// and leaves the parameters as they are. The UV generator is exported before that is known, and
// the output object is applied on either path.
TeskPlugin* testChecker(TexExportContext* ctx) {
  Texmap* map = ctx->texmap;
  TeskPlugin* uvw = exportUVWGen(map->GetTheUVGen(), ctx->pluginName, ctx->flags, ctx->uvwOptions, 0);
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexChecker", existed,
                                                         isReplaceSet(ctx->flags), false, false);
  // Skipping the filling for an existing plugin also skips the sub-maps, because combineColorTex
  // is called only in here.
  if (p && !existed) {
    checkerFills++;
    attachTexParam(p, new TUtils::DefPluginParam("uvwgen", uvw, nullptr, 0));
    // The running count goes into the plugin itself, so a test can read from the parameter which
    // filling produced it.
    attachTexParam(p, new TUtils::DefIntParam("fill", checkerFills, 0));
    // An empty reference stays null through the cast, which leaves the slot with its constant
    // colour alone.
    attachTexParam(p, new TUtils::DefPluginParam("color1",
                                                 combineColorTex(ctx->pluginName, "color1", ctx->time,
                                                                 static_cast<Texmap*>(map->GetReference(2)),
                                                                 Color(0.0f, 0.0f, 0.0f), 1.0f, ctx->flags, 1.0f),
                                                 nullptr, 0));
    attachTexParam(p, new TUtils::DefPluginParam("color2",
                                                 combineColorTex(ctx->pluginName, "color2", ctx->time,
                                                                 static_cast<Texmap*>(map->GetReference(3)),
                                                                 Color(1.0f, 1.0f, 1.0f), 0.5f, ctx->flags, 2.0f),
                                                 nullptr, 0));
  }
  return wrapTextureOutput(p, static_cast<TextureOutput*>(map->GetReference(1)), ctx->pluginName, ctx->flags, 0);
}

class TexDispatchTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    // The counter is a global that outlives a test. Without the reset, the expected "int 1" and
    // the fill values in the dump would depend on which tests ran before.
    checkerFills = 0;
  }
  HostTexmap* checker(const char16_t* name) {
    HostTexmap* m = map(kChecker, name, u"Checker");
    // map() makes one reference only, for the UV generator. testChecker reads references 1 to 3,
    // so the slots must exist before a map is exported or a sub-map is set.
    m->SetNumRefs(4);
    return m;
  }
};

TEST_F(TexDispatchTest, NamesComeFromTwoCountersPerExportAndStayPerMap) {
  HostTexmap* a = map(kUnknown, u"Map #3");
  HostTexmap* b = map(kUnknown, u"");
  const NodeUpdateFlags mono = withMono(flags);
  struct Step {
    Texmap* map;
    bool mono;
    const char* name;
  };
  // Colour and mono count separately: a and b take 0 and 1 in each. The fourth and sixth steps
  // repeat a map in a mode already named and get the old name back. An empty map name still yields
  // a usable one, "@tex_1".
  const Step steps[] = {
      {a, false, "Map #3@tex_0"}, {b, false, "@tex_1"},     {a, true, "Map #3@tex_mono_0"},
      {a, false, "Map #3@tex_0"}, {b, true, "@tex_mono_1"}, {b, false, "@tex_1"},
  };
  for (const Step& s : steps) {
    TexExportContext ctx;
    ctx.texmap = s.map;
    ctx.flags = s.mono ? mono : flags;
    ASSERT_NE(exportTexmapDispatch(&ctx), nullptr);
    EXPECT_STREQ(ctx.pluginName, s.name);
    EXPECT_STREQ(findTextureName(s.map, s.mono), s.name);
  }
  EXPECT_EQ(textureNameCount(false), 2);
  EXPECT_EQ(textureNameCount(true), 2);
  // Every dispatch brings the map up to date first.
  EXPECT_EQ(a->UpdateCalls(), 3);

  // The next export numbers from 0 again.
  endSceneExport();
  EXPECT_EQ(textureNameCount(false), 0);
  EXPECT_EQ(findTextureName(a, false), nullptr);
  // With default flags this is a colour dispatch. b was "@tex_1" before the export ended and is
  // now the first map met, so it becomes "@tex_0".
  TexExportContext ctx;
  ctx.texmap = b;
  exportTexmapDispatch(&ctx);
  EXPECT_STREQ(ctx.pluginName, "@tex_0");
  // A null map gives no plugin and uses up no number, so the count below stays at 1.
  EXPECT_EQ(exportTexmap(0, nullptr, flags), nullptr);
  EXPECT_EQ(textureNameCount(false), 1);
}

TEST_F(TexDispatchTest, LongAndWideNamesKeepTheirMarkerWithin255Bytes) {
  std::u16string longName(300, u'x');
  HostTexmap* a = map(kUnknown, longName.c_str());
  HostTexmap* b = map(kUnknown, longName.c_str());
  exportTexmap(0, a, flags);
  exportTexmap(0, b, flags);
  const std::string na = findTextureName(a, false), nb = findTextureName(b, false);
  EXPECT_EQ(na.size(), 255u);
  // The map name is shortened, not the marker: "@tex_0" takes 6 bytes, which leaves 249 of the 255
  // for the x's.
  EXPECT_EQ(na, std::string(249, 'x') + "@tex_0");
  EXPECT_EQ(nb, std::string(249, 'x') + "@tex_1");  // two maps, two plugins

  // Cyrillic, a snowman and a character beyond 16 bits, each cut only between characters.
  const std::u16string wide = u"Карта ☃ \U0001D11E";
  HostTexmap* w = map(kUnknown, wide.c_str());
  exportTexmap(0, w, flags);
  // The limit counts UTF-8 bytes: five Cyrillic letters of 2, a snowman of 3, a last character of
  // 4 and two spaces make 19, plus 6 for the marker.
  EXPECT_EQ(std::string(findTextureName(w, false)),
            std::string("\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 \xE2\x98\x83 \xF0\x9D\x84\x9E@tex_2"));
  std::u16string longWide;
  // Each character is 4 bytes in UTF-8, 400 together. Beside the marker 249 bytes are free, room
  // for 62 whole characters or 248 bytes, so the length is checked as an upper bound and not as
  // exactly 255.
  for (int i = 0; i < 100; i++) longWide += u"\U0001D11E";
  HostTexmap* lw = map(kUnknown, longWide.c_str());
  exportTexmap(0, lw, flags);
  const std::string cut = findTextureName(lw, false);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 6), "@tex_3");
  // iconv refuses invalid UTF-8.
  const std::string path = testing::TempDir() + "/tex_name_utf8.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs((cut + "\n" + findTextureName(w, false)).c_str(), f);
  std::fclose(f);
  EXPECT_EQ(std::system(("iconv -f UTF-8 -t UTF-16LE " + path + " > /dev/null").c_str()), 0);
  std::remove(path.c_str());
}

TEST_F(TexDispatchTest, NormalMapSuffixOnlyForItsClassAndOnlyWhenFirstNamed) {
  HostTexmap* normal = map(kNormalMap, u"Normal");
  HostTexmap* other = map(kUnknown, u"Other");
  // Exporting the other map first uses number 0, and shows that passing a suffix has no effect for
  // a class other than the normal map's.
  exportTexmap(0, other, flags, "bump");
  exportTexmap(0, normal, flags, "bump");
  exportTexmap(0, normal, flags, "other");
  exportTexmap(0, normal, flags, nullptr);
  EXPECT_STREQ(findTextureName(other, false), "Other@tex_0");
  EXPECT_STREQ(findTextureName(normal, false), "Normal@tex_1_bump");
  // The mono name is made separately from the colour name, here without a suffix argument, so
  // "_bump" does not carry over.
  exportTexmap(0, normal, withMono(flags));
  EXPECT_STREQ(findTextureName(normal, true), "Normal@tex_mono_0");
}

TEST_F(TexDispatchTest, TableRowsAcceptTranslatorsAndOtherClassesDoNot) {
  const std::vector<TexmapTableRow>& rows = texmapTableRows();
  // The count is fixed here, so adding or removing a table row means changing this number too.
  EXPECT_EQ(rows.size(), 57u);
  // No Class_ID twice.
  for (size_t i = 0; i < rows.size(); i++)
    for (size_t j = i + 1; j < rows.size(); j++)
      EXPECT_FALSE(rows[i].classA == rows[j].classA && rows[i].classB == rows[j].classB) << i << " " << j;
  EXPECT_TRUE(isTexmapTableClass(Class_ID(0x139f22c6, 0x13f6a914)));
  // Both halves count.
  EXPECT_FALSE(isTexmapTableClass(Class_ID(0x240, 1)));
  // Registration only fills rows that exist. For a class without one it returns false and a later
  // lookup still finds nothing.
  EXPECT_FALSE(registerTexmapTranslator(kUnknown, testChecker));
  EXPECT_EQ(findTexmapTranslator(kUnknown), nullptr);
  EXPECT_TRUE(registerTexmapTranslator(kChecker, testChecker));
  EXPECT_EQ(findTexmapTranslator(kChecker), &testChecker);
  // Registering null is accepted and empties the row, which sets up the check of a row without
  // translator below.
  EXPECT_TRUE(registerTexmapTranslator(kChecker, nullptr));
  EXPECT_EQ(findTexmapTranslator(kChecker), nullptr);
  // A row without translator takes the unsupported path.
  exportTexmap(0, checker(u"Plain"), flags);
  EXPECT_EQ(typeOf("Plain@tex_0"), "TexAColorOp");
}

TEST_F(TexDispatchTest, SameMapTwiceIsOnePluginFilledOnce) {
  registerTexmapTranslator(kChecker, testChecker);
  HostTexmap* m = checker(u"Twice");
  TeskPlugin* first = exportTexmap(0, m, flags);
  TeskPlugin* second = exportTexmap(0, m, flags);
  EXPECT_EQ(first, second);
  EXPECT_EQ(checkerFills, 1);
  EXPECT_EQ(value(first, "fill"), "int 1");
  // With the replace bit the plugin is made and filled anew.
  NodeUpdateFlags replace = flags;
  // testChecker hands this bit to newPlugin, which then reports the plugin as not existing, so the
  // filling runs again under the unchanged name.
  replace.nodeFlags |= kTexFlagReplace;
  TeskPlugin* third = exportTexmap(0, m, replace);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(checkerFills, 2);
  EXPECT_EQ(value(third, "fill"), "int 2");
  EXPECT_STREQ(third->getPluginName(), "Twice@tex_0");
}

TEST_F(TexDispatchTest, UnsupportedClassWarnsOnEveryDispatchAndIsTransparentBlack) {
  HostTexmap* m = map(kUnknown, u"Odd", u"Odd Class");
  TeskPlugin* p = exportTexmap(0, m, flags);
  // The parameter's address is kept from before the second dispatch. It is only compared
  // afterwards, not read, because the parameter may have been replaced by then.
  TUtils::TeskPluginParameter* first = p->getParam("color_a");
  EXPECT_EQ(exportTexmap(0, m, flags), p);
  EXPECT_EQ(typeOf("Odd@tex_0"), "TexAColorOp");
  EXPECT_EQ(value(p, "color_a"), "acolor (0 0 0 0)");
  EXPECT_NE(p->getParam("color_a"), first);  // attached again on the second dispatch
  const plugintest::Message w = plugintest::warning("Unsupported texture Odd (Odd Class)");
  EXPECT_EQ(log.messages, (std::vector<plugintest::Message>{w, w}));
}

TEST_F(TexDispatchTest, WarningsGoToTheProductionPluginWithoutSessionAndLongOnesAreCut) {
  // SetUp installed the recording callback as the session's sink. With it removed, warnings can
  // only reach the production plugin, which does not exist until LibInitialize.
  setSessionProgressCallback(nullptr);
  HostTexmap* m = map(kUnknown, u"Quiet");
  // Neither sink: no message, the stand-in all the same.
  ASSERT_EQ(getMaxRendProg(), nullptr);
  EXPECT_EQ(exportWarningSink(), nullptr);
  EXPECT_NE(exportTexmap(0, m, flags), nullptr);

  LibInitialize();
  TkMAXRendProg* prog = getMaxRendProg();
  ASSERT_NE(prog, nullptr);
  prog->clearLog(0);
  exportTexmap(0, m, flags);
  ASSERT_EQ(prog->getNumLogLines(), 1);
  EXPECT_STREQ(prog->getLogText(0), "Unsupported texture Quiet (Test Map)");
  EXPECT_EQ(prog->getLogLevel(0), TUtils::kLevelWarning);

  // A text the sink would drop is cut to what it takes.
  std::u16string longName(600, u'n');
  exportTexmap(0, map(kUnknown, longName.c_str()), flags);
  ASSERT_EQ(prog->getNumLogLines(), 2);
  const std::string text = prog->getLogText(1);
  // "Unsupported texture " takes 20 characters, so at most 491 of the 600 n's fit and the class
  // name is lost.
  EXPECT_EQ(text.size(), 511u);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("Unsupported texture nnn", 0), 0u);
  LibShutdown();
}

TEST_F(TexDispatchTest, TimeDependentMapsAreASetEmptiedWithTheExport) {
  HostTexmap* a = map(kUnknown, u"Sequence");
  HostTexmap* b = map(kUnknown, u"List");
  // Adding a twice and adding null leave two entries, kept in the order of first adding. An index
  // past the end gives null.
  sequenceTexmaps().add(a);
  sequenceTexmaps().add(b);
  sequenceTexmaps().add(a);
  sequenceTexmaps().add(nullptr);
  ASSERT_EQ(sequenceTexmaps().count(), 2);
  EXPECT_EQ(sequenceTexmaps().get(0), a);
  EXPECT_EQ(sequenceTexmaps().get(1), b);
  EXPECT_EQ(sequenceTexmaps().get(2), nullptr);
  sequenceTexmaps().remove(a);
  EXPECT_FALSE(sequenceTexmaps().contains(a));
  EXPECT_TRUE(sequenceTexmaps().contains(b));
  endSceneExport();
  EXPECT_EQ(sequenceTexmaps().count(), 0);
}

TEST_F(TexDispatchTest, MapTreeGivesPluginTree) {
  registerTexmapTranslator(kChecker, testChecker);
  HostTexmap* floor = checker(u"Floor");
  StdUVGen* gen = addUVGen(floor);
  gen->SetTextureTiling(StdUVGen::U_MIRROR | StdUVGen::V_WRAP);
  gen->SetMapChannel(2);
  floor->SetReference(1, nullptr);
  StdTexoutGen* out = new StdTexoutGen();
  // testChecker reads reference 1 as the output object and passes it to wrapTextureOutput.
  floor->ReplaceReference(1, out);
  out->Block()->SetValue(StdTexoutGen::rgb_level, 0, 2.0f);
  HostTexmap* inner = checker(u"Inner");
  addUVGen(inner)->SetUVWSource(1);
  floor->ReplaceReference(2, inner);
  HostTexmap* odd = map(kUnknown, u"Odd", u"Odd Class");
  floor->ReplaceReference(3, odd);
  // The inner checker also as a mono texture, and the odd map met twice.
  TeskPlugin* root = exportTexmap(0, floor, flags);
  ASSERT_NE(root, nullptr);
  // The mono export gets its own name and therefore a second plugin beside the colour one made
  // through color1.
  exportTexmap(0, inner, withMono(flags));
  exportTexmap(0, odd, flags);
  EXPECT_EQ(exportTexmap(0, floor, flags), root);
  textest::expectGolden(dump(), "tex_dispatch_tree.txt");
  // The odd map warns once inside the first floor export and once when dispatched directly. The
  // repeated floor export finds its plugin filled and does not descend to the sub-maps, so there
  // is no third warning.
  EXPECT_EQ(log.messages.size(), 2u);
}

}  // namespace
