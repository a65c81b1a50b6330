// The pattern map classes: one row per class, the settings block built from the row.
#include "platform/maxsdk/patternmaps.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/maxsdk/curvecontrol.h"
#include "platform/maxsdk/describedrows.h"

namespace {

using described::param;
using described::table;

// A colour slot of a procedural map: the colour, its map and the map's switch.
void slot(std::vector<DescribedParam>& ps, ParamID color, ParamID map, ParamID on, const MCHAR* colorName,
          const MCHAR* mapName, const MCHAR* onName, float grey) {
  // The caller supplies the ids because the classes number them differently: Speckle passes 1, 3,
  // 5 for its first slot, Marble 2, 0, 4. The one grey goes into red, green and blue, so 0 makes a
  // black default and 1 a white one.
  ps.push_back(param(color, colorName, TYPE_RGBA, grey, grey, grey));
  ps.push_back(param(map, mapName, TYPE_TEXMAP));
  ps.push_back(param(on, onName, TYPE_BOOL, 1));
}

PatternMapClass checker() {
  // The numbers are the parameter ids by which the block is read and written. They are not
  // positions in the list, so reordering the entries is harmless to lookups but renumbering them
  // is not.
  PatternMapClass c{PATTERN_CHECKER_CLASS_ID, u"Checker", {}};
  c.params = {param(0, u"soften", TYPE_FLOAT),         param(1, u"color1", TYPE_RGBA),
              param(2, u"color2", TYPE_RGBA, 1, 1, 1), param(3, u"map1", TYPE_TEXMAP),
              param(4, u"map2", TYPE_TEXMAP),          param(5, u"map1Enabled", TYPE_BOOL, 1),
              param(6, u"map2Enabled", TYPE_BOOL, 1),  param(7, u"coords", TYPE_REFTARG)};
  c.gen = PatternGen::kUV;
  // Must stay the id of coords above. The PatternMap constructor stores a new StdUVGen under this
  // id, and GetTheUVGen reads it back from there, so this class needs no reference of its own for
  // the generator.
  c.genParam = 7;
  return c;
}

PatternMapClass falloff() {
  PatternMapClass c{PATTERN_FALLOFF_CLASS_ID, u"Falloff", {}};
  // Ids 10 and 11 are left out, so the id after direction is 12.
  c.params = {param(0, u"color1", TYPE_RGBA),          param(1, u"map1Amount", TYPE_FLOAT, 100),
              param(2, u"map1", TYPE_TEXMAP),          param(3, u"map1On", TYPE_BOOL, 1),
              param(4, u"color2", TYPE_RGBA, 1, 1, 1), param(5, u"map2Amount", TYPE_FLOAT, 100),
              param(6, u"map2", TYPE_TEXMAP),          param(7, u"map2On", TYPE_BOOL, 1),
              param(8, u"type", TYPE_INT, 1),          param(9, u"direction", TYPE_INT),
              param(12, u"ior", TYPE_FLOAT, 1.6f),     param(13, u"extrapolateOn", TYPE_BOOL),
              param(14, u"nearDistance", TYPE_FLOAT),  param(15, u"farDistance", TYPE_FLOAT, 100)};
  // The output sits directly in reference 2 and not in a block parameter, so the constructor has
  // to grow the reference list to three before it can put a StdTexoutGen there.
  c.outputRef = 2;
  // The curve control is shown as sub-anim 6 whatever reference it lands in. NumSubs therefore
  // reports at least 7 for this class, and SubAnim translates the number.
  c.curveSubAnim = 6;
  return c;
}

PatternMapClass gamma() {
  return {PATTERN_GAMMA_CLASS_ID,
          u"Gamma",
          {param(0, u"color", TYPE_RGBA, 0.5f, 0.5f, 0.5f), param(1, u"map", TYPE_TEXMAP),
           param(2, u"mapOn", TYPE_BOOL, 1), param(3, u"gamma", TYPE_FLOAT, 2.2f),
           param(4, u"multiplier", TYPE_FLOAT, 1), param(5, u"reverseGamma", TYPE_BOOL)}};
}

PatternMapClass multiX() {
  // All the textures are in a table, and the constructor makes sub-texmap slots from single map
  // parameters only, so this row yields no slots.
  return {
      PATTERN_MULTIX_CLASS_ID,
      u"Multi Sub Random",
      {table(0, u"textures", TYPE_TEXMAP_TAB), param(1, u"all_gamma", TYPE_FLOAT, 1), param(2, u"all_hue", TYPE_FLOAT),
       param(3, u"all_sat", TYPE_FLOAT), param(4, u"rnd_gamma", TYPE_FLOAT), param(5, u"rnd_hue", TYPE_FLOAT),
       param(6, u"rnd_sat", TYPE_FLOAT), param(7, u"occ_gamma", TYPE_FLOAT), param(8, u"occ_hue", TYPE_FLOAT),
       param(9, u"occ_sat", TYPE_FLOAT), param(10, u"rnd_by", TYPE_INT), param(11, u"rnd_seed", TYPE_INT),
       param(14, u"def_color", TYPE_RGBA, 0.5f, 0.5f, 0.5f), param(15, u"use_color", TYPE_INT),
       table(16, u"textures_on", TYPE_INT_TAB), table(17, u"probabilities", TYPE_INT_TAB)}};
}

PatternMapClass forestColor() {
  // Only default_map and tint_map become sub-texmap slots. The entries of the maps table are
  // reached through the block.
  return {PATTERN_FOREST_COLOR_CLASS_ID,
          u"Forest Color",
          {param(1, u"default_map", TYPE_TEXMAP), param(2, u"default_color", TYPE_RGBA, 0.5f, 0.5f, 0.5f),
           table(3, u"maps", TYPE_TEXMAP_TAB), table(4, u"maps_on", TYPE_INT_TAB), table(5, u"colors", TYPE_RGBA_TAB),
           table(6, u"probabilities", TYPE_FLOAT_TAB), param(9, u"tint_override", TYPE_INT),
           param(10, u"tint_color_1", TYPE_RGBA), param(11, u"tint_color_2", TYPE_RGBA, 1, 1, 1),
           param(12, u"tint_min", TYPE_INT), param(13, u"tint_max", TYPE_INT, 100), param(14, u"tint_mode", TYPE_INT),
           param(15, u"tint_map", TYPE_TEXMAP), param(16, u"tint_map_mode", TYPE_INT),
           param(17, u"tint_mix_mode", TYPE_INT), param(18, u"map_id_mode", TYPE_INT),
           param(19, u"tint_variation", TYPE_FLOAT)}};
}

// The 3D procedurals: a settings block and an XYZ generator in reference 1.
PatternMapClass procedural(Class_ID cid, const MCHAR* name, std::vector<DescribedParam> ps, ParamID output = -1) {
  PatternMapClass c{cid, name, std::move(ps)};
  c.gen = PatternGen::kXYZ;
  // The default of -1 means that the class has no output parameter: the constructor and Output
  // both test for an id of 0 or more.
  c.outputParam = output;
  return c;
}

std::vector<PatternMapClass> procedurals() {
  // Each row is put together in a scope of its own, so every list starts fresh. The order in which
  // parameters are added is also the order of the sub-texmap slots, whatever their ids are.
  std::vector<PatternMapClass> rows;
  {
    std::vector<DescribedParam> ps = {param(0, u"size", TYPE_FLOAT, 60)};
    // Gives color1 id 1, map1 id 3 and map1On id 5, with black as the default. The next call takes
    // the even ids 2, 4 and 6 with white, so the two slots interleave without colliding.
    slot(ps, 1, 3, 5, u"color1", u"map1", u"map1On", 0);
    slot(ps, 2, 4, 6, u"color2", u"map2", u"map2On", 1);
    rows.push_back(procedural(PATTERN_SPECKLE_CLASS_ID, u"Speckle", ps));
  }
  {
    std::vector<DescribedParam> ps;
    slot(ps, 0, 2, 4, u"color1", u"map1", u"map1Enabled", 0);
    slot(ps, 1, 3, 5, u"color2", u"map2", u"map2Enabled", 1);
    ps.insert(ps.end(),
              {param(6, u"size", TYPE_FLOAT, 25), param(7, u"phase", TYPE_FLOAT), param(8, u"levels", TYPE_FLOAT, 3),
               param(9, u"thresholdLow", TYPE_FLOAT), param(10, u"thresholdHigh", TYPE_FLOAT, 1),
               param(11, u"type", TYPE_INT), param(13, u"output", TYPE_REFTARG)});
    // The 13 repeats the id of the output parameter just added. If the two differed, the
    // constructor would store the output generator under the wrong id and Output would not find it
    // where it looks.
    rows.push_back(procedural(PATTERN_NOISE_CLASS_ID, u"Noise", ps, 13));
  }
  {
    std::vector<DescribedParam> ps = {param(0, u"size", TYPE_FLOAT, 40), param(1, u"iterations", TYPE_INT, 5),
                                      param(2, u"exponent", TYPE_FLOAT, 1.5f), param(3, u"phase", TYPE_FLOAT)};
    slot(ps, 4, 6, 8, u"color1", u"map1", u"map1On", 0);
    slot(ps, 5, 7, 9, u"color2", u"map2", u"map2On", 1);
    rows.push_back(procedural(PATTERN_SMOKE_CLASS_ID, u"Smoke", ps));
  }
  {
    std::vector<DescribedParam> ps = {param(0, u"size", TYPE_FLOAT, 20), param(1, u"thickness", TYPE_FLOAT, 0.15f),
                                      param(2, u"threshold", TYPE_FLOAT, 0.5f)};
    slot(ps, 3, 5, 7, u"color1", u"map1", u"map1On", 0);
    slot(ps, 4, 6, 8, u"color2", u"map2", u"map2On", 1);
    rows.push_back(procedural(PATTERN_STUCCO_CLASS_ID, u"Stucco", ps));
  }
  {
    std::vector<DescribedParam> ps = {param(0, u"size", TYPE_FLOAT, 40), param(1, u"iterations", TYPE_INT, 4),
                                      param(2, u"threshold", TYPE_FLOAT, 0.2f)};
    slot(ps, 3, 5, 7, u"color1", u"map1", u"map1On", 0);
    slot(ps, 4, 6, 8, u"color2", u"map2", u"map2On", 1);
    rows.push_back(procedural(PATTERN_SPLAT_CLASS_ID, u"Splat", ps));
  }
  {
    std::vector<DescribedParam> ps;
    // Here the maps have the lowest ids, 0 and 1, and the colours follow as 2 and 3, the reverse
    // of the other procedurals. Copying a slot call from another class would swap colours and
    // maps.
    slot(ps, 2, 0, 4, u"color1", u"map1", u"map1On", 0.8f);
    slot(ps, 3, 1, 5, u"color2", u"map2", u"map2On", 0.2f);
    ps.insert(ps.end(), {param(6, u"size", TYPE_FLOAT, 100), param(7, u"veinWidth", TYPE_FLOAT, 0.025f)});
    rows.push_back(procedural(PATTERN_MARBLE_CLASS_ID, u"Marble", ps));
  }
  {
    std::vector<DescribedParam> ps;
    // The ids run by kind: colours 0 to 2, maps 3 to 5, switches 6 to 8. The switches are named
    // map1On to map3On although the maps themselves are called cellMap, divMap1 and divMap2.
    slot(ps, 0, 3, 6, u"cellColor", u"cellMap", u"map1On", 1);
    slot(ps, 1, 4, 7, u"divColor1", u"divMap1", u"map2On", 0.5f);
    slot(ps, 2, 5, 8, u"divColor2", u"divMap2", u"map3On", 0);
    ps.insert(ps.end(), {param(10, u"size", TYPE_FLOAT, 5), param(11, u"spread", TYPE_FLOAT, 0.5f),
                         param(12, u"lowThresh", TYPE_FLOAT), param(13, u"midThresh", TYPE_FLOAT, 0.5f),
                         param(14, u"highThresh", TYPE_FLOAT, 1), param(15, u"type", TYPE_INT),
                         param(16, u"fractal", TYPE_BOOL), param(17, u"iteration", TYPE_FLOAT, 3),
                         param(18, u"roughness", TYPE_FLOAT), param(22, u"output", TYPE_REFTARG)});
    // 22 is the id of the output parameter above, and the two must change together.
    rows.push_back(procedural(PATTERN_CELLULAR_CLASS_ID, u"Cellular", ps, 22));
  }
  return rows;
}

PatternMapClass gradient() {
  std::vector<DescribedParam> ps = {param(0, u"color1", TYPE_RGBA), param(1, u"color2", TYPE_RGBA, 0.5f, 0.5f, 0.5f),
                                    param(2, u"color3", TYPE_RGBA, 1, 1, 1)};
  ps.insert(ps.end(), {param(3, u"map1", TYPE_TEXMAP), param(4, u"map2", TYPE_TEXMAP), param(5, u"map3", TYPE_TEXMAP),
                       param(6, u"map1Enabled", TYPE_BOOL, 1), param(7, u"map2Enabled", TYPE_BOOL, 1),
                       param(8, u"map3Enabled", TYPE_BOOL, 1), param(9, u"color2Pos", TYPE_FLOAT, 0.5f),
                       param(10, u"gradientType", TYPE_INT), param(11, u"noiseAmount", TYPE_FLOAT),
                       param(12, u"noiseType", TYPE_INT), param(13, u"noiseSize", TYPE_FLOAT, 1),
                       param(14, u"noisePhase", TYPE_FLOAT), param(15, u"noiseLevels", TYPE_FLOAT, 4),
                       param(16, u"noiseThresholdLow", TYPE_FLOAT), param(17, u"noiseThresholdHigh", TYPE_FLOAT, 1),
                       param(18, u"noiseThresholdSmooth", TYPE_FLOAT), param(19, u"coords", TYPE_REFTARG),
                       param(20, u"output", TYPE_REFTARG)});
  PatternMapClass c{PATTERN_GRADIENT_CLASS_ID, u"Gradient", ps};
  c.gen = PatternGen::kUV;
  // Both the generator and the output live in block parameters, 19 and 20, so the constructor adds
  // no reference for either. Each number must match its TYPE_REFTARG entry in the list.
  c.genParam = 19;
  c.outputParam = 20;
  return c;
}

PatternMapClass gradientRamp() {
  namespace G = GradientRamp;
  PatternMapClass c{
      PATTERN_GRADIENT_RAMP_CLASS_ID,
      u"Gradient Ramp",
      {param(G::gradient_type, u"gradientType", TYPE_INT), param(G::noise_amount, u"noiseAmount", TYPE_FLOAT),
       param(G::noise_size, u"noiseSize", TYPE_FLOAT, 1), param(G::noise_phase, u"noisePhase", TYPE_FLOAT),
       param(G::noise_type, u"noiseType", TYPE_INT), param(G::noise_levels, u"noiseLevels", TYPE_FLOAT, 4),
       param(G::noise_low, u"noiseLow", TYPE_FLOAT), param(G::noise_high, u"noiseHigh", TYPE_FLOAT, 1),
       param(G::noise_smooth, u"noiseSmooth", TYPE_FLOAT), param(G::source_map_on, u"sourceMapOn", TYPE_BOOL, 1)}};
  // With the block in reference 1 and no generator parameter named, the constructor puts the UV
  // generator in reference 0. The output follows in reference 2, and GradientRampMap adds the keys
  // in reference 5.
  c.blockRef = 1;
  c.gen = PatternGen::kUV;
  c.outputRef = 2;
  return c;
}

PatternMapClass mix() {
  PatternMapClass c{
      PATTERN_MIX_CLASS_ID,
      u"Mix",
      {param(0, u"mixAmount", TYPE_FLOAT), param(1, u"lower", TYPE_FLOAT, 0.3f), param(2, u"upper", TYPE_FLOAT, 0.7f),
       param(3, u"useCurve", TYPE_BOOL), param(4, u"color1", TYPE_RGBA), param(5, u"color2", TYPE_RGBA, 1, 1, 1),
       param(6, u"map1", TYPE_TEXMAP), param(7, u"map2", TYPE_TEXMAP), param(8, u"mask", TYPE_TEXMAP),
       param(9, u"map1Enabled", TYPE_BOOL, 1), param(10, u"map2Enabled", TYPE_BOOL, 1),
       param(11, u"maskEnabled", TYPE_BOOL, 1), param(12, u"output", TYPE_REFTARG)}};
  // The row asks for no coordinate generator, as the class only combines other maps. Its output
  // generator is kept in parameter 12.
  c.outputParam = 12;
  return c;
}

std::vector<PatternMapClass> compositing() {
  // Composite consists of tables alone, so it gets no sub-texmap slots, while Mask gets two, one
  // for map and one for mask.
  return {
      {PATTERN_MASK_CLASS_ID,
       u"Mask",
       {param(0, u"map", TYPE_TEXMAP), param(1, u"mask", TYPE_TEXMAP), param(2, u"mapOn", TYPE_BOOL, 1),
        param(3, u"maskOn", TYPE_BOOL, 1), param(4, u"maskInverted", TYPE_BOOL)}},
      {PATTERN_COMPOSITE_CLASS_ID,
       u"Composite",
       {table(1, u"mapEnabled", TYPE_INT_TAB), table(3, u"maskEnabled", TYPE_INT_TAB),
        table(5, u"blendMode", TYPE_INT_TAB), table(8, u"opacity", TYPE_FLOAT_TAB),
        table(9, u"mapList", TYPE_TEXMAP_TAB), table(10, u"mask", TYPE_TEXMAP_TAB)}},
      {PATTERN_RGB_TINT_CLASS_ID,
       u"RGB Tint",
       {param(0, u"red", TYPE_RGBA, 1, 0, 0), param(1, u"green", TYPE_RGBA, 0, 1, 0),
        param(2, u"blue", TYPE_RGBA, 0, 0, 1), param(3, u"map1", TYPE_TEXMAP), param(4, u"map1Enabled", TYPE_BOOL, 1)}},
      {PATTERN_RGB_MULTIPLY_CLASS_ID,
       u"RGB Multiply",
       {param(0, u"color1", TYPE_RGBA, 1, 1, 1), param(1, u"color2", TYPE_RGBA, 1, 1, 1),
        param(2, u"map1", TYPE_TEXMAP), param(3, u"map2", TYPE_TEXMAP), param(4, u"map1Enabled", TYPE_BOOL, 1),
        param(5, u"map2Enabled", TYPE_BOOL, 1), param(6, u"alphaFrom", TYPE_INT)}},
  };
}

PatternMapClass colorCorrection() {
  // TYPE_FRGBA takes a fourth default for alpha, here 1. Unlike TYPE_RGBA colours, parameters of
  // this type are created by blockDesc without the animatable flag.
  std::vector<DescribedParam> ps = {param(0, u"color", TYPE_FRGBA, 0.5f, 0.5f, 0.5f, 1), param(1, u"map", TYPE_TEXMAP)};
  ps.insert(ps.end(), {param(3, u"rewireR", TYPE_INT),
                       param(4, u"rewireG", TYPE_INT, 1),
                       param(5, u"rewireB", TYPE_INT, 2),
                       param(6, u"rewireA", TYPE_INT, 3),
                       param(7, u"hueShift", TYPE_FLOAT),
                       param(8, u"saturation", TYPE_FLOAT),
                       param(9, u"tint", TYPE_FRGBA, 1, 1, 1, 1),
                       param(10, u"tintStrength", TYPE_FLOAT),
                       param(11, u"lightnessMode", TYPE_INT),
                       param(12, u"brightness", TYPE_FLOAT),
                       param(13, u"contrast", TYPE_FLOAT),
                       param(14, u"exposureMode", TYPE_INT),
                       param(15, u"enableR", TYPE_BOOL),
                       param(16, u"enableG", TYPE_BOOL),
                       param(17, u"enableB", TYPE_BOOL),
                       param(18, u"gainRGB", TYPE_FLOAT, 100),
                       param(19, u"gainR", TYPE_FLOAT, 100),
                       param(20, u"gainG", TYPE_FLOAT, 100),
                       param(21, u"gainB", TYPE_FLOAT, 100),
                       param(22, u"gammaRGB", TYPE_FLOAT, 1),
                       param(23, u"gammaR", TYPE_FLOAT, 1),
                       param(24, u"gammaG", TYPE_FLOAT, 1),
                       param(25, u"gammaB", TYPE_FLOAT, 1),
                       param(26, u"pivotRGB", TYPE_FLOAT, 1),
                       param(27, u"pivotR", TYPE_FLOAT, 1),
                       param(28, u"pivotG", TYPE_FLOAT, 1),
                       param(29, u"pivotB", TYPE_FLOAT, 1),
                       param(30, u"liftRGB", TYPE_FLOAT),
                       param(31, u"liftR", TYPE_FLOAT),
                       param(32, u"liftG", TYPE_FLOAT),
                       param(33, u"liftB", TYPE_FLOAT),
                       param(34, u"printerLights", TYPE_FLOAT, 8)});
  return {PATTERN_COLOR_CORRECTION_CLASS_ID, u"Color Correction", ps};
}

// The ColorCorrect map: ids 21 to 37, 46 and 47 are maps, 20 the source colour, 14-18, 40, 43,
// 48, 55-59, 62 and the switches 63-67 ints, the rest floats (gains 100, gamma 1).
PatternMapClass colorCorrect() {
  // Indexed by parameter id, so each name must stay at its place. The entries unused19 and
  // unused38 only hold the positions of two missing ids; removing either would shift every later
  // name by one.
  static const char16_t* const kNames[68] = {u"pre_brightness",
                                             u"pre_contrast",
                                             u"hsv_hue_offset",
                                             u"hsv_hue_gain",
                                             u"hsv_saturation_offset",
                                             u"hsv_saturation_gain",
                                             u"hsv_value_offset",
                                             u"hsv_value_gain",
                                             u"red_offset",
                                             u"red_gain",
                                             u"green_offset",
                                             u"green_gain",
                                             u"blue_offset",
                                             u"blue_gain",
                                             u"red_channel",
                                             u"green_channel",
                                             u"blue_channel",
                                             u"pre_invert",
                                             u"pre_mono",
                                             u"unused19",
                                             u"source_color",
                                             u"map",
                                             u"hsv_saturation_offset_map",
                                             u"hsv_value_offset_map",
                                             u"hsv_hue_gain_map",
                                             u"hsv_saturation_gain_map",
                                             u"hsv_value_gain_map",
                                             u"hsl_saturation_offset_map",
                                             u"hsl_lightness_offset_map",
                                             u"hsl_hue_gain_map",
                                             u"hsl_saturation_gain_map",
                                             u"hsl_lightness_gain_map",
                                             u"red_offset_map",
                                             u"red_gain_map",
                                             u"green_offset_map",
                                             u"green_gain_map",
                                             u"blue_offset_map",
                                             u"blue_gain_map",
                                             u"unused38",
                                             u"pre_gamma",
                                             u"pre_clamp",
                                             u"pre_clamp_min",
                                             u"pre_clamp_max",
                                             u"pre_clamp_normalize",
                                             u"alpha_offset",
                                             u"alpha_gain",
                                             u"alpha_offset_map",
                                             u"alpha_gain_map",
                                             u"alpha_channel",
                                             u"hsl_hue_offset",
                                             u"hsl_hue_gain",
                                             u"hsl_saturation_offset",
                                             u"hsl_saturation_gain",
                                             u"hsl_lightness_offset",
                                             u"hsl_lightness_gain",
                                             u"pre_unmult_alpha",
                                             u"premultiply_new_alpha",
                                             u"post_invert",
                                             u"post_mono",
                                             u"post_clamp",
                                             u"post_clamp_min",
                                             u"post_clamp_max",
                                             u"post_clamp_normalize",
                                             u"preprocess",
                                             u"hsl_on",
                                             u"hsv_on",
                                             u"rgba_on",
                                             u"postprocess"};
  auto isMap = [](int id) { return (id >= 21 && id <= 37) || id == 46 || id == 47; };
  // The last test has no upper bound and relies on the loop below stopping at 67.
  auto isInt = [](int id) {
    return (id >= 14 && id <= 18) || id == 40 || id == 43 || id == 48 || (id >= 55 && id <= 59) || id == 62 || id >= 63;
  };
  // These ids get a default of 100. The map versions of the gains, such as 24 and 33, are not
  // listed because isMap claims them first.
  auto isGain = [](int id) {
    return id == 3 || id == 5 || id == 7 || id == 9 || id == 11 || id == 13 || id == 45 || id == 50 || id == 52 ||
           id == 54;
  };
  std::vector<DescribedParam> ps;
  for (int id = 0; id < 68; ++id) {
    // The two gaps in the numbering get no parameter at all, so the list ends up with 66 entries
    // for 68 ids.
    if (id == 19 || id == 38) continue;
    const ParamID pid = ParamID(id);
    // The first matching case decides type and default. Among the ints, ids 14, 15 and 16 start at
    // 0, 1 and 2, id 48 at 3 and the others at 0. Among the floats, id 9 is a gain and starts at
    // 100, ids 39 and 42 start at 1, and id 8 falls through to 0.
    if (id == 20)
      ps.push_back(param(pid, kNames[id], TYPE_RGBA, 0.5f, 0.5f, 0.5f));
    else if (isMap(id))
      ps.push_back(param(pid, kNames[id], TYPE_TEXMAP));
    else if (isInt(id))
      ps.push_back(param(pid, kNames[id], TYPE_INT, id >= 14 && id <= 16 ? float(id - 14) : id == 48 ? 3.0f : 0.0f));
    else
      ps.push_back(param(pid, kNames[id], TYPE_FLOAT, isGain(id) ? 100.0f : id == 39 || id == 42 ? 1.0f : 0.0f));
  }
  return {PATTERN_COLORCORRECT_CLASS_ID, u"Color Correct", ps};
}

// Tiles and swirl keep their settings in reference 1, their generator in reference 0, and hand
// out their two maps as sub-anims 2 and 3.
PatternMapClass tiles() {
  PatternMapClass c{PATTERN_TILES_CLASS_ID,
                    u"Tiles",
                    {param(0, u"mortar_color", TYPE_RGBA, 0.5f, 0.5f, 0.5f),
                     param(1, u"tile_color", TYPE_RGBA, 0.8f, 0.4f, 0.2f),
                     param(2, u"horizontal_count", TYPE_FLOAT, 4),
                     param(3, u"vertical_count", TYPE_FLOAT, 4),
                     param(4, u"color_variance", TYPE_FLOAT),
                     param(5, u"vertical_gap", TYPE_FLOAT, 0.5f),
                     param(6, u"horizontal_gap", TYPE_FLOAT, 0.5f),
                     param(7, u"line_shift", TYPE_FLOAT, 0.5f),
                     param(8, u"random_shift", TYPE_FLOAT),
                     param(9, u"holes", TYPE_INT),
                     param(10, u"random_seed", TYPE_INT),
                     param(12, u"fade_variance", TYPE_FLOAT, 0.05f),
                     param(13, u"edge_roughness", TYPE_FLOAT),
                     param(15, u"row_modify", TYPE_BOOL),
                     param(16, u"column_modify", TYPE_BOOL),
                     param(17, u"row_change", TYPE_FLOAT, 1),
                     param(18, u"column_change", TYPE_FLOAT, 1),
                     param(19, u"per_column", TYPE_INT, 2),
                     param(20, u"per_row", TYPE_INT, 2),
                     param(21, u"pattern_type", TYPE_INT),
                     param(22, u"mortar_map", TYPE_TEXMAP),
                     param(23, u"tile_map", TYPE_TEXMAP)}};
  c.blockRef = 1;
  c.gen = PatternGen::kUV;
  // Each pair is a sub-anim number and the id of the map parameter shown there: sub-anim 2 gives
  // mortar_map (22) and sub-anim 3 gives tile_map (23). The ids must follow the list above.
  c.mapSubAnims = {{2, 22}, {3, 23}};
  return c;
}

PatternMapClass swirl() {
  PatternMapClass c{PATTERN_SWIRL_CLASS_ID,
                    u"Swirl",
                    {param(0, u"swirl_color", TYPE_FRGBA, 0.2f, 0.3f, 0.8f, 1),
                     param(1, u"base_color", TYPE_FRGBA, 0.9f, 0.9f, 0.9f, 1),
                     param(2, u"swirl_intensity", TYPE_FLOAT, 2), param(3, u"twist", TYPE_FLOAT, 1),
                     param(4, u"color_contrast", TYPE_FLOAT, 0.4f), param(5, u"center_y", TYPE_FLOAT, -0.5f),
                     param(6, u"center_x", TYPE_FLOAT, -0.5f), param(7, u"swirl_amount", TYPE_FLOAT, 1),
                     param(9, u"constant_detail", TYPE_INT, 4), param(10, u"random_seed", TYPE_FLOAT),
                     param(11, u"swirl_map", TYPE_TEXMAP), param(12, u"base_map", TYPE_TEXMAP)}};
  c.blockRef = 1;
  c.gen = PatternGen::kUV;
  // Same layout as tiles with other ids: sub-anim 2 is swirl_map (11) and sub-anim 3 is base_map
  // (12).
  c.mapSubAnims = {{2, 11}, {3, 12}};
  return c;
}

std::vector<PatternMapClass> buildRows() {
  std::vector<PatternMapClass> rows = {checker(), falloff(), gamma(), multiX(), forestColor()};
  // A row with an empty list is valid. The constructor still makes a block for it, just one
  // without parameters, so Block() can be used as for the other classes.
  rows.push_back({PATTERN_PARTICLE_DIFFUSE_CLASS_ID, u"Particle Diffuse", {}});
  // The loop keeps the returned temporary vector alive until it ends, so its rows can be moved out
  // instead of copied.
  for (PatternMapClass& c : procedurals()) rows.push_back(std::move(c));
  rows.push_back(gradient());
  rows.push_back(gradientRamp());
  rows.push_back(mix());
  for (PatternMapClass& c : compositing()) rows.push_back(std::move(c));
  rows.push_back(colorCorrection());
  rows.push_back(colorCorrect());
  rows.push_back(tiles());
  rows.push_back(swirl());
  return rows;
}

// A block description, made once per parameter list (blocks keep pointing at it).
ParamBlockDesc2* blockDesc(const std::vector<DescribedParam>& params, BlockID id) {
  static std::mutex lock;
  // The key is the address of the list and not its content. A list passed here must therefore stay
  // at its address for the life of the program, which holds for both callers: one passes lists in
  // the static rows, the other a static vector.
  static std::map<const std::vector<DescribedParam>*, ParamBlockDesc2*> descs;
  // Held until the description is complete, so a second thread asking for the same list waits and
  // then gets the finished one, never one with half its parameters.
  std::lock_guard<std::mutex> hold(lock);
  // A first request inserts a null entry, and d refers to that entry in the map, so the assignment
  // below is what stores the new description for later calls.
  ParamBlockDesc2*& d = descs[&params];
  if (d) return d;
  d = NewHostBlockDesc(id, id == 0 ? u"parameters" : u"keys");
  for (const DescribedParam& p : params) {
    const int base = base_type(p.type);
    // Only floats and TYPE_RGBA colours, single or in tables, can be animated. Ints, switches,
    // maps, reference targets and TYPE_FRGBA colours get no flags.
    ParamDef& def = d->AddParam(p.id, p.name, p.type, base == TYPE_FLOAT || base == TYPE_RGBA ? P_ANIMATABLE : 0);
    // The row keeps its defaults as floats whatever the type, so each case converts them to what
    // the parameter expects: tint_max holds 100.0f and becomes the int 100. A colour uses three of
    // the values, or four with alpha.
    switch (base) {
      case TYPE_FLOAT: def.Default(p.def[0]); break;
      case TYPE_INT:
      case TYPE_BOOL: def.Default(int(p.def[0])); break;
      case TYPE_RGBA: def.Default(Color(p.def[0], p.def[1], p.def[2])); break;
      case TYPE_FRGBA: def.Default(AColor(p.def[0], p.def[1], p.def[2], p.def[3])); break;
      // Maps and reference targets get no default here. The constructor fills in generators and
      // outputs for each map afterwards.
      default: break;
    }
    // A negative size marks a parameter that is not a table. A size of 0 still counts as a table
    // and is passed on.
    if (p.tab >= 0) def.TabSize(p.tab);
  }
  return d;
}

const std::vector<DescribedParam>& rampKeyParams() {
  namespace G = GradientRamp;
  // Static because blockDesc finds the description by this vector's address. A list built anew on
  // each call would get a new description each time, and its address would dangle.
  static const std::vector<DescribedParam> params = {param(G::interpolation, u"interpolation", TYPE_FLOAT),
                                                     param(G::source_map, u"source_map", TYPE_TEXMAP),
                                                     table(G::key_position, u"key_position", TYPE_FLOAT_TAB),
                                                     table(G::key_color, u"key_color", TYPE_RGBA_TAB),
                                                     table(G::key_map, u"key_map", TYPE_TEXMAP_TAB),
                                                     table(G::key_interpolation, u"key_interpolation", TYPE_FLOAT_TAB)};
  return params;
}

}  // namespace

const std::vector<PatternMapClass>& PatternMapClasses() {
  // Built on the first call and constant from then on. Each PatternMap keeps a pointer to its row,
  // and blockDesc keys on the address of the row's params, so the vector must not grow or be
  // rebuilt.
  static const std::vector<PatternMapClass> rows = buildRows();
  return rows;
}

const PatternMapClass* FindPatternMapClass(Class_ID cid) { return FindClassRow(PatternMapClasses(), cid); }

// The class id must have a row, as row_ is used at once without a null test. NewPatternMap looks
// the id up first, so it is the way in for an id that may be unknown.
PatternMap::PatternMap(Class_ID cid) : HostTexmap(cid), row_(FindPatternMapClass(cid)) {
  SetClassName(row_->className);
  // Reference 0 holds the block unless it sits in reference 1; the generator takes reference 0
  // or 1 when no block parameter holds it.
  SetNumRefs(row_->blockRef + 1);
  // Maps of one class share the description that blockDesc returns, while the block with its
  // values belongs to this map. The block must exist before the steps below, which store
  // generators in it.
  IParamBlock2* pb = AddParamBlock(blockDesc(row_->params, 0), row_->blockRef);
  if (row_->gen != PatternGen::kNone) {
    // The two generator classes are different pointer types, so each is cast to their shared base
    // to give the conditional expression one type.
    ReferenceTarget* gen = row_->gen == PatternGen::kUV ? static_cast<ReferenceTarget*>(new StdUVGen())
                                                        : static_cast<ReferenceTarget*>(new StdXYZGen());
    if (row_->genParam >= 0) {
      pb->SetValue(row_->genParam, 0, gen);
    } else {
      // Takes whichever of the first two references the block leaves free: Speckle has its block
      // in 0 and puts the generator in 1, Tiles has its block in 1 and puts it in 0.
      const int ref = row_->blockRef == 0 ? 1 : 0;
      if (row_->gen == PatternGen::kUV)
        SetUVGen(static_cast<UVGen*>(gen), ref);
      else
        SetXYZGen(static_cast<XYZGen*>(gen), ref);
    }
  }
  if (row_->outputParam >= 0) pb->SetValue(row_->outputParam, 0, static_cast<ReferenceTarget*>(new StdTexoutGen()));
  if (row_->outputRef >= 0) {
    // Grows the list only when it is too short, so references already set up are not cut off.
    // Falloff starts with one reference and needs three for an output in reference 2.
    if (NumRefs() <= row_->outputRef) SetNumRefs(row_->outputRef + 1);
    ReplaceReference(row_->outputRef, new StdTexoutGen());
  }
  if (row_->curveSubAnim >= 0) {
    auto* curve = new ICurveCtl();
    curve->SetNumCurves(1);
    // The index is kept because the curve's reference number and its sub-anim number are separate.
    // SubAnim uses it to get from one to the other.
    curveRef_ = AddRef(curve);
  }
  // One slot for each single map parameter, in list order: Mix gives map1, map2 and mask. Map
  // tables are skipped, so their entries are not counted as sub-texmaps here.
  std::vector<SubSlot> slots;
  for (const DescribedParam& p : row_->params)
    if (base_type(p.type) == TYPE_TEXMAP && !is_tab(p.type)) slots.push_back(SubSlot::Param(0, p.id, 0, p.name));
  SetSubTexmapSlots(std::move(slots));
}

TextureOutput* PatternMap::Output() {
  // A row names its output by parameter or by reference, and no row sets both. For a class with
  // neither, out stays null and so does the result.
  ReferenceTarget* out = nullptr;
  if (row_->outputParam >= 0) out = Block()->GetReferenceTarget(row_->outputParam);
  if (row_->outputRef >= 0) out = GetReference(row_->outputRef);
  // The parameter and the reference are typed only as reference targets, so the superclass is
  // checked before the downcast. An empty place or another kind of object gives null.
  return out && out->SuperClassID() == TEXOUTPUT_CLASS_ID ? static_cast<TextureOutput*>(out) : nullptr;
}

int PatternMap::NumSubs() {
  int n = HostTexmap::NumSubs();
  // The count must reach past the highest number that SubAnim answers specially: Falloff's 6 needs
  // at least 7, and the 3 of Tiles needs at least 4. A larger count from the base class is kept.
  if (row_->curveSubAnim >= 0) n = std::max(n, row_->curveSubAnim + 1);
  for (const auto& s : row_->mapSubAnims) n = std::max(n, s.first + 1);
  return n;
}

Animatable* PatternMap::SubAnim(int i) {
  // The special numbers are tested before the base class is asked, because the base may have
  // something else at the same number.
  if (i == row_->curveSubAnim) return curveRef_ >= 0 ? GetReference(curveRef_) : nullptr;
  for (const auto& s : row_->mapSubAnims)
    if (s.first == i) return Block()->GetTexmap(s.second);
  return HostTexmap::SubAnim(i);
}

UVGen* PatternMap::GetTheUVGen() {
  // The base class answers for a generator set with SetUVGen. Checker and Gradient hold theirs in
  // a block parameter instead, so for them the search goes on below.
  if (UVGen* gen = HostTexmap::GetTheUVGen()) return gen;
  if (row_->gen != PatternGen::kUV || row_->genParam < 0) return nullptr;
  ReferenceTarget* t = Block()->GetReferenceTarget(row_->genParam);
  return t && t->SuperClassID() == UVGEN_CLASS_ID ? static_cast<UVGen*>(t) : nullptr;
}

// The new map starts from the defaults of its row; no values are copied from this one here.
HostObject<Texmap>* PatternMap::NewInstance() { return new PatternMap(ClassID()); }

// The base constructor builds the settings block, the UV generator and the output from the
// Gradient Ramp row. The keys are a second block with its own parameter list, so the ids of the
// two blocks are looked up separately.
GradientRampMap::GradientRampMap() : PatternMap(PATTERN_GRADIENT_RAMP_CLASS_ID) {
  // Reference 5 holds the keys.
  if (NumRefs() < 5) SetNumRefs(5);
  // Block id 1 keeps this block apart from the settings, which have id 0, and makes blockDesc name
  // it "keys".
  AddParamBlock(blockDesc(rampKeyParams(), 1), 5);
}

int GradientRampMap::NumKeys() {
  namespace G = GradientRamp;
  IParamBlock2* k = Keys();
  // The tables can differ in length, so the longest decides. With 3 positions and 2 colours there
  // are 3 keys, and KeyColor(2) returns false. The interpolation table is not counted.
  return std::max({k->Count(G::key_position), k->Count(G::key_color), k->Count(G::key_map)});
}

bool GradientRampMap::KeyPosition(int i, TimeValue t, float& position) {
  // The index is checked against this table alone, since NumKeys can be larger. On false the
  // caller's position is left as it was.
  if (i < 0 || i >= Keys()->Count(GradientRamp::key_position)) return false;
  position = Keys()->GetFloat(GradientRamp::key_position, t, i);
  return true;
}

bool GradientRampMap::KeyColor(int i, TimeValue t, Color& color) {
  if (i < 0 || i >= Keys()->Count(GradientRamp::key_color)) return false;
  color = Keys()->GetColor(GradientRamp::key_color, t, i);
  return true;
}

Texmap* GradientRampMap::KeyTexmap(int i) {
  // Null stands both for an index outside the table and for a key whose map is empty, so a caller
  // cannot tell the two apart.
  if (i < 0 || i >= Keys()->Count(GradientRamp::key_map)) return nullptr;
  return Keys()->GetTexmap(GradientRamp::key_map, 0, i);
}

bool GradientRampMap::KeyInterpolation(int i, TimeValue t, float& value) {
  // An index below NumKeys can still fail here because that count ignores this table. The caller
  // then has no value for the key and must supply its own.
  if (i < 0 || i >= Keys()->Count(GradientRamp::key_interpolation)) return false;
  value = Keys()->GetFloat(GradientRamp::key_interpolation, t, i);
  return true;
}

// One value for the whole ramp, kept apart from the values per key that KeyInterpolation reads.
float GradientRampMap::Interpolation(TimeValue t) { return Keys()->GetFloat(GradientRamp::interpolation, t); }

// Returns the map whether or not it is switched on. The switch, sourceMapOn, is in the settings
// block and has to be read there.
Texmap* GradientRampMap::SourceMap() { return Keys()->GetTexmap(GradientRamp::source_map); }

PatternMap* NewPatternMap(Class_ID cid) {
  // Must come before the general lookup. The ramp has a row too, so the next line would otherwise
  // make a plain PatternMap without the keys block. An id with no row gives null.
  if (cid == PATTERN_GRADIENT_RAMP_CLASS_ID) return new GradientRampMap();
  return FindPatternMapClass(cid) ? new PatternMap(cid) : nullptr;
}
