// Builders of the small plugins around a texture plugin, shared by the texture and material
// translators: the UVW generators that map a texture, the output wrapper that applies a map's
// output rollout (levels, offset, clamp, invert, colour curves), the combiners of a constant
// with a texture, the inverter, the colour-to-mono converter, and the one-line adders that
// copy a host parameter-block value into a plugin parameter. Every sub-plugin is named after
// the plugin it belongs to, so the same host map always yields the same sub-plugin names.
#pragma once

#include "export/textures/texexport.h"
#include "foundation/charstring.h"
#include "foundation/vector.h"
#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

class IParamBlock2;
class TextureOutput;
class TransformAccessHelper;
class UVGen;
class XYZGen;

namespace TUtils {
class TeskPluginParameter;
}

// Options of the UVW generators of a map and of all its sub-maps.
struct UVWGenOptions {
  int32_t applyTiling = 1;                        // a map-channel generator gets the crop and wrap parameters
  int32_t transformOption = 0;                    // handed to the time-sampled UVW transform as its option
  TransformAccessHelper* matrixSource = nullptr;  // when set, the generator gets "uvw_matrix"
};

// ---- Sub-plugin names ----

// Longest plugin name the bounded form makes.
constexpr int kMaxPluginName = 255;

// owner, then slot (may be null), then suffix, without a length limit; a null owner gives
// the rest alone.
TUtils::CharString plainSubName(const char* owner, const char* slot, const char* suffix);
// owner with suffix appended, at most max characters. When both do not fit the owner is cut
// and its cut tail replaced by a hash of the whole owner name, so a sub-plugin name never
// equals its owner's nor another owner's. With noDouble set, a name that already ends in
// suffix is taken as it is (the UVW generators' "_uvwgen").
TUtils::CharString boundedSubName(const char* owner, const char* suffix, bool noDouble = false,
                                  int max = kMaxPluginName);

// ---- Parameters ----

// Registers param and attaches it to plugin (param is still registered for a null plugin).
void attachTexParam(TUtils::TeskPlugin* plugin, TUtils::TeskPluginParameter* param);
// Whether the type of plugin declares a parameter of that name in its parameter description
// (false for a type without a description).
bool texTypeDeclaresParam(TUtils::TeskPlugin* plugin, const char* name);

// ---- UVW generators ----

// The generator of a 2D map ("UVWGenEnvironment", "UVWGenChannel", "UVWGenObjectBBox" or
// "UVWGenPlanarWorld"), named textureName + "_uvwgen"; null for a UVW source without one
// (vertex colours and above) or a null generator. skipTiling leaves out crop and wrap.
TUtils::TeskPlugin* exportUVWGen(UVGen* uvGen, const char* textureName, const NodeUpdateFlags& flags,
                                 UVWGenOptions* options, int skipTiling);
// The parameters every 2D generator gets: "uvw_matrix" (with a matrix source), the
// time-sampled "uvw_transform", and crop and wrap when applyTiling is set and skipTiling is 0.
void setUVWGenCommonParams(TUtils::TeskPlugin* generator, UVGen* uvGen, const UVWGenOptions& options, int skipTiling);
// The generator of a 3D map ("UVWGenObject", "UVWGenPlanarWorld" or "UVWGenChannel") with a
// fixed "uvw_transform" from its offsets, angles and tilings; null for the vertex-colour
// system or a null generator. Its parameters are set even when it existed.
TUtils::TeskPlugin* exportXYZGen(XYZGen* xyzGen, const char* textureName, const NodeUpdateFlags& flags);

// ---- Output wrapper ----

// Applies the map's output rollout to texture: texture itself for a neutral output, texture
// with its own multipliers changed (in place), or a new "TexOutput" named baseName +
// "_output", with a "TexBezierCurveColor" baseName + "_bezier" in front for colour curves.
// noInPlace forces the "TexOutput". Null for a null texture.
TUtils::TeskPlugin* wrapTextureOutput(TUtils::TeskPlugin* texture, TextureOutput* output, const char* baseName,
                                      const NodeUpdateFlags& flags, int noInPlace);
// With multiply set and a settable parameter of that name on plugin, stores its current
// value times value (colours: red, green and blue multiplied, alpha from value); otherwise
// attaches a new parameter holding value.
void setOrMultiplyAColorParam(TUtils::TeskPlugin* plugin, const char* name, const TUtils::AColor& value, int multiply);
void setOrMultiplyFloatParam(TUtils::TeskPlugin* plugin, const char* name, float value, int multiply);
// Forgets which textures the wrapper changed in place; run with the colour name map's clearing
// at the end of an export.
void clearOutputWrapperRecords();

// ---- Combiners and converters ----

// A colour slot: "TexCombineColor" baseName + slotName + "_combine" over the map's texture,
// or, without a texture (no map, a near-zero multiplier, a null export), the constant
// "TexAColor" baseName + slotName + "_color" holding color x resultMultiplier.
TUtils::TeskPlugin* combineColorTex(const char* baseName, const char* slotName, TimeValue time, Texmap* map,
                                    const Color& color, float textureMultiplier, const NodeUpdateFlags& flags,
                                    float resultMultiplier);
// A float slot: "TexCombineFloat" "_combine" over the map's mono texture, or the parameterless
// "TexColorToFloat" "_float" without a texture. "texture_clamp" only when clamp is set.
TUtils::TeskPlugin* combineFloatTex(const char* baseName, const char* slotName, TimeValue time, Texmap* map,
                                    float value, float textureMultiplier, const NodeUpdateFlags& flags, int clamp);
// As combineFloatTex, with either "texture_clamp" (clamp set) or "result_multiplier".
TUtils::TeskPlugin* combineFloatTexWithResult(const char* baseName, const char* slotName, TimeValue time,
                                              const NodeUpdateFlags& flags, Texmap* map, float value,
                                              float textureMultiplier, int clamp, float resultMultiplier);
// "TexInvert" over the texture of ctx's map, named after that texture + "_invert"; null when
// the map gives no texture.
TUtils::TeskPlugin* invertTexture(TexExportContext* ctx);
// "TexCombineColor" ctx->pluginName + slotName + "_combined" of color and, when useTexture
// is set, ctx's map (inverted with invert) times multiplier. Without invert the map is
// dispatched on ctx itself, which then carries the map's name.
TUtils::TeskPlugin* makeCombinedColorTex(TexExportContext* ctx, const Color& color, int useTexture, float multiplier,
                                         const char* slotName, int invert);
// Attaches to owner either name = the block's float amountId, or, when the block's map mapId
// gives a mono texture, a "ColorTextureToMono" owner name + name + "_combine" of it.
// percent makes the amount a fraction (x 0.01).
void setMonoTexParamFromPBlock2(TUtils::TeskPlugin* owner, const char* name, ParamID amountId, ParamID mapId,
                                IParamBlock2* block, TimeValue time, const NodeUpdateFlags& flags, int percent);

// ---- Parameter-block adders (table index 0) ----

void setIntParamFromPBlock2(TUtils::TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                            TimeValue time);
void setFloatParamFromPBlock2(TUtils::TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                              TimeValue time);
// The float x 0.01.
void setPercentParamFromPBlock2(TUtils::TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                                TimeValue time);
// The int as a float, x 0.01.
void setIntPercentParamFromPBlock2(TUtils::TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                                   TimeValue time);
void setColorParamFromPBlock2(TUtils::TeskPlugin* plugin, const char* name, ParamID id, IParamBlock2* block,
                              TimeValue time);
// The block's text in UTF-8; when the block has no text: nothing, or with emptyWhenMissing
// an empty string.
void setStringParamFromPBlock2(IParamBlock2* block, ParamID id, TimeValue time, int tabIndex, const char* name,
                               TUtils::TeskPlugin* plugin, int emptyWhenMissing);

// ---- Animation tests ----

// 0 when check is 0; else whether the value's validity at time is narrower than forever.
// Callers pass the scene export's motion-blur switch as check.
int isPBlock2ColorAnimated(IParamBlock2* block, ParamID id, TimeValue time, int check);
int isPBlock2FloatAnimated(IParamBlock2* block, ParamID id, TimeValue time, int check);

// ---- Paths ----

// Removes everything up to and including the last '/' or '\\' in place.
void stripFolder(char* path);
