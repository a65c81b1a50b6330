// The multi-texture map: ids and slot names, direct and combined slots, the default texture,
// and slots the host cannot read.
#include <string>

#include "export/textures/tests/maptest.h"
#include "plugins/listparams.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

class MultiTexTest : public MapTest {
 protected:
  struct Slot {
    int used, id;
    Texmap* map;
    int mapOn = 1;
    float amount = 100.0f;
    Color color{0.125f, 0.25f, 0.375f};
  };
  DescribedMap* multi(const char16_t* name, int mode, int combine, const std::vector<Slot>& slots) {
    DescribedMap* m = described(TK_MULTI_TEX_CLASS_ID, name);
    IParamBlock2* pb = block(m);
    pb->SetValue(TkMultiTex::mode, 0, mode);
    pb->SetValue(TkMultiTex::combine, 0, combine);
    const int n = static_cast<int>(slots.size());
    for (ParamID id : {TkMultiTex::slot_used, TkMultiTex::slot_id, TkMultiTex::slot_color, TkMultiTex::slot_map,
                       TkMultiTex::slot_map_on, TkMultiTex::slot_amount})
      pb->SetCount(id, n);
    for (int i = 0; i < n; i++) {
      const Slot& s = slots[static_cast<size_t>(i)];
      pb->SetValue(TkMultiTex::slot_used, 0, s.used, i);
      pb->SetValue(TkMultiTex::slot_id, 0, s.id, i);
      pb->SetValue(TkMultiTex::slot_color, 0, s.color, i);
      pb->SetValue(TkMultiTex::slot_map, 0, s.map, i);
      pb->SetValue(TkMultiTex::slot_map_on, 0, s.mapOn, i);
      pb->SetValue(TkMultiTex::slot_amount, 0, s.amount, i);
    }
    return m;
  }
  std::vector<int> ids(TeskPlugin* p) {
    auto* list = dynamic_cast<TUtils::DefIntListParam*>(p->getParam("ids_list"));
    std::vector<int> out;
    for (int i = 0; list && i < list->getCount(0.0); i++) out.push_back(list->getInt(i, 0.0));
    return out;
  }
  std::vector<std::string> textures(TeskPlugin* p) {
    TUtils::TeskPluginParameter* list = p->getParam("textures_list");
    std::vector<std::string> out;
    for (int i = 0; list && i < list->getCount(0.0); i++)
      out.push_back(nameOf(TUtils::asTeskPlugin(list->getObject(i, 0.0, nullptr))));
    return out;
  }
};

TEST_F(MultiTexTest, IdsFollowTheModeAndDisabledSlotsLeaveNoEntry) {
  HostTexmap* a = leaf(u"A");
  HostTexmap* b = leaf(u"B");
  HostTexmap* c = leaf(u"C");
  struct Case {
    int mode;
    std::vector<int> ids;
  } cases[] = {{0, {0, 4}}, {1, {1, 5}}, {2, {1, 5}}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const std::u16string name = u"Ids" + std::u16string(1, char16_t(u'0' + n++));
    // Slot 1 is not in use: no entry, and slot 2 keeps its own index in its name.
    TeskPlugin* p = exportTexmap(0, multi(name.c_str(), k.mode, 1, {{1, 1, a}, {0, 2, b}, {1, 5, c}}), flags);
    ASSERT_EQ(typeOfPlugin(p), "TexMulti");
    EXPECT_EQ(ids(p), k.ids);
    const std::string own = nameOf(p);
    EXPECT_EQ(textures(p), (std::vector<std::string>{own + "subtex0_combined", own + "subtex2_combined"}));
    EXPECT_EQ(value(p, "mode"), "int " + std::to_string(k.mode));
    EXPECT_EQ(paramNames(p), "mode default_texture ids_list textures_list");
  }
}

TEST_F(MultiTexTest, SlotsAreTheirMapsOrCombinationsOfColourAndMap) {
  HostTexmap* a = leaf(u"A");
  // Without the mix switch a map goes in directly, even with its own switch off; a slot without
  // a map is a combination of its colour alone.
  TeskPlugin* direct = exportTexmap(0, multi(u"Direct", 0, 0, {{1, 1, a, 0}, {1, 2, nullptr}}), flags);
  EXPECT_EQ(textures(direct), (std::vector<std::string>{"A@tex_1", "Direct@tex_0subtex1_combined"}));
  TeskPlugin* lone = plugin("Direct@tex_0subtex1_combined");
  EXPECT_EQ(value(lone, "texture"), "plugin null");
  EXPECT_EQ(value(lone, "texture_multiplier"), "float 0");

  // With it, every slot is a combination; the amount is a fraction, tested only by the
  // switch and the map's export.
  TeskPlugin* mixed =
      exportTexmap(0, multi(u"Mixed", 0, 1, {{1, 1, a, 1, 50.0f}, {1, 2, a, 0}, {1, 3, leaf(u"Broken")}}), flags);
  EXPECT_EQ(textures(mixed), (std::vector<std::string>{"Mixed@tex_2subtex0_combined", "Mixed@tex_2subtex1_combined",
                                                       "Mixed@tex_2subtex2_combined"}));
  TeskPlugin* half = plugin("Mixed@tex_2subtex0_combined");
  EXPECT_EQ(ref(half, "texture"), plugin("A@tex_1"));
  EXPECT_EQ(value(half, "texture_multiplier"), "float 0.5");
  EXPECT_EQ(value(half, "color"), "color (0.125 0.25 0.375)");
  EXPECT_EQ(value("Mixed@tex_2subtex1_combined", "texture_multiplier"), "float 0");
  EXPECT_EQ(plugin("Mixed@tex_2subtex2_combined")->getParam("texture"), nullptr);  // the map gave nothing
  textest::expectGolden(dump(), "multitex_slots.txt");
}

TEST_F(MultiTexTest, DefaultTextureIsTheMapACombinationOrTheColour) {
  struct Case {
    const char16_t* name;
    int combine, mapOn;
    float amount;
    bool withMap;
    std::string expected;  // the value of "default_texture"
  } cases[] = {
      {u"Direct", 0, 0, 0.0f, true, "plugin \"Map@tex_1\""},
      {u"Combined", 1, 1, 25.0f, true, "plugin \"Combined@tex_2default_combined\""},
      {u"Zero", 1, 1, 0.0f, true, "color (0.75 0.625 0.5)"},
      {u"Off", 1, 0, 100.0f, true, "color (0.75 0.625 0.5)"},
      {u"None", 0, 1, 100.0f, false, "color (0.75 0.625 0.5)"},
  };
  HostTexmap* map = leaf(u"Map");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MSTR(c.name).ToUTF8()));
    DescribedMap* m = multi(c.name, 1, c.combine, {});
    block(m)->SetValue(TkMultiTex::default_color, 0, Color(0.75f, 0.625f, 0.5f));
    block(m)->SetValue(TkMultiTex::default_map, 0, c.withMap ? static_cast<Texmap*>(map) : nullptr);
    block(m)->SetValue(TkMultiTex::default_map_on, 0, c.mapOn);
    block(m)->SetValue(TkMultiTex::default_amount, 0, c.amount);
    TeskPlugin* p = exportTexmap(0, m, flags);
    EXPECT_EQ(value(p, "default_texture"), c.expected);
    EXPECT_TRUE(ids(p).empty());
  }
  EXPECT_EQ(value("Combined@tex_2default_combined", "texture_multiplier"), "float 0.25");
}

// Slots whose values the host cannot read are left out, with one warning per map; the plugin
// and the other slots stay. A read failure that is not the host's is not swallowed.
TEST_F(MultiTexTest, UnreadableSlotsAreLeftOutWithAWarning) {
  constexpr int kSlots = 10000;
  HostTexmap* a = leaf(u"A");
  std::vector<Slot> slots;
  for (int i = 0; i < kSlots; i++) slots.push_back({1, i + 1, a});
  DescribedMap* m = multi(u"Huge", 1, 0, slots);
  // The colour table is short of 5000 entries: their colours count as 0.
  block(m)->SetCount(TkMultiTex::slot_map_on, kSlots / 2);
  TeskPlugin* p = exportTexmap(0, m, flags);
  ASSERT_EQ(ids(p).size(), size_t(kSlots));
  EXPECT_EQ(ids(p).back(), kSlots);
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "Multi-texture Huge has 10000 slots but some slot values only for 5000; the missing "
                            "values count as 0"});

  // Reads that throw.
  log.messages.clear();
  DescribedMap* failing = multi(u"Failing", 1, 0, {{1, 1, a}, {1, 2, a}});
  block(failing)->SetThrowOnRead(TkMultiTex::slot_color);
  TeskPlugin* empty = exportTexmap(0, failing, flags);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(ids(empty).empty());
  EXPECT_NE(empty->getParam("textures_list"), nullptr);
  EXPECT_EQ(warnings(), std::vector<std::string>{"Multi-texture Failing: 2 slot(s) could not be read and were left "
                                                 "out (first slot 0: Parameter block read failed)"});
  EXPECT_EQ(exportTexmap(0, failing, flags), empty);

  DescribedMap* throwing = multi(u"Throwing slots", 1, 0, {{1, 1, a}, {1, 2, leaf(u"Throwing")}});
  EXPECT_THROW(exportTexmap(0, throwing, flags), TUtils::ExceptionMsg);
}

}  // namespace
