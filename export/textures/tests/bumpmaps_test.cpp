// The normal-bump, normal and bump maps: the flip texture of a texture request, the "BRDFBump"
// chains of a bump request as the material side reads them, their generators and names.
#include <string>

#include "export/textures/tests/maptest.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

constexpr uint64_t kBrdfBumpType = 0x7782cbfau;

// What the material side reads of a bump answer before it puts its BRDF under it: a wrapper
// (known by the "BRDFBump" type id) whose "base_brdf" is open, or holds one inner wrapper whose
// own is open; every wrapper carries the multiplier the material scales by its amount.
struct BumpChain {
  TeskPlugin* outer = nullptr;
  TeskPlugin* inner = nullptr;
  std::string fault;  // empty for a chain the material side can take
};

class BumpMapTest : public MapTest {
 protected:
  BumpChain readChain(TeskPlugin* answer) {
    BumpChain chain;
    auto isWrapper = [](TeskPlugin* p) { return p && p->getPluginTypeID() == kBrdfBumpType; };
    if (!isWrapper(answer)) {
      chain.fault = "not a bump wrapper";
      return chain;
    }
    chain.outer = answer;
    if (TeskPlugin* base = ref(answer, "base_brdf")) {
      if (!isWrapper(base)) {
        chain.fault = "the outer wrapper's base is already a BRDF";
        return chain;
      }
      chain.inner = base;
      if (ref(base, "base_brdf")) chain.fault = "the inner wrapper's base is not open";
    }
    for (TeskPlugin* w : {chain.outer, chain.inner})
      if (w && !w->getParam("bump_tex_mult")) chain.fault = nameOf(w) + " has no multiplier";
    return chain;
  }

  TeskPlugin* bumpRequest(Texmap* m) {
    TexExportContext ctx;
    ctx.texmap = m;
    ctx.flags = flags;
    ctx.normalUVWGen = 1;
    return exportTexmapDispatch(&ctx);
  }

  DescribedMap* normalBump(const char16_t* name, Texmap* normal, Texmap* bump) {
    DescribedMap* m = described(NORMAL_BUMP_CLASS_ID, name);
    block(m)->SetValue(NormalBumpMap::normal_map, 0, normal);
    block(m)->SetValue(NormalBumpMap::bump_map, 0, bump);
    return m;
  }
  DescribedMap* normalMap(const char16_t* name, Texmap* normal, Texmap* bump) {
    DescribedMap* m = described(TK_NORMAL_MAP_CLASS_ID, name);
    block(m)->SetValue(TkNormalMap::normal_map, 0, normal);
    block(m)->SetValue(TkNormalMap::bump_map, 0, bump);
    return m;
  }
};

TEST_F(BumpMapTest, NormalBumpSwitchesFollowTheSwapTable) {
  struct Case {
    int flipRed, flipGreen, swap;
    int red, green, swapped;
  } cases[] = {
      {1, 0, 0, 1, 1, 0}, {1, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0},
      {0, 0, 1, 1, 0, 1}, {1, 1, 1, 0, 1, 1}, {0, 1, 2, 1, 1, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const NormalFlipSwitches s = convertNormalBumpSwitches(c.flipRed, c.flipGreen, c.swap);
    EXPECT_EQ(s.flipRed, c.red);
    EXPECT_EQ(s.flipGreen, c.green);
    EXPECT_EQ(s.swapRedGreen, c.swapped);
    // As the flip texture gets them.
    const std::u16string name = u"Switches" + std::u16string(1, char16_t(u'a' + n++));
    DescribedMap* m = normalBump(name.c_str(), leaf(u"Normals"), nullptr);
    block(m)->SetValue(NormalBumpMap::flip_red, 0, c.flipRed);
    block(m)->SetValue(NormalBumpMap::flip_green, 0, c.flipGreen);
    block(m)->SetValue(NormalBumpMap::swap_red_green, 0, c.swap);
    TeskPlugin* flip = exportTexmap(0, m, flags);
    ASSERT_EQ(typeOfPlugin(flip), "TexNormalMapFlip");
    EXPECT_EQ(value(flip, "flip_red"), "int " + std::to_string(c.red));
    EXPECT_EQ(value(flip, "flip_green"), "int " + std::to_string(c.green));
    EXPECT_EQ(value(flip, "swap_redgreen"), "int " + std::to_string(c.swapped));
  }
}

TEST_F(BumpMapTest, NormalBumpMethodGivesTheMapType) {
  HostTexmap* normals = leaf(u"Normals");
  for (int method = 0; method < 4; method++) {
    SCOPED_TRACE(method);
    const std::u16string name = u"Method" + std::u16string(1, char16_t(u'0' + method));
    DescribedMap* m = normalBump(name.c_str(), normals, nullptr);
    block(m)->SetValue(NormalBumpMap::method, 0, method);
    TeskPlugin* bump = bumpRequest(m);
    EXPECT_EQ(value(bump, "map_type"), "int " + std::to_string(method + 1));
  }
}

TEST_F(BumpMapTest, NormalBumpTextureRequestMakesOnlyTheFlipTexture) {
  DescribedMap* m = normalBump(u"Direct", leaf(u"Normals"), leaf(u"Bumps"));
  TeskPlugin* flip = exportTexmap(0, m, flags);
  EXPECT_EQ(nameOf(flip), "Direct@tex_0_normalmap");
  EXPECT_EQ(ref(flip, "texmap"), plugin("Normals@tex_1"));
  EXPECT_EQ(plugin("Direct@tex_0"), nullptr);
  EXPECT_EQ(plugin("Direct@tex_0_brdfbump_additional"), nullptr);

  // The additional bump map alone gives nothing to a texture request, though it is translated.
  DescribedMap* bumpOnly = normalBump(u"Only bumps", nullptr, leaf(u"More bumps"));
  EXPECT_EQ(exportTexmap(0, bumpOnly, flags), nullptr);
  EXPECT_NE(plugin("More bumps@tex_4"), nullptr);
  // A normal map switched off gives no flip texture.
  DescribedMap* off = normalBump(u"Off", leaf(u"Unused"), nullptr);
  block(off)->SetValue(NormalBumpMap::normal_map_on, 0, 0);
  EXPECT_EQ(exportTexmap(0, off, flags), nullptr);
  EXPECT_EQ(plugin("Unused@tex_6"), nullptr);
}

TEST_F(BumpMapTest, NormalBumpBumpRequestGivesTheAdditionalWrapperAroundTheNormalOne) {
  HostTexmap* normals = leaf(u"Normals");
  static_cast<StdUVGen*>(normals->GetTheUVGen())->SetMapChannel(3);
  DescribedMap* m = normalBump(u"Chain", normals, leaf(u"Bumps"));
  block(m)->SetValue(NormalBumpMap::normal_mult, 0, 0.75f);
  block(m)->SetValue(NormalBumpMap::bump_mult, 0, 0.25f);
  block(m)->SetValue(NormalBumpMap::method, 0, 2);
  TeskPlugin* answer = bumpRequest(m);
  const BumpChain chain = readChain(answer);
  ASSERT_EQ(chain.fault, "");
  EXPECT_EQ(nameOf(chain.outer), "Chain@tex_0_brdfbump_additional");
  EXPECT_EQ(nameOf(chain.inner), "Chain@tex_0");
  EXPECT_EQ(value(chain.outer, "map_type"), "int 5");
  EXPECT_EQ(ref(chain.outer, "bump_tex_color"), plugin("Bumps@tex_2"));
  EXPECT_EQ(ref(chain.inner, "bump_tex_color"), plugin("Chain@tex_0_normalmap"));
  // The normal map's own generator, made from its UV generator.
  TeskPlugin* generator = ref(chain.inner, "normal_uvwgen");
  EXPECT_EQ(nameOf(generator), "Chain@tex_0_normal_uvwgen");
  EXPECT_EQ(value(generator, "uvw_channel"), "int 3");
  EXPECT_EQ(paramNames(chain.inner), "normal_uvwgen bump_tex_color bump_tex_mult map_type");
  textest::expectGolden(dump(), "bump_normalbump_chain.txt");

  // Met again for another bump slot, the same chain with its additional bump comes back.
  EXPECT_EQ(bumpRequest(m), answer);
  // Without an additional bump the normal wrapper itself is the answer.
  DescribedMap* single = normalBump(u"Single", normals, nullptr);
  const BumpChain one = readChain(bumpRequest(single));
  ASSERT_EQ(one.fault, "");
  EXPECT_EQ(nameOf(one.outer), "Single@tex_3");
  EXPECT_EQ(one.inner, nullptr);
}

TEST_F(BumpMapTest, NormalBumpGeneratorComesFromTheSourceMapOrChannelOne) {
  struct Case {
    const char16_t* name;
    int source;  // 0 a 2D generator, 1 a standard 3D generator, 2 neither, 3 no map at all
    bool normalOn;
    const char* type;
    const char* channel;
  } cases[] = {
      {u"Uv", 0, true, "UVWGenChannel", "int 1"},         {u"Xyz", 1, true, "UVWGenObject", ""},
      {u"Plain", 2, true, "UVWGenChannel", "int 1"},      {u"NoMaps", 3, true, "", ""},
      {u"OffNormal", 2, false, "UVWGenChannel", "int 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MSTR(c.name).ToUTF8()));
    HostTexmap* source = nullptr;
    if (c.source < 3) source = map(maptest::kLeaf, (std::u16string(c.name) + u" source").c_str(), u"Checker");
    if (c.source == 0) addUVGen(source);
    if (c.source == 1) addXYZGen(source);
    DescribedMap* m = normalBump(c.name, c.normalOn ? source : nullptr, c.normalOn ? nullptr : source);
    TeskPlugin* bump = bumpRequest(m);
    ASSERT_NE(bump, nullptr);
    const std::string genName = std::string(findTextureName(m, false)) + "_normal_uvwgen";
    EXPECT_EQ(typeOf(genName.c_str()), c.type);
    if (c.source == 2) {
      EXPECT_EQ(value(genName.c_str(), "wrap_u"), "int 1");
      EXPECT_EQ(value(genName.c_str(), "wrap_v"), "int 1");
      EXPECT_EQ(value(genName.c_str(), "wrap_w"), "int 1");
    }
    if (*c.channel) {
      EXPECT_EQ(value(genName.c_str(), "uvw_channel"), c.channel);
    }
    // Only a translated normal map takes the generator.
    EXPECT_EQ(bump->getParam("normal_uvwgen") != nullptr, c.normalOn && c.source < 3);
  }
}

// A name of 255 characters leaves room for no suffix: the sub-plugins still get names of their
// own, so the chain keeps its three plugins.
TEST_F(BumpMapTest, LongNamesKeepTheChainApart) {
  const std::u16string longName(300, u'n');
  DescribedMap* m = normalBump(longName.c_str(), leaf(u"Normals"), leaf(u"Bumps"));
  const BumpChain chain = readChain(bumpRequest(m));
  ASSERT_EQ(chain.fault, "");
  const std::string owner = nameOf(chain.inner);
  EXPECT_EQ(owner.size(), 255u);
  const std::string outer = nameOf(chain.outer);
  const std::string generator = nameOf(ref(chain.inner, "normal_uvwgen"));
  for (const std::string& sub : {outer, generator}) {
    EXPECT_LE(sub.size(), 255u);
    EXPECT_NE(sub, owner);
  }
  EXPECT_NE(outer, generator);
  EXPECT_EQ(outer.substr(outer.size() - 20), "_brdfbump_additional");
  EXPECT_EQ(typeOfPlugin(ref(chain.inner, "normal_uvwgen")), "UVWGenChannel");
}

TEST_F(BumpMapTest, RendererNormalMapFlipsGreenAndCarriesTheAdditionalBump) {
  for (int green = 0; green < 2; green++) {
    DescribedMap* m = normalMap(green ? u"Green on" : u"Green off", leaf(u"Normals"), nullptr);
    block(m)->SetValue(TkNormalMap::flip_green, 0, green);
    block(m)->SetValue(TkNormalMap::flip_red, 0, 1);
    TeskPlugin* flip = exportTexmap(0, m, flags);
    EXPECT_EQ(value(flip, "flip_green"), green ? "int 0" : "int 1");
    EXPECT_EQ(value(flip, "flip_red"), "int 1");
  }

  // Used directly and through a bump slot: the flip texture, then a wrapper that refers to it.
  DescribedMap* m = normalMap(u"Tiles", leaf(u"Tile normals"), leaf(u"Tile bumps"));
  block(m)->SetValue(TkNormalMap::map_channel, 0, 2);
  block(m)->SetValue(TkNormalMap::normal_amount, 0, 0.625f);
  block(m)->SetValue(TkNormalMap::bump_amount, 0, 0.375f);
  TeskPlugin* flip = exportTexmap(0, m, flags, "mtl");
  EXPECT_EQ(nameOf(flip), "Tiles@tex_4_mtl_normalmap");
  const BumpChain chain = readChain(bumpRequest(m));
  ASSERT_EQ(chain.fault, "");
  EXPECT_EQ(chain.inner, nullptr);
  EXPECT_EQ(nameOf(chain.outer), "Tiles@tex_4_mtl");
  EXPECT_EQ(ref(chain.outer, "bump_tex_color"), flip);
  EXPECT_EQ(paramNames(chain.outer),
            "bump_tex_color bump_map_mult additional_bump normal_uvwgen map_type bump_tex_mult normal_map_mult");
  EXPECT_EQ(value(chain.outer, "map_type"), "int 1");
  EXPECT_EQ(value(chain.outer, "bump_tex_mult"), "float 1");
  EXPECT_EQ(value(chain.outer, "normal_map_mult"), "float 0.625");
  EXPECT_EQ(value(chain.outer, "bump_map_mult"), "float 0.375");
  EXPECT_EQ(ref(chain.outer, "additional_bump"), plugin("Tile bumps@tex_6"));
  TeskPlugin* generator = ref(chain.outer, "normal_uvwgen");
  EXPECT_EQ(nameOf(generator), "Tiles@tex_4_mtl_normal_uvwgen");
  EXPECT_EQ(paramNames(generator), "uvw_channel wrap_u wrap_v wrap_w");
  EXPECT_EQ(value(generator, "uvw_channel"), "int 2");
  textest::expectGolden(dump(), "bump_normalmap_chain.txt");
}

TEST_F(BumpMapTest, RendererNormalMapWithoutTexturesStillAnswersABumpRequest) {
  // An additional bump map set but switched off: neither of its parameters.
  DescribedMap* m = normalMap(u"Quiet", leaf(u"Normals"), leaf(u"Unused bumps"));
  block(m)->SetValue(TkNormalMap::bump_map_on, 0, 0);
  TeskPlugin* bump = bumpRequest(m);
  EXPECT_EQ(bump->getParam("bump_map_mult"), nullptr);
  EXPECT_EQ(bump->getParam("additional_bump"), nullptr);
  EXPECT_EQ(plugin("Unused bumps@tex_2"), nullptr);

  // No normal texture: null for a texture, an empty "bump_tex_color" for a bump.
  DescribedMap* empty = normalMap(u"Empty", leaf(u"Broken normals"), nullptr);
  EXPECT_EQ(exportTexmap(0, empty, flags), nullptr);
  TeskPlugin* open = bumpRequest(empty);
  EXPECT_EQ(readChain(open).fault, "");
  EXPECT_EQ(value(open, "bump_tex_color"), "plugin null");
}

TEST_F(BumpMapTest, BumpMapIsAWrapperWithFixedTypeAndScale) {
  DescribedMap* m = described(TK_BUMP_MAP_CLASS_ID, u"Dents");
  block(m)->SetValue(TkBumpMap::bump_map, 0, static_cast<Texmap*>(leaf(u"Dent texture")));
  block(m)->SetValue(TkBumpMap::bump_amount, 0, 2.5f);
  for (TeskPlugin* answer : {exportTexmap(0, m, flags), bumpRequest(m)}) {
    const BumpChain chain = readChain(answer);
    ASSERT_EQ(chain.fault, "");
    EXPECT_EQ(paramNames(answer), "bump_tex_color bump_tex_mult map_type bump_delta_scale");
    EXPECT_EQ(value(answer, "map_type"), "int 0");
    EXPECT_EQ(value(answer, "bump_delta_scale"), "float 0.5");
    EXPECT_EQ(value(answer, "bump_tex_mult"), "float 2.5");
  }
  // A texture that gives nothing leaves "bump_tex_color" out.
  DescribedMap* broken = described(TK_BUMP_MAP_CLASS_ID, u"Broken dents");
  block(broken)->SetValue(TkBumpMap::bump_map, 0, static_cast<Texmap*>(leaf(u"Broken texture")));
  EXPECT_EQ(paramNames(exportTexmap(0, broken, flags)), "bump_tex_mult map_type bump_delta_scale");
  textest::expectGolden(dump(), "bump_bumpmap.txt");
}

}  // namespace
