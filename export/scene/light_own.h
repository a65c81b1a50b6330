// Parameters of the renderer's own lights: the ambient light, the sun (which keeps the sky
// texture in step with it), the area light as a rectangle, disc, sphere, dome or mesh, and
// the IES light. The writers fill the light export's slots.
#pragma once

#include "export/scene/light_export.h"

class Texmap;
struct DomeTextureTransform;

// Installs the writers of the renderer's own light kinds into the light export.
void installOwnLightWriters();

// The writers, one per plugin kind (see LightTranslators::writers).
void writeLightAmbientMax(LightWriteContext& ctx);
void writeSunLight(LightWriteContext& ctx);
void writeLightRectangle(LightWriteContext& ctx);
void writeLightSphere(LightWriteContext& ctx);
void writeLightDome(LightWriteContext& ctx);
void writeLightMesh(LightWriteContext& ctx);
void writeLightIESMax(LightWriteContext& ctx);

// The block every area light type ends with: sampling, portal, decay, visibility, the
// sampled colour and transform, the switches and contributions. Warns of settings the
// interactive engine cannot honour or that are not physical.
void exportAreaLightCommonParams(TUtils::TeskPlugin* plugin, IParamBlock2* block, Interval* lightValidity, INode* node,
                                 TimeValue t);

// A light colour with a texture map as a small texture: "<base><suffix>_combine"
// (TexCombineColor of the colour and the translated map) when the map is set, its multiplier
// is not about 0 and it translates; else "<base><suffix>_color" (TexAColor holding the colour
// times resultMultiplier). Null only when the factory gives no plugin.
TUtils::TeskPlugin* exportLightColorTexture(const char* baseName, const char* suffix, TimeValue t, Texmap* map,
                                            const Color& color, float textureMultiplier, const NodeUpdateFlags& flags,
                                            float resultMultiplier);

// How the light writers report a setting the engine cannot honour or that is not physical
// (the session installs its warnings; a null slot says nothing), and how a light finds the
// scene's sun and re-translates the environment's sky after it.
namespace LightTranslators {
using LightWarningFn = void (*)(const char* text);
extern LightWarningFn warnUnsupported;
extern LightWarningFn warnNonPhysical;
using FindSunNodeFn = INode* (*)();
extern FindSunNodeFn findSunNode;
// A dome light's texture that follows the light: the texture export with the dome's
// orientation record (null: the map translates as any other light map).
using DomeTexmapExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags,
                                                   DomeTextureTransform* transform);
extern DomeTexmapExportFn domeTexmap;
}  // namespace LightTranslators

// The scene's sun: the first renderable sun whose switch is on, else the first renderable sun,
// else null.
INode* findSceneSunNode();

// The warning texts (printf formats taking the light node's name in UTF-8).
constexpr const char* kNoDecayWarning = "\"No decay\" enabled for light \"%s\"";
constexpr const char* kInvisibleWarning = "\"Invisible\" enabled for light \"%s\"";
constexpr const char* kStoreWithIrradianceMapWarning = "\"Store with irradiance map\" for light \"%s\"";
