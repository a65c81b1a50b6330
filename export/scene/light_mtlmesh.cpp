// Mesh lights from the light material.
#include "export/scene/light_mtlmesh.h"

#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/exportrenderer.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/light_export.h"
#include "export/scene/light_transform.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/scene/plainparamwriters.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderlog.h"
#include "plugins/animatedparams.h"
#include "plugins/blockparams.h"
#include "plugins/pluginmanagerutils.h"

using plainparams::add;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;
using TUtils::TeskPlugin;

namespace {

// Block 0 of the light material.
namespace L {
// These numbers address the material's block directly and skip from 8 to 13, so an entry keeps its
// explicit value; letting them run on would make a read hit another parameter.
enum : ParamID {
  color = 0,
  multiplier = 1,
  texmap = 2,
  texmap_on = 3,
  two_sided = 4,
  opacity_texmap = 5,
  opacity_texmap_on = 6,
  direct_light_on = 7,
  direct_light_subdivs = 8,
  direct_light_cutoff = 13,
  opacity_multiplies_color = 14
};
}  // namespace L
constexpr uint64_t kStaticMeshTypeID = 0x777476deu;

// Gives null for a missing map and also while no texture translator is installed, so callers have
// to cope with a null texture even when the map is set.
TeskPlugin* translateMap(TimeValue t, Texmap* map, const NodeUpdateFlags& flags) {
  return map && LightTranslators::texmap ? LightTranslators::texmap(t, map, flags) : nullptr;
}

// When existed comes back true the plugin already has its parameters, and the callers below then
// skip filling it; the result can also be null.
TeskPlugin* subPlugin(const std::string& name, const char* type, bool replace, bool& existed) {
  return PluginManagerUtils::global().newPlugin(name.c_str(), type, existed, {.replace = replace});
}

}  // namespace

TeskPlugin* exportLightMtlMesh(INode* node, View* view, NodeUpdateFlags* callerFlags, TeskPlugin* existing) {
  if (!node) return nullptr;
  const NodeUpdateFlags flags = callerFlags ? *callerFlags : NodeUpdateFlags();
  const TimeValue t = GetCOREInterface()->GetTime();
  Mtl* mtl = getNodeRenderMtl(node);
  // The IDs in L mean something only for this material class, so the class is tested before the
  // block is touched.
  if (!mtl || mtl->ClassID() != LIGHT_MTL_CLASS_ID) return nullptr;
  IParamBlock2* block = mtl->GetParamBlock(0);
  if (!block || !block->GetInt(L::direct_light_on, t)) return nullptr;

  // On a re-export the previous plugin is taken off the deferred list of lights. The scene's light
  // count goes up only without a previous plugin, so updating a light does not count it twice.
  if (existing)
    removeFromDeferredTriples(DeferredLists::lights, nullptr, existing);
  else if (SceneExportState::currentRenderer)
    SceneExportState::currentRenderer->sceneLightCount++;

  PluginManagerUtils& factory = PluginManagerUtils::global();
  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  // Copied into a std::string because the returned name is a temporary whose pointer would dangle
  // after this statement; the sub-plugin names below are built from the copy.
  const std::string name = lightPluginName(node).ptr();
  bool existed = false;
  TeskPlugin* plugin = factory.newPlugin(name.c_str(), "LightMesh", existed,
                                         {.replace = replace, .keep = (flags.nodeFlags & NodeUpdateFlags::kKeep) != 0});
  if (!plugin) return nullptr;
  Interval valid = FOREVER;
  // Parameters are written only to a newly made plugin. One that already existed skips the whole
  // block and goes straight to the registration.
  if (!existed) {
    Object* object = node->EvalWorldState(t, TRUE).obj;
    // The matrix is dropped; the call is made to narrow valid to the time the node's transform
    // holds.
    node->GetObjTMAfterWSM(t, &valid);
    // The key holds the evaluated object and not the node, so nodes that evaluate to the same
    // object build equal keys for their mesh name.
    UniqueNameKey key;
    key.baseName = "mesh_";
    key.objects.append(object);
    // The face count only serves the warning: a light of no faces emits nothing.
    uint32_t faces = 0;
    TeskPlugin* geometry = exportGeometry(node, object, UniqueNameRegistry::global().getName(key), view, t, nullptr,
                                          &flags, &faces, 0, 0, nullptr);
    // Both a missing geometry plugin and an empty mesh end up here. It is a warning and no exit:
    // the light is still completed and registered.
    if (!geometry || faces == 0)
      TheLog()->LogEntry(SYSLOG_WARN, FALSE, u"Tesk Jx", u"Mesh light \"%s\" has no faces; it emits no light",
                         node->GetName() ? node->GetName() : u"");
    addPlugin(plugin, "geometry", geometry);
    addNodeTransformParam(plugin, node, "transform");
    addInt(plugin, "subdivs", block->GetInt(L::direct_light_subdivs, t));
    float cutoff = 0.0f;
    // GetValue narrows valid as well as reading, so an animated cutoff limits the light's
    // validity; the GetInt reads around it leave valid alone.
    block->GetValue(L::direct_light_cutoff, t, cutoff, valid);
    addFloat(plugin, "cutoffThreshold", cutoff);
    addInt(plugin, "doubleSided", block->GetInt(L::two_sided, t));

    // The opacity as a float.
    TeskPlugin* opacity = nullptr;
    TeskPlugin* opacityFloat = nullptr;
    Texmap* opacityMap = block->GetTexmap(L::opacity_texmap, t);
    // A map that is assigned but switched off counts as no opacity at all.
    const bool hasOpacity = opacityMap && block->GetInt(L::opacity_texmap_on, t);
    if (hasOpacity) {
      opacity = translateMap(t, opacityMap, flags);
      bool made = false;
      // The product below takes its alpha from a float input, so the opacity map goes through a
      // converter; the unconverted texture is kept for color_b.
      opacityFloat = subPlugin(name + "_opacityFloat", "TexColorToFloat", replace, made);
      if (opacityFloat && !made) addPlugin(opacityFloat, "input", opacity);
    }

    // The colour, sampled with its multiplier.
    Interval colorValid = FOREVER, multiplierValid = FOREVER;
    Color color(1.0f, 1.0f, 1.0f);
    float multiplier = 1.0f;
    // These two reads are for their intervals: the parameters added below hold the block and the
    // IDs and fetch the values themselves. Separate intervals let the colour's animation be told
    // from the multiplier's.
    block->GetValue(L::color, t, color, colorValid);
    block->GetValue(L::multiplier, t, multiplier, multiplierValid);
    valid &= colorValid;
    valid &= multiplierValid;
    const bool colorAnimated = SceneExportState::motionBlur && colorValid != FOREVER;
    // Used where one parameter carries colour times multiplier. With motion blur on, a constant
    // colour and a keyed multiplier, colorAnimated is false and bothAnimated true.
    const bool bothAnimated = SceneExportState::motionBlur && (colorValid & multiplierValid) != FOREVER;
    Interval textureValid = FOREVER;
    TeskPlugin* source = nullptr;
    bool plainColor = false;
    Texmap* colorMap = block->GetTexmap(L::texmap, t);
    // If the translation gives null, the code goes on as if there were no colour map, to the
    // opacity branch or the plain colour.
    TeskPlugin* colorTexture = colorMap && block->GetInt(L::texmap_on, t) ? translateMap(t, colorMap, flags) : nullptr;
    if (colorTexture) {
      bool made = false;
      source =
          subPlugin(std::string(colorTexture->getPluginName()) + "_combine", "TexCombineColorLightMtl", replace, made);
      if (source && !made) {
        add(source, new AnimatedPBlockColor("color", colorAnimated ? 1 : 0, block, L::color, 0,
                                            identityType2TypeFunc<TUtils::Color>()));
        addPlugin(source, "texture", colorTexture);
        // Here the multiplier stays a parameter of its own next to the colour, which is why the
        // colour above uses colorAnimated and not bothAnimated.
        auto* result = add(source, new DefPBlockFloatParam("result_multiplier", block, L::multiplier, 0,
                                                           identityType2TypeFunc<float>()));
        result->setAnimated(SceneExportState::motionBlur != 0);
      }
      textureValid = colorMap->Validity(t);
    } else if (hasOpacity) {
      // With opacity but no colour texture, the colour times multiplier is wrapped in a texture
      // plugin, because color_a of the product below takes a plugin and not a colour.
      bool made = false;
      source = subPlugin(name + "_texAColor", "TexAColor", replace, made);
      if (source && !made)
        add(source, new LightMtlMultColorParam("texture", block, L::color, L::multiplier, bothAnimated ? 1 : 0));
      textureValid = opacityMap->Validity(t);
    } else {
      plainColor = true;
    }

    TeskPlugin* output = source;
    if (hasOpacity) {
      bool made = false;
      TeskPlugin* product = subPlugin(name + "_opacityproduct", "TexAColorOp", replace, made);
      if (product && !made && opacityFloat) {
        addPlugin(product, "result_alpha", opacityFloat);
        addPlugin(product, "color_a", source);
        addFloat(product, "mult_a", 1.0f);
        // Without this switch the opacity acts through result_alpha alone and color_b, mult_b and
        // mode are not written.
        if (block->GetInt(L::opacity_multiplies_color, t)) {
          addPlugin(product, "color_b", opacity);
          addFloat(product, "mult_b", 1.0f);
          addInt(product, "mode", 2);
        }
      }
      output = product;
    }
    // The second test catches a colour texture whose combine plugin could not be made: without
    // opacity the light then falls back to its plain colour.
    if (plainColor || (!output && !hasOpacity)) {
      add(plugin, new LightMtlMultColorParam("color", block, L::color, L::multiplier, bothAnimated ? 1 : 0));
    } else {
      addPlugin(plugin, "tex", output);
      addInt(plugin, "use_tex", 1);
    }
    // The map's validity joins those of the transform, cutoff, colour and multiplier, so the
    // registered interval ends with the shortest of them.
    valid &= textureValid;
  }
  const int hidden = node->IsNodeHidden(FALSE) ? 1 : 0;
  const int notMesh = plugin->getPluginTypeID() == kStaticMeshTypeID ? 0 : 1;
  // Runs for new and existing plugins alike, so the hidden state is passed on at each successful
  // export.
  factory.registerPlugin(node, plugin, kCategoryGeometryNode, valid.Start(), valid.End(), 0, hidden, notMesh);
  return plugin;
}

// Until this has run, NodeTranslators::lightMesh does not lead to the exporter above.
void installLightMtlMeshExport() { NodeTranslators::lightMesh = exportLightMtlMesh; }
