// The shader texture maps (OSL and GLSL) and what the shader materials share with them: the
// enumeration of a shader's own parameters into one heterogeneous list, with texture-valued
// parameters translated through the texture dispatcher first, and the inline GLSL source.
#pragma once

#include "export/textures/texexport.h"
#include "platform/maxsdk/shaderclasses.h"

class DefGenericListParam;
class IParamBlock2;

namespace TUtils {
class DefPluginListParam;
}

// Receives the shader's parameters one by one: textures go into `textures` when there is one
// (GLSL) and into `values` as (name, texture plugin) otherwise (OSL, MDL); every other value
// goes into `values` as a copy.
class TweakExporter : public TweakAccessorInterface::EnumerateCallback {
 public:
  int textureIndex = 0;                            // where the next texture is stored in textures
  TexExportContext* subContext = nullptr;          // translates the texture-valued parameters
  DefGenericListParam* values = nullptr;           // name/value pairs
  TUtils::DefPluginListParam* textures = nullptr;  // null but for the GLSL classes

  bool onParameter(const TweakParameter& parameter) override;
};

// The shader's parameter enumeration of obj, or null when it offers none.
TweakAccessorInterface* findTweakAccessor(Animatable* obj);

// A string parameter as the shader translators read them: the text of the block's id at time 0
// in UTF-8, an empty string when the host has none.
void setShaderStringParam(TUtils::TeskPlugin* plugin, const char* name, IParamBlock2* block, ParamID id);
// "include_path" from the include-path interface of obj, when it has one and its text is set.
void setShaderIncludePath(TUtils::TeskPlugin* plugin, Animatable* obj);
// "input_parameters" (OSL and MDL): obj's shader parameters as one list, textures translated
// with sub; nothing when obj offers no enumeration.
void setShaderInputParameters(TUtils::TeskPlugin* plugin, Animatable* obj, TexExportContext& sub);
// "uniforms" and "textures" (GLSL): as input parameters, textures in a list of their own.
void setShaderUniforms(TUtils::TeskPlugin* plugin, Animatable* obj, TexExportContext& sub);

// "inline_shader" of a GLSL plugin: the Base64 text of the UTF-8 bytes of the block's inline
// source (ParamID 11), when it is not empty.
void addInlineShaderParam(IParamBlock2* block, TUtils::TeskPlugin* plugin);
// The GLSL parameters that follow "shader_file" and the UVW generators, the same for the map
// and the material: "use_shader_alpha", "max_ray_depth", "clamp_result", "clamp_value",
// "use_inline_shader" and the inline source.
void setGlslOptions(TUtils::TeskPlugin* plugin, IParamBlock2* block);
// "uvw_generators": four entries of the same generator.
void setUVWGeneratorList(TUtils::TeskPlugin* plugin, TUtils::TeskPlugin* generator);

// "TexOSL" ctx.pluginName; null without a map, a plugin, block 0 or the map's UV generator.
TUtils::TeskPlugin* exportTexOSL(TexExportContext& ctx);
// "MtlGLSL" ctx.pluginName (a GLSL map has the material's plugin type).
TUtils::TeskPlugin* exportTexGLSL(TexExportContext& ctx);

// Installs the two map translators in the texture dispatcher.
void registerShaderTexTranslators();
