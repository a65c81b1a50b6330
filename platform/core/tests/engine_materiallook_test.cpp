// What the engine shows of multi-, two-sided, layered and light materials: looks read from a
// plugin scene, and a render in which a box's faces take their multi-material entries.
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/engine/materiallook.h"
#include "testsupport/engine/enginescene.h"

namespace {

using namespace testsupport;
using TUtils::MaterialLooks;
using TUtils::SurfaceLook;
using TUtils::TeskPlugin;

// The plain reader of the test: a BRDF's "color" or grey.
SurfaceLook plain(PluginBase* base, std::vector<const PluginBase*>&) {
  // Starts from the default look, which stays as it is when the plugin, its "color" parameter or
  // the colour type is missing.
  SurfaceLook s;
  TeskPlugin* p = TUtils::asTeskPlugin(base);
  TUtils::TeskPluginParameter* c = p ? p->getParam("color") : nullptr;
  // The type is checked first, so a "color" holding something else, such as a texture, is not read
  // as a plain colour.
  if (c && c->getType(0, 0.0) == TUtils::kParamColor) s.albedo = c->getColor(0, 0.0);
  return s;
}

// The tolerance absorbs float rounding in blended layers; the label tells which of several checks
// in a test failed.
void expectColor(const Color& got, const Color& want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 1e-5f) << what;
  EXPECT_NEAR(got.g, want.g, 1e-5f) << what;
  EXPECT_NEAR(got.b, want.b, 1e-5f) << what;
}

// Builds small material chains in a scene and reads them through looks(). The helpers return the
// plugins they make, so calls nest: a diffuse goes into a shell, and shells go into a list. Plugin
// names are kept distinct within each test.
class EngineMaterialLooks : public ::testing::Test {
 protected:
  TeskPlugin* diffuse(const char* name, const Color& c) {
    TeskPlugin* p = s.make(name, "BRDFDiffuse");
    p->setParameter(s.own(new TUtils::DefColorParam("color", c, 0)));
    return p;
  }
  TeskPlugin* shell(const char* name, TeskPlugin* brdf) {
    TeskPlugin* p = s.make(name, "MtlSingleBRDF");
    p->setParameter(s.own(new TUtils::DefPluginParam("brdf", brdf, nullptr, 0)));
    return p;
  }
  TeskPlugin* constant(const char* name, const Color& c) {
    TeskPlugin* p = s.make(name, "TexAColor");
    p->setParameter(s.own(new TUtils::DefAColorParam("texture", AColor(c, 1.0f), 0)));
    return p;
  }
  // The position in the vector becomes the index in the list parameter. That order matters: IDs
  // pair with materials by index, and layers stack from the first entry down.
  TUtils::DefPluginListParam* list(const char* name, std::vector<TeskPlugin*> entries) {
    auto* l = s.own(new TUtils::DefPluginListParam(name, 0));
    for (size_t i = 0; i < entries.size(); i++) l->setObject(entries[i], int(i), 0.0);
    return l;
  }
  // Hands plain() to the reader for the BRDFs at the ends of the chain. A null result is a valid
  // answer, meaning that the material needs no looks of its own.
  std::shared_ptr<const MaterialLooks> looks(TeskPlugin* m) {
    std::vector<const PluginBase*> deps;
    auto l = TUtils::readMaterialLooks(m, deps, plain);
    // Looks that are returned must come with the plugins they were read from; a null result may
    // leave the list empty.
    EXPECT_TRUE(!l || !deps.empty());
    return l;
  }
  EngineScene s;
};

TEST_F(EngineMaterialLooks, PlainChainsHaveNoLooks) {
  EXPECT_EQ(looks(shell("plain", diffuse("plainBrdf", Color(1, 0, 0)))), nullptr);
}

TEST_F(EngineMaterialLooks, MultiMaterialPicksByIdAndWraps) {
  TeskPlugin* multi = s.make("multi", "MtlMulti");
  multi->setParameter(list("mtls_list", {shell("red", diffuse("redBrdf", Color(1, 0, 0))),
                                         shell("green", diffuse("greenBrdf", Color(0, 1, 0)))}));
  auto* ids = s.own(new TUtils::DefIntListParam("ids_list", 0));
  // IDs with gaps, so that an ID cannot be mistaken for a list position: 3 belongs to entry 0 and
  // 5 to entry 1.
  ids->getValues().append(3);
  ids->getValues().append(5);
  multi->setParameter(ids);
  multi->setParameter(s.own(new TUtils::DefIntParam("wrap_id", 1, 0)));
  auto l = looks(multi);
  ASSERT_NE(l, nullptr);
  expectColor(l->forFace(3).front.albedo, Color(1, 0, 0), "id 3");
  expectColor(l->forFace(5).front.albedo, Color(0, 1, 0), "id 5");
  // Wrapping goes by ID and not by the number of entries: 9 modulo 2 would be 1, the green entry,
  // while 9 modulo 6 (the highest ID plus one) gives the expected 3.
  expectColor(l->forFace(9).front.albedo, Color(1, 0, 0), "id 9 wraps to 3");
  // 4 lies below the highest ID, so it falls in the gap between 3 and 5 and takes the first entry.
  expectColor(l->forFace(4).front.albedo, Color(1, 0, 0), "id 4 has no entry: the first");
}

TEST_F(EngineMaterialLooks, TwoSidedLayeredAndLight) {
  TeskPlugin* sided = s.make("sided", "Mtl2Sided");
  sided->setParameter(s.own(new TUtils::DefPluginParam("front", diffuse("frontBrdf", Color(1, 0, 0)), nullptr, 0)));
  sided->setParameter(s.own(new TUtils::DefPluginParam("back", diffuse("backBrdf", Color(0, 0, 1)), nullptr, 0)));
  // The two-sided material sits behind a shell's "brdf", so the reader has to follow the chain
  // down to find the two sides.
  auto two = looks(shell("sidedShell", sided));
  ASSERT_NE(two, nullptr);
  expectColor(two->base.front.albedo, Color(1, 0, 0), "front");
  expectColor(two->base.back.albedo, Color(0, 0, 1), "back");

  // A blend of 0.25: the first layer takes 0.75, the second the rest.
  TeskPlugin* layered = s.make("layered", "BRDFLayered");
  layered->setParameter(list("brdfs", {diffuse("l1", Color(1, 0, 0)), diffuse("l2", Color(0, 0, 1))}));
  // The second weight of 1 claims all that the first leaves, 1 - 0.75 = 0.25. Dividing by the sum
  // of the weights instead would give red about 0.43 and fail.
  layered->setParameter(list("weights", {constant("w1", Color(0.75f, 0.75f, 0.75f)), constant("w2", Color(1, 1, 1))}));
  auto mixed = looks(shell("layeredShell", layered));
  ASSERT_NE(mixed, nullptr);
  expectColor(mixed->base.front.albedo, Color(0.75f, 0.0f, 0.25f), "layers");

  // A mirror over a diffuse layer: the mirror adds no colour and takes its share of the rest.
  TeskPlugin* approx = s.make("approx", "BRDFLayered");
  TeskPlugin* mirror = s.make("mirror", "BRDFMirror");
  mirror->setParameter(s.own(new TUtils::DefColorParam("transparency", Color(0.75f, 0.75f, 0.75f), 0)));
  // No "weights" list here: the mirror's transparency decides what reaches the layer below, so
  // white comes out as 0.75 x 1 = 0.75 and the other 0.25 is lost to the mirror.
  approx->setParameter(list("brdfs", {mirror, diffuse("under", Color(1, 1, 1))}));
  auto glazed = looks(shell("approxShell", approx));
  ASSERT_NE(glazed, nullptr);
  expectColor(glazed->base.front.albedo, Color(0.75f, 0.75f, 0.75f), "mirror over diffuse");

  TeskPlugin* light = s.make("light", "BRDFLight");
  // One channel is above 1 to show that emission is not clamped to the range of a reflectance.
  light->setParameter(s.own(new TUtils::DefColorParam("color", Color(2.0f, 1.0f, 0.5f), 0)));
  auto lamp = looks(shell("lightShell", light));
  ASSERT_NE(lamp, nullptr);
  expectColor(lamp->base.front.emission, Color(2.0f, 1.0f, 0.5f), "emission");
  // plain() would turn this "color" into albedo, so black here shows that the light took another
  // way than the diffuse BRDFs.
  expectColor(lamp->base.front.albedo, Color(0, 0, 0), "a light material reflects nothing");
}

// A box whose +z face has material ID 1 under a multi-material of red (0) and green (1),
// seen from +z: the middle of the image is green, and the entry for ID 0 shows nowhere.
TEST_F(EngineMaterialLooks, ABoxFaceTakesItsMultiMaterialEntry) {
  TeskPlugin* mesh = s.boxMesh("box", 1.0f);
  auto* faceIds = s.own(new TUtils::DefIntListParam("face_mtlIDs", 0));
  // One ID per triangle, two triangles to a box side: numbers 2 and 3 make up the +z side, and the
  // other ten get ID 0.
  for (int f = 0; f < 12; f++) faceIds->getValues().append(f == 2 || f == 3 ? 1 : 0);
  mesh->setParameter(faceIds);
  TeskPlugin* multi = s.make("multi", "MtlMulti");
  // No "ids_list" this time, so the entries answer to their positions, 0 for red and 1 for green.
  multi->setParameter(list("mtls_list", {shell("red", diffuse("redBrdf", Color(1, 0, 0))),
                                         shell("green", diffuse("greenBrdf", Color(0, 1, 0)))}));
  TeskPlugin* node = s.make("boxNode", "Node");
  node->setParameter(s.own(new TUtils::DefPluginParam("geometry", mesh, nullptr, 0)));
  node->setParameter(s.own(new TUtils::DefPluginParam("material", multi, nullptr, 0)));
  node->setParameter(s.own(new TUtils::DefTransformParam("transform", translation(0, 0, 0), 0)));
  s.omni("light", Vector(0.0f, 0.0f, 6.0f), 40.0f);
  s.view(Vector(0.0f, 0.0f, 6.0f), 0.6f);
  s.scene.commitChanges();
  RenderTarget target(16, 16);
  ASSERT_NE(target.begin(s.renderer, 1), 0);
  const std::vector<AColor> image = target.render(s, 1);
  ASSERT_EQ(image.size(), 256u);
  // Row 8, column 8 of a 16 x 16 image is index 136, next to the image centre and well inside the
  // front side.
  const AColor middle = image[8 * 16 + 8];
  EXPECT_GT(middle.g, 0.2f);
  // Green alone could also come from a mix of both entries; almost no red shows that the face took
  // just the one.
  EXPECT_LT(middle.r, 0.01f);
  s.renderer.renderEnd();
}

}  // namespace
