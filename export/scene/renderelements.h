// Render elements into render-channel plugins: one channel per element the export knows, chosen
// by the element's class, named "<element name>@RE" made unique; light-select elements fill the
// light-select map and material-select elements the material-select map, which the light and
// material translators read afterwards.
#pragma once

#include <map>

#include "export/scene/exportstate.h"
#include "export/scene/light_export.h"
#include "export/scene/node_iterators.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtime.h"

class IRenderElement;
class Mtl;
class ReferenceTarget;
class Texmap;

// The material each material-select element names, with the first element that names it.
// Filled before the nodes are exported, emptied with the export session.
using MaterialSelectMap = std::map<Mtl*, ReferenceTarget*>;
MaterialSelectMap& materialSelectMap();

// Exports the production render elements, or with a bake node the node's bake elements
// (whatever the manager's switch says). Exceptions reach the caller.
void exportRenderElements(INode* bakeNode, NodeUpdateFlags flags);

// "<element name>@RE" ("@RE" without a name) made unique for the element within the export
// session: one element keeps its name, two elements of one name get two.
TUtils::CharString getRenderElementPluginName(IRenderElement* element);

// A "RenderChannelColor" with "name", "alias" and "filtering"; the plugin when it was made now,
// null when it existed.
TUtils::TeskPlugin* exportElementColorChannel(IRenderElement* element, const NodeUpdateFlags& flags,
                                              const char* pluginName);
// A channel of type (null: "RenderChannelColor") with "name", "alias", "filtering",
// "color_mapping" (at t) and, when the block has it, "enableDeepOutput" (at 0); the plugin when
// it was made now, null when it existed.
TUtils::TeskPlugin* exportMappedColorChannel(IRenderElement* element, NodeUpdateFlags flags, const char* pluginName,
                                             const char* type, TimeValue t);

// Enters every light among the visited nodes (through groups) into the light-select map with
// the element's channel and mode, after the node's earlier entries.
class LightSelectGroupIter : public GroupNodesIterator {
 public:
  LightSelectGroupIter(LightSelectMap& map, TUtils::TeskPlugin* channel, int mode)
      : map(map), channel(channel), mode(mode) {}
  void processNode(INode* node) override;

  LightSelectMap& map;
  TUtils::TeskPlugin* channel;
  int mode;
};

namespace RenderElementTranslators {
// The extra-texture element's map goes through the texture export, which sits above the scene
// export; without it the map is left out.
using TexmapExportFn = TUtils::TeskPlugin* (*)(TimeValue t, Texmap* map, const NodeUpdateFlags& flags);
extern TexmapExportFn texmap;
}  // namespace RenderElementTranslators
