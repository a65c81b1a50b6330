// The bake view and its UV generator.
#include "export/scene/bakeview.h"

#include "export/scene/exportertables.h"
#include "export/scene/light_transform.h"
#include "export/scene/plainparamwriters.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/bakeproperties.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/viewport.h"
#include "plugins/pluginmanagerutils.h"

using plainparams::add;
using plainparams::addFloat;
using plainparams::addInt;
using plainparams::addPlugin;
using TUtils::TeskPlugin;

// The bake channel goes back through bakeChannel, and the returned view may be new, already
// existing or null.
TeskPlugin* exportBakeView(INode* bakeNode, const NodeUpdateFlags& flags, int& bakeChannel, const ViewParams& view) {
  int channel = kDefaultBakeMapChannel;
  int dilations = kDefaultBakeDilations;
  auto* bake =
      bakeNode ? static_cast<INodeBakeProperties*>(bakeNode->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE)) : nullptr;
  // A node without bake properties, or no node at all, keeps the default channel and dilation
  // count.
  if (bake) {
    dilations = bake->GetNDilations();
    channel = bake->GetBakeMapChannel();
  }
  // Set before the early return below, so the caller has the channel even when the view already
  // exists or cannot be made.
  bakeChannel = channel;
  const NodeRecord* record = findNodeRecord(bakeNode);
  // A node with no record has no exported plugin yet, and the view's bake_node is then null.
  TeskPlugin* nodePlugin = record ? record->nodePlugin : nullptr;

  const bool replace = (flags.nodeFlags & NodeUpdateFlags::kReplace) != 0;
  PluginManagerUtils& factory = PluginManagerUtils::global();
  bool existed = false;
  TeskPlugin* uvwgen = factory.newPlugin(kBakeUVWGenPluginName, "UVWGenChannel", existed, {.replace = replace});
  // Only a new generator gets the channel; one that is found again keeps its own.
  if (uvwgen && !existed) addInt(uvwgen, "uvw_channel", channel);

  // This call overwrites existed, so the generator's check has to come before it.
  TeskPlugin* bakeView =
      factory.newPlugin(kBakeViewPluginName, "BakeView", existed, {.replace = replace, .logNow = true, .keep = true});
  if (!bakeView || existed) return bakeView;
  addPlugin(bakeView, "bake_node", nodePlugin);
  addPlugin(bakeView, "bake_uvwgen", uvwgen);
  addFloat(bakeView, "dilation", static_cast<float>(dilations));
  add(bakeView, new TUtils::DefTransformParam("transform", lightPreciseTransform(view.affineTM), 0));
  addFloat(bakeView, "fov", view.fov);
  // The four limits cover the whole unit square of UV space, from 0 to 1 in both directions.
  addFloat(bakeView, "u_min", 0.0f);
  addFloat(bakeView, "v_min", 0.0f);
  addFloat(bakeView, "u_max", 1.0f);
  addFloat(bakeView, "v_max", 1.0f);
  return bakeView;
}
