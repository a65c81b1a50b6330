// The material visibility channel.
#include "export/materials/visibilitychannel.h"

#include "export/materials/mtlexport.h"
#include "export/materials/mtlplugins.h"
#include "export/scene/renderelements.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/renderelement.h"
#include "plugins/listparams.h"
#include "plugins/plainparams.h"

using TUtils::TeskPlugin;

namespace {

// Parameter IDs in the render element's first parameter block. They must match the host's own
// numbering.
constexpr ParamID kColorMapping = 8;
constexpr ParamID kDeepOutput = 51;

}  // namespace

TUtils::CharString renderElementPluginName(ReferenceTarget* renderElement) {
  // The superclass must be checked before the cast, because static_cast does no check of its own
  // and a ReferenceTarget need not be a render element.
  auto* element = renderElement && renderElement->SuperClassID() == RENDER_ELEMENT_CLASS_ID
                      ? static_cast<IRenderElement*>(renderElement)
                      : nullptr;
  return element ? getRenderElementPluginName(element) : TUtils::CharString("@RE");
}

TeskPlugin* exportVisibilityChannel(ReferenceTarget* renderElement, NodeUpdateFlags*) {
  if (!renderElement) return nullptr;
  IParamBlock2* pb = renderElement->GetParamBlock(0);
  const int colorMapping = pb ? pb->GetInt(kColorMapping, GetCOREInterface()->GetTime()) : 0;
  // Not every element's block has this switch, so its presence is asked first. A missing switch
  // leaves the parameter out instead of writing 0.
  const bool hasDeep = pb && pb->IDtoIndex(kDeepOutput) >= 0;
  const int deep = hasDeep ? pb->GetInt(kDeepOutput, 0) : 0;
  const TUtils::CharString name = renderElementPluginName(renderElement);
  bool existed = false;
  // The name depends only on the element, so materials that select the same element share one
  // channel. The first call makes it and later ones find it.
  TeskPlugin* channel = PluginManagerUtils::global().newPlugin(name.ptr(), "RenderChannelColor", existed,
                                                               {.replace = false, .logNow = true});
  // An existing channel returns before anything is attached, so its parameters are not added a
  // second time.
  if (!channel || existed) return channel;
  auto* element =
      renderElement->SuperClassID() == RENDER_ELEMENT_CLASS_ID ? static_cast<IRenderElement*>(renderElement) : nullptr;
  const TUtils::CharString elementName(element ? element->ElementName() : u"");
  attachTexParam(channel, new TUtils::DefStringParam("name", elementName.ptr() ? elementName.ptr() : "", 0));
  texparams::setInt(channel, "color_mapping", colorMapping);
  if (hasDeep) texparams::setInt(channel, "enableDeepOutput", deep);
  return channel;
}

TeskPlugin* wrapMaterialVisibility(TeskPlugin* material, const char* name, ReferenceTarget* renderElement,
                                   NodeUpdateFlags* flags) {
  // Callers may pass no flags; default ones then stand in for both plugins.
  NodeUpdateFlags none;
  const NodeUpdateFlags& f = flags ? *flags : none;
  bool existed = false;
  TeskPlugin* layer =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(name, "_visibility_brdf").ptr(), "BRDFLayered", existed, f);
  // Lists are built only for a new layer. An existing one keeps the material and channel it
  // already has.
  if (layer && !existed) {
    // The channel export takes a pointer to non-const flags, so it gets a copy and the caller's
    // flags cannot change through it.
    NodeUpdateFlags copy = f;
    TeskPlugin* channel = exportVisibilityChannel(renderElement, &copy);
    TUtils::DefPluginListParam* brdfs = mtlplugins::newPluginList("brdfs");
    brdfs->setObject(material, 0, 0.0);
    TUtils::DefPluginListParam* channels = mtlplugins::newPluginList("channels");
    channels->setObject(channel, 0, 0.0);
    attachTexParam(layer, brdfs);
    attachTexParam(layer, channels);
  }
  TeskPlugin* wrapper =
      mtlplugins::newMtlPlugin(mtlplugins::suffixed(name, "_visibility").ptr(), "MtlSingleBRDF", existed, f);
  // The variable existed now tells about the wrapper, not the layer, so a new wrapper can be set
  // over a layer that was already there.
  if (wrapper && !existed) texparams::setPlugin(wrapper, "brdf", layer);
  return wrapper;
}

// The material entry gets this as a function pointer, so materials exported before this call are
// not wrapped by it.
void installMaterialVisibility() { setMaterialVisibilityWrapper(wrapMaterialVisibility); }
