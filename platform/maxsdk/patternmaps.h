// The host's pattern, procedural and compositing maps, described as data: checker, falloff,
// gamma, the randomising multi-sub map, Forest Color, particle diffuse, the seven 3D
// procedurals (speckle, noise, smoke, stucco, splat, marble, cellular), gradient, gradient
// ramp, mix, mask, composite, RGB tint, RGB multiply, the two colour-correction maps, tiles and
// swirl. One row per class gives its Class_ID, its name, where its settings block sits
// (reference 0, or reference 1 for tiles, swirl and the ramp's settings), its parameters, its
// generator (UV or XYZ, in a reference or a block parameter), its output object and the
// sub-anims that hand out sub-maps. The gradient ramp keeps its keys in tables of a second
// block and answers them through its own operations.
#pragma once

#include <utility>
#include <vector>

#include "platform/maxsdk/describedmaps.h"

#define PATTERN_CHECKER_CLASS_ID Class_ID(0x200, 0)
#define PATTERN_FALLOFF_CLASS_ID Class_ID(0x6ec3730c, 0)
#define PATTERN_GAMMA_CLASS_ID Class_ID(0x139f22c6, 0x13f6a914)
#define PATTERN_MULTIX_CLASS_ID Class_ID(0x55c6d763, 0xc637bb2e)
#define PATTERN_FOREST_COLOR_CLASS_ID Class_ID(0x602f7917, 0x6354410)
#define PATTERN_PARTICLE_DIFFUSE_CLASS_ID Class_ID(0x211e1606, 0x36dc27dc)
#define PATTERN_SPECKLE_CLASS_ID Class_ID(0x62c32b8a, 0)
#define PATTERN_NOISE_CLASS_ID Class_ID(0x234, 0)
#define PATTERN_SMOKE_CLASS_ID Class_ID(0xa845e7c, 0)
#define PATTERN_STUCCO_CLASS_ID Class_ID(0x9312fbe, 0)
#define PATTERN_SPLAT_CLASS_ID Class_ID(0x90b04f9, 0)
#define PATTERN_MARBLE_CLASS_ID Class_ID(0x210, 0)
#define PATTERN_CELLULAR_CLASS_ID Class_ID(0xc90017a5, 0x111940bb)
#define PATTERN_GRADIENT_CLASS_ID Class_ID(0x270, 0)
#define PATTERN_GRADIENT_RAMP_CLASS_ID Class_ID(0x1dec5b86, 0x43383a51)
#define PATTERN_MIX_CLASS_ID Class_ID(0x230, 0)
#define PATTERN_MASK_CLASS_ID Class_ID(0x220, 0)
#define PATTERN_COMPOSITE_CLASS_ID Class_ID(0x280, 0)
#define PATTERN_RGB_TINT_CLASS_ID Class_ID(0x224, 0)
#define PATTERN_RGB_MULTIPLY_CLASS_ID Class_ID(0x290, 0)
#define PATTERN_COLOR_CORRECTION_CLASS_ID Class_ID(0x2d0, 0)
#define PATTERN_COLORCORRECT_CLASS_ID Class_ID(0x57ee53dc, 0x134f5a34)
#define PATTERN_TILES_CLASS_ID Class_ID(0x64035fb9, 0x69664cdc)
#define PATTERN_SWIRL_CLASS_ID Class_ID(0x72c8577f, 0x39a00a1b)

// Where a map's generator lives.
enum class PatternGen { kNone, kUV, kXYZ };

// One class of the table.
struct PatternMapClass {
  PatternMapClass(Class_ID id, const MCHAR* name, std::vector<DescribedParam> ps)
      : cid(id), className(name), params(std::move(ps)) {}
  Class_ID cid;
  const MCHAR* className;
  std::vector<DescribedParam> params;  // the settings block (block id 0)
  int blockRef = 0;                    // the reference that holds the settings block
  PatternGen gen = PatternGen::kNone;
  ParamID genParam = -1;     // a reference parameter that holds the generator; -1: reference 0 or 1
  ParamID outputParam = -1;  // a reference parameter that holds a new standard output object
  int outputRef = -1;        // or the reference that holds it
  int curveSubAnim = -1;     // the sub-anim that holds a curve control (the falloff's mix curve)
  // Sub-anims that hand out sub-maps: (sub-anim index, map parameter of the settings block).
  std::vector<std::pair<int, ParamID>> mapSubAnims;
};

// The rows, in no particular order.
const std::vector<PatternMapClass>& PatternMapClasses();
// The row of cid, or null.
const PatternMapClass* FindPatternMapClass(Class_ID cid);

// A map of a table class, its settings block at the row's defaults.
class PatternMap : public HostTexmap {
 public:
  // cid must have a row.
  explicit PatternMap(Class_ID cid);
  const PatternMapClass& Row() const { return *row_; }
  // The settings block.
  IParamBlock2* Block() { return GetParamBlockByID(0); }
  // The standard output object, or null.
  TextureOutput* Output();

  int NumSubs() override;
  Animatable* SubAnim(int i) override;
  // A generator given to the map's reference slots, else the one of the row's block parameter.
  UVGen* GetTheUVGen() override;

 protected:
  HostObject<Texmap>* NewInstance() override;

 private:
  int curveRef_ = -1;  // the reference that holds the curve control
  const PatternMapClass* row_;
};

// The gradient ramp: its settings block (reference 1, read by the same numbers as the host's
// older block), its keys, its source map and global interpolation in block 1 (reference 5).
// Key i has a position, colour or interpolation controller when the table of that value reaches
// index i; the number of keys is the longest of the position, colour and map tables.
class GradientRampMap : public PatternMap {
 public:
  GradientRampMap();
  IParamBlock2* Keys() { return GetParamBlockByID(1); }
  int NumKeys();
  bool KeyPosition(int i, TimeValue t, float& position);
  bool KeyColor(int i, TimeValue t, Color& color);
  Texmap* KeyTexmap(int i);
  bool KeyInterpolation(int i, TimeValue t, float& value);
  // The global interpolation controller's value.
  float Interpolation(TimeValue t);
  Texmap* SourceMap();

 protected:
  HostObject<Texmap>* NewInstance() override { return new GradientRampMap(); }
};

// Settings-block ids the translators read, by class.
namespace GradientRamp {
enum : ParamID {
  gradient_type = 0,
  noise_amount = 1,
  noise_size = 2,
  noise_phase = 3,
  noise_type = 4,
  noise_levels = 5,
  noise_low = 6,
  noise_high = 7,
  noise_smooth = 8,
  source_map_on = 10
};
// Block 1.
enum : ParamID {
  interpolation = 0,
  source_map = 1,
  key_position = 2,
  key_color = 3,
  key_map = 4,
  key_interpolation = 5
};
}  // namespace GradientRamp

// A new map of a table class (a GradientRampMap for the ramp), or null when cid has no row.
PatternMap* NewPatternMap(Class_ID cid);
