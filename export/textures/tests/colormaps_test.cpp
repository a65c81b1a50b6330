// The edges, composite and colour maps: values at the time slider, the composite's own name
// cut at 254 characters, and the colour sampled only when it moves under motion blur.
#include <string>

#include "export/textures/tests/maptest.h"
#include "platform/maxsdk/coreinterface.h"
#include "plugins/sampledparams.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

class ColorMapTest : public MapTest {};

TEST_F(ColorMapTest, EdgesAreReadAtTheTimeSlider) {
  DescribedMap* m = described(TK_EDGES_CLASS_ID, u"Wire");
  IParamBlock2* pb = block(m);
  const TimeValue frame10 = 10 * GetTicksPerFrame();
  pb->SetKey(TkEdges::world_width, 0, 1.0f);
  pb->SetKey(TkEdges::world_width, frame10, 3.0f);
  pb->SetValue(TkEdges::edges_color, 0, Color(1.0f, 0.0f, 0.0f));
  pb->SetValue(TkEdges::raytraced_mode, 0, 2);
  GetCOREInterface()->SetTime(frame10, FALSE);
  TexExportContext ctx;
  ctx.texmap = m;
  ctx.time = 0;
  TeskPlugin* p = exportTexmapDispatch(&ctx);
  EXPECT_EQ(value(p, "world_width"), "float 3");
  EXPECT_EQ(paramNames(p),
            "edges_tex bg_tex show_hidden_edges width_type world_width pixel_width show_subtriangles raytraced "
            "raytraced_consider_same_object_only raytraced_mode");
  EXPECT_EQ(value(p, "bg_tex"), "acolor (0 0 0 0)");
  textest::expectGolden(dump(), "color_edges.txt");
}

TEST_F(ColorMapTest, CompositeIsNamedApartFromItsMapWithin254Characters) {
  HostTexmap* a = leaf(u"A");
  DescribedMap* m = described(TK_COMP_TEX_CLASS_ID, u"Mix");
  block(m)->SetValue(TkCompTex::source_a, 0, static_cast<Texmap*>(a));
  block(m)->SetValue(TkCompTex::op, 0, 4);
  TeskPlugin* p = exportTexmap(0, m, flags);
  EXPECT_EQ(nameOf(p), "Mix@tex_0_colop");
  EXPECT_STREQ(findTextureName(m, false), "Mix@tex_0");
  EXPECT_EQ(paramNames(p), "sourceA sourceB operator");
  EXPECT_EQ(ref(p, "sourceA"), plugin("A@tex_1"));
  EXPECT_EQ(value(p, "sourceB"), "plugin null");  // set though missing
  EXPECT_EQ(value(p, "operator"), "int 4");

  // Long names: the name and its suffix together fit 254 characters; one that does not keeps
  // the suffix and a hash of the map's name.
  for (size_t length : {size_t(242), size_t(243), size_t(300)}) {
    SCOPED_TRACE(length);
    const std::u16string host(length, u'c');
    DescribedMap* longMap = described(TK_COMP_TEX_CLASS_ID, host.c_str());
    const std::string name = nameOf(exportTexmap(0, longMap, flags));
    const std::string texName = findTextureName(longMap, false);
    EXPECT_LE(name.size(), 254u);
    EXPECT_EQ(name.substr(name.size() - 6), "_colop");
    if (texName.size() + 6 <= 254)
      EXPECT_EQ(name, texName + "_colop");
    else
      EXPECT_EQ(name.size(), 254u);
  }
}

// A composite whose name and suffix are cut to 254 characters would, cut plainly, take the name
// of another map: "xx...@tex_12" + "_colop" loses "2_colop" and becomes "xx...@tex_1", the name
// of a map of one character less numbered 1. That map keeps its plugin.
TEST_F(ColorMapTest, ACutCompositeNameTakesNoOtherMapsName) {
  exportTexmap(0, leaf(u"First"), flags);
  HostTexmap* neighbour = leaf(std::u16string(248, u'x').c_str());
  TeskPlugin* own = exportTexmap(0, neighbour, flags);
  ASSERT_EQ(nameOf(own), std::string(248, 'x') + "@tex_1");
  for (int i = 2; i < 12; i++) exportTexmap(0, leaf(u"Filler"), flags);
  DescribedMap* comp = described(TK_COMP_TEX_CLASS_ID, std::u16string(300, u'x').c_str());
  TeskPlugin* p = exportTexmap(0, comp, flags);
  ASSERT_EQ(std::string(findTextureName(comp, false)), std::string(248, 'x') + "@tex_12");
  EXPECT_NE(nameOf(p), nameOf(own));
  EXPECT_EQ(plugin(nameOf(own).c_str()), own);
  EXPECT_EQ(typeOfPlugin(own), "TexBitmap");
  EXPECT_EQ(typeOfPlugin(p), "TexCompMax");
}

TEST_F(ColorMapTest, ColourIsSampledOnlyWhenItMovesUnderMotionBlur) {
  struct Case {
    const char16_t* name;
    bool keyed;
    int motionBlur;
    bool animated;
  } cases[] = {{u"Still", false, 1, false}, {u"Keyed", true, 1, true}, {u"Keyed plain", true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MSTR(c.name).ToUTF8()));
    SceneExportState::motionBlur = c.motionBlur;
    DescribedMap* m = described(TK_COLOR_TEX_CLASS_ID, c.name);
    IParamBlock2* pb = block(m);
    pb->SetValue(TkColorTex::red, 0, 0.5f);
    pb->SetValue(TkColorTex::multiplier, 0, 2.0f);
    pb->SetValue(TkColorTex::gamma, 0, 2.0f);
    pb->SetValue(TkColorTex::alpha, 0, 0.75f);
    if (c.keyed) {
      pb->SetKey(TkColorTex::green, 0, 0.0f);
      pb->SetKey(TkColorTex::green, 10 * GetTicksPerFrame(), 0.5f);
    }
    TeskPlugin* p = exportTexmap(0, m, flags);
    EXPECT_EQ(typeOfPlugin(p), "TexAColor");
    auto* texture = dynamic_cast<AnimatedParameterInterface*>(p->getParam("texture"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->isAnimated(), c.animated);
    // (m r)^e with the alpha as read.
    const TUtils::AColor at0 = p->getParam("texture")->getAColor(0, 0.0);
    EXPECT_FLOAT_EQ(at0.r, 1.0f);
    EXPECT_FLOAT_EQ(at0.a, 0.75f);
  }
}

}  // namespace
