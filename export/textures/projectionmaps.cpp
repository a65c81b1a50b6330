// The output, vertex-colour and camera-projection map translators.
#include "export/textures/projectionmaps.h"

#include <vector>

#include "export/scene/exportstate.h"
#include "export/scene/light_transform.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/cameras.h"
#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

const Class_ID kOutputMapClass(0x2b0, 0);
const Class_ID kVertexColorClass(0x934851, 0);
const Class_ID kCameraMapClass(0x60ec7a41, 0x0a20dc7e);

// Block 0 of each map.
enum : ParamID { kOutSubMap = 0, kOutSubMapOn = 1, kOutOutput = 2 };
enum : ParamID { kVcChannel = 0, kVcComponent = 1 };
enum : ParamID { kCamNode = 1, kCamTexture = 2, kCamHideBackface = 3 };

// "type" of a projection from a camera view.
constexpr int kProjectionTypeCamera = 8;
// Map channels a host mesh can hold.
constexpr int kMeshChannelCount = MAX_MESHMAPS;

std::string nodeName(INode* node) {
  const TUtils::CharString utf8(node->GetName());
  return utf8.ptr() ? utf8.ptr() : "";
}

// The nodes that wear map: those among its dependents, reached through their materials.
class NodeCollector : public DependentEnumProc {
 public:
  int proc(ReferenceMaker* maker) override {
    if (auto* node = dynamic_cast<INode*>(maker)) {
      nodes.push_back(node);
      return DEP_ENUM_SKIP;
    }
    return DEP_ENUM_CONTINUE;
  }
  std::vector<INode*> nodes;
};

// Whether the mesh of node's object at t has the map channel; true for objects without a mesh.
bool meshHasChannel(INode* node, int channel, TimeValue t) {
  Object* object = node->EvalWorldState(t).obj;
  if (!object || object->SuperClassID() != GEOMOBJECT_CLASS_ID || !object->CanConvertToType(triObjectClassID))
    return true;
  Object* converted = object->ConvertToType(t, triObjectClassID);
  if (!converted) return true;
  const bool has = static_cast<TriObject*>(converted)->GetMesh().mapSupport(channel) != 0;
  if (converted != object) converted->DeleteMe();
  return has;
}

// A vertex-colour map whose channel the meshes cannot give reads nothing there; say so once
// per map, naming the first node whose mesh lacks it.
void warnMissingChannel(Texmap* map, int channel, TimeValue t) {
  if (channel < 0 || channel >= kMeshChannelCount) {
    logExportWarning("Vertex color map %s reads map channel %d, which no mesh has (channels are 0 to %d)",
                     texmapName(map).c_str(), channel, kMeshChannelCount - 1);
    return;
  }
  NodeCollector users;
  map->DoEnumDependents(&users);
  int missing = 0;
  INode* first = nullptr;
  for (INode* node : users.nodes)
    if (!meshHasChannel(node, channel, t)) {
      if (!first) first = node;
      missing++;
    }
  if (missing)
    logExportWarning("Vertex color map %s reads map channel %d, which the mesh of node %s does not have (%d node(s))",
                     texmapName(map).c_str(), channel, nodeName(first).c_str(), missing);
}

// The shared view of the camera projections: the camera's object transform after space warps
// and its field of view, set by the first projection of the session that makes it.
TeskPlugin* cameraMapView(INode* camera, Texmap* map, TimeValue t, const NodeUpdateFlags& flags) {
  bool existed = false;
  TeskPlugin* view = newTexPlugin(kCameraMapViewName, "RenderView", existed, flags);
  if (!view || existed) return view;
  attachTexParam(view,
                 new TUtils::DefTransformParam("transform", lightPreciseTransform(camera->GetObjTMAfterWSM(t)), 0));
  if (auto* cam = dynamic_cast<GenCamera*>(camera->EvalWorldState(t).obj))
    setFloat(view, "fov", cam->GetFOV(t));
  else
    logExportWarning("Camera map %s projects from node %s, which is not a camera; its view has no field of view",
                     texmapName(map).c_str(), nodeName(camera).c_str());
  setInt(view, "dont_affect_settings", 1);
  return view;
}

// Sets the projector generator for one translation and puts the previous one back, also when
// the translation throws, so that nested projections unwind.
class ProjectorScope {
 public:
  explicit ProjectorScope(TeskPlugin* projector) : saved_(SceneExportState::uvwgenOverride) {
    SceneExportState::uvwgenOverride = projector;
  }
  ~ProjectorScope() { SceneExportState::uvwgenOverride = saved_; }
  ProjectorScope(const ProjectorScope&) = delete;
  ProjectorScope& operator=(const ProjectorScope&) = delete;

 private:
  TeskPlugin* saved_;
};

}  // namespace

TeskPlugin* exportOutputMap(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  Texmap* subMap = pb->GetTexmap(kOutSubMap, ctx->time);
  const bool on = pb->GetInt(kOutSubMapOn, ctx->time) != 0;
  ReferenceTarget* outputRef = pb->GetReferenceTarget(kOutOutput, 0);
  TextureOutput* output =
      outputRef && outputRef->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(outputRef) : nullptr;
  TeskPlugin* texture = nullptr;
  if (subMap && on) {
    TexExportContext sub = subContext(*ctx, subMap, nullptr);
    texture = exportTexmapDispatch(&sub);
  }
  return wrapTextureOutput(texture, output, ctx->pluginName, ctx->flags, 1);
}

TeskPlugin* exportTexUVW(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const int channel = pb->GetInt(kVcChannel, ctx->time);
  const int component = pb->GetInt(kVcComponent, ctx->time);
  const TUtils::CharString genName = boundedSubName(ctx->pluginName, "_uvwgen");
  bool existed = false;
  TeskPlugin* generator = newTexPlugin(genName.ptr(), "UVWGenChannel", existed, ctx->flags);
  if (generator && !existed) {
    setInt(generator, "uvw_channel", channel);
    if (SceneExportState::uvwgenOverride) setPlugin(generator, "uvwgen", SceneExportState::uvwgenOverride);
  }
  TeskPlugin* texture = newTexPlugin(ctx->pluginName, "TexUVW", existed, ctx->flags);
  if (!texture || existed) return texture;
  setPlugin(texture, "uvwgen", generator);
  setInt(texture, "component", component);
  warnMissingChannel(ctx->texmap, channel, ctx->time);
  return texture;
}

TeskPlugin* exportCameraMapProjection(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  Texmap* texture = pb->GetTexmap(kCamTexture, ctx->time);
  const int hideBackface = pb->GetInt(kCamHideBackface, ctx->time);
  const TUtils::CharString name = plainSubName(ctx->pluginName, nullptr, "_uvwgenproj");
  bool existed = false;
  TeskPlugin* projection = newTexPlugin(name.ptr(), "UVWGenProjection", existed, ctx->flags);
  if (!projection) return nullptr;
  if (!existed) {
    if (INode* camera = pb->GetINode(kCamNode, ctx->time)) {
      if (TeskPlugin* view = cameraMapView(camera, ctx->texmap, ctx->time, ctx->flags))
        setPlugin(projection, "camera_view", view);
    } else {
      logExportWarning("Camera map %s has no camera; its projection has no view", texmapName(ctx->texmap).c_str());
    }
    setInt(projection, "type", kProjectionTypeCamera);
    setInt(projection, "hide_backface", hideBackface);
  }
  if (!texture) return nullptr;
  ProjectorScope projecting(projection);
  TexExportContext sub = subContext(*ctx, texture, ctx->nameSuffix);
  return exportTexmapDispatch(&sub);
}

void registerProjectionMapTranslators() {
  registerTexmapTranslator(kOutputMapClass, exportOutputMap);
  registerTexmapTranslator(kVertexColorClass, exportTexUVW);
  registerTexmapTranslator(kCameraMapClass, exportCameraMapProjection);
}
