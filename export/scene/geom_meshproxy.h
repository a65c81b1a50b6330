// Geometry that lives in a file: mesh proxies become "GeomMeshFile" plugins naming their file,
// scene references "TeskScene" plugins that load a whole tkscene file.
#pragma once

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"

class INode;
class Object;
class View;

namespace TUtils {
class TeskPlugin;
}

// The renderer's scene-reference object.
constexpr ULONG kSceneReferenceClassA = 0x0a4746ae, kSceneReferenceClassB = 0x53c62a88;
// Asset type under which proxy files are resolved.
constexpr int kProxyAssetType = 7;

// The "GeomMeshFile" plugin of proxy (the kept existing plugin when its file is unchanged), or
// null when proxies are not exported or the proxy names no file.
TUtils::TeskPlugin* exportMeshProxy(INode* node, Object* proxy, const char* pluginName, View* view, TimeValue t,
                                    TUtils::TeskPlugin* existing, const NodeUpdateFlags* flags);

// The "TeskScene" plugin of a scene reference, or null when it names no file.
TUtils::TeskPlugin* exportTeskScene(INode* node, Object* sceneRef, const char* pluginName,
                                    const NodeUpdateFlags* flags);

// Installs the proxy exporter in the geometry dispatch and the scene-reference translator in
// the node export.
void installFileGeometryExport();
