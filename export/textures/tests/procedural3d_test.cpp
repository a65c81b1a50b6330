// The procedural 3D maps: every member's parameters in order with their types and host
// values, the slot rules, the constant "density" and "use_3d_mapping", and the output wrapper
// of noise and cellular.
#include <string>
#include <vector>

#include "export/textures/tests/patterntest.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

// Adds nothing to the pattern fixture; it gives these tests a suite name of their own.
class Procedural3DTest : public PatternTest {};

struct Member {
  Class_ID cid;
  const char* type;
  // Compared as one space-separated string with what paramNames gives, so a missing, extra or
  // moved parameter fails the row. Noise has use_3d_mapping last, where the other rows have it
  // second.
  const char* params;  // in the order made
  // True where the class's output settings put a "TexOutput" in front of the texture; the export
  // then returns that wrapper and not the texture itself.
  bool wrapped;
};

// Row order matters. The rows are exported one after another in one session, so row i's plugin is
// named "P@tex_i", and the value checks after the loop look plugins up by that index: 1 noise, 2
// smoke, 4 splat, 5 marble, 6 cellular. A row inserted before these shifts the names.
const Member kMembers[] = {
    {PATTERN_SPECKLE_CLASS_ID, "TexSpeckle", "uvwgen use_3d_mapping color1 color2 size", false},
    {PATTERN_NOISE_CLASS_ID, "TexNoiseMax", "uvwgen color1 color2 size phase iterations low high type use_3d_mapping",
     true},
    {PATTERN_SMOKE_CLASS_ID, "TexSmoke", "uvwgen use_3d_mapping color1 color2 size phase iterations exponent", false},
    {PATTERN_STUCCO_CLASS_ID, "TexStucco", "uvwgen use_3d_mapping color1 color2 size thickness threshold", false},
    {PATTERN_SPLAT_CLASS_ID, "TexSplat", "uvwgen use_3d_mapping color1 color2 size iterations threshold", false},
    {PATTERN_MARBLE_CLASS_ID, "TexMarbleMax", "uvwgen use_3d_mapping color1 color2 size vein_width", false},
    {PATTERN_CELLULAR_CLASS_ID, "TexCellular",
     "uvwgen use_3d_mapping center_color edge_color bg_color size spread type density low middle high fractal "
     "fractal_iterations fractal_roughness",
     true},
};

// Sets every float and int of block 0 to a value of its own (id + 0.5, or id for ints) and every
// colour to (id / 100, 0, 0).
void setDistinctValues(IParamBlock2* pb) {
  for (const ParamDef& def : pb->GetDesc()->paramdefs) {
    switch (base_type(def.type)) {
      case TYPE_FLOAT: pb->SetValue(def.ID, 0, float(def.ID) + 0.5f); break;
      case TYPE_INT:
      case TYPE_BOOL:
        // An int or bool whose internal name contains "On" or "Enabled" keeps its default. The
        // match is case-sensitive and finds the text anywhere in the name, so a new parameter
        // named that way would keep its default too.
        if (std::string(def.int_name.ToUTF8()).find("On") == std::string::npos &&
            std::string(def.int_name.ToUTF8()).find("Enabled") == std::string::npos)
          pb->SetValue(def.ID, 0, int(def.ID));
        break;
      case TYPE_RGBA: pb->SetValue(def.ID, 0, Color(float(def.ID) / 100.0f, 0, 0)); break;
      // Other types, maps among them, are left alone, so the slots stay empty and the colours come
      // through as plain values.
      default: break;
    }
  }
}

TEST_F(Procedural3DTest, EveryMemberMakesItsParametersInOrderFromTheHost) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.type);
    PatternMap* map = pattern(m.cid, u"P");
    setDistinctValues(map->Block());
    // A visible output, so the wrapped members show their wrapper.
    if (m.wrapped) static_cast<StdTexoutGen*>(map->Output())->Block()->SetValue(StdTexoutGen::rgb_offset, 0, 0.25f);
    TeskPlugin* result = exportTexmap(0, map, flags);
    // Looked up by the map and not taken from result, because for a wrapped member result is the
    // "TexOutput" and the parameters to check are on the plugin behind it.
    const char* name = findTextureName(map, false);
    TeskPlugin* p = plugin(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(typeOfPlugin(p), m.type);
    EXPECT_EQ(paramNames(p), m.params);
    EXPECT_EQ(typeOfPlugin(ref(p, "uvwgen")), "UVWGenObject");
    EXPECT_EQ(value(p, "use_3d_mapping"), "int 0");
    if (m.wrapped) {
      EXPECT_EQ(typeOfPlugin(result), "TexOutput");
      EXPECT_EQ(ref(result, "texmap"), p);
    } else {
      EXPECT_EQ(result, p);
    }
  }
  // Host values pass unchanged: the ids of the rows are the values set above.
  TeskPlugin* noise = plugin("P@tex_1");
  // The host parameter has id 8, so setDistinctValues stored 8 + 0.5. An int conversion on the way
  // would have lost the half.
  EXPECT_EQ(value(noise, "iterations"), "float 8.5");  // a float, fraction kept
  EXPECT_EQ(value(noise, "type"), "int 11");
  // The colour of id 0 is 0 / 100, hence black.
  EXPECT_EQ(value(noise, "color1"), "color (0 0 0)");
  TeskPlugin* smoke = plugin("P@tex_2");
  EXPECT_EQ(value(smoke, "iterations"), "int 1");  // an int
  EXPECT_EQ(value(smoke, "exponent"), "float 2.5");
  TeskPlugin* splat = plugin("P@tex_4");
  EXPECT_EQ(value(splat, "iterations"), "int 1");
  TeskPlugin* marble = plugin("P@tex_5");
  EXPECT_EQ(value(marble, "color1"), "color (0.0199999996 0 0)");  // colour of id 2
  EXPECT_EQ(value(marble, "vein_width"), "float 7.5");
  TeskPlugin* cellular = plugin("P@tex_6");
  // Every float setDistinctValues writes ends in .5, so a plain 4 cannot come from the block:
  // density is the constant.
  EXPECT_EQ(value(cellular, "density"), "float 4");
  EXPECT_EQ(value(cellular, "middle"), "float 13.5");
  EXPECT_EQ(value(cellular, "fractal_roughness"), "float 18.5");
  EXPECT_EQ(value(cellular, "type"), "int 15");
}

TEST_F(Procedural3DTest, SlotsTakeTheirMapOnlyWhenSetAndSwitchedOn) {
  struct Case {
    const char* what;
    bool withMap, on;
    bool translated;
  };
  const Case cases[] = {
      {"map switched off", true, false, false},
      {"switched on without a map", false, true, false},
      {"map switched on", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatternMap* speckle = pattern(PATTERN_SPECKLE_CLASS_ID, u"Speckle");
    speckle->Block()->SetValue(1, 0, Color(0.25f, 0.5f, 0.75f));
    // Made in every case but put in the slot only if withMap is set, so the second case has a leaf
    // that nothing refers to.
    HostTexmap* sub = leaf(u"Sub");
    if (c.withMap) setMap(speckle, 3, sub);
    // In the speckle block, id 1 is the first colour, id 3 the map that replaces it and id 5 the
    // switch of that map.
    speckle->Block()->SetValue(5, 0, c.on ? 1 : 0);
    TeskPlugin* p = exportTexmap(0, speckle, flags);
    if (c.translated) {
      EXPECT_EQ(ref(p, "color1"), plugin(findTextureName(sub, false)));
    } else {
      EXPECT_EQ(value(p, "color1"), "color (0.25 0.5 0.75)");
      EXPECT_EQ(findTextureName(sub, false), nullptr) << "the sub-map is not translated";
    }
  }
}

TEST_F(Procedural3DTest, AMapMetAgainGivesItsFirstPluginAndIsWrappedAgain) {
  PatternMap* noise = pattern(PATTERN_NOISE_CLASS_ID, u"Noise");
  // A level of 2 makes the output visible, so what is returned is the wrapper around
  // "Noise@tex_0".
  static_cast<StdTexoutGen*>(noise->Output())->Block()->SetValue(StdTexoutGen::rgb_level, 0, 2.0f);
  TeskPlugin* first = exportTexmap(0, noise, flags);
  const std::string before = dump();
  noise->Block()->SetValue(6, 0, 99.0f);  // not seen: the plugin is made once per session
  TeskPlugin* second = exportTexmap(0, noise, flags);
  EXPECT_EQ(first, second);
  EXPECT_EQ(dump(), before) << "the second meeting changes nothing, the output included";
  EXPECT_EQ(value(plugin("Noise@tex_0"), "size"), "float 25");
}

// A map with the cellular class id but no parameter block is refused before a plugin is made under
// its name.
TEST_F(Procedural3DTest, NoBlockGivesNoPlugin) {
  HostTexmap* bare = map(PATTERN_CELLULAR_CLASS_ID, u"Bare");
  EXPECT_EQ(exportTexmap(0, bare, flags), nullptr);
  EXPECT_EQ(plugin("Bare@tex_0"), nullptr);
}

}  // namespace
