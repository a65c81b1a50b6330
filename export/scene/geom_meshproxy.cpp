// Mesh proxies and scene references.
#include "export/scene/geom_meshproxy.h"

#include <string>

#include "export/scene/exportertables.h"
#include "export/scene/geom_dispatch.h"
#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "foundation/envvars.h"
#include "foundation/table.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/prodrender/meshproxy.h"
#include "plugins/listparams.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"
#include "plugins/transformparams.h"

using TUtils::TeskPlugin;

namespace {

// Parameter ids of the proxy object's block 0 (I int, F float, S string).
namespace ProxyParam {
// Ids in the proxy's block. The visibility lists are read through further ids, 11 to 14, 24 to 27
// and 34 to 37, which are passed as plain numbers at the end of exportMeshProxy.
constexpr ParamID kFile = 0, kScale = 2, kAnimType = 3, kAnimOffset = 4, kAnimSpeed = 5;
constexpr ParamID kVisibilityListsType = 10, kComputeNormals = 15, kSmoothAngle = 16, kComputeBBox = 17;
constexpr ParamID kPreviewFaces = 18, kUseFaceSets = 19, kFlipAxis = 20, kHairVisibilityListsType = 23;
constexpr ParamID kUseFullNames = 28, kHairWidthMult = 29, kObjectPath = 30, kParticleWidthMult = 32;
constexpr ParamID kParticleVisibilityListsType = 33, kFirstMapChannel = 38, kUseFirstMapChannel = 39;
constexpr ParamID kParticleRenderMode = 40, kUseAlembicOffset = 41, kSubdivAll = 42, kSubdivLevel = 43;
constexpr ParamID kSubdivUVs = 44, kSubdivGeomBorders = 45, kSubdivMapBorders = 46, kInstancing = 47;
constexpr ParamID kTessellateHair = 48, kHairTessLength = 49, kPixelScale = 51;
}  // namespace ProxyParam
// The animation type that plays the file's own time and is never offset.
constexpr int kAnimTypeStill = 3;

// Parameter ids of the scene reference's block 0.
namespace SceneRefParam {
// These share several names with ProxyParam but not the numbers: kAnimType is 3 there and 5 here.
// Each exporter therefore aliases its own namespace as P.
constexpr ParamID kEnabled = 0, kFilePath = 1, kFlipAxis = 2, kAddLights = 3, kAnimOverride = 4;
constexpr ParamID kAnimType = 5, kAnimSpeed = 6, kAnimOffset = 7, kAnimStart = 8, kAnimLength = 9;
constexpr ParamID kUseOverrides = 10, kOverrideFile = 11, kOverrideSnippet = 12;
}  // namespace SceneRefParam

void attach(TeskPlugin* plugin, TUtils::TeskPluginParameter* param) { plugin->setParameter(ParamRegistry::add(param)); }
void attachInt(TeskPlugin* p, const char* name, int v) { attach(p, new TUtils::DefIntParam(name, v, 0)); }
void attachFloat(TeskPlugin* p, const char* name, float v) { attach(p, new TUtils::DefFloatParam(name, v, 0)); }
void attachString(TeskPlugin* p, const char* name, const char* v) { attach(p, new TUtils::DefStringParam(name, v, 0)); }

// Collects the names from the two block ids and writes them by position, which is why the list is
// given its count first. An empty result still attaches an empty list.
void attachNames(TeskPlugin* p, const char* name, IParamBlock2* block, short namesId, short addedId) {
  TUtils::Table<TUtils::CharString> names(100);
  getAddedToNameVisibilityList(block, names, namesId, addedId);
  auto* list = new TUtils::DefStringListParam(name, 0);
  list->setCount(names.count(), 0.0);
  for (int i = 0; i < names.count(); i++) list->setString(names[i].ptr(), i, 0.0);
  attach(p, list);
}
// Counterpart of attachNames for numeric ids. The values are passed with index -1 instead of a
// position, so no count is set beforehand.
void attachIds(TeskPlugin* p, const char* name, IParamBlock2* block, short idsId, short addedId) {
  TUtils::Table<int> ids(100);
  getAddedToIDVisibilityList(block, ids, idsId, addedId);
  auto* list = new TUtils::DefIntListParam(name, 0);
  for (int i = 0; i < ids.count(); i++) list->setInt(ids[i], -1, 0.0);
  attach(p, list);
}

// Null flags mean no replacement, so a plugin that already exists under the name may be kept.
bool replaceOf(const NodeUpdateFlags* flags) { return flags && (flags->nodeFlags & NodeUpdateFlags::kReplace); }

}  // namespace

// Resolves the proxy's file name, keeps the existing plugin if that name allows it, and otherwise
// fills a new "GeomMeshFile" from block 0. The time argument is unused: values are read at the
// interface's current time, or at time 0 for the subdivision and first map channel settings.
TeskPlugin* exportMeshProxy(INode* node, Object* proxy, const char* pluginName, View* /*view*/, TimeValue /*t*/,
                            TeskPlugin* existing, const NodeUpdateFlags* flags) {
  namespace P = ProxyParam;
  if (!SceneExportState::exportProxies || !proxy) return nullptr;
  IParamBlock2* block = proxy->GetParamBlock(0);
  if (!block) return nullptr;
  const TimeValue now = GetCOREInterface()->GetTime();
  const MCHAR* file = block->GetStr(P::kFile, now);
  // Only a null string counts as naming no file here. The warning gives the node's label so that
  // the user can find the proxy.
  if (!file) {
    TUtils::CharString label;
    geometryWarning("The mesh proxy of node \"%s\" names no file; it gets no geometry", geometryNodeLabel(node, label));
    return nullptr;
  }

  // Tags first, then the host's asset paths; an unresolved name stays tag-resolved.
  TUtils::CharString tagged = MeshProxy::resolveTags(TUtils::CharString(file).ptr(), node);
  MSTR resolved = MSTR::FromUTF8(tagged.ptr() ? tagged.ptr() : "");
  // The resolver writes its answer into full, so the tag-resolved name is kept apart in resolved
  // to fall back on when the lookup fails or returns an empty path.
  MSTR full = resolved;
  if (IFileResolutionManager* files = IFileResolutionManager::GetInstance())
    if (!files->GetFullFilePath(full, MaxSDK::AssetManagement::AssetType(kProxyAssetType)) || full.Length() == 0)
      full = resolved;
  // Points into full, which must therefore stay alive and unchanged for as long as fileName is
  // used. It is null when tag resolution gave no string.
  const WCHAR* fileName = tagged.ptr() ? full.data() : nullptr;

  NodeUpdateFlags update = flags ? *flags : NodeUpdateFlags();
  // Tested after the name is resolved, because keeping the plugin depends on the file that the
  // tags and asset paths lead to now.
  if (existing && canKeepFilePlugin(existing, fileName, update)) return existing;

  bool existed = false;
  TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(pluginName, "GeomMeshFile", existed, {.replace = replaceOf(flags)});
  // A plugin that was already there is returned untouched. With no file name a new plugin is
  // returned without parameters.
  if (!plugin || existed || !fileName) return plugin;

  TUtils::CharString utf8(fileName);
  std::string text = utf8.ptr() ? utf8.ptr() : "";
  if (SceneExportState::stripPaths) {
    // The path is stripped in place in a copy. Going back through c_str() then cuts the text at
    // its new terminator, since the std::string would otherwise keep its old length.
    std::string buffer = text;
    stripPathFromFileName(buffer.data());
    text = buffer.c_str();
  }
  attachString(plugin, "file", text.c_str());

  const float speed = block->GetFloat(P::kAnimSpeed, now);
  const int animType = block->GetInt(P::kAnimType, now);
  float offset = block->GetFloat(P::kAnimOffset, now);
  // For a proxy that changes over time, the current frame times the speed is folded into the
  // offset, except with production settings or the still type. With offset 2, speed 0.5 and frame
  // 10 it becomes 2 + 10 * 0.5 = 7. The division is between integers, so a time between two frames
  // counts as the earlier one when positive.
  if (!(proxy->ObjectValidity(now) == FOREVER) && animType != kAnimTypeStill &&
      !SceneExportState::useProductionSettings)
    offset += float(now / GetTicksPerFrame()) * speed;
  attachFloat(plugin, "anim_speed", speed);
  attachInt(plugin, "anim_type", animType);
  attachFloat(plugin, "anim_offset", offset);
  attachInt(plugin, "primary_visibility", 1);
  attachFloat(plugin, "scale", block->GetFloat(P::kScale, now));
  attachInt(plugin, "flip_axis", block->GetInt(P::kFlipAxis, now));
  attachFloat(plugin, "hair_tessellation_length", block->GetFloat(P::kHairTessLength, now));
  attachFloat(plugin, "pixel_scale", block->GetFloat(P::kPixelScale, now));
  attachInt(plugin, "compute_normals", block->GetInt(P::kComputeNormals, now));
  attachFloat(plugin, "smooth_angle", block->GetFloat(P::kSmoothAngle, now));
  attachInt(plugin, "compute_bbox", block->GetInt(P::kComputeBBox, now));
  attachInt(plugin, "num_preview_faces", block->GetInt(P::kPreviewFaces, now));
  attachInt(plugin, "use_face_sets", block->GetInt(P::kUseFaceSets, now));
  attachInt(plugin, "use_full_names", block->GetInt(P::kUseFullNames, now));
  attachFloat(plugin, "hair_width_multiplier", block->GetFloat(P::kHairWidthMult, now));
  attachFloat(plugin, "particle_width_multiplier", block->GetFloat(P::kParticleWidthMult, now));
  attachInt(plugin, "particle_render_mode", block->GetInt(P::kParticleRenderMode, now));
  attachInt(plugin, "use_alembic_offset", block->GetInt(P::kUseAlembicOffset, now));
  attachInt(plugin, "instancing", block->GetInt(P::kInstancing, now));
  attachInt(plugin, "tessellate_hair", block->GetInt(P::kTessellateHair, now));
  // The subdivision settings are read at time 0, unlike those above, so the current frame has no
  // influence on them.
  attachInt(plugin, "subdiv_all_meshes", block->GetInt(P::kSubdivAll, 0));
  attachInt(plugin, "subdiv_level", block->GetInt(P::kSubdivLevel, 0));
  attachInt(plugin, "subdiv_uvs", block->GetInt(P::kSubdivUVs, 0));
  attachInt(plugin, "subdiv_preserve_geom_borders", block->GetInt(P::kSubdivGeomBorders, 0));
  attachInt(plugin, "subdiv_preserve_map_borders", block->GetInt(P::kSubdivMapBorders, 0));
  const MCHAR* objectPath = block->GetStr(P::kObjectPath, now);
  // The converted string is a temporary that lives until the end of this statement, long enough
  // for the parameter to be constructed from it.
  attachString(plugin, "object_path", objectPath ? TUtils::CharString(objectPath).ptr() : nullptr);
  attachInt(plugin, "visibility_lists_type", block->GetInt(P::kVisibilityListsType, now));
  attachInt(plugin, "hair_visibility_lists_type", block->GetInt(P::kHairVisibilityListsType, now));
  attachInt(plugin, "particle_visibility_lists_type", block->GetInt(P::kParticleVisibilityListsType, now));
  // Each pair of numbers is the block's stored list and its "added" list. The three groups follow
  // one pattern, for meshes, hair and particles, and each belongs to the list type of the same
  // prefix written above.
  attachNames(plugin, "visibility_list_names", block, 11, 12);
  attachIds(plugin, "visibility_list_ids", block, 13, 14);
  attachNames(plugin, "hair_visibility_list_names", block, 24, 25);
  attachIds(plugin, "hair_visibility_list_ids", block, 26, 27);
  attachNames(plugin, "particle_visibility_list_names", block, 34, 35);
  attachIds(plugin, "particle_visibility_list_ids", block, 36, 37);
  // The channel number counts only while its switch is on; -1 is written otherwise, so a channel
  // left over in the block has no effect.
  attachInt(plugin, "first_map_channel",
            block->GetInt(P::kUseFirstMapChannel, 0) ? block->GetInt(P::kFirstMapChannel, 0) : -1);
  return plugin;
}

// Fills a "TeskScene" plugin from the scene reference's block, with values read at time 0. The
// path is passed on as it stands, without the tag and asset lookup that exportMeshProxy does.
TeskPlugin* exportTeskScene(INode* node, Object* sceneRef, const char* pluginName, const NodeUpdateFlags* flags) {
  namespace P = SceneRefParam;
  IParamBlock2* block = sceneRef ? sceneRef->GetParamBlock(0) : nullptr;
  if (!block) return nullptr;
  const MCHAR* path = block->GetStr(P::kFilePath, 0);
  if (!path) return nullptr;
  bool existed = false;
  TeskPlugin* plugin =
      PluginManagerUtils::global().newPlugin(pluginName, "TeskScene", existed, {.replace = replaceOf(flags)});
  // A kept plugin returns here, so changed settings reach it only when the flags ask for
  // replacement.
  if (!plugin || existed) return plugin;

  // The block stores "enabled" and the plugin "disabled", so the value is inverted: 0 gives 1, and
  // any other value gives 0.
  attachInt(plugin, "disabled", block->GetInt(P::kEnabled, 0) == 0 ? 1 : 0);
  attachString(plugin, "filepath", TUtils::CharString(path).ptr());
  attach(plugin, new DefInterpolatedTeskSceneTransformParam(node, 0));
  const int flip = block->GetInt(P::kFlipAxis, 0);
  // The two sides number the axes differently: 1 stays 1, 2 becomes 3, and anything else becomes
  // 0.
  attachInt(plugin, "flip_axis", flip == 1 ? 1 : flip == 2 ? 3 : 0);
  attachInt(plugin, "add_lights", block->GetInt(P::kAddLights, 0));
  attachInt(plugin, "anim_override", block->GetInt(P::kAnimOverride, 0));
  // The one id between 0 and 12 that nothing else reads carries the animation type.
  attachInt(plugin, "anim_type", block->GetInt(P::kAnimType, 0));
  attachFloat(plugin, "anim_offset", block->GetFloat(P::kAnimOffset, 0));
  attachFloat(plugin, "anim_speed", block->GetFloat(P::kAnimSpeed, 0));
  // Start and length are integers in the block but floats in the plugin, hence the casts.
  attachFloat(plugin, "anim_start", float(block->GetInt(P::kAnimStart, 0)));
  attachFloat(plugin, "anim_length", float(block->GetInt(P::kAnimLength, 0)));
  attachInt(plugin, "use_overrides", block->GetInt(P::kUseOverrides, 0));
  // The file and the snippet are each written only when the block has a string, whatever
  // use_overrides says; otherwise the parameter stays unset.
  if (const MCHAR* file = block->GetStr(P::kOverrideFile, 0))
    attachString(plugin, "override_filepath", TUtils::CharString(file).ptr());
  if (const MCHAR* snippet = block->GetStr(P::kOverrideSnippet, 0)) {
    TUtils::CharString text(snippet);
    // Double quotes become single ones, so name="a" is written as name='a' and the snippet holds
    // no double quote of its own.
    TUtils::replaceAll(text, TUtils::CharString("\""), TUtils::CharString("'"));
    attachString(plugin, "override_snippet", text.ptr());
  }
  return plugin;
}

namespace {

// Index into NodeTranslators::objectTranslators. Installing another translator at the same index
// would replace this one.
constexpr int kSceneReferenceSlot = 5;
// partFlags bit of the material export: the plugin is named after the material alone.
constexpr uint8_t kMaterialOwnName = 0x40;

// The scene reference's slot of the node export: the node's material is made first, for the
// referenced scene to find by name.
TeskPlugin* sceneReferenceSlot(INode* node, Object* object, const char* name, View*, TimeValue t, TeskPlugin*,
                               NodeUpdateFlags flags, int* took) {
  // Returning with took untouched tells apart an object of another class from a scene reference
  // that was claimed but gave no plugin, for instance because it has no path.
  if (!object || object->ClassID() != Class_ID(kSceneReferenceClassA, kSceneReferenceClassB)) return nullptr;
  *took = 1;
  if (Mtl* mtl = getNodeRenderMtl(node))
    if (NodeTranslators::material) {
      // The material gets flags of its own, starting from level 1 and the full export parts, with
      // the caller's flags merged in. The own-name bit is added after the merge so that it is set
      // whatever the merge leaves.
      NodeUpdateFlags f;
      f.nodeFlags = 0;
      f.setLevel(1);
      f.partFlags = NodeUpdateFlags::kFullExportParts;
      NodeUpdateFlags::merge(f, flags);
      f.partFlags |= kMaterialOwnName;
      NodeTranslators::material(t, mtl, node, &f);
    }
  return exportTeskScene(node, object, name, &flags);
}

}  // namespace

// Proxies go through the geometry dispatch while scene references take a slot of the node export,
// so the two are installed in different places.
void installFileGeometryExport() {
  setMeshProxyExporter(
      [](INode* node, Object* object, const char* name, View* view, TimeValue t, TeskPlugin* existing,
         NodeUpdateFlags flags) { return exportMeshProxy(node, object, name, view, t, existing, &flags); });
  NodeTranslators::objectTranslators[kSceneReferenceSlot] = sceneReferenceSlot;
}
