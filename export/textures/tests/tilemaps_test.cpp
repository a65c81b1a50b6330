// The tiles and swirl maps: parameters in order from reference 1, the two sub-anims as maps or
// colours, and a map met again whose sub-maps and generator are translated all the same.
#include <string>

#include "export/textures/tests/patterntest.h"

namespace {

using patterntest::PatternTest;
using TUtils::TeskPlugin;

class TileMapTest : public PatternTest {};

TEST_F(TileMapTest, TilesPassTheirValuesUnchanged) {
  PatternMap* tiles = pattern(PATTERN_TILES_CLASS_ID, u"Bricks");
  IParamBlock2* pb = static_cast<IParamBlock2*>(tiles->GetReference(1));
  ASSERT_EQ(pb, tiles->Block());
  pb->SetValue(21, 0, 3);
  pb->SetValue(6, 0, 0.25f);  // horizontal gap
  pb->SetValue(5, 0, 0.75f);  // vertical gap
  pb->SetValue(10, 0, 1234);
  setMap(tiles, 22, leaf(u"Mortar"));
  TeskPlugin* p = exportTexmap(0, tiles, flags);
  EXPECT_EQ(paramNames(p),
            "uvwgen color_mortar color_tiles pattern_type horizontal_count vertical_count horizontal_gap vertical_gap "
            "line_shift row_modify column_modify per_row per_column row_change column_change holes random_seed "
            "edge_roughness random_shift color_variance fade_variance");
  EXPECT_EQ(ref(p, "color_mortar"), plugin("Mortar@tex_1"));
  EXPECT_EQ(value(p, "color_tiles"), "color (0.800000012 0.400000006 0.200000003)");
  EXPECT_EQ(value(p, "pattern_type"), "int 3");
  EXPECT_EQ(value(p, "horizontal_gap"), "float 0.25");
  EXPECT_EQ(value(p, "vertical_gap"), "float 0.75");
  EXPECT_EQ(value(p, "random_seed"), "int 1234");
  EXPECT_EQ(typeOfPlugin(ref(p, "uvwgen")), "UVWGenChannel");
}

TEST_F(TileMapTest, SwirlTakesItsSecondColourFromSubAnim2) {
  PatternMap* swirl = pattern(PATTERN_SWIRL_CLASS_ID, u"Swirl");
  setMap(swirl, 11, leaf(u"Second"));
  swirl->Block()->SetValue(10, 0, 7.0f);
  TeskPlugin* p = exportTexmap(0, swirl, flags);
  EXPECT_EQ(paramNames(p),
            "uvwgen color1 color2 swirl_intensity color_contrast swirl_amount center_x center_y random_seed twist "
            "constant_detail");
  EXPECT_EQ(value(p, "color1"), "acolor (0.899999976 0.899999976 0.899999976 1)");
  EXPECT_EQ(ref(p, "color2"), plugin("Second@tex_1"));
  EXPECT_EQ(value(p, "random_seed"), "float 7");
  EXPECT_EQ(value(p, "constant_detail"), "int 4");

  // Met again: the same plugin, unchanged, though its sub-maps went through the dispatcher.
  const std::string before = dump();
  EXPECT_EQ(exportTexmap(0, swirl, flags), p);
  EXPECT_EQ(dump(), before);
}

}  // namespace
