// MultiScatter and CarbonScatter objects as instancers. MultiScatter hands out the items of
// all its objects at once through the functions of its plug-in file; every MultiScatter node
// exports one shared Instancer. CarbonScatter describes each scatter object by index through
// its scene data object; the instances of one object share one mesh-file geometry.
#pragma once

#include "export/scene/exportertables.h"
#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/tab.h"

class INode;
class INodeTab;
class Mtl;
class View;

// Looks the four functions of "MultiScatter.dlo" up once per process.
void loadMultiScatterFunctions();
// Makes the next loadMultiScatterFunctions look again (for tests that install the plug-in).
void forgetMultiScatterFunctions();

// The nodes under root (root included) whose object's base object has class cid: children
// from the last to the first, depth first; no node twice.
void collectNodesByClassID(INode* root, const Class_ID& cid, INodeTab& out);
// The first such node in the same order, or null.
INode* findNodeByClassID(INode* root, const Class_ID& cid);

TUtils::TeskPlugin* exportMultiScatter(INode* node, View* view, TimeValue time, TUtils::TeskPlugin* previous,
                                       const NodeUpdateFlags& flags);
TUtils::TeskPlugin* exportCarbonScatter(INode* node, TimeValue time, TUtils::TeskPlugin* previous,
                                        const NodeUpdateFlags& flags);
// The CarbonScatter instance source: a mesh-file geometry of the proxy and its Node.
TUtils::TeskPlugin* exportCarbonScatterProxy(TimeValue time, const WCHAR* path, unsigned pathHash, Mtl* material,
                                             INode* scatterNode, int animOffset, int animType,
                                             TUtils::TeskPlugin* previousSourceNode, NodeUpdateFlags& flags);

// Installs the MultiScatter and CarbonScatter object-kind translators.
void registerScatterTranslators();
