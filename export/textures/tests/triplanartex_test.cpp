// The tri-planar map: its axis textures, values in order, and the reference node's transform
// sampled as the scene export samples a node's.
#include <string>

#include "export/textures/tests/maptest.h"
#include "plugins/sampledparams.h"
#include "plugins/transformparams.h"

namespace {

using maptest::MapTest;
using TUtils::TeskPlugin;

// Exports tri-planar maps through exportTexmap and reads the resulting plugin back by parameter
// name, order and value. The first test covers which axis textures reach the plugin and what a
// second export of the same map does. The second gives the map no reference node, a still one and
// a keyed one, and looks at the transform parameter each case produces.
class TriPlanarTest : public MapTest {};

TEST_F(TriPlanarTest, OnlyTheAxesThatGiveATextureAreSet) {
  DescribedMap* m = described(TK_TRIPLANAR_CLASS_ID, u"Tri");
  IParamBlock2* pb = block(m);
  pb->SetValue(TkTriPlanar::texture_y, 0, static_cast<Texmap*>(leaf(u"Y")));
  // This leaf yields no texture, so texture_z must be missing from the parameter list below, just
  // like texture_x, which has no map yet.
  pb->SetValue(TkTriPlanar::texture_z, 0, static_cast<Texmap*>(leaf(u"Broken z")));
  pb->SetValue(TkTriPlanar::size, 0, 2.5f);
  pb->SetValue(TkTriPlanar::blend, 0, 0.25f);
  pb->SetValue(TkTriPlanar::frame_offset, 0, Point3(1.0f, 2.0f, 3.0f));
  pb->SetValue(TkTriPlanar::texture_rotation, 0, Point3(0.5f, 0.0f, 90.0f));
  pb->SetValue(TkTriPlanar::random_mode, 0, 2);
  pb->SetValue(TkTriPlanar::ref_space, 0, 1);
  TeskPlugin* p = exportTexmap(0, m, flags);
  EXPECT_EQ(paramNames(p),
            "texture_y size blend random_mode texture_mode random_texture_offset random_texture_rotation "
            "random_frame_rotation random_axis ref_space frame_offset texture_rotation");
  EXPECT_EQ(ref(p, "texture_y"), plugin("Y@tex_1"));
  EXPECT_EQ(value(p, "frame_offset"), "vector (1 2 3)");
  EXPECT_EQ(value(p, "texture_rotation"), "vector (0.5 0 90)");
  textest::expectGolden(dump(), "triplanar.txt");

  // Met again, the plugin is returned as it is and its axis maps are not translated again.
  pb->SetValue(TkTriPlanar::texture_x, 0, static_cast<Texmap*>(leaf(u"X")));
  EXPECT_EQ(exportTexmap(0, m, flags), p);
  // No texture name for the X leaf shows that the second export returned before reaching the axis
  // maps.
  EXPECT_EQ(findTextureName(pb->GetTexmap(TkTriPlanar::texture_x), false), nullptr);
  EXPECT_EQ(p->getParam("texture_x"), nullptr);
}

TEST_F(TriPlanarTest, TheReferenceNodeTransformIsSampledUnderMotionBlur) {
  INode* still = node(u"Still");
  INode* moving = node(u"Moving");
  Matrix3 a(1), b(1);
  b.SetTrans(Point3(10, 0, 0));
  moving->SetNodeTMKey(0, a);
  // The keys run from the identity at time 0 to x = 10 ten frames later, so this node's transform
  // has a limited validity.
  moving->SetNodeTMKey(10 * GetTicksPerFrame(), b);
  SceneExportState::motionBlur = 1;
  struct Case {
    const char16_t* name;
    INode* node;
    bool animated;
  } cases[] = {{u"Free", nullptr, false}, {u"On still", still, false}, {u"On moving", moving, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(MSTR(c.name).ToUTF8()));
    DescribedMap* m = described(TK_TRIPLANAR_CLASS_ID, c.name);
    block(m)->SetValue(TkTriPlanar::ref_node, 0, c.node);
    TeskPlugin* p = exportTexmap(0, m, flags);
    TUtils::TeskPluginParameter* transform = p->getParam("node_ref_transform");
    // Without a reference node the parameter is left out altogether rather than written as an
    // identity.
    if (!c.node) {
      EXPECT_EQ(transform, nullptr);
      continue;
    }
    auto* sampled = dynamic_cast<DefInterpolatedTransformParam*>(transform);
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->getNode(), c.node);
    EXPECT_EQ(sampled->isAnimated(), c.animated);
    // The name has 18 characters, so this compares the tail of the list: the transform has to be
    // the last parameter set.
    EXPECT_EQ(paramNames(p).substr(paramNames(p).size() - 18), "node_ref_transform");
  }
}

}  // namespace
