// The interactive renderer's parameter block.
#include "session/rendererparams.h"

#include <algorithm>
#include <climits>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/render.h"

using namespace jxparams;

// Describes the interactive renderer's settings block as data and gives typed access to it. Three
// parameters hold no value of their own: an accessor sends each read or write of them on to a
// stored parameter, picked by the engine type or gated by the distributed-rendering switch. The
// typed reads and writes go through the block, so they meet the accessors as well. The accessors
// keep no state and find the block through the owner passed to each call, so one object of each
// can serve several renderers.
EngineParamsAccessor engineParamsAccessor;
InProcParamAccessor inProcParamAccessor;

namespace {
// A null owner gives a null block, which both accessors test for before they read or write.
IParamBlock2* blockOf(ReferenceMaker* owner) { return owner ? owner->GetParamBlockByID(blockId) : nullptr; }

// Block flags: automatic construction, automatic user interface, several rollouts.
constexpr USHORT kBlockFlags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP;
// Pins the combined value at compile time, so SDK headers with other flag values stop the build
// instead of changing how the block is made.
static_assert(kBlockFlags == 0x26);
// The override material's parameter flags, as the host numbers them.
constexpr int kOverrideMtlFlags = 0x4000;
// The excluded-layer table: variable size.
constexpr int kLayerTableFlags = P_VARIABLE_SIZE | P_ANIMATABLE;
static_assert(kLayerTableFlags == 0x1001);

// Radians in one degree: 60 * kDeg is about 1.0472 and 90 * kDeg about 1.5708, the default and the
// upper bound of the two merge angles.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// The edit field's id comes before the spinner button's, as in 1016, 1017 for traceDepth. The
// definition itself is returned, so further settings can be chained on.
ParamDef& spinner(ParamDef& d, int edit, int spin, EditSpinnerType kind, float scale) {
  return d.Ui(TYPE_SPINNER, {edit, spin}, kind, scale);
}
ParamDef& checkBox(ParamDef& d, int ctrl) { return d.Ui(TYPE_SINGLECHEKBOX, {ctrl}); }
// Items are string ids, and an item's position is the value the parameter stores. For engine_type
// the list 39, 40, 58 shows CPU, OpenCL and CUDA for 0, 1 and 2, so its order has to stay in step
// with EngineType.
ParamDef& comboBox(ParamDef& d, int ctrl, std::vector<int> items = {}) {
  return d.Ui(TYPE_COMBOBOX, {ctrl}).Items(std::move(items));
}
}  // namespace

// ---- Accessors ----

ParamID EngineParamsAccessor::mappedId(IParamBlock2* pb, ParamID id, TimeValue t) {
  // Without a block the id stands for itself, which Get and Set take as nothing to forward.
  if (!pb) return id;
  // Tests against the CPU because OpenCL and CUDA share one pair of stored values. With
  // engine_type 2, bundleSize maps to opencl_bundleSize; with 0 it maps to cpu_bundleSize.
  bool gpu = pb->GetInt(engine_type, t) != engineCPU;
  if (id == bundleSize) return gpu ? ParamID(opencl_bundleSize) : ParamID(cpu_bundleSize);
  if (id == raysPerPixel) return gpu ? ParamID(opencl_raysPerPixel) : ParamID(cpu_raysPerPixel);
  return id;
}

// Fills v from the stored parameter that mappedId picks for the engine at time t. Changing the
// engine therefore changes what bundleSize and raysPerPixel read without any value being copied.
void EngineParamsAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval&) {
  IParamBlock2* pb = blockOf(owner);
  ParamID mapped = mappedId(pb, id, t);
  if (!pb || mapped == id) return;  // a parameter that stands for itself keeps its own value
  v.i = pb->GetInt(mapped, t);
  // A GPU value the user never changed reads the default of the owner's role.
  bool production = isHostProductionRenderer(owner);
  // The stored number is passed over while its changed flag is 0. Example: an OpenCL renderer with
  // 192 stored and the flag at 0 reads 192 as the production renderer but 128 in ActiveShade; once
  // the user enters 256, both roles read 256.
  if (mapped == opencl_bundleSize && pb->GetInt(opencl_bundleSizeChanged, t) == 0)
    v.i = production ? gpuBundleSizeProduction : gpuBundleSizeActiveShade;
  else if (mapped == opencl_raysPerPixel && pb->GetInt(opencl_raysPerPixelChanged, t) == 0)
    v.i = production ? gpuRaysPerPixelProduction : gpuRaysPerPixelActiveShade;
}

// Forwards the write to the stored parameter of the current engine alone, so a bundle size entered
// for the CPU leaves the GPU's value as it was, and the reverse.
void EngineParamsAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) {
  IParamBlock2* pb = blockOf(owner);
  ParamID mapped = mappedId(pb, id, t);
  if (!pb || mapped == id) return;  // writing the parameter itself would come back here
  pb->SetValue(mapped, t, v.i);
  // Marks the GPU value as the user's, even when the number equals a default: entering 192 in
  // ActiveShade makes later reads give 192 instead of 128. Code that writes opencl_bundleSize
  // directly does not pass here, so the view goes on reading the role's default until the flag is
  // set.
  if (mapped == opencl_bundleSize)
    pb->SetValue(opencl_bundleSizeChanged, t, 1);
  else if (mapped == opencl_raysPerPixel)
    pb->SetValue(opencl_raysPerPixelChanged, t, 1);
}

// Reads 0 while distributed rendering is on and leaves the stored switch alone, so the user's
// earlier choice shows again once distributed rendering is turned off.
void InProcParamAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue t, Interval&) {
  IParamBlock2* pb = blockOf(owner);
  if (!pb) return;
  v.i = pb->GetInt(distributed_rendering, t) ? 0 : pb->GetInt(inprocRenderingStored, t);
}

// Drops the write while distributed rendering is on; otherwise the 0 shown in that state could be
// written back over the user's stored choice.
void InProcParamAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue t) {
  IParamBlock2* pb = blockOf(owner);
  if (pb && !pb->GetInt(distributed_rendering, t)) pb->SetValue(inprocRenderingStored, t, v.i);
}

// Compares object identity, with the renderer converted to ReferenceMaker first so that both
// pointers are of the same base type. A null owner, a missing host interface or no production
// renderer gives false, which callers take as the ActiveShade role.
bool isHostProductionRenderer(ReferenceMaker* owner) {
  Interface* ip = GetCOREInterface();
  Renderer* prod = ip ? ip->GetProductionRenderer(false) : nullptr;
  return owner && prod && static_cast<ReferenceMaker*>(prod) == owner;
}

// ---- Description ----

TeskJxParamBlockDesc::TeskJxParamBlockDesc(ClassDesc2* cd)
    : ParamBlockDesc2(blockId, u"Tesk Jx parameters", 5, cd, kBlockFlags, 0) {
  // Rollout 0's dialog template is chosen when the dialog is made; rollout 1 lists the devices.
  AddRollout(0, 0, 0);
  AddRollout(1, 108, 71);

  // Parameters are identified by their id and not by the order of these calls, which differs from
  // the id order. Changing an id would make saved scenes load a value into another parameter;
  // moving a call does not.
  AddParam(jx_settings_ui_view, u"jx_settings_ui_view", TYPE_INT).Default(0).Range(0, 2);
  spinner(AddParam(traceDepth, u"traceDepth", TYPE_INT, 0, 6).Default(5).Range(0, 100), 1016, 1017, EDITTYPE_INT, 1);
  AddParam(gi, u"gi", TYPE_BOOL, 0, 7).Default(0);
  spinner(AddParam(gi_depth, u"gi_depth", TYPE_INT, 0, 20).Default(3).Range(0, 100), 1020, 1021, EDITTYPE_INT, 1);
  AddParam(gi_reflectiveCaustics, u"", TYPE_BOOL).Default(0);
  AddParam(gi_refractiveCaustics, u"", TYPE_BOOL).Default(1);
  AddParam(cpu_bundleSize, u"cpu_bundleSize", TYPE_INT, 0, 9).Default(128).Range(1, 1024);
  AddParam(cpu_raysPerPixel, u"cpu_raysPerPixel", TYPE_INT, 0, 10).Default(4).Range(1, 32);
  checkBox(AddParam(progressive_raysPerPixel, u"progressive_raysPerPixel", TYPE_BOOL, 0, 66).Default(1), 1064);
  AddParam(coherentTracing, u"coherentTracing", TYPE_BOOL, 0, 11).Default(0);
  checkBox(AddParam(lowGPUThreadPriority, u"lowGPUThreadPriority", TYPE_BOOL, 0, 84).Default(0), 1112);
  checkBox(AddParam(Undersampling, u"Undersampling", TYPE_BOOL, 0, 67).Default(0), 1111);
  checkBox(AddParam(showStatistics, u"showStatistics", TYPE_BOOL, 0, 23).Default(0), 1018);
  AddParam(aa_showMask, u"aa_showMask", TYPE_BOOL, 0, 48).Default(0);
  spinner(AddParam(aa_threshold, u"aa_threshold", TYPE_FLOAT, 0, 49).Default(0.005f).Range(0.0f, 100.0f), 1043, 1044,
          EDITTYPE_FLOAT, -1);
  checkBox(AddParam(overrideMtl_on, u"overrideMtl_on", TYPE_BOOL, 0, 19).Default(0), 1033);
  AddParam(overrideMtl_mtl, u"overrideMtl_mtl", TYPE_MTL, kOverrideMtlFlags, 18).Ui(TYPE_MTLBUTTON, {1035});
  comboBox(AddParam(overrideMtl_excl_type, u"overrideMtl_excl_type", TYPE_INT, 0, 73).Default(0).Range(0, 3), 20397,
           {74, 75, 76})
      .Tooltip(77);
  AddParam(overrideMtl_excl_objectIDs, u"overrideMtl_excl_objectIDs", TYPE_STRING, 0, 79)
      .Default(u"")
      .Ui(TYPE_EDITBOX, {20398});
  // Starts with no entries and grows as layers are added; RendererParams::excludedLayers reads it
  // back by count.
  AddParam(overrideMtl_excl_layers, u"overrideMtl_excl_layers", TYPE_STRING_TAB, kLayerTableFlags).TabSize(0);
  AddParam(unusedBool7, u"", TYPE_BOOL).Default(1);
  AddParam(unusedString8, u"", TYPE_STRING).Default(u"");
  checkBox(AddParam(tkscene_on, u"tkscene_on", TYPE_BOOL, 0, 14).Default(0), 1022);
  AddParam(tkscene_fileName, u"tkscene_fileName", TYPE_FILENAME, 0, 15).Default(u"").Ui(TYPE_EDITBOX, {1023});
  checkBox(AddParam(tkscene_dontRender, u"tkscene_dontRender", TYPE_BOOL, 0, 16).Default(0), 1025);
  AddParam(unusedInt16, u"", TYPE_INT).Default(0).Range(0, 525600);
  spinner(AddParam(max_render_time, u"max_render_time", TYPE_FLOAT, 0, 24).Default(0.0f).Range(0.0f, 525600.0f), 1039,
          1040, EDITTYPE_FLOAT, 0.25f);
  spinner(AddParam(max_paths_per_pixel, u"max_paths_per_pixel", TYPE_INT, 0, 53).Default(10000).Range(0, INT_MAX), 1057,
          1058, EDITTYPE_INT, 1);
  // The item's position is the stored mode, and other code tests it by number: 8 to 11 are the two
  // OpenVR and two Oculus Rift entries, so a new item belongs at the end. No range is declared, so
  // RendererParams::setInt does not clamp this parameter.
  comboBox(AddParam(stereo_type, u"stereo_type", TYPE_INT, 0, 27).Default(0), 786,
           {28, 29, 30, 31, 32, 33, 45, 55, 85, 86, 87, 88});
  comboBox(AddParam(output_layout, u"output_layout", TYPE_INT, 0, 80).Default(0).Range(0, 1), 790, {81, 82});
  checkBox(AddParam(stereo_swapLR, u"stereo_swapLR", TYPE_BOOL, 0, 34).Default(0), 1029);
  spinner(AddParam(stereo_eye_distance, u"stereo_eye_distance", TYPE_WORLD, 0, 25).Default(6.5f), 1027, 1028,
          EDITTYPE_UNIVERSE, -1);
  AddParam(stereo_focus, u"stereo_focus", TYPE_INT, 0, 26).Default(2);
  checkBox(AddParam(geometry_proxies, u"geometry_proxies", TYPE_BOOL, 0, 35).Default(1), 1030);
  checkBox(AddParam(geometry_xrefs, u"geometry_xrefs", TYPE_BOOL, 0, 36).Default(1), 1032);
  checkBox(AddParam(geometry_particles, u"geometry_particles", TYPE_BOOL, 0, 37).Default(1), 1034);
  checkBox(AddParam(geometry_displacement, u"geometry_displacement", TYPE_BOOL, 0, 56).Default(1), 1060);
  checkBox(AddParam(geometry_motionBlur, u"geometry_motionBlur", TYPE_BOOL, 0, 63).Default(1), 1063);
  comboBox(AddParam(engine_type, u"engine_type", TYPE_INT, 0, 38).Default(0).Range(0, 2), 787, {39, 40, 58});
  spinner(AddParam(opencl_textureSize, u"opencl_textureSize", TYPE_INT, 0, 65).Default(512).Range(32, 2048), 1037, 1038,
          EDITTYPE_INT, 1);
  // The dialog fills this combo box's items.
  comboBox(AddParam(opencl_resizeTextures, u"opencl_resizeTextures", TYPE_INT, 0, 59).Default(0).Range(0, 2), 789);
  // The default 2 is the third item, string 64, "8-bit".
  comboBox(AddParam(opencl_textureFormat, u"opencl_textureFormat", TYPE_INT, 0, 62).Default(2), 788, {60, 61, 64});
  // The defaults here and on the next line equal the production role's 192 and 16. They are what
  // the block stores, but an ActiveShade renderer sees its own defaults through bundleSize and
  // raysPerPixel until the changed flags are set.
  AddParam(opencl_bundleSize, u"opencl_bundleSize", TYPE_INT, 0, 42).Default(192).Range(1, 4096);
  AddParam(opencl_raysPerPixel, u"opencl_raysPerPixel", TYPE_INT, 0, 43).Default(16).Range(1, 128);
  // The two changed flags are parameters of the block and not members of the accessor, so they
  // belong to one renderer and are kept with its values.
  AddParam(opencl_bundleSizeChanged, u"", TYPE_BOOL).Default(0);
  AddParam(opencl_raysPerPixelChanged, u"", TYPE_BOOL).Default(0);
  // Transient, so it is not saved: the value lives in the CPU or GPU parameter behind the
  // accessor. The range is the GPU's wider one, 1 to 4096, while cpu_bundleSize is declared with 1
  // to 1024.
  spinner(AddParam(bundleSize, u"bundleSize", TYPE_INT, P_TRANSIENT, 46)
              .Default(64)
              .Range(1, 4096)
              .Accessor(&engineParamsAccessor),
          1012, 1013, EDITTYPE_INT, 1);
  spinner(AddParam(raysPerPixel, u"raysPerPixel", TYPE_INT, P_TRANSIENT, 47)
              .Default(4)
              .Range(1, 128)
              .Accessor(&engineParamsAccessor),
          1014, 1015, EDITTYPE_INT, 1);
  checkBox(AddParam(distributed_rendering, u"distributed_rendering", TYPE_BOOL, 0, 44).Default(0), 1051);
  // A transient view too; the switch that is saved is inprocRenderingStored below. Code that wants
  // the effective state reads this id, since the stored one ignores distributed rendering.
  checkBox(AddParam(inproc_rendering, u"inproc_rendering", TYPE_BOOL, P_TRANSIENT, 72)
               .Default(1)
               .Accessor(&inProcParamAccessor),
           1065);
  AddParam(inprocRenderingStored, u"", TYPE_BOOL, 0, 72).Default(1);
  checkBox(AddParam(warn_unsupported, u"warn_unsupported", TYPE_BOOL, 0, 50).Default(1), 1054);
  checkBox(AddParam(warn_nonPhysical, u"warn_nonPhysical", TYPE_BOOL, 0, 51).Default(1), 1053);
  // Seconds, up to a day.
  spinner(AddParam(msg_delay, u"msg_delay", TYPE_FLOAT, 0, 52).Default(4.0f).Range(0.0f, 86400.0f), 1041, 1056,
          EDITTYPE_FLOAT, 1);
  checkBox(AddParam(autoupdate_bitmaps, u"autoupdate_bitmaps", TYPE_BOOL, 0, 54).Default(1), 1059);
  checkBox(AddParam(use_32bit_buffer, u"use_32bit_buffer", TYPE_BOOL, 0, 57).Default(0), 1061);
  // Angles are radians in the block (degrees only in the user interface).
  AddParam(top_merge_angle, u"top_merge_angle", TYPE_ANGLE, 0, 78).Default(60.0f * kDeg).Range(0.0f, 90.0f * kDeg);
  AddParam(bottom_merge_angle, u"bottom_merge_angle", TYPE_ANGLE, 0, 83)
      .Default(60.0f * kDeg)
      .Range(0.0f, 90.0f * kDeg);
  checkBox(AddParam(stereo_followHeadset, u"stereo_followHeadset", TYPE_BOOL, 0, 89).Default(0), 1113).Tooltip(90);
  checkBox(AddParam(fitToTFB, u"fitToTFB", TYPE_BOOL, 0, 91).Default(1), 1114).Tooltip(92);
  AddParam(enable_cpu_interop, u"enable_cpu_interop", TYPE_BOOL, 0, 93).Default(0);
}

// ---- Texts ----

const MCHAR* rendererParamString(StringResID id) {
  struct Text {
    StringResID id;
    const MCHAR* text;
  };
  // Static storage keeps the returned text pointers valid after the call. An id that the
  // description names needs an entry here, or its lookup gives null.
  static const Text texts[] = {
      {5, u"Tesk Jx parameters"},
      {6, u"traceDepth"},
      {7, u"gi"},
      {9, u"cpu_bundleSize"},
      {10, u"cpu_raysPerPixel"},
      {11, u"coherentTracing"},
      {14, u"tkscene_on"},
      {15, u"tkscene_fileName"},
      {16, u"tkscene_dontRender"},
      {18, u"overrideMtl_mtl"},
      {19, u"overrideMtl_on"},
      {20, u"gi_depth"},
      {23, u"showStatistics"},
      {24, u"max_render_time"},
      {25, u"stereo_eye_distance"},
      {26, u"stereo_focus"},
      {27, u"stereo_type"},
      {28, u"Disabled"},
      {29, u"Left/Right"},
      {30, u"Interlaced"},
      {31, u"Checkered"},
      {32, u"Anaglyph (Red, Cyan)"},
      {33, u"Anaglyph (Green, Magenta)"},
      {34, u"stereo_swapLR"},
      {35, u"geometry_proxies"},
      {36, u"geometry_xrefs"},
      {37, u"geometry_particles"},
      {38, u"engine_type"},
      {39, u"CPU"},
      {40, u"OpenCL"},
      {42, u"opencl_bundleSize"},
      {43, u"opencl_raysPerPixel"},
      {44, u"distributed_rendering"},
      {45, u"OpenGL stereo"},
      {46, u"bundleSize"},
      {47, u"raysPerPixel"},
      {48, u"aa_showMask"},
      {49, u"aa_threshold"},
      {50, u"warn_unsupported"},
      {51, u"warn_nonPhysical"},
      {52, u"msg_delay"},
      {53, u"max_paths_per_pixel"},
      {54, u"autoupdate_bitmaps"},
      {55, u"Duplicate (mono)"},
      {56, u"geometry_displacement"},
      {57, u"Use 32 bit frame buffer"},
      {58, u"CUDA"},
      {59, u"opencl_resizeTextures"},
      {60, u"Float"},
      {61, u"Half"},
      {62, u"opencl_textureFormat"},
      {63, u"geometry_motionBlur"},
      {64, u"8-bit"},
      {65, u"opencl_textureSize"},
      {66, u"progressive_raysPerPixel"},
      {67, u"Undersampling"},
      {71, u"Devices"},
      {72, u"In-process Jx rendering"},
      {73, u"overrideMtl_ExclType"},
      {74, u"Include/Exclude list"},
      {75, u"Exclude layers"},
      {76, u"Exclude object IDs"},
      {77, u"Allows you to exclude parts of the scene from the material override."},
      {78, u"Top merge angle"},
      {79, u"overrideMtl_excl_objectIDs"},
      {80, u"Output layout"},
      {81, u"Side-by-side"},
      {82, u"Top-bottom"},
      {83, u"Bottom merge angle"},
      {84, u"Low GPU thread priority"},
      {85, u"OpenVR (mono)"},
      {86, u"OpenVR (stereo)"},
      {87, u"Oculus Rift (mono)"},
      {88, u"Oculus Rift (stereo)"},
      {89, u"Follow VR headset"},
      {90, u"Renders only visible parts of the image according current head orientation"},
      {91, u"fit_to_tfb"},
      {92,
       u"When enabled, Tesk Jx adjusts the rendering resolution to fit in the Tesk TFB. When disabled, the "
       u"full resolution is used."},
      {93, u"enable_cpu_interop"},
  };
  // A plain search from the top, so the entries need no order; with a duplicate id the first one
  // would win.
  for (const Text& t : texts)
    if (t.id == id) return t.text;
  return nullptr;
}

// ---- Typed reads and writes ----

int RendererParams::getInt(ParamID id) const { return pb_ ? pb_->GetInt(id, 0, 0) : 0; }

// Time 0 and table index 0 are passed as in the other reads. The parameter has to be of a float
// type, since nothing here checks or converts it.
float RendererParams::getFloat(ParamID id) const { return pb_ ? pb_->GetFloat(id, 0, 0) : 0.0f; }

MSTR RendererParams::getString(ParamID id) const {
  // A null text from the block becomes an empty string, so callers need no null test of their own.
  const MCHAR* s = pb_ ? pb_->GetStr(id, 0, 0) : nullptr;
  return s ? MSTR(s) : MSTR();
}

Mtl* RendererParams::getMtl(ParamID id) const { return pb_ ? pb_->GetMtl(id, 0, 0) : nullptr; }

std::vector<MSTR> RendererParams::excludedLayers() const {
  std::vector<MSTR> layers;
  if (!pb_) return layers;
  int n = pb_->Count(overrideMtl_excl_layers);
  for (int i = 0; i < n; ++i) {
    const MCHAR* s = pb_->GetStr(overrideMtl_excl_layers, 0, i);
    // A null entry is kept as an empty string, so positions in the result match those in the
    // block's table.
    layers.push_back(s ? MSTR(s) : MSTR());
  }
  return layers;
}

// Stores the nearest allowed value and reports whether it was the one asked for. For traceDepth,
// with the range 0 to 100, 150 is stored as 100 and the result is false although the write took
// place. The id should name an integer or bool parameter, as the integer side of the bounds is
// used.
bool RendererParams::setInt(ParamID id, int v) const {
  ParamDef* def = pb_ ? pb_->GetDesc()->GetParamDefByID(id) : nullptr;
  if (!def) return false;
  int stored = v;
  // A bool is reduced to 0 or 1 before the comparison below, so writing 5 stores 1 and returns
  // false.
  if (base_type(def->type) == TYPE_BOOL)
    stored = v != 0;
  else if (def->hasRange)
    stored = std::clamp(v, def->range_low.i, def->range_high.i);
  return pb_->SetValue(id, 0, stored) && stored == v;
}

bool RendererParams::setFloat(ParamID id, float v) const {
  ParamDef* def = pb_ ? pb_->GetDesc()->GetParamDefByID(id) : nullptr;
  if (!def) return false;
  float stored = v;
  // Parameters declared without a range, such as stereo_eye_distance, take the value as given.
  if (def->hasRange) stored = std::clamp(v, def->range_low.f[0], def->range_high.f[0]);
  return pb_->SetValue(id, 0, stored) && stored == v;
}

int RendererParams::pathsPerPixelLimit() const {
  // The declared range starts at 0, so 0 is the setting for no limit and becomes INT_MAX, while
  // the default 10000 passes through unchanged. A null block also reads 0 and so gives no limit.
  int n = getInt(max_paths_per_pixel);
  return n < 1 ? INT_MAX : n;
}
