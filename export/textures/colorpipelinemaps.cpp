// The LUT, ICC and OCIO maps.
#include "export/textures/colorpipelinemaps.h"

#include <algorithm>
#include <vector>

#include "export/textures/texbuilders.h"
#include "export/textures/texparams.h"
#include "foundation/charstring.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/pipelinemaps.h"
#include "plugins/listparams.h"

using TUtils::TeskPlugin;
using namespace texparams;

namespace {

// The map's new plugin with its block and base texture set; null when the map has no block,
// no plugin was made, or the plugin existed (returned through plugin).
IParamBlock2* startPipelinePlugin(TexExportContext* ctx, const char* type, TeskPlugin*& plugin) {
  // Cleared first because the callers declare their pointer without a value and return it whenever
  // this function gives null. With no block they therefore return null.
  plugin = nullptr;
  IParamBlock2* pb = ctx->texmap->GetParamBlock(0);
  if (!pb) return nullptr;
  bool existed = false;
  plugin = newTexPlugin(ctx->pluginName, type, existed, ctx->flags);
  // A null result with plugin set means the plugin existed: the caller returns it and writes no
  // parameters of its own.
  if (!plugin || existed) return nullptr;
  // In all three map classes the base texture is parameter 0 of block 0. An empty slot is passed
  // on as it is, and "basemap" is left unset when no texture comes back.
  Texmap* base = pb->GetTexmap(0, ctx->time);
  if (TeskPlugin* texture = exportTexmap(ctx->time, base, ctx->flags, ctx->nameSuffix, ctx->uvwOptions))
    setPlugin(plugin, "basemap", texture);
  return pb;
}

// A host text of one table entry in UTF-8 ("" when missing).
TUtils::CharString tableText(IParamBlock2* pb, ParamID id, int i) {
  // The text is read at time 0, like the switches and keys in setOcioContext, so the context does
  // not vary with the export time.
  const MCHAR* s = pb->GetStr(id, 0, i);
  const TUtils::CharString utf8(s ? s : u"");
  return utf8.ptr() ? utf8 : TUtils::CharString("");
}

// "context_keys" and "context_values": the entries switched on with a key, over the shortest of
// the three tables.
void setOcioContext(TeskPlugin* plugin, IParamBlock2* pb) {
  namespace O = OcioTex;
  // The three tables are separate and may differ in length. With 3 keys, 2 values and 3 switches n
  // is 2, and the third key is dropped because it has no value to go with it.
  const int n = std::min({pb->Count(O::context_keys), pb->Count(O::context_values), pb->Count(O::context_on)});
  // Source indices are gathered first so that the size of both lists is known before they are
  // filled. Switches 1, 0, 1 with three non-empty keys give passed = {0, 2} and m = 2: output 0
  // comes from entry 0 and output 1 from entry 2.
  std::vector<int> passed;
  for (int i = 0; i < n; i++) {
    const MCHAR* key = pb->GetStr(O::context_keys, 0, i);
    if (pb->GetInt(O::context_on, 0, i) != 0 && key && *key) passed.push_back(i);
  }
  const int m = static_cast<int>(passed.size());
  auto* keys = new TUtils::DefStringListParam("context_keys", 0);
  auto* values = new TUtils::DefStringListParam("context_values", 0);
  // Both lists get the same count, since key j belongs to value j. The count comes before the
  // strings because these are set by index. With m = 0 two empty lists are still attached.
  keys->setCount(m, 0.0);
  values->setCount(m, 0.0);
  for (int j = 0; j < m; j++) {
    // The temporary text from tableText lives until the end of the statement, so its pointer is
    // valid for the duration of the call and no longer.
    keys->setString(tableText(pb, O::context_keys, passed[size_t(j)]).ptr(), j, 0.0);
    values->setString(tableText(pb, O::context_values, passed[size_t(j)]).ptr(), j, 0.0);
  }
  attachTexParam(plugin, keys);
  attachTexParam(plugin, values);
}

// Passes a three-component value as a colour, x to red, y to green and z to blue, without scaling
// or clamping it here.
void setPointColor(TeskPlugin* plugin, const char* name, IParamBlock2* pb, ParamID id, TimeValue t) {
  const Point3 p = pb->GetPoint3(id, t);
  setColor(plugin, name, Color(p.x, p.y, p.z));
}

}  // namespace

// When startPipelinePlugin returns null, its plugin argument already holds the right result: null
// or the existing plugin.
TeskPlugin* exportTexLut(TexExportContext* ctx) {
  TeskPlugin* plugin;
  IParamBlock2* pb = startPipelinePlugin(ctx, "TexLut", plugin);
  if (!pb) return plugin;
  setIntParamFromPBlock2(plugin, "use_logspace", LutTex::use_logspace, pb, ctx->time);
  // The file name is read at time 0, while the switch above follows ctx->time.
  setStringParamFromPBlock2(pb, LutTex::file, 0, 0, "file", plugin, 1);
  return plugin;
}

// Same course as the LUT map, with two integer settings at ctx->time and the profile's file name
// at time 0.
TeskPlugin* exportTexICC(TexExportContext* ctx) {
  TeskPlugin* plugin;
  IParamBlock2* pb = startPipelinePlugin(ctx, "TexICC", plugin);
  if (!pb) return plugin;
  setIntParamFromPBlock2(plugin, "render_intent", IccTex::render_intent, pb, ctx->time);
  setIntParamFromPBlock2(plugin, "blackpoint", IccTex::blackpoint, pb, ctx->time);
  setStringParamFromPBlock2(pb, IccTex::file, 0, 0, "file", plugin, 1);
  return plugin;
}

TeskPlugin* exportTexOCIO(TexExportContext* ctx) {
  namespace O = OcioTex;
  TeskPlugin* plugin;
  IParamBlock2* pb = startPipelinePlugin(ctx, "TexOCIO", plugin);
  if (!pb) return plugin;
  const TimeValue t = ctx->time;
  // The two helpers bind the block, the plugin and the time, so the calls below state just a
  // parameter name and the block id it comes from.
  auto text = [&](const char* name, ParamID id) { setStringParamFromPBlock2(pb, id, t, 0, name, plugin, 0); };
  auto integer = [&](const char* name, ParamID id) { setIntParamFromPBlock2(plugin, name, id, pb, t); };
  // The block keeps two pairs of colour space names. This switch, read at time 0, picks the pair
  // for both directions at once; the plugin's parameter names stay the same. With it on,
  // "colorspace_in" is filled from family_colorspace_in.
  const bool families = pb->GetInt(O::use_family_colorspaces, 0) != 0;
  integer("mode", O::mode);
  text("config_file", O::config_file);
  text("ocio_stored_env", O::ocio_stored_env);
  text("colorspace_in", families ? O::family_colorspace_in : O::colorspace_in);
  text("colorspace_out", families ? O::family_colorspace_out : O::colorspace_out);
  setPointColor(plugin, "cdl_slope", pb, O::cdl_slope, t);
  setPointColor(plugin, "cdl_offset", pb, O::cdl_offset, t);
  setPointColor(plugin, "cdl_power", pb, O::cdl_power, t);
  setFloatParamFromPBlock2(plugin, "cdl_saturation", O::cdl_saturation, pb, t);
  integer("cdl_direction", O::cdl_direction);
  integer("cdl_use_file", O::cdl_use_file);
  text("cdl_file", O::cdl_file);
  text("cdl_cccid", O::cdl_cccid);
  text("filetr_file", O::filetr_file);
  text("filetr_cccid", O::filetr_cccid);
  integer("filetr_direction", O::filetr_direction);
  integer("filetr_interpolation", O::filetr_interpolation);
  integer("logconvert_operation", O::logconvert_operation);
  text("disp_input_colorspace", O::disp_input_colorspace);
  text("disp_display_device", O::disp_display_device);
  text("disp_view_transform", O::disp_view_transform);
  text("look_input_colorspace", O::look_input_colorspace);
  text("look_output_colorspace", O::look_output_colorspace);
  integer("look_direction", O::look_direction);
  integer("look_ignore_errors", O::look_ignore_errors);
  // The context variables are variable-length tables, so they need the filtering in setOcioContext
  // instead of the one-value helpers.
  setOcioContext(plugin, pb);
  integer("inout_type", O::inout_type);
  return plugin;
}

void registerColorPipelineTranslators() {
  registerTexmapTranslator(TK_LUT_TEX_CLASS_ID, exportTexLut);
  registerTexmapTranslator(TK_ICC_TEX_CLASS_ID, exportTexICC);
  registerTexmapTranslator(TK_OCIO_TEX_CLASS_ID, exportTexOCIO);
}
