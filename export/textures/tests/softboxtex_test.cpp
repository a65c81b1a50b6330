// The soft box map: parameters in the plugin's order, gradient lists by key, colour tables
// shorter or longer than their positions, the base texture, and a second translation.
#include <string>

#include "export/textures/softboxtex.h"
#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/environmentmaps.h"

namespace {

using TUtils::TeskPlugin;

class SoftboxTexTest : public maptest::MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    registerSoftboxTranslator();
  }
  void TearDown() override {
    holder.ReleaseAll();
    MapTest::TearDown();
  }
  EnvironmentMap* softbox(const char16_t* name) {
    EnvironmentMap* m = NewEnvironmentMap(TK_SOFTBOX_CLASS_ID);
    m->SetName(name);
    holder.Add(m);
    return m;
  }
  // Fills a gradient: positions, then colours (x, y, z as red, green, blue).
  static void keys(IParamBlock2* b, ParamID pos, const std::vector<float>& at, const std::vector<Point3>& colours) {
    b->SetCount(pos, int(at.size()));
    for (size_t i = 0; i < at.size(); i++) b->SetValue(pos, 0, at[i], int(i));
    b->SetCount(pos + 1, int(colours.size()));
    for (size_t i = 0; i < colours.size(); i++) b->SetValue(pos + 1, 0, colours[i], int(i));
  }
  scenedesc::ObjectHolder holder;  // the maps go when it lets them go
};

TEST_F(SoftboxTexTest, GradientListsFollowTheKeysWithinBothTables) {
  EnvironmentMap* m = softbox(u"Box light");
  IParamBlock2* b = m->Block();
  keys(b, TkSoftbox::grad_vert_pos, {0.0f, 0.5f, 1.0f}, {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)});
  keys(b, TkSoftbox::grad_horiz_pos, {}, {Point3(1, 1, 1)});
  keys(b, TkSoftbox::grad_rad_pos, {0.2f, 0.8f}, {Point3(0.5f, 0.5f, 0.5f)});
  TeskPlugin* box = exportTexmap(0, m, flags);
  ASSERT_TRUE(box);
  EXPECT_EQ(value(box, "grad_vert_pos"), "float list [0, 0.5, 1]");
  EXPECT_EQ(value(box, "grad_vert_col"), "color list [(1 0 0), (0 1 0), (0 0 1)]");
  EXPECT_EQ(value(box, "grad_horiz_pos"), "float list []");
  EXPECT_EQ(value(box, "grad_horiz_col"), "color list []");
  // A colour table shorter than its positions is read only within its size, with a warning.
  EXPECT_EQ(value(box, "grad_rad_pos"), "float list [0.200000003]");
  EXPECT_EQ(value(box, "grad_rad_col"), "color list [(0.5 0.5 0.5)]");
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("grad_rad has 2 positions but 1 colours"), std::string::npos) << warnings()[0];
  EXPECT_EQ(value(box, "frame_pos"), "float list []");
}

TEST_F(SoftboxTexTest, TheBaseTextureAndASecondTranslation) {
  EnvironmentMap* m = softbox(u"Based");
  HostTexmap* base = leaf(u"Base");
  m->Block()->SetValue(TkSoftbox::base_tex, 0, static_cast<Texmap*>(base));
  TeskPlugin* box = exportTexmap(0, m, flags);
  ASSERT_TRUE(box);
  EXPECT_EQ(ref(box, "base_tex"), plugin(findTextureName(base, false)));
  const std::string params = paramNames(box);
  // Translated again: the same plugin, nothing added.
  EXPECT_EQ(exportTexmap(0, m, flags), box);
  EXPECT_EQ(paramNames(box), params);
  // Without a base texture the parameter is still there, empty.
  TeskPlugin* plain = exportTexmap(0, softbox(u"Plain"), flags);
  EXPECT_NE(paramNames(plain).find("base_tex "), std::string::npos);
  EXPECT_EQ(ref(plain, "base_tex"), nullptr);
}

TEST_F(SoftboxTexTest, GoldenDumpInThePluginsOrder) {
  EnvironmentMap* m = softbox(u"Studio box");
  IParamBlock2* b = m->Block();
  b->SetValue(TkSoftbox::base_color, 0, Color(0.9f, 0.8f, 0.7f));
  b->SetValue(TkSoftbox::spots_on, 0, 1);
  b->SetValue(TkSoftbox::noise_levels, 0, 5);
  keys(b, TkSoftbox::frame_pos, {0.1f, 0.9f}, {Point3(1, 1, 1), Point3(0, 0, 0)});
  ASSERT_TRUE(exportTexmap(0, m, flags));
  textest::expectGolden(dump(), "softbox_dump.txt");
}

}  // namespace
