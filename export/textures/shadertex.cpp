// The OSL and GLSL texture maps, and the shader parameter enumeration and GLSL options the
// shader materials share with them. Unlike most translators these set their parameters on
// every call, so a shader edited in the host reaches an existing plugin.
#include "export/textures/shadertex.h"

#include <string>

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "foundation/base64.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/genericlistparam.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The generator count of a GLSL plugin: one per texture unit, all the same.
constexpr int kGlslUVWGenerators = 4;

// The map's shader plugin and its block 0; null (and no block) when either is missing.
TeskPlugin* newShaderPlugin(const char* name, const char* type, const NodeUpdateFlags& flags, Animatable* obj,
                            IParamBlock2*& pb) {
  // The existed flag is dropped on purpose, because callers set their parameters on new and
  // existing plugins alike. Callers need to test pb alone: it is null both when the plugin could
  // not be made and when the block is missing, though in the latter case the plugin is still
  // returned.
  bool existed = false;
  pb = nullptr;
  TeskPlugin* plugin = newTexPlugin(name, type, existed, flags);
  if (!plugin) return nullptr;
  pb = obj->GetParamBlockByID(0);
  return plugin;
}

// The sub-context of a map's shader parameters: the map's time, flags and options, and the
// shader plugin's name as the normal map's suffix.
TexExportContext mapSubContext(const TexExportContext& ctx) {
  // The texmap is left unset here; TweakExporter::onParameter fills it in before each dispatch.
  TexExportContext sub;
  sub.time = ctx.time;
  sub.flags = ctx.flags;
  sub.reloadBitmap = ctx.reloadBitmap;
  sub.uvwOptions = ctx.uvwOptions;
  sub.nameSuffix = ctx.pluginName;
  return sub;
}

// One process-wide default UV generator for the GLSL map, made on first use.
UVGen* glslMapUVGen() {
  // The static is initialised once, so a null result would be kept too; exportTexGLSL checks for
  // it.
  static UVGen* gen = GetNewDefaultUVGen();
  return gen;
}

}  // namespace

// Handles one shader parameter during enumeration. A map is translated through the dispatcher and
// goes to the textures list if there is one, else to the values under its parameter name; other
// types go to the values as they are. The shared sub-context is changed on the way: its texmap is
// replaced for each map, and the shader-parameter flag stays set.
bool TweakExporter::onParameter(const TweakParameter& parameter) {
  if (parameter.value.type == TYPE_TEXMAP) {
    auto* map = static_cast<Texmap*>(parameter.value.ptr);
    // An empty map parameter counts as handled but takes no slot, so with maps A, null, B the
    // textures A and B get consecutive indices.
    if (!map) return true;
    subContext->texmap = map;
    subContext->flags.partFlags |= kTexPartShaderParam;
    TeskPlugin* texture = exportTexmapDispatch(subContext);
    if (textures) {
      // The index advances even when the translation gave null, so a failed map still holds its
      // position in the list.
      textures->setObject(texture, textureIndex++, 0.0);
    } else if (values) {
      // The value is tagged with the host's texmap type, but the pointer in it is the translated
      // plugin, not the host map.
      FPValue v;
      v.LoadObject(TYPE_TEXMAP, texture);
      values->addValue(parameter.name, v);
    }
    return true;
  }
  if (!values) return false;
  values->addValue(parameter.name, parameter.value);
  return true;
}

TweakAccessorInterface* findTweakAccessor(Animatable* obj) {
  return obj ? static_cast<TweakAccessorInterface*>(obj->GetInterface(TWEAK_ACCESSOR_INTERFACE_ID)) : nullptr;
}

void setShaderStringParam(TeskPlugin* plugin, const char* name, IParamBlock2* block, ParamID id) {
  setStringParamFromPBlock2(block, id, 0, 0, name, plugin, 1);
}

void setShaderIncludePath(TeskPlugin* plugin, Animatable* obj) {
  auto* face = static_cast<ShaderIncludePathInterface*>(obj->GetInterface(kShaderIncludePathInterface));
  const char* path = face ? face->getPath(0) : nullptr;
  if (path && *path) attachTexParam(plugin, new TUtils::DefStringParam("include_path", path, 0));
}

// No textures list is given to the exporter, so maps land in "input_parameters" by name, beside
// the plain values. An object without the accessor interface gets no list at all.
void setShaderInputParameters(TeskPlugin* plugin, Animatable* obj, TexExportContext& sub) {
  TweakAccessorInterface* tweaks = findTweakAccessor(obj);
  if (!tweaks) return;
  auto* values = new DefGenericListParam("input_parameters");
  TweakExporter exporter;
  exporter.subContext = &sub;
  exporter.values = values;
  tweaks->enumerateParameters(exporter);
  attachTexParam(plugin, values);
}

// Maps and plain values are split here: maps go to "textures" by position only, without their
// names, and the rest go to "uniforms" by name. One enumeration fills both lists, so the texture
// order is the order in which the accessor reports the maps. Both are attached even when empty.
void setShaderUniforms(TeskPlugin* plugin, Animatable* obj, TexExportContext& sub) {
  TweakAccessorInterface* tweaks = findTweakAccessor(obj);
  if (!tweaks) return;
  auto* values = new DefGenericListParam("uniforms");
  auto* textures = new TUtils::DefPluginListParam("textures", 0);
  TweakExporter exporter;
  exporter.subContext = &sub;
  exporter.values = values;
  exporter.textures = textures;
  tweaks->enumerateParameters(exporter);
  attachTexParam(plugin, values);
  attachTexParam(plugin, textures);
}

void addInlineShaderParam(IParamBlock2* block, TeskPlugin* plugin) {
  const MCHAR* text = block->GetStr(GlslShader::inline_shader, 0);
  const std::string source = text ? MSTR(text).ToUTF8() : std::string();
  // The size limit keeps the encoded length within an int: Base64 turns 3 bytes into 4 characters,
  // so the largest accepted source, 1073741823 bytes, encodes to 1431655764 characters. Empty text
  // leaves the parameter out.
  if (source.empty() || source.size() > size_t(INT32_MAX / 2)) return;
  const int length = static_cast<int>(source.size());
  TUtils::CharString encoded;
  // The string is sized before encoding because the encoder writes straight into its buffer; a
  // source of "abcd" needs 8 characters, "YWJjZA==".
  encoded.setLength(TUtils::base64EncodedSize(length), '=');
  TUtils::base64Encode(reinterpret_cast<const unsigned char*>(source.data()), length, encoded.writableData(),
                       encoded.length(), '+', '/', '=');
  attachTexParam(plugin, new TUtils::DefStringParam("inline_shader", encoded.ptr(), 0));
}

// Block values are read at time 0, so animated options take their value there, whatever the time
// of the export. The shader alpha is switched on regardless of the block.
void setGlslOptions(TeskPlugin* plugin, IParamBlock2* block) {
  namespace G = GlslShader;
  setInt(plugin, "use_shader_alpha", 1);
  setInt(plugin, "max_ray_depth", block->GetInt(G::max_ray_depth, 0));
  setInt(plugin, "clamp_result", block->GetInt(G::clamp_result, 0) != 0 ? 1 : 0);
  setFloat(plugin, "clamp_value", block->GetFloat(G::clamp_value, 0));
  const int useInline = block->GetInt(G::use_inline_shader, 0);
  setInt(plugin, "use_inline_shader", useInline);
  if (useInline != 0) addInlineShaderParam(block, plugin);
}

void setUVWGeneratorList(TeskPlugin* plugin, TeskPlugin* generator) {
  auto* list = new TUtils::DefPluginListParam("uvw_generators", 0);
  // The count is set first so that the slots exist before they are filled. All of them refer to
  // the same generator plugin.
  list->setCount(kGlslUVWGenerators, 0.0);
  for (int i = 0; i < kGlslUVWGenerators; i++) list->setObject(generator, i, 0.0);
  attachTexParam(plugin, list);
}

TeskPlugin* exportTexOSL(TexExportContext& ctx) {
  if (!ctx.texmap) return nullptr;
  IParamBlock2* pb;
  TeskPlugin* plugin = newShaderPlugin(ctx.pluginName, "TexOSL", ctx.flags, ctx.texmap, pb);
  // Covers a missing plugin as well as a missing block, as newShaderPlugin leaves pb null in both
  // cases.
  if (!pb) return nullptr;
  setShaderStringParam(plugin, "shader_file", pb, OslTex::shader_file);
  setShaderStringParam(plugin, "output_color", pb, OslTex::output_color);
  setShaderStringParam(plugin, "output_alpha", pb, OslTex::output_alpha);
  setShaderIncludePath(plugin, ctx.texmap);
  ReferenceTarget* uv = ctx.texmap->GetReference(1);
  // The superclass test is what makes the cast to UVGen below valid. Without a UV generator the
  // map yields null, even though the plugin exists by now and has its file and output parameters.
  if (!uv || uv->SuperClassID() != UVGEN_CLASS_ID) return nullptr;
  setPlugin(plugin, "uvwgen", exportUVWGen(static_cast<UVGen*>(uv), ctx.pluginName, ctx.flags, nullptr, 0));
  TexExportContext sub = mapSubContext(ctx);
  setShaderInputParameters(plugin, ctx.texmap, sub);
  return plugin;
}

// The map's own references are not consulted for mapping: the process-wide default generator is
// exported under this plugin's name and shared by its texture units. Uniform maps are translated
// at the context's time, whereas the options are read at time 0.
TeskPlugin* exportTexGLSL(TexExportContext& ctx) {
  if (!ctx.texmap) return nullptr;
  IParamBlock2* pb;
  TeskPlugin* plugin = newShaderPlugin(ctx.pluginName, "MtlGLSL", ctx.flags, ctx.texmap, pb);
  if (!pb) return nullptr;
  setShaderStringParam(plugin, "shader_file", pb, GlslShader::shader_file);
  UVGen* uv = glslMapUVGen();
  if (!uv) return nullptr;
  setUVWGeneratorList(plugin, exportUVWGen(uv, ctx.pluginName, ctx.flags, nullptr, 0));
  setGlslOptions(plugin, pb);
  TexExportContext sub = mapSubContext(ctx);
  setShaderUniforms(plugin, ctx.texmap, sub);
  return plugin;
}

void registerShaderTexTranslators() {
  // The dispatcher passes a pointer while the exporters take a reference, so the lambdas adapt the
  // call; the context must not be null.
  registerTexmapTranslator(TK_OSL_TEX_CLASS_ID, [](TexExportContext* ctx) { return exportTexOSL(*ctx); });
  registerTexmapTranslator(TK_GLSL_TEX_CLASS_ID, [](TexExportContext* ctx) { return exportTexGLSL(*ctx); });
}
