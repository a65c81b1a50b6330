// Maps that shape how another map or a coordinate is delivered: the output map (the host's
// output settings over one sub-map), the vertex-colour map (a mesh map channel read as a
// colour) and the camera-map-per-pixel map (a texture projected from a camera).
#pragma once

#include "export/textures/texexport.h"

// The fixed name of the view every camera projection of an export session shares.
constexpr const char* kCameraMapViewName = "cameraMapView";

// The output map: its sub-map's plugin under the map's output settings, never written into
// the sub-map's plugin (a "TexOutput" ctx->pluginName + "_output" unless the settings are
// neutral). Null when the sub-map is off, missing or gives nothing.
TUtils::TeskPlugin* exportOutputMap(TexExportContext* ctx);
// The vertex-colour map: "TexUVW" ctx->pluginName over the "UVWGenChannel" ctx->pluginName +
// "_uvwgen" of its map channel. A channel that no mesh can have, or that the meshes of nodes
// wearing the map lack, is logged as a warning.
TUtils::TeskPlugin* exportTexUVW(TexExportContext* ctx);
// The camera-map-per-pixel map: the "UVWGenProjection" ctx->pluginName + "_uvwgenproj" with
// the shared view of the camera, which stands in for the map-channel generators of the
// projected texture while it is translated. Returns the texture's plugin.
TUtils::TeskPlugin* exportCameraMapProjection(TexExportContext* ctx);

// Installs the three translators in the texture dispatcher.
void registerProjectionMapTranslators();
