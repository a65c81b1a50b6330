// The procedural map pack: each member's parameters in order with the host values they come
// from, the colour-and-map, distortion and map-amount rules, the coordinate generator and its
// bounded names, the curve input linked both ways, and the gradient's keys.
#include <sstream>
#include <string>
#include <vector>

#include "export/textures/dirttex.h"
#include "export/textures/distancetex.h"
#include "export/textures/mappack.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/mappackmaps.h"
#include "platform/maxsdk/nodelistmaps.h"
#include "plugins/listparams.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

// A value of the Part's lists: "name:kID" with k = i (int), f (float) or c (colour).
struct Expected {
  std::string name;
  // Picks both the function that makes the host value and the type word expected in the plugin's
  // text.
  char kind;
  ParamID id;
};
// Splits the list at white space and each word at its colon: "noise_size:f26" gives the name
// "noise_size", the kind 'f' and the id 26. Each word needs the colon, one letter and a number. An
// empty list gives no entries, as for the distortion map.
std::vector<Expected> parse(const std::string& spec) {
  std::vector<Expected> out;
  std::istringstream in(spec);
  std::string word;
  while (in >> word) {
    const size_t colon = word.find(':');
    out.push_back({word.substr(0, colon), word[colon + 1], ParamID(std::stoi(word.substr(colon + 2)))});
  }
  return out;
}
// A host value that names its ParamID.
int intOf(ParamID id) { return 100 + id; }
// Id 26 gives 26.5. Halves are exact in a float, so the expected text and the plugin's text agree.
float floatOf(ParamID id) { return float(id) + 0.5f; }
// Id 20 gives a red of 0.3125. Sixty-fourths are exact in binary and have at most six decimals, so
// the default stream precision prints them in full.
Color colorOf(ParamID id) { return Color(float(id) / 64.0f, 0.25f, 0.75f); }

// Fixture that adds the map pack's translators to those of MapTest and keeps the maps made by
// pack() until TearDown(). The tests address host parameters by their numbers, so the block
// helpers matter: a number has a meaning only within its block.
class MapPackTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerMapPackTranslators();
  }
  void TearDown() override {
    held_.ReleaseAll();
    MapTest::TearDown();
  }
  MapPackMap* pack(Class_ID cid, const char16_t* name) {
    MapPackMap* m = NewMapPackMap(cid);
    m->SetName(name);
    held_.Add(m);
    return m;
  }
  static IParamBlock2* main(MapPackMap* m) { return m->MainBlock(); }
  // Ids start over in each block: for the wood map, 3 is "trunk_str" in the main block and the
  // skew map's slot in this one.
  static IParamBlock2* amounts(MapPackMap* m) { return m->GetParamBlockByID(kMapPackAmountBlock); }
  static IParamBlock2* curveBlock(MapPackMap* m) { return m->GetParamBlockByID(kMapPackCurveBlock); }
  // Tells a parameter that was not made ("absent") from one that was made and holds null ("plugin
  // null"). ref() returns null for both.
  std::string text(TeskPlugin* p, const char* param) {
    std::string v = value(p, param);
    return v.empty() ? "absent" : v;
  }

 private:
  scenedesc::ObjectHolder held_;
};

TEST_F(MapPackTest, EachHostClassMakesTheTypeOfItsDispatchRow) {
  // The fixture registers the pack's own translators only; the distance and dirt maps need theirs
  // as well.
  registerDistanceTexTranslator();
  registerDirtTexTranslator();
  std::vector<Texmap*> maps;
  for (const MapPackClass& row : MapPackClasses()) maps.push_back(pack(row.cid, row.className));
  // A holder of the test's own, since the fixture's is private and pack() takes no node-list maps.
  scenedesc::ObjectHolder lists;
  for (Class_ID cid : {TK_DIRT_CLASS_ID, TK_DISTANCE_TEX_CLASS_ID}) {
    NodeListMap* m = NewNodeListMap(cid);
    lists.Add(m);
    maps.push_back(m);
  }
  // Five classes of the pack and the two node-list maps. The count also guards against a loop that
  // passes because the class list is empty.
  ASSERT_EQ(maps.size(), 7u);
  for (Texmap* m : maps) {
    const Class_ID cid = m->ClassID();
    SCOPED_TRACE(std::to_string(cid.PartA()));
    ASSERT_TRUE(isTexmapTableClass(cid));
    EXPECT_NE(findTexmapTranslator(cid), nullptr);
    // Stays null when no row matches, which is why the class is first asserted to be in the table.
    const char* want = nullptr;
    for (const TexmapTableRow& row : texmapTableRows())
      if (Class_ID(row.classA, row.classB) == cid) want = row.pluginType;
    TeskPlugin* p = exportTexmap(0, m, flags);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(typeOfPlugin(p), want);
  }
  // Empty slots and default values are a normal state and must not bring up a warning.
  EXPECT_TRUE(warnings().empty());
}

TEST_F(MapPackTest, EachMemberSetsItsListInOrderFromTheHostValues) {
  struct Case {
    Class_ID cid;
    const char* type;
    // The parameters made with every switch off and every slot empty, in order.
    const char* order;
    // The plain values of the Part's list with the host ParamIDs they read.
    const char* values;
  } cases[] = {
      {BERCON_NOISE_CLASS_ID, "TexBerconNoise",
       "uvwgen noise_color1 noise_color2 noise_size low_tresh high_tresh noise_phase uvw_dist noise_function "
       "worley_distance worley_F1 worley_F2 worley_F3 worley_F4 worley_spread fractal_type fractal_levels "
       "fractal_gain fractal_offset fractal_H fractal_lacunarity use_dist tex_size tex_low tex_high tex_phase "
       "tex_spread tex_F1 tex_F2 tex_F3 tex_F4 tex_levels tex_offset tex_gain tex_lacunarity tex_exponent "
       "use_curve_input",
       "noise_color1:c20 noise_color2:c21 noise_size:f26 low_tresh:f6 high_tresh:f7 noise_phase:f27 uvw_dist:i12 "
       "noise_function:i13 worley_distance:i14 worley_F1:f16 worley_F2:f17 worley_F3:f18 worley_F4:f19 "
       "worley_spread:f15 fractal_type:i0 fractal_levels:f5 fractal_gain:f1 fractal_offset:f2 fractal_H:f3 "
       "fractal_lacunarity:f4"},
      {BERCON_WOOD_CLASS_ID, "TexBerconWood",
       "uvwgen noise_color1 noise_color2 noise_color3 noise_map1 noise_map2 noise_map3 wood_size low_tresh "
       "high_tresh wood_type trunk_str trunk_freq radial_str radial_freq radial_z angle_str angle_freq angle_rad "
       "grain_str grain_freq grain_lock width_var gain_var rand_seed wood_skew samples use_dist tex_size tex_low "
       "tex_high tex_skew tex_width_var tex_gain_var tex_trunk_str tex_trunk_freq tex_radial_str tex_radial_freq "
       "tex_z_str tex_ang_str tex_ang_freq tex_ang_rad tex_grain_str tex_grain_freq use_curve_input",
       "noise_color1:c23 noise_color2:c24 noise_color3:c25 wood_size:f1 low_tresh:f16 high_tresh:f17 wood_type:i0 "
       "trunk_str:f3 trunk_freq:f4 radial_str:f5 radial_freq:f6 radial_z:f7 angle_str:f8 angle_freq:f9 "
       "angle_rad:f10 grain_str:f11 grain_freq:f12 grain_lock:i13 width_var:f14 gain_var:f15 rand_seed:f18 "
       "wood_skew:f2 samples:i33"},
      {BERCON_TILE_CLASS_ID, "TexBerconTile",
       "uvwgen noise_color1 noise_color2 noise_color3 lock_edge tile_style tile_size tile_width tile_height "
       "edge_width edge_height tile_width2 tile_height2 edge_width2 edge_height2 soften soften_rad round "
       "round_rad auto map_uv uv_channel rand_X rand_Y rand_SX rand_SY lock rot_uv rand_rot flip_X flip_Y rand_Z "
       "center center_channel use_dist",
       "noise_color1:c33 noise_color2:c34 noise_color3:c35 lock_edge:i32 tile_style:i0 tile_size:f1 tile_width:f2 "
       "tile_height:f3 edge_width:f4 edge_height:f5 tile_width2:f6 tile_height2:f7 edge_width2:f8 "
       "edge_height2:f9 soften:i10 soften_rad:f11 round:i12 round_rad:f13 auto:i44 map_uv:i14 uv_channel:i15 "
       "rand_X:f16 rand_Y:f17 rand_SX:f18 rand_SY:f19 lock:i27 rot_uv:i20 rand_rot:f21 flip_X:i22 flip_Y:i23 "
       "rand_Z:i24 center:i25 center_channel:i26"},
      {BERCON_GRADIENT_CLASS_ID, "TexBerconGrad",
       "colors positions gradient_type normal_type interpolation type uvwgen use_curve_input",
       "gradient_type:i18 normal_type:i19 interpolation:i8 type:i7"},
      {BERCON_DISTORTION_CLASS_ID, "TexBerconDistortion", "uvwgen map_source use_dist", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MapPackMap* m = pack(c.cid, u"Pack");
    IParamBlock2* pb = main(m);
    const std::vector<Expected> values = parse(c.values);
    for (const Expected& e : values) {
      // The value is worked out from the id, so a parameter that reads the wrong host id shows
      // another number.
      if (e.kind == 'i') pb->SetValue(e.id, 0, intOf(e.id));
      if (e.kind == 'f') pb->SetValue(e.id, 0, floatOf(e.id));
      if (e.kind == 'c') pb->SetValue(e.id, 0, colorOf(e.id));
    }
    // Every switch off: the distortion group and the curve input set their switch alone.
    for (const MapPackBlock& b : m->Row().blocks)
      for (const DescribedParam& d : b.params)
        if (MSTR(d.name).ToUTF8().find("_on") != std::string::npos || MSTR(d.name).ToUTF8() == "use_dist")
          m->GetParamBlockByID(b.id)->SetValue(d.id, 0, 0);
    TeskPlugin* p = exportTexmap(0, m, flags);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(typeOfPlugin(p), c.type);
    // Compares the whole list as one string: a missing, extra or moved parameter fails, not only a
    // wrong value.
    EXPECT_EQ(paramNames(p), c.order);
    for (const Expected& e : values) {
      SCOPED_TRACE(e.name);
      std::ostringstream expected;
      if (e.kind == 'i') expected << "int " << intOf(e.id);
      if (e.kind == 'f') expected << "float " << floatOf(e.id);
      if (e.kind == 'c') {
        const Color k = colorOf(e.id);
        expected << "color (" << k.r << " " << k.g << " " << k.b << ")";
      }
      EXPECT_EQ(value(p, e.name.c_str()), expected.str());
    }
    // The gradient has no distortion group. The other members state the switch even when it is
    // off.
    EXPECT_EQ(text(p, "use_dist"), c.cid == BERCON_GRADIENT_CLASS_ID ? "absent" : "int 0");
    // Looks the generator up by its expected name and compares it with the linked plugin, which
    // checks the name and the link together.
    EXPECT_EQ(ref(p, "uvwgen"), plugin((std::string(p->getPluginName()) + "_uvwgen").c_str()));
  }
}

// A map counts only when its switch is on and its slot is filled. Otherwise the noise and tile
// maps leave the map parameter out, while the wood map makes it and sets it to null.
TEST_F(MapPackTest, ColourAndMapPairsFollowEachMembersRule) {
  struct Case {
    Class_ID cid;
    // Both are ids in the main block. For the noise map's first pair, slot 22 goes with switch 24.
    ParamID slot, on;
    int switchValue;
    bool withMap;
    const char* map;
    // The map parameter: absent, null or the slot's texture.
    const char* expected;
  } cases[] = {
      {BERCON_NOISE_CLASS_ID, 22, 24, 0, true, "noise_map1", "absent"},
      {BERCON_NOISE_CLASS_ID, 22, 24, 1, false, "noise_map1", "absent"},
      {BERCON_NOISE_CLASS_ID, 22, 24, 1, true, "noise_map1", "texture"},
      {BERCON_WOOD_CLASS_ID, 26, 29, 0, true, "noise_map1", "null"},
      {BERCON_WOOD_CLASS_ID, 26, 29, 1, false, "noise_map1", "null"},
      {BERCON_WOOD_CLASS_ID, 26, 29, 1, true, "noise_map1", "texture"},
      {BERCON_TILE_CLASS_ID, 37, 40, 0, true, "noise_map2", "absent"},
      {BERCON_TILE_CLASS_ID, 37, 40, 1, false, "noise_map2", "absent"},
      {BERCON_TILE_CLASS_ID, 37, 40, 1, true, "noise_map2", "texture"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The running letter gives the maps of the cases different names: "Paira", "Pairb" and so on.
    const std::u16string name = u"Pair" + std::u16string(1, char16_t(u'a' + n++));
    SCOPED_TRACE(MSTR(name.c_str()).ToUTF8());
    MapPackMap* m = pack(c.cid, name.c_str());
    // Made in each case but put into the slot only where the case asks for a map.
    HostTexmap* leafMap = leaf((name + u" leaf").c_str());
    if (c.withMap) main(m)->SetValue(c.slot, 0, static_cast<Texmap*>(leafMap));
    main(m)->SetValue(c.on, 0, c.switchValue);
    TeskPlugin* p = exportTexmap(0, m, flags);
    // The order of the questions matters. ref() gives null both for a missing parameter and for a
    // null one, so absence has to be ruled out first.
    const std::string got = !p->getParam(c.map)                                        ? "absent"
                            : !ref(p, c.map)                                           ? "null"
                            : ref(p, c.map) == plugin(findTextureName(leafMap, false)) ? "texture"
                                                                                       : "other";
    EXPECT_EQ(got, c.expected);
    // The colour of the pair is set in any case.
    const std::string color = std::string("noise_color") + c.map[9];
    // "noise_map" has nine characters, so index 9 is the digit of the pair: "noise_map2" leads to
    // "noise_color2".
    EXPECT_NE(text(p, color.c_str()), "absent");
  }
}

TEST_F(MapPackTest, DistortionAndMapAmountGroups) {
  // Off: the switch alone.
  MapPackMap* off = pack(BERCON_NOISE_CLASS_ID, u"Off");
  // The slot is filled although the switch is left off, so the missing "dist_map" below is the
  // switch's doing.
  main(off)->SetValue(8, 0, static_cast<Texmap*>(leaf(u"Unused")));
  TeskPlugin* p = exportTexmap(0, off, flags);
  EXPECT_EQ(text(p, "use_dist"), "int 0");
  for (const char* name : {"dist_map", "dist_map2", "dist_str"}) EXPECT_EQ(text(p, name), "absent") << name;

  // On with both slots empty: both maps null, the strength set.
  MapPackMap* on = pack(BERCON_NOISE_CLASS_ID, u"On");
  // In the noise map's main block 10 is the switch and 11 the strength; the slots stay empty.
  main(on)->SetValue(10, 0, 1);
  main(on)->SetValue(11, 0, 0.75f);
  p = exportTexmap(0, on, flags);
  EXPECT_EQ(text(p, "use_dist"), "int 1");
  EXPECT_EQ(text(p, "dist_map"), "plugin null");
  EXPECT_EQ(text(p, "dist_map2"), "plugin null");
  EXPECT_EQ(text(p, "dist_str"), "float 0.75");

  // The distortion map: its own ids, its source always set, no output wrapper.
  MapPackMap* d = pack(BERCON_DISTORTION_CLASS_ID, u"Dist");
  HostTexmap* source = leaf(u"Source");
  main(d)->SetValue(0, 0, static_cast<Texmap*>(source));
  main(d)->SetValue(2, 0, static_cast<Texmap*>(leaf(u"Second")));
  // The switch is not touched here. The full group in the expected order therefore also relies on
  // the distortion map having it on from the start.
  main(d)->SetValue(4, 0, 0.25f);
  p = exportTexmap(0, d, flags);
  EXPECT_EQ(typeOfPlugin(p), "TexBerconDistortion");
  EXPECT_EQ(paramNames(p), "uvwgen map_source use_dist dist_map dist_map2 dist_str");
  EXPECT_EQ(ref(p, "map_source"), plugin(findTextureName(source, false)));
  // Slot 2 was filled, not the first one, so a mix-up of the two slots would show here.
  EXPECT_EQ(text(p, "dist_map"), "plugin null");
  EXPECT_NE(ref(p, "dist_map2"), nullptr);
  EXPECT_EQ(text(p, "dist_str"), "float 0.25");

  // Wood: a map at slot 3 with its switch (19) off gives null, the others null for empty
  // slots; with its switch on the slot's texture.
  for (int switchOn : {0, 1}) {
    SCOPED_TRACE(switchOn);
    // Each round has its own map and leaf names, so that the second round does not meet the
    // plugins of the first.
    MapPackMap* wood = pack(BERCON_WOOD_CLASS_ID, switchOn ? u"WoodOn" : u"WoodOff");
    HostTexmap* skew = leaf(switchOn ? u"SkewOn" : u"SkewOff");
    // Slot and switch both sit in the amounts block, not in the main block with the rest of the
    // wood map's values.
    amounts(wood)->SetValue(3, 0, static_cast<Texmap*>(skew));
    amounts(wood)->SetValue(19, 0, switchOn);
    p = exportTexmap(0, wood, flags);
    EXPECT_EQ(ref(p, "tex_skew"), switchOn ? plugin(findTextureName(skew, false)) : nullptr);
    // The check above cannot tell null from absent, so the text does it for the round with the
    // switch off.
    EXPECT_EQ(text(p, "tex_skew"), switchOn ? text(p, "tex_skew") : "plugin null");
    for (const char* name : {"tex_size", "tex_low", "tex_width_var", "tex_grain_freq"})
      EXPECT_EQ(text(p, name), "plugin null") << name;
  }
}

TEST_F(MapPackTest, TheCoordinateGeneratorIsNamedWithinTheBoundAndSetOnce) {
  MapPackMap* m = pack(BERCON_NOISE_CLASS_ID, u"Coords");
  IParamBlock2* coords = m->GetParamBlockByID(0);
  // Gives each id from 2 to 28 a value that shows where it came from. Ids 11 to 13 and 23 to 27
  // are integers, the others floats. Id 0 is set apart below.
  for (ParamID id = 2; id <= 28; id++) {
    if (id >= 11 && id <= 13)
      coords->SetValue(id, 0, intOf(id));
    else if (id >= 23 && id <= 27)
      coords->SetValue(id, 0, intOf(id));
    else
      coords->SetValue(id, 0, floatOf(id));
  }
  coords->SetValue(0, 0, 7);
  // Called directly with a made-up parent name: the generator needs only that name and the
  // coordinate block, not a parent plugin.
  TeskPlugin* gen = exportUVWGenBercon("Parent", 0, flags, coords);
  ASSERT_NE(gen, nullptr);
  EXPECT_STREQ(gen->getPluginName(), "Parent_uvwgen");
  // The plugin's order is not the order of the host ids: "xyz_lock" (27) and "filtering" (28) come
  // before "map" (0), and "rand_par" (26) is last.
  EXPECT_EQ(paramNames(gen),
            "offset_x offset_y offset_z size_x size_y size_z angle_x angle_y angle_z tile_x tile_y tile_z offset_x2 "
            "offset_y2 offset_z2 size_x2 size_y2 size_z2 angle_x2 angle_y2 angle_z2 xyz_lock filtering map seed "
            "rand_mat rand_obj rand_par");
  EXPECT_EQ(value(gen, "offset_x"), "float 2.5");
  EXPECT_EQ(value(gen, "tile_z"), "int 113");
  EXPECT_EQ(value(gen, "xyz_lock"), "int 127");
  EXPECT_EQ(value(gen, "filtering"), "float 28.5");
  EXPECT_EQ(value(gen, "map"), "int 7");
  EXPECT_EQ(value(gen, "rand_par"), "int 126");
  // Found again: the same plugin, nothing set again.
  coords->SetValue(2, 0, 99.0f);
  EXPECT_EQ(exportUVWGenBercon("Parent", 0, flags, coords), gen);
  EXPECT_EQ(value(gen, "offset_x"), "float 2.5");

  // The lengths lie around the bound of 255. 250 characters leave room for five of the suffix,
  // "_uvwg"; 255 and 300 leave none.
  const std::string p250(250, 'p'), p255(255, 'q'), p300(300, 'r');
  struct Case {
    std::string parent;
    std::string expected;  // empty: checked by length and difference only
  } cases[] = {
      {"Short", "Short_uvwgen"}, {"Short_uvwgen", "Short_uvwgen"}, {p250, p250 + "_uvwg"}, {p255, ""}, {p300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent.size());
    // A parent that already ends in the suffix does not get it twice: "Short_uvwgen" stays as it
    // is.
    const std::string name = mapPackSubName(c.parent.c_str(), "_uvwgen", true).ptr();
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
      continue;
    }
    // No room left: the bounded form, never the parent's own name or its first 255 characters.
    EXPECT_EQ(name.size(), 255u);
    EXPECT_NE(name, c.parent.substr(0, 255));
    // The whole suffix is kept, so with seven characters for it at most 248 are left for what
    // stands before it.
    EXPECT_EQ(name.substr(name.size() - 7), "_uvwgen");
  }
}

TEST_F(MapPackTest, TheCurveInputRunsThroughABezierCurveBothWays) {
  struct Case {
    const char* name;
    // The host's point flags turn into curve types: 1 gives 2, 3 gives 1, and 0 and 2 give 0. Bit
    // 1 thus makes a difference only when bit 0 is set.
    std::vector<int> flags;  // one point per entry; empty: a curve without points
    const char* types;
  } cases[] = {
      {"Flags", {1, 3, 0, 2}, "int list [2, 1, 0, 0]"},
      {"Empty", {}, "int list []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapPackMap* m = pack(BERCON_GRADIENT_CLASS_ID, MSTR::FromUTF8(c.name).data());
    // Id 0 of the curve block is the switch for the curve input.
    curveBlock(m)->SetValue(0, 0, 1);
    ICurve* curve = m->CurveControl()->GetControlCurve(0);
    // Removes whatever points the curve starts with, so that the lists hold the points of the case
    // alone.
    curve->SetNumPts(0);
    for (size_t i = 0; i < c.flags.size(); i++) {
      CurvePoint pt;
      pt.p = Point2(float(i), 0.5f);
      pt.in = Point2(-0.25f, 0);
      pt.out = Point2(0.25f, 1);
      pt.flags = c.flags[i];
      curve->Insert(int(i), pt);
    }
    // These are the fixture's update flags, not the point flags of the case.
    TeskPlugin* p = exportTexmap(0, m, flags);
    TeskPlugin* bezier = ref(p, "curve_input");
    ASSERT_NE(bezier, nullptr);
    EXPECT_EQ(nameOf(bezier), nameOf(p) + "_bezier_curve");
    EXPECT_EQ(typeOfPlugin(bezier), "TexBezierCurve");
    EXPECT_EQ(value(bezier, "types"), c.types);
    // The way back: the gradient takes the curve as its "curve_input", and the curve reads the
    // gradient's "curve_output" by plugin and output name.
    EXPECT_EQ(value(bezier, "input_float"), "plugin \"" + nameOf(p) + "\":\"curve_output\"");
    EXPECT_EQ(paramNames(bezier), "points types input_float");
    // Six floats per point: position, in-tangent, out-tangent.
    std::string points;
    // The second point, for example, adds "1, 0.5, -0.25, 0, 0.25, 1". Four points make 24 floats,
    // and a curve without points leaves the list empty.
    for (size_t i = 0; i < c.flags.size(); i++)
      points += (i ? ", " : "") + std::to_string(i) + ", 0.5, -0.25, 0, 0.25, 1";
    EXPECT_EQ(value(bezier, "points"), "float list [" + points + "]");
  }
}

TEST_F(MapPackTest, GradientKeysAndASecondMeetingMakeNothingNew) {
  MapPackMap* m = pack(BERCON_GRADIENT_CLASS_ID, u"Grad");
  IParamBlock2* pb = main(m);
  // Three lists that run side by side: 2 holds the positions, 1 the colours and 0 the maps. Their
  // lengths are set first, because the values below go in by index.
  pb->SetCount(2, 3);
  pb->SetCount(1, 3);
  pb->SetCount(0, 3);
  for (int i = 0; i < 3; i++) {
    // Gives the positions 0, 0.5 and 1.
    pb->SetValue(2, 0, 0.5f * float(i), i);
    pb->SetValue(1, 0, AColor(0.25f * float(i), 0.5f, 1.0f, 0.5f), i);
  }
  HostTexmap* middle = leaf(u"Middle");
  // Only the middle key has a map, and in "colors" that map's texture takes the place of a colour
  // plugin.
  pb->SetValue(0, 0, static_cast<Texmap*>(middle), 1);
  // A non-neutral output: the gradient is wrapped.
  static_cast<StdTexoutGen*>(m->Output())->Block()->SetValue(StdTexoutGen::output_amount, 0, 0.5f);
  TeskPlugin* first = exportTexmap(0, m, flags);
  // The export returns the outermost plugin, which here is the output wrapper, so the gradient
  // itself is fetched by name.
  TeskPlugin* grad = plugin(findTextureName(m, false));
  ASSERT_NE(grad, nullptr);
  const std::string n = nameOf(grad);
  EXPECT_EQ(value(grad, "colors"),
            "plugin list [\"" + n + "_0\", \"" + findTextureName(middle, false) + "\", \"" + n + "_2\"]");
  EXPECT_EQ(value(grad, "positions"), "float list [0, 0.5, 1]");
  // The last key's colour: red is 0.25 * 2 = 0.5. The alpha of 0.5 does not appear in the text.
  EXPECT_EQ(value((n + "_2").c_str(), "texture"), "color (0.5 0.5 1)");
  EXPECT_EQ(text(grad, "texture_map"), "absent");

  const std::string before = dump();
  // A second export has to hand back the same wrapper, and the equal dumps show that nothing was
  // added or changed on the way.
  EXPECT_EQ(exportTexmap(0, m, flags), first);
  EXPECT_EQ(dump(), before);
}

TEST_F(MapPackTest, ALongMapNameGivesDefinedDistinctNames) {
  // With 250 characters only five are left below the bound, too few for "_uvwgen" and for
  // "_bezier_curve".
  const std::u16string longName(250, u'n');
  MapPackMap* m = pack(BERCON_NOISE_CLASS_ID, longName.c_str());
  // Turns the curve on, so that two plugins are named after the same long parent.
  curveBlock(m)->SetValue(0, 0, 1);
  TeskPlugin* p = exportTexmap(0, m, flags);
  ASSERT_NE(p, nullptr);
  TeskPlugin* gen = ref(p, "uvwgen");
  TeskPlugin* curve = ref(p, "curve_input");
  ASSERT_NE(gen, nullptr);
  ASSERT_NE(curve, nullptr);
  for (TeskPlugin* q : {p, gen, curve}) EXPECT_LE(nameOf(q).size(), 255u);
  // Compares the plugins and not just their names: if two cut names fell together, one lookup
  // could return the other's plugin.
  EXPECT_NE(gen, p);
  EXPECT_NE(curve, p);
  EXPECT_NE(curve, gen);
  EXPECT_EQ(typeOfPlugin(gen), "UVWGenBercon");
  EXPECT_EQ(typeOfPlugin(curve), "TexBezierCurve");
}

}  // namespace
