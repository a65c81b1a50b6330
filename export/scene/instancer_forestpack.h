// Forest Pack scatter objects and objects with the generic instancing interface: their item
// arrays become one Instancer plugin named by a hash of the items, so that unchanged items
// keep their plugin and its instance sources.
#pragma once

#include <cstdint>

#include "export/scene/exportertables.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/maxtypes.h"

class ForestPackRenderInterface;
class SceneNodeSet;
class InstancingInterface;
class INode;
class Object;
class View;

// Whether Forest Pack offers the extended items (colour and item key), by the version
// exchange of its published interface.
bool isForestPackInterfaceVersionOK();

// Item layouts of makeInstancerName.
enum class InstancerItemLayout { kForestPack, kInstancing };

// "<baseName><hash of the items>" made unique for the items' materials (or meshes). With
// scene given, Forest Pack items whose node is not in it hash as items without a node.
const char* makeInstancerName(const void* items, int count, int stride, const char* baseName,
                              InstancerItemLayout layout, SceneNodeSet* scene = nullptr);
// "FCOL=r,g,b" from an extended item's colour floats (bytes 104, 108, 100).
TUtils::CharString formatForestColor(const void* item);

TUtils::TeskPlugin* exportForestPack(ForestPackRenderInterface* fp, INode* node, Object* object,
                                     const char* nodePluginName, View* view, TimeValue time,
                                     TUtils::TeskPlugin* previous, NodeUpdateFlags flags);
TUtils::TeskPlugin* exportForestPackItems(const void* items, int count, const char* nodePluginName,
                                          TUtils::TeskPlugin* previous, NodeUpdateFlags& flags, bool extended,
                                          INode* node, TimeValue time, View* view);
TUtils::TeskPlugin* exportInstancingInterface(InstancingInterface* ii, INode* node, Object* object,
                                              const char* nodePluginName, View* view, TimeValue time,
                                              TUtils::TeskPlugin* previous, NodeUpdateFlags flags);

// Installs the two object-kind translators (Forest Pack first, then the instancing interface).
void registerForestPackTranslators();
