// The tri-planar translator.
#include "export/textures/triplanartex.h"

#include "export/scene/light_transform.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Builds one plugin from a map that projects up to three textures, and registers the function that
// does it. The plugin is made first, and the parameter block is read only if the plugin is new.
// The axis maps are then translated and attached, followed by the numbers, the two vectors and the
// optional reference node.
const Class_ID kTriPlanarClass(0x75b161a8, 0x67ef4886);

// Block 0.
enum : ParamID {
  // The three axis ids are not consecutive (0, 11, 12), so code that visits the axes needs a
  // table, not id arithmetic.
  kTextureX = 0,
  kBlend = 2,
  kFrameOffset = 3,
  kTextureRotation = 4,
  kRefSpace = 5,
  kRefNode = 6,
  kRandomTextureOffset = 7,
  kRandomTextureRotation = 8,
  kRandomMode = 9,
  kTextureMode = 10,
  kTextureY = 11,
  kTextureZ = 12,
  kRandomAxis = 13,
  kRandomFrameRotation = 14,
  kSize = 15,
};

}  // namespace

TeskPlugin* exportTexTriPlanar(TexExportContext* ctx) {
  bool existed = false;
  TeskPlugin* plugin = newTexPlugin(ctx->pluginName, "TexTriPlanar", existed, ctx->flags);
  if (!plugin || existed) return plugin;
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  // Without a block the new plugin is still returned, with no parameters set.
  if (!pb) return plugin;
  const TimeValue t = ctx->time;

  // The axis maps are read at time 0 and translated x, y, z.
  struct Axis {
    const char* param;
    ParamID id;
    TeskPlugin* texture = nullptr;
  } axes[] = {{"texture_x", kTextureX}, {"texture_y", kTextureY}, {"texture_z", kTextureZ}};
  for (Axis& axis : axes)
    if (Texmap* map = pb->GetTexmap(axis.id, 0))
      axis.texture = exportTexmap(t, map, ctx->flags, ctx->nameSuffix, ctx->uvwOptions);
  // An axis without a texture gets no parameter at all, rather than a null one.
  for (const Axis& axis : axes)
    if (axis.texture) setPlugin(plugin, axis.param, axis.texture);

  setFloat(plugin, "size", pb->GetFloat(kSize, t));
  setFloat(plugin, "blend", pb->GetFloat(kBlend, t));
  static const struct {
    const char* param;
    ParamID id;
  } ints[] = {
      {"random_mode", kRandomMode},
      {"texture_mode", kTextureMode},
      {"random_texture_offset", kRandomTextureOffset},
      {"random_texture_rotation", kRandomTextureRotation},
      {"random_frame_rotation", kRandomFrameRotation},
      {"random_axis", kRandomAxis},
      {"ref_space", kRefSpace},
  };
  for (const auto& i : ints) setInt(plugin, i.param, pb->GetInt(i.id, t));
  setVector(plugin, "frame_offset", pb->GetPoint3(kFrameOffset, t));
  setVector(plugin, "texture_rotation", pb->GetPoint3(kTextureRotation, t));
  // The transform is added only when a node is picked; ref_space is written either way.
  if (INode* node = pb->GetINode(kRefNode, t)) addNodeTransformParam(plugin, node, "node_ref_transform");
  return plugin;
}

void registerTriPlanarTranslator() { registerTexmapTranslator(kTriPlanarClass, exportTexTriPlanar); }
