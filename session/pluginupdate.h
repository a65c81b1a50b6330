// Turning one detected host change into new plugins of the live plugin scene: the node,
// light and material exporters run again for one host object, the new plugin takes the old
// one's place in the plugin registry, and the registry's changes are committed to the
// engine, which then restarts its progressive image.
#pragma once

#include <vector>

#include "export/scene/exportstate.h"
#include "platform/maxsdk/maxtypes.h"
#include "session/pluginentry.h"

class INode;
class Mtl;
class ReferenceTarget;
class Texmap;
class TeskJxMax;
struct PluginRecord;

namespace TUtils {
class TeskPlugin;
}

// Update records the helpers use (the default record is session/pluginentry.h's).
NodeUpdateFlags settingsUpdateFlags();      // node bit 0, level 1, parts 3
NodeUpdateFlags materialUpdateFlags();      // node bits 0 and 2, level 1, parts 3
NodeUpdateFlags materialUserUpdateFlags();  // node bits 0 and 1, level 0, parts 3
NodeUpdateFlags reexportUpdateFlags(int isNew);
NodeUpdateFlags
overrideUpdateFlags();  // node bits 0 and 1, level 0, parts 2  // node bit 1 (and 0 when new), level 1, parts 3

// Set when a light plugin was made, replaced or deleted; the light linker is refreshed then.
extern int sessionLightsChanged;

// Whether the collector only records changes now (the session is past its set-up and no
// flush applies them).
bool changesDeferred();

// newPlugin is rescanned and takes oldPlugin's place (without an old one it gets the
// reference count 1). While changes are deferred an unchanged plugin is left alone.
void replaceUpdatedPlugin(TUtils::TeskPlugin* oldPlugin, TUtils::TeskPlugin* newPlugin);

// Exports node again over its record's plugin; answers whether the exporter changed it.
int updateNode(TeskJxMax* renderer, INode* node, PluginRecord* record, NodeUpdateFlags flags);
int updateRegisteredNode(TeskJxMax* renderer, INode* node, NodeUpdateFlags flags);
// Exports the light again over its record's plugin.
void updateLight(TeskJxMax* renderer, INode* node, PluginRecord* record);
void updateRegisteredLight(TeskJxMax* renderer, INode* node);
// Exports the material again and the nodes that use it; answers 1.
int updateMaterial(TeskJxMax* renderer, Mtl* material, PluginRecord* record);
// Exports the texture map again at the current time over its record's plugin.
void updateTexmap(Texmap* map, PluginRecord* record);
// Exports a texture's UVW generator again under its plugin's name, with the scene lock held
// (the engine reads the generator's parameters while it renders).
class UVGen;
void updateUVWGenerator(UVGen* generator, PluginRecord* record);
// After the override material or its switch changed: every exported node with a record is
// exported again with its material, then the collector is flushed.
void reexportOverriddenMaterials(TeskJxMax* renderer);
// A node's export at t (new: made for the first time): geometry and shapes when renderable,
// lights; nodes with "Ignore_In_TeskJx" true are skipped.
void reexportSceneNode(TeskJxMax* renderer, INode* node, TimeValue t, int isNew);

// Deletes the plugin with its parameters and takes object (when given) out of the wrapper list.
void deleteObjectPlugin(TUtils::TeskPlugin* plugin, ReferenceTarget* object);
// Deletes a scene node's plugin: a light's as an object's, the scene-light count lowered;
// any other node is first removed from the exporter's tables. node is null for a node the
// host has deleted (it is then known by its handle).
void deleteNodePlugin(TeskJxMax* renderer, INode* node, ULONG handle, TUtils::TeskPlugin* plugin, int category);

// The host's default lights: exported while wanted (the production renderer's default-lights
// mode) and the scene has no light of its own, deleted otherwise. While changes are deferred
// they are only marked for the flush.
void updateDefaultLights(TeskJxMax* renderer);
// Forgets the default lights' plugins (the session's scene goes with them).
void forgetDefaultLights();
// The default lights' plugins while they exist.
const std::vector<TUtils::TeskPlugin*>& defaultLightPlugins();

// The light linker (when lights changed) and the exporter's deferred node lists.
void refreshLightLinker();
// Commits the registry when changed and the session is not a production render (and not
// deferred unless force); a commit that changed something restarts the engine. Answers 1
// when the commit changed the scene.
int commitSceneChanges(TeskJxMax* renderer, int changed, int force);
// The engine starts its image again.
void restartEngine(TeskJxMax* renderer);

// Commits made by commitSceneChanges that reached the engine (the tests' count).
int sceneCommits();

// The maps whose plugin depends on the scene time (image sequences and file lists), each one
// with a record, taken to time t: immediately exported again (a changed plugin replaces the
// old one), or, while changes are deferred, queued with flags for the flush. Answers the
// number of maps re-exported or queued.
int updateTimeDependentTexmaps(TimeValue t, const NodeUpdateFlags& flags);
