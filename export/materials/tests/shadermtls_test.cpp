// The OSL, GLSL and MDL materials: their parameters, the flags their texture-valued shader
// parameters are translated with, the MDL data record handed to the core's material byte for
// byte, the MDL search path, and the displacement wiring. Golden dumps of the MDL and GLSL
// materials.
#include <cstring>
#include <string>
#include <vector>

#include "export/materials/brdfdispatch.h"
#include "export/materials/mtlexport.h"
#include "export/materials/shadermtls.h"
#include "export/textures/tests/textest.h"
#include "platform/core/mdldata.h"
#include "platform/maxsdk/shaderclasses.h"

namespace {

using TUtils::TeskPlugin;

// Textures of this class go to leafTranslator, which SetUp registers for it, so a test can read
// back what a shader material passed down.
const Class_ID kLeafClass(0x200, 0);

// The arguments of the latest leafTranslator call, copied because the context belongs to the
// caller. The time starts at -1, a time no test here exports at, so a leaf that was not reached
// cannot pass for one translated at time 0.
struct LeafCall {
  TimeValue time = -1;
  NodeUpdateFlags flags;
  std::string suffix;
};
LeafCall lastLeaf;

// Records the call, then makes a bare TexAColor under the name the context asks for, which gives
// the material a real plugin to refer to. A null suffix is stored as "(null)": a std::string must
// not be built from a null pointer, and the text keeps null apart from an empty suffix.
TeskPlugin* leafTranslator(TexExportContext* ctx) {
  lastLeaf.time = ctx->time;
  lastLeaf.flags = ctx->flags;
  lastLeaf.suffix = ctx->nameSuffix ? ctx->nameSuffix : "(null)";
  bool existed = false;
  return PluginManagerUtils::global().newPlugin(ctx->pluginName, "TexAColor", existed, {});
}

// One float, one texture and one colour, so that a parameter list shows three kinds of value. The
// texture has to keep id 1, because material() assigns its map by that number.
const std::vector<DescribedParam>& shaderParams() {
  static const std::vector<DescribedParam> p = {DescribedValue(0, u"roughness", TYPE_FLOAT, 0.25f),
                                                DescribedValue(1, u"base_color_tex", TYPE_TEXMAP),
                                                DescribedValue(2, u"tint", TYPE_RGBA, 1, 0.8f, 0.6f)};
  return p;
}

// Builds shader materials with or without a block of shader parameters and keeps them in a holder
// until the test ends.
class ShaderMtlTest : public textest::TexTest {
 protected:
  // lastLeaf is a global and outlives a test, so it is reset here; otherwise a record from an
  // earlier test could satisfy the checks.
  void SetUp() override {
    TexTest::SetUp();
    registerTexmapTranslator(kLeafClass, leafTranslator);
    lastLeaf = LeafCall();
  }
  // The materials are released while the base fixture is still up, since they refer to maps that
  // came from it.
  void TearDown() override {
    holder_.ReleaseAll();
    TexTest::TearDown();
  }
  // With withParams the material gets a second block under kShaderParamsBlock whose texture
  // parameter holds the map "Base"; without it only the material's own settings exist.
  ShaderMtl* material(Class_ID cid, const char16_t* name, bool withParams) {
    ShaderMtl* m = NewShaderMtl(cid);
    m->SetName(name);
    if (withParams) {
      IParamBlock2* pb = m->AddParamBlock(DescribedBlockDesc(shaderParams(), kShaderParamsBlock, u"shader"));
      pb->SetValue(1, 0, map(kLeafClass, u"Base"));
    }
    holder_.Add(m);
    return m;
  }
  // Block 0 holds the material's own settings such as file and module, apart from the shader
  // parameters that material() adds.
  static IParamBlock2* settings(Mtl* m) { return m->GetParamBlockByID(0); }

  scenedesc::ObjectHolder holder_;
};

TEST_F(ShaderMtlTest, MdlGoldenRecordAndDisplacement) {
  ShaderMtl* mdl = material(TK_MDL_MTL_CLASS_ID, u"Carpaint", true);
  IParamBlock2* pb = settings(mdl);
  pb->SetValue(MdlMtl::file, 0, u"C:/mdl/vehicles/carpaint.mdl");
  pb->SetValue(MdlMtl::module, 0, u"::vehicles::carpaint");
  pb->SetValue(MdlMtl::material, 0, u"metallic");
  // The words are compared as bytes further down: 0x04030201 lies in memory as 1, 2, 3, 4 on a
  // little-endian machine, and -1 as four 0xff. The second word has its top bit set, which would
  // show a sign error.
  const int words[4] = {0x04030201, int(0x88776655), 0, -1};
  for (int i = 0; i < 4; i++) pb->SetValue(MdlMtl::mdl_data, 0, words[i], i);
  bool existed = false;
  TeskPlugin* displaced = PluginManagerUtils::global().newPlugin("Car@displaced", "GeomDisplacedMesh", existed, {});
  auto* holder = static_cast<MtlDisplacementHolder*>(mdl->GetInterface(kMtlDisplacementHolderInterface));
  ASSERT_NE(holder, nullptr);
  // The mesh must be in the holder before the export, because the export itself writes the two
  // displacement parameters onto it.
  holder->setDisplacedMesh(displaced);

  TeskPlugin* p = exportMtlMDL(0, mdl, "Carpaint@mtl", flags);
  ASSERT_NE(p, nullptr);
  textest::expectGolden(dump(), "shader_mdl_material.txt");
  EXPECT_EQ(value(displaced, "displacement_tex_color"), "plugin \"Carpaint@mtl\":\"displacement_tex\"");
  EXPECT_EQ(value(displaced, "displacement_amount"), "float 1");

  auto* data =
      static_cast<TUtils::MdlMaterialDataInterface*>(p->newInterface(TUtils::MdlMaterialDataInterface::kInterfaceID));
  ASSERT_NE(data, nullptr);
  const unsigned char want[16] = {1, 2, 3, 4, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::memcmp(data->getMdlData(), want, sizeof want), 0);
}

TEST_F(ShaderMtlTest, MdlPathListAndStops) {
  struct Case {
    const char16_t* file;
    const char* want;  // "" for no parameter
  };
  // The path list is the directory part of the file with its slashes turned into backslashes,
  // which the dump doubles. A bare or empty file name has no directory, so the parameter is left
  // off.
  const Case cases[] = {{u"C:/mdl/lib/x.mdl", "string \"C:\\\\mdl\\\\lib\""}, {u"x.mdl", ""}, {u"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MSTR(c.file).ToUTF8());
    ShaderMtl* mdl = material(TK_MDL_MTL_CLASS_ID, u"Path", false);
    settings(mdl)->SetValue(MdlMtl::file, 0, c.file);
    // The cases share one plugin name, so the replace bit is needed to have the material
    // translated again for each file.
    NodeUpdateFlags replace;
    replace.nodeFlags = kTexFlagReplace;
    EXPECT_EQ(value(exportMtlMDL(0, mdl, "Path@mtl", replace), "mdl_path_list"), c.want);
  }

  // No displacement plugin in the holder: a displaced mesh of the scene is not touched.
  ShaderMtl* plain = material(TK_MDL_MTL_CLASS_ID, u"Plain", false);
  bool existed = false;
  TeskPlugin* loose = PluginManagerUtils::global().newPlugin("Loose@displaced", "GeomDisplacedMesh", existed, {});
  ASSERT_NE(exportMtlMDL(0, plain, "Plain@mtl", flags), nullptr);
  EXPECT_EQ(loose->getNumParams(), 0);

  ShaderMtl* noUV = material(TK_MDL_MTL_CLASS_ID, u"No UV", false);
  // Without reference 2 the export answers null, but by then the plugin exists and mdl_module has
  // been written. A null result therefore does not mean that nothing was created.
  noUV->DeleteReference(2);
  EXPECT_EQ(exportMtlMDL(0, noUV, "NoUV@mtl", flags), nullptr);
  EXPECT_EQ(value(plugin("NoUV@mtl"), "mdl_module"), "string \"\"") << "the plugin stays, partly filled";
  EXPECT_EQ(exportMtlMDL(0, nullptr, "None@mtl", flags), nullptr);
}

// A material's shader textures are translated at the caller's time with a fresh full-export
// record marked as reached through a shader, named after the material.
TEST_F(ShaderMtlTest, ShaderTexturesGetFreshFlags) {
  ShaderMtl* osl = material(TK_OSL_MTL_CLASS_ID, u"Skin", true);
  settings(osl)->SetValue(OslMtl::shader_file, 0, u"skin.osl");
  settings(osl)->SetValue(OslMtl::output_closure, 0, u"result");
  // The caller's record differs from the expected one in node flags, part flags and level, so
  // passing it through unchanged would fail the three checks below.
  NodeUpdateFlags caller;
  caller.nodeFlags = kTexFlagReplace | kTexFlagRegister;
  caller.partFlags = 0x04;
  caller.setLevel(3);
  TeskPlugin* p = exportMtlOSL(160, osl, "Skin@mtl", caller);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(lastLeaf.time, 160);
  EXPECT_EQ(lastLeaf.flags.nodeFlags, 0);
  EXPECT_EQ(lastLeaf.flags.level(), 1);
  EXPECT_EQ(lastLeaf.flags.partFlags, 0x83);
  EXPECT_EQ(lastLeaf.suffix, "Skin@mtl");
  // Names and values alternate in the order of shaderParams(). The texture appears as a reference
  // to the leaf's plugin, and the colour as a list of three floats.
  EXPECT_EQ(value(p, "input_parameters"),
            "mixed list [string \"roughness\", float 0.25, string \"base_color_tex\", plugin \"Base@tex_0\", "
            "string \"tint\", float list [1, 0.800000012, 0.600000024]]");
  EXPECT_EQ(value(p, "include_path"), "");
}

TEST_F(ShaderMtlTest, GlslMaterialGoldenAndEntry) {
  ShaderMtl* glsl = material(TK_GLSL_MTL_CLASS_ID, u"Toon", true);
  settings(glsl)->SetValue(GlslShader::shader_file, 0, u"toon.glsl");
  settings(glsl)->SetValue(GlslShader::use_inline_shader, 0, 1);
  settings(glsl)->SetValue(GlslShader::inline_shader, 0, u"void main(){}");
  // exportMaterial finds its translator by the material's class, so the shader translators must be
  // registered first, unlike in the tests that call an export function directly.
  registerShaderMaterialTranslators();
  NodeUpdateFlags full;
  full.setFullExport();
  TeskPlugin* p = exportMaterial(0, glsl, nullptr, &full);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(TUtils::pluginTypeName(p), "MtlGLSL") << "a complete material, not wrapped in a shell";
  textest::expectGolden(dump(), "shader_glsl_material.txt");
  // The registrations are not tied to the fixture, so they are cleared here to keep them from
  // reaching other tests.
  registerMaterialTranslator(MtlClassIDs::oslMaterial(), nullptr);
  registerMaterialTranslator(MtlClassIDs::glslMaterial(), nullptr);
  registerMaterialTranslator(MtlClassIDs::mdlMaterial(), nullptr);
}

}  // namespace
