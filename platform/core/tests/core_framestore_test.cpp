// The frame buffer's store of finished frames: each stored frame keeps the image shown when it
// was stored, a number stored again replaces its frame, and only the newest frames are kept.
#include <gtest/gtest.h>

#include "platform/core/framebuffer.h"

namespace {

TEST(CoreFrameStore, KeepsEachFramesImageAndOnlyTheNewestFrames) {
  TUtils::TeskTFB tfb(nullptr);
  tfb.setSize(4, 2);
  const int marker = 0;
  for (int f = 0; f < 20; f++) {
    tfb.setPixel(1, 1, TUtils::AColor(float(f), 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(tfb.storeFrame(f * 160, &marker, f + 100, 1.0f, f), 0);
  }
  // Frame 7 again, with another image: it replaces its earlier self and becomes the newest.
  tfb.setPixel(1, 1, TUtils::AColor(77.0f, 0.0f, 0.0f, 1.0f));
  tfb.storeFrame(7 * 160, &marker, 107, 0.5f, 7);

  const TUtils::TFBFrameStore& store = tfb.frameStore();
  ASSERT_EQ(store.frames().size(), TUtils::TFBFrameStore::kMaxFrames);
  // 0 to 3 went as 16 to 19 came.
  EXPECT_EQ(store.frames().front().frame, 4);
  EXPECT_EQ(store.find(3), nullptr);
  const TUtils::StoredFrame* twelve = store.find(12);
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(twelve->time, 12 * 160);
  EXPECT_EQ(twelve->coreFrame, 112);
  EXPECT_EQ(twelve->target, &marker);
  ASSERT_EQ(twelve->pixels.size(), 8u);
  EXPECT_EQ(twelve->pixels[5].r, 12.0f);
  EXPECT_EQ(twelve->pixels[0].a, 0.0f);
  const TUtils::StoredFrame& seven = store.frames().back();
  EXPECT_EQ(seven.frame, 7);
  EXPECT_EQ(seven.scale, 0.5f);
  EXPECT_EQ(seven.pixels[5].r, 77.0f);
  EXPECT_EQ(store.find(7), &seven);
}

}  // namespace
