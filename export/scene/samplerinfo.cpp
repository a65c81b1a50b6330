// The sampler-info render element's texture network.
#include "export/scene/samplerinfo.h"

#include <cmath>
#include <string>

#include "export/scene/plainparamwriters.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderelement.h"
#include "platform/maxsdk/rendererelements.h"
#include "plugins/pluginmanagerutils.h"

using plainparams::add;
using plainparams::addInt;
using TUtils::TeskPlugin;

namespace {

// The kinds of int 100 the network knows; any other reads as a point without space or scale.
enum SamplerKind {
  // These numbers are compared with the value stored in the element's block, so they must not be
  // renumbered.
  kPoint = 0,
  kNormal = 1,
  kUVCoord = 4,
  kBumpNormal = 5,
  kBackwardOcclusion = 6,
  kForwardOcclusion = 7
};
// The spaces of int 101; any other is world space.
enum SamplerSpace { kObjectSpace = 1, kCameraSpace = 2 };

constexpr float kUnitTolerance = 1e-6f;

// isNew is true only for a plugin that is there and was made by this call. Callers can therefore
// use the plugin after testing isNew alone; when it is false, the plugin may be null or an
// existing one.
struct MadePlugin {
  TeskPlugin* plugin;
  bool isNew;
};

MadePlugin make(const std::string& name, const char* type, const NodeUpdateFlags& flags) {
  bool existed = false;
  TeskPlugin* p = PluginManagerUtils::global().newPlugin(
      name.c_str(), type, existed, {.replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0});
  return {p, p && !existed};
}

void addPluginOutput(TeskPlugin* p, const char* name, TeskPlugin* value, const char* output) {
  add(p, new TUtils::DefPluginParam(name, value, output, 0));
}

// Joins the quantity and the space into the sampler's output name: kind 1 in space 2 gives
// "normalCamera", kind 0 in world space "point". A UV coordinate has no space, and an unknown kind
// such as 2 gives plain "point" even when camera space is set.
std::string samplerOutput(int kind, int space) {
  const char* suffix = space == kObjectSpace ? "Object" : space == kCameraSpace ? "Camera" : "";
  switch (kind) {
    case kPoint: return std::string("point") + suffix;
    case kNormal: return std::string("normal") + suffix;
    case kUVCoord: return "uvCoord";
    case kBumpNormal: return std::string("bumpNormal") + suffix;
    default: return "point";
  }
}

}  // namespace

TeskPlugin* makeVectorMultiply(TUtils::CharString& outName, const char* base, const NodeUpdateFlags& flags,
                               float multiplier, TeskPlugin* input, const char* inputOutput) {
  outName = TUtils::CharString(inputOutput);
  // A multiplier of 1.0000005 passes the input through without a further plugin; 2.5 makes the
  // vector op.
  if (std::fabs(multiplier - 1.0f) < kUnitTolerance) return input;
  const MadePlugin op = make(std::string(base ? base : "") + "_vectMult", "TexVectorOp", flags);
  if (!op.isNew) return input;
  addPluginOutput(op.plugin, "vector_a", input, inputOutput);
  plainparams::addFloat(op.plugin, "mult_a", multiplier);
  outName = TUtils::CharString("result_a");
  return op.plugin;
}

// Builds from the source towards the channel: sampler, scaling for points, conversion to colour,
// then the channel; an occlusion mask goes to the channel directly. The channel is attempted only
// when the texture feeding it is new.
TeskPlugin* exportSamplerInfoChannel(IRenderElement* element, const NodeUpdateFlags& flags, const char* name,
                                     TimeValue t) {
  namespace S = TkSamplerInfoElement;
  IParamBlock2* pb = element ? element->GetParamBlock(0) : nullptr;
  if (!pb) return nullptr;
  const std::string n = name ? name : "";
  const int kind = pb->GetInt(S::type, t);

  TeskPlugin* texture = nullptr;
  const char* textureOutput = nullptr;
  bool textureNew = false;
  if (kind == kBackwardOcclusion || kind == kForwardOcclusion) {
    const MadePlugin occlusion = make(n + "_MotionOcclusionTex", "TexMotionOcclusion", flags);
    // An existing occlusion texture leaves texture null, so the function returns null below and
    // nothing is written to it.
    if (occlusion.isNew) {
      // The backward mask reads index 0 and the forward one index 1, each paired with the output
      // of the same direction.
      addInt(occlusion.plugin, "uv_index", kind == kBackwardOcclusion ? 0 : 1);
      texture = occlusion.plugin;
      textureOutput = kind == kBackwardOcclusion ? "backward_occlusion" : "forward_occlusion";
      textureNew = true;
    }
  } else {
    const MadePlugin sampler = make(n + "_samplerInfoTex", "TexSampler", flags);
    const int space = pb->GetInt(S::coord_system, t);
    const float multiplier = pb->GetFloat(S::point_multiplier, t);
    const std::string output = samplerOutput(kind, space);
    if (kind == kUVCoord && sampler.plugin) addInt(sampler.plugin, "uv_index", pb->GetInt(S::uv_channel, t));
    TeskPlugin* source = sampler.plugin;
    TUtils::CharString sourceOutput(output.c_str());
    // Only points are scaled; the other kinds ignore the multiplier. The base ends in an
    // underscore and the suffix begins with one, so the channel "A@RE" gets the op
    // "A@RE_samplerInfoTex__vectMult".
    if (kind == kPoint)
      source = makeVectorMultiply(sourceOutput, (n + "_samplerInfoTex_").c_str(), flags, multiplier, sampler.plugin,
                                  output.c_str());
    const MadePlugin converter = make(n + "_samplerInfoTex_" + "_vectToColor", "TexVectorToColor", flags);
    // sourceOutput must be read after the scaling step, which changes it to "result_a" when it
    // inserts an op; the sampler's output name would not fit that op.
    if (converter.plugin) addPluginOutput(converter.plugin, "input", source, sourceOutput.ptr());
    texture = converter.plugin;
    textureNew = converter.isNew;
  }
  if (!texture || !textureNew) return nullptr;

  const MadePlugin channel = make(n, "RenderChannelExtraTex", flags);
  if (!channel.isNew) return nullptr;
  TeskPlugin* p = channel.plugin;
  const MCHAR* elementName = element->ElementName();
  const TUtils::CharString utf8 = elementName && *elementName ? TUtils::CharString(elementName) : TUtils::CharString();
  add(p, new TUtils::DefStringParam("name", utf8.ptr(), 0));
  addInt(p, "filtering", element->IsFilterEnabled() ? 1 : 0);
  addInt(p, "consider_for_aa", 1);
  addInt(p, "affect_matte_objects", 1);
  // textureOutput names an output only for the occlusion texture, which has one per direction; for
  // the converter it is null.
  addPluginOutput(p, "texmap", texture, textureOutput);
  return p;
}
