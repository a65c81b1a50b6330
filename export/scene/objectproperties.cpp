// Object properties: the renderer's user-property keys, the two wrapper materials and the
// wrappers' exclude lists filled after the scene pass.
#include "export/scene/objectproperties.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/node_queries.h"
#include "export/scene/rendersettings.h"
#include "foundation/debugutils.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"
#include "plugins/animatedparams.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/sampledparams.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

// Reads the renderer's keys from a node's user-property text and turns them, with the host's
// visibility and shadow flags, into up to two wrapper plugins around the node's material.
// exportNodeMaterial drives this: the base material goes first into a matte and GI wrapper, then
// into a render-stats wrapper, and either step hands its input back when nothing differs from the
// defaults. Exclude lists name other nodes, so they are queued in DeferredLists during the scene
// pass and written into the wrappers by the two fill steps afterwards. The key table below also
// serves to strip the renderer's own keys from the text exported as user attributes.
const char16_t* const PropertyKeys::kAll[39] = {
    u"Tesk_MoBlur_DefaultGeomSamples",
    u"Tesk_MoBlur_GeomSamples",
    u"Tesk_GI_Generate",
    u"Tesk_GI_Receive",
    u"Tesk_GI_Multipier",
    u"Tesk_GI_GenerateMultipier",
    u"Tesk_GI_SubdivsMultiplier",
    u"Tesk_Caustics_Generate",
    u"Tesk_Caustics_Receive",
    u"Tesk_Caustics_Multipier",
    u"Tesk_Caustics_Subdivs",
    u"Tesk_Diffuse_Generate",
    u"Tesk_Diffuse_Multipier",
    u"Tesk_Diffuse_Subdivs",
    u"Tesk_Matte_Enable",
    u"Tesk_Secondary_Matte_Enable",
    u"Tesk_Matte_Alpha",
    u"Tesk_Matte_Shadows",
    u"Tesk_Matte_ShadowAlpha",
    u"Tesk_Matte_ShadowColor",
    u"Tesk_Matte_ShadowBrightness",
    u"Tesk_Matte_ReflectionAmount",
    u"Tesk_Matte_RefractionAmount",
    u"Tesk_Matte_GIAmount",
    u"Tesk_Matte_GI_OtherMattes",
    u"Tesk_Surface_Priority",
    u"Tesk_GI_VisibleToGI",
    u"Tesk_GI_VisibleToReflections",
    u"Tesk_GI_VisibleToRefractions",
    u"Tesk_GI_SurfaceID",
    u"Tesk_Mesh_Geometry",
    u"Tesk_MoBlur_Override",
    u"Tesk_MoBlur_Override_Duration",
    u"Tesk_MoBlur_Velocity_Override",
    u"Tesk_MoBlur_Velocity_Channel",
    u"Tesk_MoBlur_Velocity_Multiplier",
    u"Tesk_Generate_Render_Elements",
    u"Ignore_In_TeskJx",
    u"Tesk_Has_Toon_Outlines",
};

namespace {

namespace K = PropertyKeys;

// Tolerances for "still at its default": a multiplier of 1.0005 lies between the two limits and
// counts as 1, while 0.99 does not. The colour sum below the last limit counts as black.
constexpr float kNeutralLow = 0.999f;
constexpr float kNeutralHigh = 1.001f;
constexpr float kBlackSum = 0.000001f;
// The production renderer's motion-blur duration: camera block, float parameter.
constexpr BlockID kCameraBlock = 10;
constexpr ParamID kMotionBlurDuration = 73;
// Number texts are read in a buffer of this size; a longer text is cut to it.
constexpr int kNumberTextSize = 128;

// Built on first use and kept for the life of the process.
const TUtils::PropertyKeySet& propertyKeySet() {
  static TUtils::PropertyKeySet keys;
  // The static bool exists for its initializer: the language runs the lambda once, on the first
  // call, so later calls return the filled set without adding the keys again.
  static const bool built = [] {
    for (const char16_t* key : K::kAll) keys.addKey(key, std::char_traits<char16_t>::length(key));
    return true;
  }();
  (void)built;
  return keys;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The default is returned for a null node and for a key the host cannot read as a bool, so callers
// choose with def what an untouched node means.
bool boolProp(INode* node, const MCHAR* key, bool def) {
  BOOL v = def ? TRUE : FALSE;
  if (!node || !node->GetUserPropBool(key, v)) return def;
  return v != FALSE;
}

// The default applies only when the key is absent. A key that is present but has no leading number
// reads as 0, not as def.
float floatProp(INode* node, const MCHAR* key, float def) {
  float v = def;
  return readUserPropFloat(node, key, &v) ? v : def;
}

// " [ r , g , b ] "; components not read stay 0.
TUtils::Color colorProp(INode* node, const MCHAR* key) {
  TUtils::Color c(0.0f, 0.0f, 0.0f);
  MSTR text;
  if (!node || !node->GetUserPropString(key, text)) return c;
  TUtils::CharString utf8(text.data());
  // Scanning stops at the first mismatch and leaves the rest at 0: "[ 0.5 , 0.2" gives (0.5, 0.2,
  // 0), and text without the opening bracket gives black.
  if (utf8.ptr()) std::sscanf(utf8.ptr(), " [ %g , %g , %g ] ", &c.r, &c.g, &c.b);
  return c;
}

template <class P>
void addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
}
void addInt(TeskPlugin* p, const char* name, int v) { addParam(p, new TUtils::DefIntParam(name, v, 0)); }
void addFloat(TeskPlugin* p, const char* name, float v) { addParam(p, new TUtils::DefFloatParam(name, v, 0)); }

// A null name counts as empty, so the result is then the suffix alone.
TUtils::CharString suffixed(const char* name, const char* suffix) {
  TUtils::CharString s(name ? name : "");
  if (!s.ptr()) s = "";
  s.append(suffix);
  return s;
}

// Whether the node has any user-property text. Without it every key reads as its default,
// so the wrappers can decide without looking each key up.
bool hasUserProperties(INode* node) {
  MSTR buffer;
  node->GetUserPropBuffer(buffer);
  return !buffer.isNull();
}

// The nodes list of the attribute block holds, 0 without a block.
int listCount(IParamBlock2* block, ParamID id) { return block ? block->Count(id) : 0; }

// The secondary visibility narrowed by one of the two user properties.
bool secondaryVisible(INode* node, const MCHAR* key) {
  // Both must agree: the property can hide a node that the host shows to secondary rays, but
  // cannot show one that the host hides.
  return node->GetSecondaryVisibility() != FALSE && boolProp(node, key, true);
}

// The plugin a parameter holds at index 0, time 0.
TeskPlugin* pluginParam(TeskPlugin* plugin, const char* name) {
  // A null plugin or one without this parameter gives null, which lets callers chain the lookup
  // without checking first.
  TUtils::TeskPluginParameter* p = plugin ? plugin->getParam(name) : nullptr;
  if (!p) return nullptr;
  const char* output = nullptr;
  return TUtils::asTeskPlugin(p->getObject(0, 0.0, &output));
}

// Lets one routine serve reflections and refractions: the queue of node and plugin pairs, the two
// ids read from the node's attribute block, and the two parameter names written to the wrapper.
struct ExcludeListKind {
  DeferredPairs* table;
  ParamID list;
  ParamID inclusive;
  const char* listName;
  const char* inclusiveName;
};

// Works through one queue after the scene pass. The attribute block is looked up again from the
// node, and the wrapper is reached through the Node plugin's "material" parameter, so that
// parameter must be set by then. A pair that lacks either one is skipped and not reported as
// changed.
void fillExcludeLists(const ExcludeListKind& kind, PluginTable& changed) {
  for (const DeferredListPair& e : *kind.table) {
    auto* node = static_cast<INode*>(e.owner);
    IParamBlock2* block = node ? findObjectPropertiesCA(node) : nullptr;
    TeskPlugin* wrapper = pluginParam(e.plugin, "material");
    if (!block || !wrapper) continue;
    const char* type = TUtils::pluginTypeName(wrapper);
    // The material parameter can hold plugins of other types, and the exclude parameters are
    // written only to this one.
    if (!type || std::strcmp(type, "MtlWrapper") != 0) continue;
    auto* list = new TUtils::DefPluginListParam(kind.listName, 0);
    addParam(wrapper, list);
    // The 0 turns off export on the spot: a listed node without a plugin is left out of the list
    // instead of being exported this late. Group heads in the list are expanded to their members.
    NodesToPlugListIterator walk(list, 0);
    for (int i = 0; i < block->Count(kind.list); i++) walk.iterate(block->GetINode(kind.list, 0, i));
    addInt(wrapper, kind.inclusiveName, block->GetInt(kind.inclusive));
    // The Node plugin is reported, not the wrapper that received the parameters.
    changed.append(e.plugin);
  }
}

}  // namespace

// Appends the lines whose key is not one of the renderer's to text, each closed by a semicolon;
// what text already holds is kept. For example, "Foo = 3", "Tesk_GI_Generate=1" and "Bar" on three
// lines append "Foo=3;Bar;". A null or empty buffer appends nothing.
void filterUserProperties(const MCHAR* buffer, TUtils::CharString& text) {
  if (!buffer || !*buffer) return;
  const TUtils::PropertyKeySet& keys = propertyKeySet();
  const std::u16string all(buffer);
  size_t start = 0;
  while (start < all.size()) {
    // Lines end at a carriage return, and a line feed is swallowed only directly after one. For
    // the last line end becomes the text size, which puts start past it and ends the loop.
    size_t end = all.find(u'\r', start);
    if (end == std::u16string::npos) end = all.size();
    const std::u16string line = all.substr(start, end - start);
    start = end + 1;
    if (start < all.size() && all[start] == u'\n') start++;
    if (line.empty()) continue;
    // The last equals sign splits the line, so "a=b=c" has the key "a=b" and the value "c". A line
    // without one is treated as all key and is copied unchanged.
    const size_t eq = line.rfind(u'=');
    const size_t keyEnd = eq == std::u16string::npos ? line.size() : eq;
    if (keys.containsKey(line.data(), keyEnd)) continue;
    std::u16string out = line;
    if (eq != std::u16string::npos) {
      // Only the blanks on both sides of the equals sign go; those before the key or after the
      // value stay.
      size_t kEnd = eq;
      while (kEnd > 0 && isSpace(line[kEnd - 1])) kEnd--;
      size_t vBegin = eq + 1;
      while (vBegin < line.size() && isSpace(line[vBegin])) vBegin++;
      out = line.substr(0, kEnd) + u"=" + line.substr(vBegin);
    }
    text.append(out.c_str());
    text.append(";");
  }
}

// The result tells whether the key exists, not whether its text is a number: text such as "abc"
// returns true with 0. value may be null when only the presence matters, and it is left untouched
// when the key is missing.
bool readUserPropFloat(INode* node, const MCHAR* key, float* value) {
  MSTR text;
  if (!node || !node->GetUserPropString(key, text)) return false;
  TUtils::CharString utf8(text.data());
  // The text is cut to the buffer (its leading number is what is read), so that a long
  // value cannot run past it.
  char source[kNumberTextSize] = {};
  // At most 127 characters are copied. The zeroed array supplies the terminator, which strncpy
  // does not write when the text is longer.
  if (utf8.ptr()) std::strncpy(source, utf8.ptr(), sizeof source - 1);
  char local[kNumberTextSize] = {};
  // strtod expects the decimal point of the current C locale. Under a locale with a decimal comma,
  // "0.5" would otherwise stop at the point and read as 0.
  TUtils::localizeDecimalPoint(source, local, sizeof local);  // on failure empty: 0
  if (value) *value = float(std::strtod(local, nullptr));
  return true;
}

// Fills the outputs from host flags and user properties without building a plugin. node must not
// be null, since it is dereferenced at once. The switches already include their multipliers, so a
// caller may test the bool alone.
void readObjectRenderProperties(INode* node, bool& visibleToReflections, bool& visibleToRefractions, bool& visibleToGI,
                                bool& cameraVisible, bool& castsShadows, bool& generateGI, bool& receiveGI,
                                float& generateGIMultiplier, float& receiveGIMultiplier, bool& generateCaustics,
                                bool& receiveCaustics, float& causticsMultiplier) {
  cameraVisible = node->GetPrimaryVisibility() != FALSE;
  castsShadows = node->CastShadows() != FALSE;
  visibleToReflections = secondaryVisible(node, K::kVisibleToReflections);
  visibleToRefractions = secondaryVisible(node, K::kVisibleToRefractions);
  // Unlike the two lines above, GI visibility does not depend on the host's secondary visibility.
  visibleToGI = boolProp(node, K::kVisibleToGI, true);
  generateGIMultiplier = floatProp(node, K::kGIGenerateMultiplier, 1.0f);
  // A multiplier of 0 or less turns the switch off even when the property is on: generate on with
  // multiplier 0 gives false.
  generateGI = boolProp(node, K::kGIGenerate, true) && generateGIMultiplier > 0.0f;
  receiveGIMultiplier = floatProp(node, K::kGIMultiplier, 1.0f);
  receiveGI = boolProp(node, K::kGIReceive, true) && receiveGIMultiplier > 0.0f;
  causticsMultiplier = floatProp(node, K::kCausticsMultiplier, 1.0f);
  // One caustics multiplier gates both directions, so 0 turns off generating and receiving
  // together.
  generateCaustics = boolProp(node, K::kCausticsGenerate, true) && causticsMultiplier > 0.0f;
  receiveCaustics = boolProp(node, K::kCausticsReceive, true) && causticsMultiplier > 0.0f;
}

int getNodeGeomSamples(INode* node) { return keyframes::nodeGeomSamples(node); }

float getNodeMotionBlurDuration(INode* node) {
  // The production renderer's duration applies while this key is true or absent, and also for a
  // null node. The node's own duration is read only when the key is explicitly false. Without a
  // renderer or its camera block the duration is 1.
  if (!node || boolProp(node, K::kMoBlurOverride, true)) {
    Renderer* r = getProductionRenderer();
    IParamBlock2* block = r ? r->GetParamBlockByID(kCameraBlock) : nullptr;
    return block ? block->GetFloat(kMotionBlurDuration) : 1.0f;
  }
  float duration = 1.0f;
  // A missing or negative duration falls back to 1; 0 is accepted as it is.
  if (!node->GetUserPropFloat(K::kMoBlurOverrideDuration, duration) || duration < 0.0f) return 1.0f;
  return duration;
}

// Returns material itself when the properties ask for nothing special, otherwise an MtlWrapper
// holding it as base. material may be null, and a wrapper is still built around it when a property
// calls for one.
TeskPlugin* applyMtlWrapperProperties(INode* node, const char* name, TeskPlugin* material) {
  if (!node) return material;
  IParamBlock2* lists = findObjectPropertiesCA(node);
  // A non-empty list forces a wrapper even with all keys at their defaults, because the deferred
  // fill needs one to write the list into.
  const bool hasLists = listCount(lists, ObjectPropertiesCA::reflection_list) > 0 ||
                        listCount(lists, ObjectPropertiesCA::refraction_list) > 0;
  // Every key at its default and no exclude list: nothing to wrap.
  if (!hasLists && !hasUserProperties(node)) return material;
  const float generate = boolProp(node, K::kGIGenerate, true) ? 1.0f : 0.0f;
  const float receive = boolProp(node, K::kGIReceive, true) ? 1.0f : 0.0f;
  const float generateMult = floatProp(node, K::kGIGenerateMultiplier, 1.0f);
  const float receiveMult = floatProp(node, K::kGIMultiplier, 1.0f);
  const float alpha = floatProp(node, K::kMatteAlpha, 1.0f);
  const bool matte = boolProp(node, K::kMatteEnable, false);
  const bool secondaryMatte = boolProp(node, K::kSecondaryMatteEnable, false);
  const bool shadows = boolProp(node, K::kMatteShadows, false);
  const bool shadowAlpha = boolProp(node, K::kMatteShadowAlpha, false);
  const float brightness = floatProp(node, K::kMatteShadowBrightness, 1.0f);
  const TUtils::Color tint = colorProp(node, K::kMatteShadowColor);
  const float reflection = floatProp(node, K::kMatteReflectionAmount, 1.0f);
  const float refraction = floatProp(node, K::kMatteRefractionAmount, 1.0f);
  const float gi = floatProp(node, K::kMatteGIAmount, 1.0f);
  const bool otherMattes = boolProp(node, K::kMatteGIOtherMattes, true);
  const bool elements = boolProp(node, K::kGenerateRenderElements, true);

  // The GI multipliers are tested on both sides, so 0.5 and 2 both call for a wrapper. The other
  // amounts are tested only from below: a reflection amount of 0.5 calls for one, 2 on its own
  // does not.
  auto neutral = [](float v) { return v > kNeutralLow && v < kNeutralHigh; };
  const bool plain = generate == 1.0f && receive == 1.0f && neutral(generateMult) && neutral(receiveMult) &&
                     alpha > kNeutralLow && !matte && !secondaryMatte && !shadows && !shadowAlpha &&
                     brightness > kNeutralLow && tint.r + tint.g + tint.b < kBlackSum && reflection > kNeutralLow &&
                     refraction > kNeutralLow && gi > kNeutralLow && otherMattes && elements && !hasLists;
  if (plain) return material;

  bool existed = false;
  const TUtils::CharString wrapperName = suffixed(name, "_mtlwrapper_teskprops");
  TeskPlugin* wrapper =
      PluginManagerUtils::global().newPlugin(wrapperName.ptr(), "MtlWrapper", existed, {.replace = true});
  // When the plugin cannot be made, the node keeps its plain material rather than losing it.
  if (!wrapper) return material;
  addParam(wrapper, new TUtils::DefPluginParam("base_material", material, nullptr, 0));
  // Switch and multiplier are folded into one number: on with 0.5 writes 0.5, off with 2 writes 0.
  addFloat(wrapper, "generate_gi", generate * generateMult);
  addFloat(wrapper, "receive_gi", receive * receiveMult);
  addFloat(wrapper, "alpha_contribution", alpha);
  addInt(wrapper, "matte_surface", matte ? 1 : 0);
  addInt(wrapper, "matte_for_secondary_rays", secondaryMatte ? 2 : 0);
  addInt(wrapper, "shadows", shadows ? 1 : 0);
  addInt(wrapper, "affect_alpha", shadowAlpha ? 1 : 0);
  addFloat(wrapper, "shadow_brightness", brightness);
  addParam(wrapper, new TUtils::DefColorParam("shadow_tint_color", tint, 0));
  addFloat(wrapper, "reflection_amount", reflection);
  addFloat(wrapper, "refraction_amount", refraction);
  addFloat(wrapper, "gi_amount", gi);
  addInt(wrapper, "no_gi_on_other_mattes", otherMattes ? 1 : 0);
  addInt(wrapper, "generate_render_elements", elements ? 1 : 0);
  return wrapper;
}

// Adds the per-ray visibility, shadow flags and node visibility around material, or returns it
// unchanged when the node is fully visible everywhere and its visibility needs no sampling over
// time.
TeskPlugin* applyRenderStatsProperties(INode* node, const char* name, TeskPlugin* material, TimeValue t) {
  if (!node) return material;
  Interval validity = FOREVER;
  const float v = getNodeVisibility(node, t, &validity);
  // getNodeVisibility narrows the interval it is given, which is why it starts as FOREVER. If it
  // still is afterwards, the visibility is not animated.
  const bool constant = validity == FOREVER;
  const bool camera = node->GetPrimaryVisibility() != FALSE;
  const bool secondary = node->GetSecondaryVisibility() != FALSE;
  const bool props = hasUserProperties(node);
  // Without property text the default of true is taken directly, which saves the host a lookup for
  // each key.
  const bool toReflections = !props || boolProp(node, K::kVisibleToReflections, true);
  const bool toRefractions = !props || boolProp(node, K::kVisibleToRefractions, true);
  const bool toGI = !props || boolProp(node, K::kVisibleToGI, true);
  const bool casts = node->CastShadows() != FALSE;
  const bool receives = node->RcvShadows() != FALSE;
  // Animation alone is not enough: with motion blur off, an animated visibility that is 1 at t
  // does not cause a wrapper by itself.
  const bool sampled = SceneExportState::motionBlur && !constant;
  if (v > kNeutralLow && !sampled && camera && secondary && casts && receives && toGI && toReflections && toRefractions)
    return material;

  bool existed = false;
  const TUtils::CharString statsName = suffixed(name, "_stats");
  TeskPlugin* stats =
      PluginManagerUtils::global().newPlugin(statsName.ptr(), "MtlRenderStats", existed, {.replace = true});
  if (!stats) return material;
  addParam(stats, new TUtils::DefPluginParam("base_mtl", material, nullptr, 0));
  addInt(stats, "camera_visibility", camera ? 1 : 0);
  // The host's secondary flag and the matching property are combined here, so clearing the flag
  // hides the node from reflections and refractions but leaves GI to its own property.
  addInt(stats, "reflections_visibility", secondary && toReflections ? 1 : 0);
  addInt(stats, "refractions_visibility", secondary && toRefractions ? 1 : 0);
  addInt(stats, "gi_visibility", toGI ? 1 : 0);
  addInt(stats, "shadows_visibility", casts ? 1 : 0);
  addInt(stats, "shadows_receive", receives ? 1 : 0);
  // The parameter is given the node and the sampling flag instead of v, which served only to
  // decide whether a wrapper is needed.
  addParam(stats, new NodeVisibilityFloatParam("visibility", node, sampled ? 1 : 0, identityType2TypeFunc<float>()));
  return stats;
}

// The nesting order is fixed: the stats plugin's "base_mtl" holds the wrapper, whose
// "base_material" holds the translated material, and either layer may be absent. Null flags are
// replaced by default ones, so the translator gets a valid pointer. With no translator installed
// the base is null, but the wrappers are still considered.
TeskPlugin* exportNodeMaterial(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags, const char* name) {
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
  TeskPlugin* base = NodeTranslators::material ? NodeTranslators::material(t, mtl, node, &copy) : nullptr;
  TeskPlugin* wrapped = applyMtlWrapperProperties(node, name, base);
  return applyRenderStatsProperties(node, name, wrapped, t);
}

// Queues the node for the fill steps, because the nodes in its lists may not have been exported
// yet. Both pointers are stored as they are and must stay valid until the fills have run. The
// result is the number of list entries, not of queued pairs: two reflection entries and no
// refraction entries queue one pair and return 2.
int addDeferredMtlWrapperLists(INode* node, TeskPlugin* nodePlugin) {
  IParamBlock2* block = findObjectPropertiesCA(node);
  if (!block) return 0;
  const int reflections = block->Count(ObjectPropertiesCA::reflection_list);
  const int refractions = block->Count(ObjectPropertiesCA::refraction_list);
  if (reflections > 0) DeferredLists::reflectionExcludes.append({node, nodePlugin});
  if (refractions > 0) DeferredLists::refractionExcludes.append({node, nodePlugin});
  return reflections + refractions;
}

void fillReflectionExcludeLists(PluginTable& changed) {
  fillExcludeLists({&DeferredLists::reflectionExcludes, ObjectPropertiesCA::reflection_list,
                    ObjectPropertiesCA::reflection_inclusive, "reflection_exclude", "reflection_list_is_inclusive"},
                   changed);
}

void fillRefractionExcludeLists(PluginTable& changed) {
  fillExcludeLists({&DeferredLists::refractionExcludes, ObjectPropertiesCA::refraction_list,
                    ObjectPropertiesCA::refraction_inclusive, "refraction_exclude", "refraction_list_is_inclusive"},
                   changed);
}

// Registers both fills by step, and so has to run before the deferred pass for the queued pairs to
// reach their wrappers.
void installObjectPropertyFills() {
  setDeferredFillStep(kFillReflectionExcludes, fillReflectionExcludeLists);
  setDeferredFillStep(kFillRefractionExcludes, fillRefractionExcludeLists);
}
