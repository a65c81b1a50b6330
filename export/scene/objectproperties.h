// A node's render settings that the host has no field for: the renderer's keys of the node's
// user-property text and the exclude lists of its object-properties attribute. They become
// the node's motion-blur samples and two wrapper materials between the Node plugin and its
// material ("MtlWrapper" for GI, matte and exclude lists, "MtlRenderStats" for visibility);
// every other user property goes to the core unchanged.
#pragma once

#include "export/scene/exportertables.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"

class INode;
class Mtl;

// The renderer's user-property keys.
namespace PropertyKeys {
constexpr const char16_t* kMoBlurDefaultGeomSamples = u"Tesk_MoBlur_DefaultGeomSamples";
constexpr const char16_t* kMoBlurGeomSamples = u"Tesk_MoBlur_GeomSamples";
constexpr const char16_t* kGIGenerate = u"Tesk_GI_Generate";
constexpr const char16_t* kGIReceive = u"Tesk_GI_Receive";
constexpr const char16_t* kGIMultiplier = u"Tesk_GI_Multipier";  // the key's own spelling
constexpr const char16_t* kGIGenerateMultiplier = u"Tesk_GI_GenerateMultipier";
constexpr const char16_t* kCausticsGenerate = u"Tesk_Caustics_Generate";
constexpr const char16_t* kCausticsReceive = u"Tesk_Caustics_Receive";
constexpr const char16_t* kCausticsMultiplier = u"Tesk_Caustics_Multipier";
constexpr const char16_t* kMatteEnable = u"Tesk_Matte_Enable";
constexpr const char16_t* kSecondaryMatteEnable = u"Tesk_Secondary_Matte_Enable";
constexpr const char16_t* kMatteAlpha = u"Tesk_Matte_Alpha";
constexpr const char16_t* kMatteShadows = u"Tesk_Matte_Shadows";
constexpr const char16_t* kMatteShadowAlpha = u"Tesk_Matte_ShadowAlpha";
constexpr const char16_t* kMatteShadowColor = u"Tesk_Matte_ShadowColor";
constexpr const char16_t* kMatteShadowBrightness = u"Tesk_Matte_ShadowBrightness";
constexpr const char16_t* kMatteReflectionAmount = u"Tesk_Matte_ReflectionAmount";
constexpr const char16_t* kMatteRefractionAmount = u"Tesk_Matte_RefractionAmount";
constexpr const char16_t* kMatteGIAmount = u"Tesk_Matte_GIAmount";
constexpr const char16_t* kMatteGIOtherMattes = u"Tesk_Matte_GI_OtherMattes";
constexpr const char16_t* kVisibleToGI = u"Tesk_GI_VisibleToGI";
constexpr const char16_t* kVisibleToReflections = u"Tesk_GI_VisibleToReflections";
constexpr const char16_t* kVisibleToRefractions = u"Tesk_GI_VisibleToRefractions";
constexpr const char16_t* kMoBlurOverride = u"Tesk_MoBlur_Override";
constexpr const char16_t* kMoBlurOverrideDuration = u"Tesk_MoBlur_Override_Duration";
constexpr const char16_t* kGenerateRenderElements = u"Tesk_Generate_Render_Elements";
// Every key the renderer reads or keeps out of the user attributes, in a fixed order.
extern const char16_t* const kAll[39];
}  // namespace PropertyKeys

// Block 0 of the object-properties attribute.
namespace ObjectPropertiesCA {
enum : ParamID {
  reflection_list = 0,  // nodes
  refraction_list = 1,  // nodes
  reflection_inclusive = 2,
  refraction_inclusive = 3
};
}

// Appends the lines of a host user-property buffer that are not the renderer's keys to
// text as "key=value;" (lines end at carriage returns); null or empty leaves text alone.
void filterUserProperties(const MCHAR* buffer, TUtils::CharString& text);
// Whether key exists on node; value then receives its text read as a number with either
// '.' or ',' as the decimal point (0 for a text that is not a number).
bool readUserPropFloat(INode* node, const MCHAR* key, float* value);

// The render properties a fluid object's own plugins take.
void readObjectRenderProperties(INode* node, bool& visibleToReflections, bool& visibleToRefractions, bool& visibleToGI,
                                bool& cameraVisible, bool& castsShadows, bool& generateGI, bool& receiveGI,
                                float& generateGIMultiplier, float& receiveGIMultiplier, bool& generateCaustics,
                                bool& receiveCaustics, float& causticsMultiplier);

// The node's motion-blur geometry samples, 0 for the global default.
int getNodeGeomSamples(INode* node);
// The node's motion-blur duration in frames.
float getNodeMotionBlurDuration(INode* node);

// A "MtlWrapper" named name + "_mtlwrapper_teskprops" around material when a GI, matte or
// exclude-list setting differs from its neutral value, else material itself.
TUtils::TeskPlugin* applyMtlWrapperProperties(INode* node, const char* name, TUtils::TeskPlugin* material);
// A "MtlRenderStats" named name + "_stats" around material when the node is not fully
// visible to every kind of ray, else material itself.
TUtils::TeskPlugin* applyRenderStatsProperties(INode* node, const char* name, TUtils::TeskPlugin* material,
                                               TimeValue t);
// The material plugin a node shows: mtl translated, then both wrappers.
TUtils::TeskPlugin* exportNodeMaterial(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags,
                                       const char* name);

// Records node's Node plugin for the exclude-list fills when its attribute lists nodes;
// answers how many nodes the two lists hold (0 without the attribute).
int addDeferredMtlWrapperLists(INode* node, TUtils::TeskPlugin* nodePlugin);
// The deferred fills of the wrappers' exclude lists; each appends the Node plugins it changed.
void fillReflectionExcludeLists(PluginTable& changed);
void fillRefractionExcludeLists(PluginTable& changed);
// Installs both fills into the deferred steps.
void installObjectPropertyFills();
