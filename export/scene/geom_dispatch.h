// Geometry of scene nodes: the object of a node becomes one geometry plugin (an infinite plane,
// a proxy, fur, or a static mesh), shared by every node that instances the same host object.
#pragma once

#include <cstdint>
#include <map>

#include "export/scene/exportstate.h"
#include "foundation/charstring.h"
#include "foundation/debugprint.h"
#include "foundation/hashmap.h"
#include "platform/maxsdk/maxtypes.h"
#include "plugins/mapchannelparams.h"

class INode;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
}

// Class ids the dispatch recognises.
constexpr ULONG kInfinitePlaneClassA = 0x628140f6, kInfinitePlaneClassB = 0x3bdb0e0c;
constexpr ULONG kMeshProxyClassA = 0x6cf53873, kMeshProxyClassB = 0x1ff85498;
constexpr ULONG kProxyModifierClassA = 0x765f3fe6, kProxyModifierClassB = 0x15716c20;
constexpr ULONG kFurClassA = 0x527763c6, kFurClassB = 0x26b35193;
constexpr ULONG kRenderMeshClassA = 0xd29cace7, kRenderMeshClassB = 0xa41ec3e0;

// The shared geometry plugin of one host object.
struct GeometryCacheEntry {
  uint64_t pluginId = 0;  // resolved through the plugin manager, so a deleted plugin never returns
  uint32_t faceCount = 0;
};
using GeometryCache = TUtils::HashMap<Object*, GeometryCacheEntry>;
// Number of Node plugins that use a geometry plugin; entries stay at 0.
using GeometryUseCounts = std::map<TUtils::TeskPlugin*, int32_t>;

GeometryCache& geometryCache();
GeometryUseCounts& geometryUseCounts();

// Writers of the object kinds that live elsewhere: proxies and fur. Without one installed
// such objects export no geometry (with a warning).
using SpecialGeometryExporter = TUtils::TeskPlugin* (*)(INode* node, Object* object, const char* pluginName, View* view,
                                                        TimeValue t, TUtils::TeskPlugin* existing,
                                                        NodeUpdateFlags flags);
void setMeshProxyExporter(SpecialGeometryExporter fn);
void setFurExporter(SpecialGeometryExporter fn);

// Warnings of the geometry export go here (stderr when none is installed).
using GeometryWarningSink = void (*)(const char* message);
void setGeometryWarningSink(GeometryWarningSink sink);
void geometryWarning(const char* format, ...) TK_PRINTF_FORMAT(1, 2);
// The node's name in UTF-8 for messages, kept in holder; "" for a null node.
const char* geometryNodeLabel(INode* node, TUtils::CharString& holder);

// The geometry plugin of object (null when nothing could be exported). faceCount (may be
// null) gets the faces written or found in the cache, else 0. dynamicGeometry is the caller's
// default for the mesh's "dynamic_geometry"; evaluateObject evaluates the object at t first;
// forestPackKey names a Forest Pack item (may be null).
TUtils::TeskPlugin* exportGeometry(INode* node, Object* object, const char* pluginName, View* view, TimeValue t,
                                   TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags, uint32_t* faceCount,
                                   int dynamicGeometry, int evaluateObject, const uint32_t* forestPackKey);

// 0 for an ordinary node; else the production plug-in's kind, or 2 for an object that says it
// is a particle system.
int getParticleSystemKind(INode* node, Object* object);

// Forgets a node that left the scene: its records (by handle when node is null), one use of
// its Node plugin's geometry, and its extra plugins.
void removeExportedNode(INode* node, ULONG handle, TUtils::TeskPlugin* nodePlugin);
// Deletes the extra plugins recorded for node and its entry.
void deleteNodePlugins(INode* node);
// Whether the plugin's "map_channels" holds channel index.
bool hasMapChannel(TUtils::TeskPlugin* plugin, int index);
// Forest Pack's per-item mapping as channel 400; out stays empty without data for the item.
void getForestPackMapChannel(const uint32_t* itemKey, INode* node, int faceCount,
                             TUtils::DefMapChannelsParam::MapChannel& out);
