// The production renderer's clipper as a "TeskClipper" plugin: its switches, the node
// parameters of its scene node, its clip mesh and its exclusion list. A clip mesh taken from
// another scene node and the exclusion list are filled after the scene pass, when every node
// has its plugin.
#pragma once

#include "export/scene/exportertables.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Object;
class View;

// 1 while the clipper table holds entries the fill has not handled.
extern int clipperPending;

// The clipper plugin of node (whose object is the clipper object), or null.
TUtils::TeskPlugin* exportClipper(INode* node, Object* object, const char* name, View* view, TimeValue t,
                                  NodeUpdateFlags* flags, TUtils::TeskPlugin* existing);
// The deferred fill: exclusion lists and clip meshes of other nodes; appends each clipper it
// handled to changed.
void fillClipperLists(PluginTable& changed);
// Installs the clipper into the node export's object translators and the deferred fills.
void installClipperExport();
