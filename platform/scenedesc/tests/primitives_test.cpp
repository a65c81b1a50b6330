// The parametric primitives: the mesh a primitive builds is kept for the times it stays valid,
// for every node that shows the object, and built again when a dimension changes or for a
// time outside an animated dimension's validity.
#include <gtest/gtest.h>

#include "platform/maxsdk/object.h"
#include "platform/scenedesc/primitives.h"

namespace {

using scenedesc::PrimitiveObject;

float meshHeight(Object* o, TimeValue t) {
  TriObject* tri = static_cast<TriObject*>(o->ConvertToType(t, triObjectClassID));
  const float h = tri->mesh.getBoundingBox().Max().z - tri->mesh.getBoundingBox().Min().z;
  tri->DeleteMe();
  return h;
}

TEST(Primitives, TheMeshIsBuiltOnceUntilItsObjectChanges) {
  PrimitiveObject* box = scenedesc::CreatePrimitive(BOX_CLASS_ID);
  ASSERT_NE(box, nullptr);
  IParamBlock2* pb = box->Block();
  pb->SetValue(PrimitiveObject::box_height, 0, 40.0f);
  const int before = box->BuildCount();
  // Every question of every instance at any time is answered from one build.
  for (int i = 0; i < 5; i++) {
    EXPECT_TRUE(box->ObjectValidity(i * 160) == FOREVER);
    EXPECT_NEAR(meshHeight(box, i * 160), 40.0f, 1e-4f);
  }
  EXPECT_EQ(box->BuildCount(), before + 1);

  // A changed dimension reaches the object through its block: the next question builds anew.
  pb->SetValue(PrimitiveObject::box_height, 0, 55.0f);
  EXPECT_NEAR(meshHeight(box, 0), 55.0f, 1e-4f);
  EXPECT_EQ(box->BuildCount(), before + 2);

  // Animated: between the keys the mesh holds for its own time only; past the last key for
  // all later times.
  pb->SetKey(PrimitiveObject::box_height, 0, 10.0f);
  pb->SetKey(PrimitiveObject::box_height, 1600, 30.0f);
  const int animated = box->BuildCount();
  EXPECT_NEAR(meshHeight(box, 800), 20.0f, 1e-3f);
  EXPECT_TRUE(box->ObjectValidity(800) == Interval(800, 800));
  EXPECT_NEAR(meshHeight(box, 400), 15.0f, 1e-3f);
  EXPECT_EQ(box->BuildCount(), animated + 2);
  EXPECT_NEAR(meshHeight(box, 2000), 30.0f, 1e-3f);
  EXPECT_NEAR(meshHeight(box, 4000), 30.0f, 1e-3f);
  EXPECT_EQ(box->BuildCount(), animated + 3);
  // A clone builds its own.
  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<PrimitiveObject*>(box->Clone(*remap));
  remap->DeleteThis();
  EXPECT_NEAR(meshHeight(copy, 4000), 30.0f, 1e-3f);
  EXPECT_EQ(copy->BuildCount(), 1);
  copy->DeleteMe();
  box->DeleteMe();
}

}  // namespace
