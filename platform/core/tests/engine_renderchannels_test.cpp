// The render channels the engine fills for the scene's render-channel plugins: depth along
// the view, unit normals, render and node ids, diffuse filter and lighting, as the frame
// buffer receives them beside the image; none when the engine settings switch them off.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine/renderchannels.h"
#include "testsupport/engine/enginescene.h"

namespace {

using testsupport::EngineScene;
using testsupport::RenderTarget;
using TUtils::TeskPlugin;
using Channel = TUtils::TeskTFB::RenderChannel;

constexpr int kW = 64, kH = 48;
// Pixels on the two boxes' front faces (z = 1, nine units before the camera) and between them.
constexpr int kLeftX = 15, kRightX = 48, kMidY = 24, kGapX = 32;

struct ChannelScene {
  EngineScene s;

  ChannelScene() { s.buildTwoBoxes(); }
  TeskPlugin* channel(const char* plugin, const char* type, const char* name, int alias = 0) {
    TeskPlugin* p = s.make(plugin, type);
    p->setParameter(s.own(new TUtils::DefStringParam("name", name, 0)));
    if (alias) p->setParameter(s.own(new TUtils::DefIntParam("alias", alias, 0)));
    return p;
  }
  void addAll() {
    channel("a@RE", "RenderChannelZDepth", "Depth");
    channel("b@RE", "RenderChannelNormals", "Normals");
    channel("c@RE", "RenderChannelRenderID", "RenderID");
    channel("d@RE", "RenderChannelNodeID", "ObjectID");
    channel("e@RE", "RenderChannelColor", "diffuseFilter", TUtils::kChannelIdDiffuseFilter);
    channel("f@RE", "RenderChannelColor", "lighting", TUtils::kChannelIdLighting);
    // A colour channel the engine has nothing for.
    channel("g@RE", "RenderChannelColor", "reflection", 102);
    s.leftBox->setParameter(s.own(new TUtils::DefIntParam("objectID", 7, 0)));
    s.scene.commitChanges();
    s.renderer.setPluginScene(&s.scene);
  }
  std::vector<TUtils::AColor> render(RenderTarget& target) {
    EXPECT_EQ(target.begin(s.renderer, 2), 1);
    return target.render(s, 4);
  }
};

const Channel* find(const std::vector<Channel>& all, const char* name) {
  for (const Channel& c : all)
    if (c.name == name) return &c;
  return nullptr;
}

const float* at(const Channel& c, int x, int y) {
  return &c.values[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * static_cast<size_t>(c.components)];
}

TEST(EngineRenderChannels, EachPluginGetsItsChannelInTheFrameBuffer) {
  ChannelScene cs;
  cs.addAll();
  RenderTarget target(kW, kH);
  const std::vector<TUtils::AColor> image = cs.render(target);
  const std::vector<Channel> channels = target.tfb->copyRenderChannels();
  ASSERT_EQ(channels.size(), 6u);
  const struct {
    const char* name;
    int type, alias;
  } expected[] = {
      {"Depth", TUtils::kChannelFloat, TUtils::kChannelIdZDepth},
      {"Normals", TUtils::kChannelVector, TUtils::kChannelIdWorldNormals},
      {"RenderID", TUtils::kChannelInt, TUtils::kChannelIdRenderId},
      {"ObjectID", TUtils::kChannelInt, TUtils::kChannelIdNodeId},
      {"diffuseFilter", TUtils::kChannelColor, TUtils::kChannelIdDiffuseFilter},
      {"lighting", TUtils::kChannelColor, TUtils::kChannelIdLighting},
  };
  for (size_t i = 0; i < std::size(expected); i++) {
    SCOPED_TRACE(expected[i].name);
    // In the order of the plugins' names.
    EXPECT_EQ(channels[i].name, expected[i].name);
    EXPECT_EQ(channels[i].type, expected[i].type);
    EXPECT_EQ(channels[i].alias, expected[i].alias);
    EXPECT_EQ(channels[i].values.size(), size_t(kW * kH * channels[i].components));
  }
  const Channel& depth = *find(channels, "Depth");
  const Channel& normals = *find(channels, "Normals");
  const Channel& renderId = *find(channels, "RenderID");
  const Channel& objectId = *find(channels, "ObjectID");
  const Channel& diffuse = *find(channels, "diffuseFilter");
  const Channel& lighting = *find(channels, "lighting");
  for (int x : {kLeftX, kRightX}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(*at(depth, x, kMidY), 9.0f, 1e-3f);
    const float* n = at(normals, x, kMidY);
    EXPECT_NEAR(n[0], 0.0f, 1e-4f);
    EXPECT_NEAR(n[1], 0.0f, 1e-4f);
    EXPECT_NEAR(n[2], 1.0f, 1e-4f);
    EXPECT_GT(*at(renderId, x, kMidY), 0.0f);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(at(diffuse, x, kMidY)[k], 0.8f, 1e-4f);
    // The boxes' diffuse BRDFs reflect only the diffuse light: the image's colour.
    const TUtils::AColor& px = image[static_cast<size_t>(kMidY) * kW + static_cast<size_t>(x)];
    EXPECT_NEAR(at(lighting, x, kMidY)[0], px.r, 1e-4f);
    EXPECT_GT(px.r, 0.01f);
  }
  EXPECT_NE(*at(renderId, kLeftX, kMidY), *at(renderId, kRightX, kMidY));
  EXPECT_EQ(*at(objectId, kLeftX, kMidY), 7.0f);
  EXPECT_EQ(*at(objectId, kRightX, kMidY), 0.0f);
  // Nothing hit between the boxes: no depth, normal or id.
  EXPECT_EQ(*at(depth, kGapX, kMidY), 0.0f);
  EXPECT_EQ(at(normals, kGapX, kMidY)[2], 0.0f);
  EXPECT_EQ(*at(renderId, kGapX, kMidY), 0.0f);
  // Where the face is seen at a slant the depth still grows with the distance: the left box's
  // top face (y = 1) recedes from the camera towards the back.
  int rows = 0;
  float previous = 0.0f;
  for (int y = kMidY; y >= 0; y--) {
    const float d = *at(depth, kLeftX, y);
    if (d == 0.0f) break;
    EXPECT_GE(d, previous - 1e-3f) << y;
    previous = d;
    rows++;
  }
  EXPECT_GT(rows, 3);
}

TEST(EngineRenderChannels, NoneWithoutPluginsOrWhenSwitchedOff) {
  for (bool switchedOff : {false, true}) {
    SCOPED_TRACE(switchedOff);
    ChannelScene cs;
    if (switchedOff) {
      cs.addAll();
      TeskPlugin* settings = cs.s.make("jxEngine_settings", "SettingsJxEngine");
      settings->setParameter(cs.s.own(new TUtils::DefIntParam("disable_render_elements", 1, 0)));
      cs.s.scene.commitChanges();
    }
    RenderTarget target(kW, kH);
    const std::vector<TUtils::AColor> image = cs.render(target);
    EXPECT_GT(image[static_cast<size_t>(kMidY) * kW + kLeftX].r, 0.01f);
    EXPECT_TRUE(target.tfb->copyRenderChannels().empty());
  }
}

// After its first read the engine follows the channels through the flushed commands: an
// edit of a channel plugin or of the engine settings reads the channels again, an object id
// is read for its node alone, anything else reads nothing of them. Each restart's channels
// equal those of a fresh engine reading the same scene.
TEST(EngineRenderChannels, EditsAreFollowedAsAFreshReadSeesThem) {
  struct Edit {
    const char* what;
    std::function<void(ChannelScene&)> change;
    bool readAgain;  // the channels are read whole
  };
  auto setId = [](ChannelScene& cs, TeskPlugin* n, int id) {
    n->setParameter(cs.s.own(new TUtils::DefIntParam("objectID", id, 0)));
  };
  const std::vector<Edit> edits = {
      {"a node moves",
       [](ChannelScene& cs) { cs.s.moveNode(cs.s.rightBox, testsupport::translation(2.2f, 0.1f, 0.0f)); }, false},
      {"a node's id changes", [&](ChannelScene& cs) { setId(cs, cs.s.leftBox, 9); }, false},
      {"another node takes an id", [&](ChannelScene& cs) { setId(cs, cs.s.rightBox, 4); }, false},
      {"a node with an id is made anew under its name",
       [&](ChannelScene& cs) {
         bool existed = true;
         TeskPlugin* n = cs.s.scene.newPlugin("leftBox", "Node", existed, true, false, false);
         n->setParameter(cs.s.own(new TUtils::DefPluginParam("geometry", cs.s.scene.getPlugin("boxMesh"), nullptr, 0)));
         n->setParameter(cs.s.own(new TUtils::DefTransformParam("transform", testsupport::translation(-2, 0, 0), 0)));
         setId(cs, n, 5);
         cs.s.leftBox = n;
       },
       false},
      {"a node with an id is deleted", [](ChannelScene& cs) { cs.s.scene.deletePlugin(cs.s.rightBox); }, false},
      {"a channel is renamed",
       [](ChannelScene& cs) {
         cs.s.scene.getPlugin("a@RE")->setParameter(cs.s.own(new TUtils::DefStringParam("name", "Z", 0)));
       },
       true},
      {"a colour channel becomes one the engine fills",
       [](ChannelScene& cs) {
         cs.s.scene.getPlugin("g@RE")->setParameter(
             cs.s.own(new TUtils::DefIntParam("alias", TUtils::kChannelIdDiffuseFilter, 0)));
       },
       true},
      {"a channel is deleted", [](ChannelScene& cs) { cs.s.scene.deletePlugin(cs.s.scene.getPlugin("b@RE")); }, true},
      {"a channel is added", [](ChannelScene& cs) { cs.channel("h@RE", "RenderChannelNormals", "N"); }, true},
      {"the settings switch the channels off",
       [](ChannelScene& cs) {
         cs.s.make(TUtils::kEngineSettingsName, TUtils::kEngineSettingsType)
             ->setParameter(cs.s.own(new TUtils::DefIntParam("disable_render_elements", 1, 0)));
       },
       true},
      {"a node's id changes while they are off", [&](ChannelScene& cs) { setId(cs, cs.s.leftBox, 6); }, false},
      {"the settings switch them on",
       [](ChannelScene& cs) {
         cs.s.scene.getPlugin(TUtils::kEngineSettingsName)
             ->setParameter(cs.s.own(new TUtils::DefIntParam("disable_render_elements", 0, 0)));
       },
       true},
  };

  ChannelScene cs;
  cs.addAll();
  TUtils::JxEngine& engine = *cs.s.engine;
  auto render = [&](TUtils::JxEngine& e) {
    TUtils::TeskTFB* tfb = TUtils::newDefaultTeskTFB(nullptr, 0);
    tfb->setSize(kW, kH);
    TUtils::JxRenderTarget t;
    t.regionDone = tfb->getRegionDoneCallback(1);
    t.pluginManager = &cs.s.pm;
    t.scene = &cs.s.scene;
    t.lock = &cs.s.renderer;
    t.numThreads = 2;
    t.width = kW;
    t.height = kH;
    e.setProductionMode(1);
    e.setMaxPathsPerPixel(2);
    e.clearAbort();
    EXPECT_EQ(e.render(t), 0);
    std::vector<Channel> channels = tfb->copyRenderChannels();
    TUtils::deleteDefaultTeskTFB(tfb);
    return channels;
  };
  render(engine);
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const uint64_t reads = engine.renderChannelReads();
    cs.s.renderer.lockScene();
    edit.change(cs);
    cs.s.scene.commitChanges();
    cs.s.renderer.unlockScene();
    engine.restart();
    const std::vector<Channel> followed = render(engine);
    EXPECT_EQ(engine.renderChannelReads() - reads, edit.readAgain ? 1u : 0u);
    TUtils::JxEngine fresh;
    const std::vector<Channel> read = render(fresh);
    ASSERT_EQ(followed.size(), read.size());
    for (size_t i = 0; i < read.size(); i++) {
      EXPECT_EQ(followed[i].name, read[i].name);
      EXPECT_EQ(followed[i].alias, read[i].alias);
      EXPECT_EQ(followed[i].values, read[i].values) << read[i].name;
    }
  }
  // The ids shown are the last ones given.
  const std::vector<Channel> last = render(engine);
  const Channel* objectId = find(last, "ObjectID");
  ASSERT_NE(objectId, nullptr);
  EXPECT_EQ(*at(*objectId, kLeftX, kMidY), 6.0f);
  EXPECT_EQ(*at(*objectId, kRightX, kMidY), 0.0f);  // deleted
  EXPECT_NE(find(last, "Z"), nullptr);
  EXPECT_EQ(find(last, "Normals"), nullptr);
}

TEST(EngineRenderChannels, SumsGiveMeansOverTheSamplesThatHit) {
  auto shared = std::make_shared<TUtils::EngineRenderChannels>();
  TUtils::EngineRenderChannels& channels = *shared;
  channels.channels.push_back(std::make_shared<TUtils::EngineChannelCallback>(
      "Depth", TUtils::EngineChannelValue::kDepth, TUtils::kChannelFloat, TUtils::kChannelIdZDepth));
  channels.channels.push_back(std::make_shared<TUtils::EngineChannelCallback>(
      "Normals", TUtils::EngineChannelValue::kNormal, TUtils::kChannelVector, TUtils::kChannelIdWorldNormals));
  channels.channels.push_back(std::make_shared<TUtils::EngineChannelCallback>(
      "diffuseFilter", TUtils::EngineChannelValue::kDiffuseFilter, TUtils::kChannelColor, 101));
  TUtils::EngineChannelSums sums;
  sums.reset(2, shared);
  ASSERT_TRUE(sums.active());
  // Pixel 0: two hits at depths 2 and 4 with normals along x and y, and a miss.
  TUtils::EngineChannelSample hit;
  hit.hit = true;
  hit.depth = 2.0f;
  hit.normal = TUtils::Vector(1, 0, 0);
  hit.diffuse = TUtils::Color(0.9f, 0.6f, 0.3f);
  sums.add(0, hit);
  hit.depth = 4.0f;
  hit.normal = TUtils::Vector(0, 1, 0);
  sums.add(0, hit);
  sums.add(0, TUtils::EngineChannelSample());
  sums.add(7, hit);  // past the pixels: ignored
  TUtils::TkRegionData region;
  const int rect[4] = {0, 0, 2, 1};
  region.setRegion(rect);
  const std::vector<int> indices = sums.addTo(&region);
  ASSERT_EQ(indices.size(), 3u);
  // A second call finds the channels it added.
  EXPECT_EQ(sums.addTo(&region), indices);
  ASSERT_TRUE(region.initBuffers());
  sums.deliver(&region, indices, 0, 0, 2, 1, 2, {3, 0});
  float depth[2], normal[6], diffuse[6];
  ASSERT_TRUE(TUtils::readChannelFloats(region.getChannel(indices[0]), 0, 2, depth));
  ASSERT_TRUE(TUtils::readChannelFloats(region.getChannel(indices[1]), 0, 2, normal));
  ASSERT_TRUE(TUtils::readChannelFloats(region.getChannel(indices[2]), 0, 2, diffuse));
  EXPECT_FLOAT_EQ(depth[0], 3.0f);
  EXPECT_NEAR(normal[0], std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(normal[1], std::sqrt(0.5f), 1e-6f);
  // The colour is spread over all three samples, as the image's is.
  EXPECT_NEAR(diffuse[0], 0.6f, 1e-6f);
  EXPECT_EQ(depth[1], 0.0f);
  EXPECT_EQ(normal[3], 0.0f);
}

}  // namespace
