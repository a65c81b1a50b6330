// The OSL and GLSL shader maps: their fixed parameters, the shader's own parameters over the
// host's enumeration (every value type, textures translated through the dispatcher with the
// shader-parameter mark, the texture/uniform split of GLSL), the inline GLSL source in Base64
// as coreutils writes it, and the stops. Golden dumps of both maps.
#include <string>
#include <vector>

#include "export/textures/shadertex.h"
#include "export/textures/tests/textest.h"
#include "plugins/genericlistparam.h"
#include "plugins/listparams.h"
#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace {

using TUtils::TeskPlugin;

// The tests build shader maps around a described parameter block, translate them with exportTexmap
// and check the resulting plugins, either against a golden dump or parameter by parameter. A leaf
// translator registered for this class plays the part of the textures and leaves what it was given
// in lastLeaf, which SetUp clears before each test. The exported lists hold a name followed by its
// value, so parameter i has its name at entry 2i and its value at 2i + 1. Maps made by the fixture
// stay in its holder until TearDown.
const Class_ID kLeafClass(0x200, 0);

// What the leaf translator saw of its last context.
struct LeafCall {
  uint8_t partFlags = 0;
  std::string suffix;
  int calls = 0;
};
// leafTranslator is registered as a plain function and cannot reach the fixture, so its record
// lives at file level and has to be reset for every test.
LeafCall lastLeaf;

// A leaf map: a constant texture, recording the context it was translated with. A map named
// "Broken..." gives no plugin.
TeskPlugin* leafTranslator(TexExportContext* ctx) {
  // The context is recorded before the name is tested, so a "Broken" map that gives no plugin
  // still counts as a call.
  lastLeaf.partFlags = ctx->flags.partFlags;
  // A missing suffix is stored as "(null)", which keeps it apart from an empty one.
  lastLeaf.suffix = ctx->nameSuffix ? ctx->nameSuffix : "(null)";
  lastLeaf.calls++;
  // Searching backwards from position 0 can match only at the start of the name: "Broken spec"
  // fails, while a name with the word further on gives a plugin.
  if (std::u16string(ctx->texmap->GetName().data()).rfind(u"Broken", 0) == 0) return nullptr;
  bool existed = false;
  return PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexAColor", existed, {});
}

// The shader parameters the tests declare: one of each type a block can hold.
const std::vector<DescribedParam>& everyTypeParams() {
  // Each id equals the position in this table, and the tests use the bare numbers (11 is
  // "pattern"). Inserting an entry in the middle would shift them, as well as the expected rows
  // and the golden dump.
  static const std::vector<DescribedParam> p = {
      DescribedValue(0, u"Kd", TYPE_FLOAT, 0.75f),
      DescribedValue(1, u"steps", TYPE_INT, 3),
      DescribedValue(2, u"flip", TYPE_BOOL, 1),
      DescribedValue(3, u"label", TYPE_STRING),
      DescribedValue(4, u"Cs", TYPE_RGBA, 1, 0.5f, 0.25f),
      DescribedValue(5, u"offset", TYPE_POINT3, 1, 2, 3),
      DescribedValue(6, u"plane", TYPE_POINT4, 1, 2, 3),
      DescribedValue(7, u"tint", TYPE_FRGBA, 0.1f, 0.2f, 0.3f),
      DescribedValue(8, u"uv", TYPE_POINT2, 4, 5),
      DescribedParam{9, u"counts", TYPE_INT_TAB, {7, 0, 0, 0}, 2},
      DescribedParam{10, u"masks", TYPE_BOOL_TAB, {1, 0, 0, 0}, 3},
      DescribedValue(11, u"pattern", TYPE_TEXMAP),
      DescribedValue(12, u"unused", TYPE_TEXMAP),
      DescribedValue(13, u"xform", TYPE_MATRIX3),  // no shader value type: not enumerated
  };
  return p;
}
const std::vector<DescribedParam>& glslParams() {
  // The float stands between two maps, so a split by kind has to collect ids 0 and 2 into one list
  // and leave only id 1 for the other.
  static const std::vector<DescribedParam> p = {DescribedValue(0, u"diffuseTex", TYPE_TEXMAP),
                                                DescribedValue(1, u"gain", TYPE_FLOAT, 2),
                                                DescribedValue(2, u"specTex", TYPE_TEXMAP)};
  return p;
}

class ShaderTexTest : public textest::TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    registerShaderTexTranslators();
    registerTexmapTranslator(kLeafClass, leafTranslator);
    lastLeaf = LeafCall();
  }
  void TearDown() override {
    // The maps are released while the base fixture is still up, since its TearDown runs
    // afterwards.
    holder_.ReleaseAll();
    TexTest::TearDown();
  }

  // Passing null for params leaves the map without a shader block; shaderBlock() must not be used
  // on such a map. The pointer returned is for use within the test only, as the holder releases
  // the map in TearDown.
  ShaderTexmap* shader(Class_ID cid, const char16_t* name, const std::vector<DescribedParam>* params) {
    ShaderTexmap* m = NewShaderTexmap(cid);
    m->SetName(name);
    if (params) m->AddParamBlock(DescribedBlockDesc(*params, kShaderParamsBlock, u"shader"));
    holder_.Add(m);
    return m;
  }
  // The fixed settings and the shader's own parameters sit in separate blocks with separate ids,
  // so an id means something only together with its block.
  static IParamBlock2* settings(Animatable* m) { return m->GetParamBlockByID(0); }
  static IParamBlock2* shaderBlock(Animatable* m) { return m->GetParamBlockByID(kShaderParamsBlock); }

  scenedesc::ObjectHolder holder_;
};

TEST_F(ShaderTexTest, OslMapGoldenWithEveryValueType) {
  ShaderTexmap* osl = shader(TK_OSL_TEX_CLASS_ID, u"Bricks", &everyTypeParams());
  settings(osl)->SetValue(OslTex::shader_file, 0, u"C:\\shaders\\bricks.osl");
  settings(osl)->SetValue(OslTex::output_color, 0, u"Cout");
  settings(osl)->SetValue(OslTex::include_path, 0, u"C:\\shaders\\include");
  IParamBlock2* params = shaderBlock(osl);
  params->SetValue(3, 0, u"m\u00f6rtel");
  // The declarations above give "plane" and "tint" three numbers each; the fourth components, 4
  // and 0.4, come from these full values.
  params->SetValue(6, 0, Point4(1, 2, 3, 4));
  params->SetValue(7, 0, AColor(0.1f, 0.2f, 0.3f, 0.4f));
  params->SetValue(8, 0, Point2(4, 5));
  // The last argument is the table index: "counts" gets -2 in the second of its two entries, and
  // "masks" below gets 0 in the last of its three.
  params->SetValue(9, 0, -2, 1);
  params->SetValue(10, 0, 0, 2);
  params->SetValue(11, 0, map(kLeafClass, u"Mortar"));
  TeskPlugin* p = exportTexmap(0, osl, flags);
  ASSERT_NE(p, nullptr);
  textest::expectGolden(dump(), "shader_osl_map.txt");
}

// The value list as the core reads it: per entry its name, then the value's type and count.
TEST_F(ShaderTexTest, ValuesAreTypedAsTheCoreReadsThem) {
  ShaderTexmap* osl = shader(TK_OSL_TEX_CLASS_ID, u"Typed", &everyTypeParams());
  shaderBlock(osl)->SetValue(11, 0, map(kLeafClass, u"Pattern"));
  TUtils::TeskPluginParameter* list = exportTexmap(0, osl, flags)->getParam("input_parameters");
  ASSERT_NE(list, nullptr);
  struct Row {
    const char* name;
    TUtils::TeskParameterType type;
    int count;  // -1: a single value
  };
  const Row rows[] = {
      {"Kd", TUtils::kParamFloat, -1},     {"steps", TUtils::kParamInt, -1}, {"flip", TUtils::kParamBool, -1},
      {"label", TUtils::kParamString, -1}, {"Cs", TUtils::kParamFloat, 3},   {"offset", TUtils::kParamFloat, 3},
      {"plane", TUtils::kParamFloat, 4},   {"tint", TUtils::kParamFloat, 4}, {"uv", TUtils::kParamFloat, 2},
      {"counts", TUtils::kParamInt, 2},    {"masks", TUtils::kParamBool, 3}, {"pattern", TUtils::kParamPlugin, -1}};
  // Twelve rows make 24 entries. The block declares 14 parameters, but "unused" has no map and
  // "xform" is not enumerated, and neither leaves even its name behind.
  ASSERT_EQ(list->getCount(0.0), 2 * int(std::size(rows))) << "the empty map and the matrix add nothing";
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].name);
    // For "Cs", i is 4, so its name is at entry 8 and its value at entry 9.
    const int e = int(2 * i);
    EXPECT_STREQ(list->getString(e, 0.0), rows[i].name);
    // A single value shows its type in the outer list. One with components is a nested list, which
    // has to be entered before its count and type can be read.
    if (rows[i].count < 0) {
      EXPECT_EQ(list->getType(e + 1, 0.0), rows[i].type);
      continue;
    }
    ASSERT_EQ(list->pushListIndex(e + 1), 2) << "the value is entered";
    EXPECT_EQ(list->getCount(0.0), rows[i].count);
    EXPECT_EQ(list->getType(0, 0.0), rows[i].type);
    // Without leaving the nested list, the next row would look for its name among the components
    // of this one.
    list->popListIndex();
  }
  // Entry 23 is 2 * 11 + 1, the value of "pattern" in the last row.
  EXPECT_EQ(TUtils::asTeskPlugin(list->getObject(23, 0.0, nullptr)),
            plugin(findTextureName(shaderBlock(osl)->GetTexmap(11, 0), false)));
}

// Host values a block cannot hold reach the list as they came: a string object and a type the
// core has no reading for.
TEST_F(ShaderTexTest, TheExporterCopiesEveryHostValue) {
  auto* values = new DefGenericListParam("input_parameters");
  TexExportContext sub;
  TweakExporter exporter;
  exporter.subContext = &sub;
  exporter.values = values;
  MSTR text(u"object text");
  TweakParameter tstr;
  tstr.value.LoadObject(TYPE_TSTR, &text);
  tstr.name = "note";
  TweakParameter odd;
  odd.value.LoadDouble(2.5);
  odd.name = "weight";
  EXPECT_TRUE(exporter.onParameter(tstr));
  EXPECT_TRUE(exporter.onParameter(odd));
  // Each accepted parameter adds a name and a value: the text is entry 1, and the number after it
  // is entry 3.
  EXPECT_EQ(values->getType(1, 0.0), TUtils::kParamString);
  EXPECT_STREQ(values->getString(1, 0.0), "object text");
  // The entry is kept even without a type, so the pairs behind it would stay aligned.
  EXPECT_EQ(values->getType(3, 0.0), TUtils::kParamNone) << "a double has no renderer type";

  // Without a value list a plain value stops the enumeration; a texture does not.
  TweakExporter bare;
  bare.subContext = &sub;
  EXPECT_FALSE(bare.onParameter(odd));
  TweakParameter empty;
  empty.value.LoadObject(TYPE_TEXMAP, nullptr);
  EXPECT_TRUE(bare.onParameter(empty));
  attachTexParam(nullptr, values);
}

TEST_F(ShaderTexTest, ShaderTexturesAreMarkedAndNamedAsAnyMap) {
  ShaderTexmap* osl = shader(TK_OSL_TEX_CLASS_ID, u"Marked", &glslParams());
  Texmap* shared = map(kLeafClass, u"Shared");
  shaderBlock(osl)->SetValue(0, 0, shared);
  NodeUpdateFlags replace;
  replace.nodeFlags = kTexFlagReplace;
  // This bit is there to show that the mark is added to the caller's part flags and does not
  // replace them.
  replace.partFlags = 0x02;
  // The map is translated on its own first: that proves the mark is absent outside a shader and
  // yields the plugin which the shader's list must refer to later.
  TeskPlugin* direct = exportTexmap(0, shared, flags);
  EXPECT_EQ(lastLeaf.partFlags & kTexPartShaderParam, 0);
  TeskPlugin* p = exportTexmap(0, osl, replace);
  const std::string shaderName = findTextureName(osl, false);
  EXPECT_EQ(lastLeaf.partFlags, kTexPartShaderParam | 0x02) << "the map's own flags plus the mark";
  EXPECT_EQ(lastLeaf.suffix, shaderName);
  TUtils::TeskPluginParameter* list = p->getParam("input_parameters");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getObject(1, 0.0, nullptr), direct) << "one plugin for the map used directly and as a parameter";
}

TEST_F(ShaderTexTest, OslIncludePathAndStops) {
  ShaderTexmap* none = shader(TK_OSL_TEX_CLASS_ID, u"No include", nullptr);
  TeskPlugin* p = exportTexmap(0, none, flags);
  // value() gives "" for a parameter that is absent, while a text that is present but empty reads
  // as string "". The two checks here tell these cases apart.
  EXPECT_EQ(value(p, "include_path"), "") << "an empty include path is left out";
  EXPECT_EQ(value(p, "output_alpha"), "string \"\"") << "a missing text gives an empty string";
  EXPECT_EQ(p->getParam("input_parameters"), nullptr) << "no enumeration without shader parameters";

  ShaderTexmap* noUV = shader(TK_OSL_TEX_CLASS_ID, u"No UV", nullptr);
  settings(noUV)->SetValue(OslTex::shader_file, 0, u"a.osl");
  // With reference 1 gone the translator stops before it sets "uvwgen" and returns null, yet keeps
  // what it had written until then.
  noUV->DeleteReference(1);
  const std::string before = dump();
  TexExportContext ctx;
  ctx.texmap = noUV;
  // The translator is called directly here and not through exportTexmap, so the test has to supply
  // the plugin name itself.
  ctx.pluginName = "No UV@manual";
  EXPECT_EQ(exportTexOSL(ctx), nullptr);
  TeskPlugin* partial = plugin("No UV@manual");
  ASSERT_NE(partial, nullptr) << "the plugin stays, partly filled";
  EXPECT_EQ(value(partial, "shader_file"), "string \"a.osl\"");
  EXPECT_EQ(partial->getParam("uvwgen"), nullptr);

  TexExportContext empty;
  EXPECT_EQ(exportTexOSL(empty), nullptr);
}

// Shader translators set their parameters again when the plugin exists.
TEST_F(ShaderTexTest, ParametersAreSetOnEveryCall) {
  ShaderTexmap* osl = shader(TK_OSL_TEX_CLASS_ID, u"Edited", nullptr);
  settings(osl)->SetValue(OslTex::shader_file, 0, u"first.osl");
  TeskPlugin* first = exportTexmap(0, osl, flags);
  settings(osl)->SetValue(OslTex::shader_file, 0, u"second.osl");
  TeskPlugin* second = exportTexmap(0, osl, flags);
  // The same pointer together with the second file name proves that the existing plugin was
  // written again, not replaced.
  EXPECT_EQ(first, second);
  EXPECT_EQ(value(second, "shader_file"), "string \"second.osl\"");
}

TEST_F(ShaderTexTest, GlslSplitsTexturesFromUniforms) {
  ShaderTexmap* glsl = shader(TK_GLSL_TEX_CLASS_ID, u"Glsl", &glslParams());
  settings(glsl)->SetValue(GlslShader::shader_file, 0, u"fx.glsl");
  // The stored 5 is expected as int 1 below: this setting is exported as on or off, not as its
  // number.
  settings(glsl)->SetValue(GlslShader::clamp_result, 0, 5);
  shaderBlock(glsl)->SetValue(0, 0, map(kLeafClass, u"Diffuse"));
  shaderBlock(glsl)->SetValue(2, 0, map(kLeafClass, u"Broken spec"));
  TeskPlugin* p = exportTexmap(0, glsl, flags);
  ASSERT_NE(p, nullptr);
  textest::expectGolden(dump(), "shader_glsl_map.txt");
  EXPECT_EQ(value(p, "clamp_result"), "int 1");
  TUtils::TeskPluginParameter* textures = p->getParam("textures");
  ASSERT_NE(textures, nullptr);
  // The failed map keeps its place, so the entries of "textures" still match the shader's texture
  // parameters by position.
  ASSERT_EQ(textures->getCount(0.0), 2) << "a failed texture is kept as a null entry";
  EXPECT_EQ(textures->getObject(0, 0.0, nullptr), plugin(findTextureName(shaderBlock(glsl)->GetTexmap(0, 0), false)));
  EXPECT_EQ(textures->getObject(1, 0.0, nullptr), nullptr);
  TUtils::TeskPluginParameter* uniforms = p->getParam("uniforms");
  ASSERT_NE(uniforms, nullptr);
  // One uniform gives two entries, its name and its value; the two texture parameters do not
  // appear here.
  ASSERT_EQ(uniforms->getCount(0.0), 2);
  EXPECT_STREQ(uniforms->getString(0, 0.0), "gain");
}

// The inline source: Base64 of its UTF-8 bytes, exactly as coreutils encodes them.
TEST_F(ShaderTexTest, InlineShaderIsBase64OfItsUtf8Bytes) {
  if (!testsupport::haveTool("base64")) GTEST_SKIP() << "coreutils base64 is not installed";
  testsupport::TempFolder dir("tkinline");
  ASSERT_TRUE(dir.ok());
  struct Case {
    int use;
    const char16_t* source;
    bool expectInline;
  };
  // An empty source is left out even when the switch is on, and a switch of 0 leaves out a good
  // one. The single "a" needs padding in Base64, and the third source has characters of two and
  // three UTF-8 bytes.
  const Case cases[] = {
      {1, u"", false},
      {1, u"void main() { gl_FragColor = vec4(1.0); }", true},
      {3, u"// gr\u00fc\u00df \u4e16\u754c\nvoid main() {}", true},
      {1, u"a", true},
      {0, u"void main() {}", false},
  };
  for (const Case& c : cases) {
    const std::string utf8 = MSTR(c.source).ToUTF8();
    SCOPED_TRACE(utf8);
    ShaderTexmap* glsl = shader(TK_GLSL_TEX_CLASS_ID, u"Inline", nullptr);
    settings(glsl)->SetValue(GlslShader::use_inline_shader, 0, c.use);
    settings(glsl)->SetValue(GlslShader::inline_shader, 0, c.source);
    NodeUpdateFlags replace;
    replace.nodeFlags = kTexFlagReplace;
    TeskPlugin* p = exportTexmap(0, glsl, replace);
    // The switch is written as stored, so 3 stays 3, unlike "clamp_result", which is reduced to 1.
    EXPECT_EQ(value(p, "use_inline_shader"), "int " + std::to_string(c.use));
    TUtils::TeskPluginParameter* inlined = p->getParam("inline_shader");
    ASSERT_EQ(inlined != nullptr, c.expectInline);
    if (!inlined) continue;
    const std::string input = dir.write("source.txt", utf8);
    // With -w0 the tool neither wraps its lines nor ends with a newline, so its output can be
    // compared as it stands.
    const testsupport::CommandResult coreutils =
        testsupport::runCommand("base64 -w0 " + testsupport::shellQuote(input));
    ASSERT_EQ(coreutils.exitCode, 0);
    EXPECT_EQ(inlined->getString(0, 0.0), coreutils.output);
  }
}

}  // namespace
