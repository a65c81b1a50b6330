// The interactive renderer's parameter block: its ids, the block description built as data, the
// two accessors that make parameters views of others, and typed reads and range-checked writes.
#pragma once

#include <vector>

#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/paramblock2.h"

class Mtl;

namespace jxparams {
constexpr BlockID blockId = 0;
constexpr int paramCount = 61;  // ids 0 to 60

// Parameter ids. Parameters without an internal name get a descriptive one here.
enum Id : ParamID {
  traceDepth = 0,
  gi = 1,
  cpu_bundleSize = 2,
  cpu_raysPerPixel = 3,
  coherentTracing = 4,
  overrideMtl_on = 5,
  overrideMtl_mtl = 6,
  unusedBool7 = 7,
  unusedString8 = 8,
  tkscene_on = 9,
  tkscene_fileName = 10,
  tkscene_dontRender = 11,
  gi_depth = 12,
  gi_reflectiveCaustics = 13,
  gi_refractiveCaustics = 14,
  showStatistics = 15,
  unusedInt16 = 16,
  max_render_time = 17,
  aa_showMask = 18,
  aa_threshold = 19,
  stereo_type = 20,
  stereo_swapLR = 21,
  stereo_eye_distance = 22,
  stereo_focus = 23,
  geometry_proxies = 24,
  geometry_xrefs = 25,
  geometry_particles = 26,
  engine_type = 27,
  opencl_bundleSize = 28,
  opencl_raysPerPixel = 29,
  bundleSize = 30,
  raysPerPixel = 31,
  distributed_rendering = 32,
  opencl_textureSize = 33,
  warn_unsupported = 34,
  warn_nonPhysical = 35,
  msg_delay = 36,
  max_paths_per_pixel = 37,
  autoupdate_bitmaps = 38,
  geometry_displacement = 39,
  use_32bit_buffer = 40,
  opencl_resizeTextures = 41,
  opencl_textureFormat = 42,
  geometry_motionBlur = 43,
  progressive_raysPerPixel = 44,
  Undersampling = 45,
  inprocRenderingStored = 46,
  overrideMtl_excl_type = 47,
  overrideMtl_excl_objectIDs = 48,
  overrideMtl_excl_layers = 49,
  output_layout = 50,
  top_merge_angle = 51,
  bottom_merge_angle = 52,
  jx_settings_ui_view = 53,
  lowGPUThreadPriority = 54,
  opencl_bundleSizeChanged = 55,
  opencl_raysPerPixelChanged = 56,
  stereo_followHeadset = 57,
  fitToTFB = 58,
  inproc_rendering = 59,
  enable_cpu_interop = 60,
};

// Values of engine_type.
enum EngineType : int { engineCPU = 0, engineOpenCL = 1, engineCUDA = 2 };

// Defaults the GPU views read until the user changed the stored value, by the owner's role.
constexpr int gpuBundleSizeProduction = 192, gpuRaysPerPixelProduction = 16;
constexpr int gpuBundleSizeActiveShade = 128, gpuRaysPerPixelActiveShade = 1;
}  // namespace jxparams

// bundleSize and raysPerPixel are views of the CPU or the GPU values, chosen by engine_type.
class EngineParamsAccessor : public PBAccessor {
 public:
  void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
  void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
  // The stored parameter that id stands for with the block's engine type.
  static ParamID mappedId(IParamBlock2* pb, ParamID id, TimeValue t);
};

// inproc_rendering is a view of the stored switch while distributed rendering is off; with
// render servers it reads 0 and writes are dropped.
class InProcParamAccessor : public PBAccessor {
 public:
  void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override;
  void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
};

extern EngineParamsAccessor engineParamsAccessor;
extern InProcParamAccessor inProcParamAccessor;

// The block description of the renderer class cd: block 0, built automatically as reference 0
// of every renderer object.
class TeskJxParamBlockDesc : public ParamBlockDesc2 {
 public:
  explicit TeskJxParamBlockDesc(ClassDesc2* cd);
};

// Texts of the string ids the description names (local names, combo items, tooltips, the block
// and rollout titles); null for other ids.
const MCHAR* rendererParamString(StringResID id);

// True when owner is the host's production renderer (else it serves ActiveShade).
bool isHostProductionRenderer(ReferenceMaker* owner);

// Typed reads of a renderer block at time 0 and table index 0 (so that accessors run), and writes
// held to the parameter's range. A null block reads zeros and refuses writes.
class RendererParams {
 public:
  explicit RendererParams(IParamBlock2* pb) : pb_(pb) {}
  IParamBlock2* block() const { return pb_; }

  int getInt(ParamID id) const;
  bool getBool(ParamID id) const { return getInt(id) != 0; }
  float getFloat(ParamID id) const;
  // Empty when the parameter holds no text.
  MSTR getString(ParamID id) const;
  Mtl* getMtl(ParamID id) const;
  // Every entry of overrideMtl_excl_layers.
  std::vector<MSTR> excludedLayers() const;

  // Writes the value clamped to the parameter's range (bools as 0 or 1). False when the block or
  // parameter is missing, or when the value was outside the range and clamped.
  bool setInt(ParamID id, int v) const;
  bool setFloat(ParamID id, float v) const;

  // Derived values the session hands on.
  bool gpuEngine() const { return getInt(jxparams::engine_type) != jxparams::engineCPU; }
  // The engine's undersampling level: 4 when on, 0 when off.
  int undersamplingLevel() const { return getBool(jxparams::Undersampling) ? 4 : 0; }
  // The engine control's path limit: values below 1 mean no limit.
  int pathsPerPixelLimit() const;

 private:
  IParamBlock2* pb_;
};
