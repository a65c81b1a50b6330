// Render to texture: the "bakeView" that has the engine render one node's surface into its
// UV space, with the "bakeUVWGenChannel" that picks the node's bake map channel.
#pragma once

#include "export/scene/exportstate.h"

class INode;
class ViewParams;

constexpr const char* kBakeViewPluginName = "bakeView";
constexpr const char* kBakeUVWGenPluginName = "bakeUVWGenChannel";
// What a node without the bake face bakes into and how often the result is dilated.
constexpr int kDefaultBakeMapChannel = 3;
constexpr int kDefaultBakeDilations = 2;

// The bake view of bakeNode, seen through view; bakeChannel receives the node's bake map
// channel. An existing "bakeView" comes back unchanged; null when the factory makes none.
TUtils::TeskPlugin* exportBakeView(INode* bakeNode, const NodeUpdateFlags& flags, int& bakeChannel,
                                   const ViewParams& view);
