// The edges, composite and colour map translators.
#include "export/textures/colormaps.h"

#include "export/scene/exportstate.h"
#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/interpparams.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// Ids that registerColorMapTranslators pairs with the translators below. The three share one
// pattern: read block 0, ask newTexPlugin for the plugin, and write parameters just when that
// plugin is new.
const Class_ID kEdgesClass(0x275b64b5, 0x10d60363);
const Class_ID kCompClass(0x20d9613e, 0x2af82b3c);
const Class_ID kColorClass(0x58f82b74, 0x73b75d7f);

// Block 0 of each map.
enum : ParamID {
  kEdWorldWidth = 0,
  kEdShowHidden = 2,
  kEdPixelWidth = 3,
  kEdWidthType = 4,
  kEdColor = 5,
  kEdSubtriangles = 6,
  kEdRaytraced = 7,
  kEdSameObject = 8,
  kEdRaytracedMode = 9,
};
enum : ParamID { kCoSourceA = 0, kCoSourceB = 1, kCoOperator = 2 };

}  // namespace

// Copies the block's values one to one. They are all read before the plugin is requested, and the
// export time in ctx->time plays no part here.
TeskPlugin* exportTexEdges(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  // The time slider's values, whatever time the export runs at.
  const TimeValue now = GetCOREInterface()->GetTime();
  const Color color = pb->GetColor(kEdColor, now);
  const int showHidden = pb->GetInt(kEdShowHidden, now);
  const int widthType = pb->GetInt(kEdWidthType, now);
  const float worldWidth = pb->GetFloat(kEdWorldWidth, now);
  const float pixelWidth = pb->GetFloat(kEdPixelWidth, now);
  const int subtriangles = pb->GetInt(kEdSubtriangles, now);
  const int raytraced = pb->GetInt(kEdRaytraced, now);
  const int sameObject = pb->GetInt(kEdSameObject, now);
  const int raytracedMode = pb->GetInt(kEdRaytracedMode, now);
  bool existed = false;
  TeskPlugin* edges = newTexPlugin(ctx->pluginName, "TexEdges", existed, ctx->flags);
  // A plugin that already existed goes back untouched, so a map met twice in one export is not
  // written twice.
  if (!edges || existed) return edges;
  setColor(edges, "edges_tex", color);
  // The background is not taken from the map: it is fixed to black with alpha 0.
  setAColor(edges, "bg_tex", TUtils::AColor(0, 0, 0, 0));
  setInt(edges, "show_hidden_edges", showHidden);
  setInt(edges, "width_type", widthType);
  setFloat(edges, "world_width", worldWidth);
  setFloat(edges, "pixel_width", pixelWidth);
  setInt(edges, "show_subtriangles", subtriangles);
  setInt(edges, "raytraced", raytraced);
  setInt(edges, "raytraced_consider_same_object_only", sameObject);
  setInt(edges, "raytraced_mode", raytracedMode);
  return edges;
}

TeskPlugin* exportTexCompMax(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  const TimeValue t = ctx->time;
  // A slot stays null when it is empty or its map yields no plugin; the null is still handed to
  // setPlugin below.
  TeskPlugin* sources[2] = {nullptr, nullptr};
  const ParamID ids[2] = {kCoSourceA, kCoSourceB};
  // The sources are exported before the composite is requested, so they are translated even when
  // the composite turns out to exist already.
  for (int i = 0; i < 2; i++)
    if (Texmap* map = pb->GetTexmap(ids[i], t))
      sources[i] = exportTexmap(t, map, ctx->flags, ctx->nameSuffix, ctx->uvwOptions);
  const int op = pb->GetInt(kCoOperator, t);
  // The name differs from the map's name in the name map; a name too long to take the suffix
  // is cut the way every sub-plugin name is, so it never equals another plugin's.
  const TUtils::CharString name = boundedSubName(ctx->pluginName, "_colop", false, kMaxCompositeName);
  bool existed = false;
  TeskPlugin* comp = newTexPlugin(name.ptr(), "TexCompMax", existed, ctx->flags);
  if (!comp || existed) return comp;
  setPlugin(comp, "sourceA", sources[0]);
  setPlugin(comp, "sourceB", sources[1]);
  setInt(comp, "operator", op);
  return comp;
}

TeskPlugin* exportTexColor(TexExportContext* ctx) {
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  // GetValidity narrows this interval to the span around ctx->time over which the block's values
  // hold still. If it is still FOREVER afterwards, nothing in the block is animated.
  Interval valid = FOREVER;
  pb->GetValidity(ctx->time, valid);
  // Both conditions must hold. With motion blur on and a block that changes between two frames the
  // flag is 1; with motion blur off, or with a constant block, it is 0.
  const int animated = SceneExportState::motionBlur && valid != FOREVER ? 1 : 0;
  bool existed = false;
  TeskPlugin* color = newTexPlugin(ctx->pluginName, "TexAColor", existed, ctx->flags);
  if (!color || existed) return color;
  // The parameter receives the block itself rather than a colour read here, which is what lets it
  // follow the colour over time.
  attachTexParam(color, new TeskColorTexColorParam("texture", pb, animated));
  return color;
}

void registerColorMapTranslators() {
  registerTexmapTranslator(kEdgesClass, exportTexEdges);
  registerTexmapTranslator(kCompClass, exportTexCompMax);
  registerTexmapTranslator(kColorClass, exportTexColor);
}
