// The OSL, GLSL and MDL materials. Like the shader maps they set every parameter on each call;
// texture-valued shader parameters are translated with flags of their own (a fresh full
// export record), the material's name as the normal map's suffix.
#include "export/materials/shadermtls.h"

#include "export/materials/brdfdispatch.h"
#include "export/textures/shadertex.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "foundation/paths.h"
#include "platform/core/mdldata.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The material's plugin and its block 0 (null when either is missing).
TeskPlugin* newShaderMtlPlugin(const char* name, const char* type, const NodeUpdateFlags& flags, Mtl* mtl,
                               IParamBlock2*& pb) {
  pb = nullptr;
  if (!mtl) return nullptr;
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(name, type, existed, flags);
  if (!plugin) return nullptr;
  pb = mtl->GetParamBlockByID(0);
  return plugin;
}

// The context of a material's texture-valued shader parameters.
TexExportContext materialSubContext(TimeValue time, const char* pluginName) {
  TexExportContext sub;
  sub.time = time;
  sub.flags.setFullExport();
  sub.nameSuffix = pluginName;
  return sub;
}

// The UV generator in reference ref of mtl, made into a generator plugin named after the
// material; false when the reference holds none.
bool materialUVWGen(Mtl* mtl, int ref, const char* pluginName, const NodeUpdateFlags& flags, TeskPlugin*& out) {
  ReferenceTarget* uv = mtl->GetReference(ref);
  if (!uv || uv->SuperClassID() != UVGEN_CLASS_ID) return false;
  out = exportUVWGen(static_cast<UVGen*>(uv), pluginName, flags, nullptr, 0);
  return true;
}

// One process-wide default UV generator for the GLSL material, made on first use.
UVGen* glslMaterialUVGen() {
  static UVGen* gen = GetNewDefaultUVGen();
  return gen;
}

constexpr int kOslUVGenRef = 1;
constexpr int kMdlUVGenRef = 2;

}  // namespace

TeskPlugin* exportMtlOSL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags) {
  IParamBlock2* pb;
  TeskPlugin* plugin = newShaderMtlPlugin(pluginName, "MtlOSL", flags, material, pb);
  if (!pb) return nullptr;
  setShaderStringParam(plugin, "shader_file", pb, OslMtl::shader_file);
  setShaderStringParam(plugin, "output_closure", pb, OslMtl::output_closure);
  TeskPlugin* uvw = nullptr;
  if (!materialUVWGen(material, kOslUVGenRef, pluginName, flags, uvw)) return nullptr;
  setPlugin(plugin, "uvwgen", uvw);
  setInt(plugin, "max_ray_depth", pb->GetInt(OslMtl::max_ray_depth, 0));
  setShaderIncludePath(plugin, material);
  TexExportContext sub = materialSubContext(time, pluginName);
  setShaderInputParameters(plugin, material, sub);
  return plugin;
}

TeskPlugin* exportMtlGLSL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags) {
  IParamBlock2* pb;
  TeskPlugin* plugin = newShaderMtlPlugin(pluginName, "MtlGLSL", flags, material, pb);
  if (!pb) return nullptr;
  setShaderStringParam(plugin, "shader_file", pb, GlslShader::shader_file);
  UVGen* uv = glslMaterialUVGen();
  if (!uv) return nullptr;
  setUVWGeneratorList(plugin, exportUVWGen(uv, pluginName, flags, nullptr, 0));
  setGlslOptions(plugin, pb);
  TexExportContext sub = materialSubContext(time, pluginName);
  setShaderUniforms(plugin, material, sub);
  return plugin;
}

TeskPlugin* exportMtlMDL(TimeValue time, Mtl* material, const char* pluginName, const NodeUpdateFlags& flags) {
  IParamBlock2* pb;
  TeskPlugin* plugin = newShaderMtlPlugin(pluginName, "MtlMDL", flags, material, pb);
  if (!pb) return nullptr;
  setShaderStringParam(plugin, "mdl_module", pb, MdlMtl::module);
  setShaderStringParam(plugin, "mdl_material", pb, MdlMtl::material);
  if (const MCHAR* file = pb->GetStr(MdlMtl::file, 0)) {
    const TUtils::CharString folder = TUtils::getFileFolder(MSTR(file).ToUTF8().c_str());
    if (folder.ptr() && *folder.ptr())
      attachTexParam(plugin, new TUtils::DefStringParam("mdl_path_list", folder.ptr(), 0));
  }
  TeskPlugin* uvw = nullptr;
  if (!materialUVWGen(material, kMdlUVGenRef, pluginName, flags, uvw)) return nullptr;
  setUVWGeneratorList(plugin, uvw);
  setInt(plugin, "max_ray_depth", pb->GetInt(MdlMtl::max_ray_depth, 0));

  // The material's data record goes to the core's material unread.
  auto* hostData = static_cast<MdlDataInterface*>(material->GetInterface(kMdlDataInterface));
  PluginInterface* face = hostData ? plugin->newInterface(TUtils::MdlMaterialDataInterface::kInterfaceID) : nullptr;
  if (face) {
    unsigned char record[kMdlRecordSize] = {};
    hostData->fillRecord(record);
    static_cast<TUtils::MdlMaterialDataInterface*>(face)->setMdlData(record);
    plugin->releaseInterface(face);
  }

  TexExportContext sub = materialSubContext(time, pluginName);
  setShaderInputParameters(plugin, material, sub);

  // The displaced mesh made for a node of this material takes its displacement from it.
  auto* holder = static_cast<MtlDisplacementHolder*>(material->GetInterface(kMtlDisplacementHolderInterface));
  if (TeskPlugin* displaced = holder ? holder->displacedMesh() : nullptr) {
    attachTexParam(displaced, new TUtils::DefPluginParam("displacement_tex_color", plugin, "displacement_tex", 0));
    setFloat(displaced, "displacement_amount", 1.0f);
  }
  return plugin;
}

void registerShaderMaterialTranslators() {
  registerMaterialTranslator(
      MtlClassIDs::oslMaterial(),
      [](TimeValue t, Mtl* m, const char* name, NodeUpdateFlags* flags) { return exportMtlOSL(t, m, name, *flags); });
  registerMaterialTranslator(
      MtlClassIDs::glslMaterial(),
      [](TimeValue t, Mtl* m, const char* name, NodeUpdateFlags* flags) { return exportMtlGLSL(t, m, name, *flags); });
  registerMaterialTranslator(
      MtlClassIDs::mdlMaterial(),
      [](TimeValue t, Mtl* m, const char* name, NodeUpdateFlags* flags) { return exportMtlMDL(t, m, name, *flags); });
}
