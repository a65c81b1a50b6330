// What the engine's clippers cut: the side of a plane or the box of a clip mesh, inverted or
// not, for the nodes their lists name, and for camera rays only when asked.
#include <gtest/gtest.h>

#include "platform/core/engine/clipping.h"

namespace {

using TUtils::EngineClipper;
using TUtils::RayKind;
using TUtils::Transform;
using TUtils::Vector;

// The clippers are built by hand, without plugins or a scene, so removes() is checked on plain
// geometry. A point is first taken into the clipper's own space: z = 11 becomes 1 and is cut, z =
// 9 becomes -1 and stays.
TEST(EngineClipping, PlaneAndBoxCutsInvertedOrNot) {
  EngineClipper plane;
  // The clipper's plane 10 units up: its space is the world moved down by 10.
  plane.toObject = Transform(TUtils::Matrix::identity(), Vector(0, 0, -10));
  EngineClipper box;
  box.meshMode = true;
  box.meshBox.add(Vector(-1, -1, -1));
  box.meshBox.add(Vector(1, 1, 1));
  box.meshToObject = Transform(TUtils::Matrix::identity(), Vector(-5, 0, 0));  // the box around x = 5
  // No point is added to its meshBox, so the box encloses nothing and must cut nothing, not even
  // the origin. Only the case without inversion is checked.
  EngineClipper emptyBox;
  emptyBox.meshMode = true;
  struct Case {
    const EngineClipper* clipper;
    bool invert;
    Vector point;
    bool removed;
  };
  // For the box, (5, 0.5, 0) lands at (0, 0.5, 0), inside, while (7, 0, 0) lands at (2, 0, 0),
  // outside, and is cut only when inverted.
  const Case cases[] = {
      {&plane, false, Vector(0, 0, 11), true},    {&plane, false, Vector(0, 0, 9), false},
      {&plane, true, Vector(0, 0, 11), false},    {&plane, true, Vector(0, 0, 9), true},
      {&box, false, Vector(5, 0.5f, 0), true},    {&box, false, Vector(0, 0, 0), false},
      {&box, true, Vector(5, 0.5f, 0), false},    {&box, true, Vector(7, 0, 0), true},
      {&emptyBox, false, Vector(0, 0, 0), false},
  };
  for (const Case& c : cases) {
    // The table points at shared clippers, so each case sets its invert flag on a copy.
    EngineClipper clip = *c.clipper;
    clip.invert = c.invert;
    EXPECT_EQ(clip.removes(c.point), c.removed)
        << c.point.x << " " << c.point.y << " " << c.point.z << " invert " << c.invert;
  }
}

TEST(EngineClipping, ListsAndRayKindsChooseWhatIsCut) {
  // Made-up addresses, not plugins: appliesTo() may compare these pointers but must not follow
  // them.
  const PluginBase* listed = reinterpret_cast<const PluginBase*>(uintptr_t(0x100));
  const PluginBase* other = reinterpret_cast<const PluginBase*>(uintptr_t(0x200));
  struct Case {
    // -1 applies even to a node off the list, 1 spares the listed nodes, 0 cuts only the listed
    // ones.
    int mode;
    bool cameraOnly;
    const PluginBase* node;
    RayKind kind;
    bool applies;
  };
  const Case cases[] = {
      {-1, false, other, RayKind::kShadow, true}, {1, false, listed, RayKind::kCamera, false},
      {1, false, other, RayKind::kCamera, true},  {0, false, listed, RayKind::kCamera, true},
      {0, false, other, RayKind::kCamera, false}, {-1, true, other, RayKind::kShadow, false},
      {-1, true, other, RayKind::kCamera, true},
  };
  for (const Case& c : cases) {
    EngineClipper clip;
    clip.exclusionMode = c.mode;
    clip.cameraOnly = c.cameraOnly;
    clip.nodes = {listed};
    EXPECT_EQ(clip.appliesTo(c.node, c.kind), c.applies) << c.mode << " " << c.cameraOnly;
  }
  // Only the camera flag is changed, so the shadow and other rays show the defaults.
  TUtils::NodeRayVisibility hidden;
  hidden.camera = false;
  EXPECT_FALSE(hidden.sees(RayKind::kCamera));
  EXPECT_TRUE(hidden.sees(RayKind::kShadow));
  EXPECT_TRUE(hidden.sees(RayKind::kOther));
  EXPECT_FALSE(TUtils::readNodeRayVisibility(nullptr).matte);
  EXPECT_FALSE(TUtils::readClipperPlugin(nullptr, nullptr));
}

}  // namespace
