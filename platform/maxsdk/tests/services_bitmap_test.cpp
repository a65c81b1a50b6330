// Bitmaps: storages of each type, pixel conversions, shared storages, re-creation and the
// manager's counts.
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/bitmaprenderchannels.h"

#include <gtest/gtest.h>

namespace {

// Each test fills a BitmapInfo with a size and type, has TheManager make a Bitmap from it, writes
// pixels and reads them back. The bitmaps it makes are given up with DeleteThis, not delete.
// TheManager outlives the tests, so images registered with it are removed again before a test
// ends. Render channels are kept beside a bitmap and looked up by its pointer. The helper narrows
// sizes to WORD, so they must lie between 0 and 65535.
BitmapInfo info(int w, int h, int type) {
  BitmapInfo bi;
  bi.SetWidth(static_cast<WORD>(w));
  bi.SetHeight(static_cast<WORD>(h));
  bi.SetType(type);
  return bi;
}

TEST(ServicesBitmap, PixelsRoundTripPerStorageType) {
  struct Case {
    int type;
    float tolerance;  // of a float value read back
    bool keepsAlpha;
  };
  // The tolerance is one step of the storage's integer range: 0.25 in 8 bits is 63.75, and both
  // 63/255 and 64/255 lie within 1/255 of it. The float storage has to return the exact value,
  // hence 0.
  const Case cases[] = {
      {BMM_FLOAT_RGBA_32, 0.0f, true},
      {BMM_TRUE_64, 1.0f / 65535, true},
      {BMM_TRUE_32, 1.0f / 255, true},
      {BMM_TRUE_24, 1.0f / 255, false},
  };
  for (const Case& c : cases) {
    BitmapInfo bi = info(4, 3, c.type);
    Bitmap* bm = TheManager->Create(&bi);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->Width(), 4);
    EXPECT_EQ(bm->Storage()->Type(), c.type);
    BMM_Color_fl row[2] = {BMM_Color_fl(0.25f, 0.5f, 0.75f, 0.5f), BMM_Color_fl(1.0f, 0.0f, 0.125f, 1.0f)};
    // Two pixels from x = 2 end exactly at the width of 4, so the write reaches the right edge
    // without passing it.
    EXPECT_EQ(bm->PutPixels(2, 1, 2, row), 1);
    BMM_Color_fl back[2];
    EXPECT_EQ(bm->GetPixels(2, 1, 2, back), 1);
    EXPECT_NEAR(back[0].r, 0.25f, c.tolerance);
    EXPECT_NEAR(back[0].b, 0.75f, c.tolerance);
    // A storage without alpha drops the 0.5 that was written and reads back as opaque.
    EXPECT_NEAR(back[0].a, c.keepsAlpha ? 0.5f : 1.0f, c.tolerance);
    BMM_Color_64 w[1];
    bm->GetPixels(2, 1, 1, w);
    // Green 0.5 is 32767.5 in 16 bits. The tolerance becomes 257 + 1 = 258 for the 8-bit storages,
    // 2 for the 16-bit one and 1 for the float one, where the extra 1 covers rounding either way.
    EXPECT_NEAR(w[0].g, 32768, 65535 * c.tolerance + 1);
    bm->DeleteThis();
  }
}

TEST(ServicesBitmap, WritesOutsideTheBitmapAreRefusedAndValuesClamped) {
  BitmapInfo bi = info(4, 2, BMM_TRUE_64);
  Bitmap* bm = TheManager->Create(&bi);
  BMM_Color_fl px[5];
  EXPECT_EQ(bm->PutPixels(0, 0, 5, px), 0);  // past the row
  EXPECT_EQ(bm->PutPixels(0, 2, 1, px), 0);  // past the last row
  EXPECT_EQ(bm->PutPixels(-1, 0, 1, px), 0);
  EXPECT_EQ(bm->PutPixels(4, 0, 0, px), 1);  // nothing at the end is fine
  // Red above 1 and green below 0 must saturate to 65535 and 0; converting them to an unsigned
  // word without clamping would give unrelated values.
  BMM_Color_fl hot(2.0f, -1.0f, 0.5f, 1.0f);
  bm->PutPixels(0, 0, 1, &hot);
  BMM_Color_64 w;
  bm->GetPixels(0, 0, 1, &w);
  EXPECT_EQ(w.r, 65535);
  EXPECT_EQ(w.g, 0);
  // 16-bit values into a 16-bit storage are exact.
  BMM_Color_64 exact{12345, 1, 65535, 777};
  bm->PutPixels(1, 1, 1, &exact);
  bm->GetPixels(1, 1, 1, &w);
  EXPECT_EQ(w.r, 12345);
  EXPECT_EQ(w.a, 777);
  bm->DeleteThis();
}

TEST(ServicesBitmap, SharedStorageLivesWhileABitmapUsesItAndRecreationKeepsTheWindow) {
  // The end of the test compares with this count and not with 0, so bitmaps that are alive for
  // other reasons do not matter.
  const int before = TheManager->liveBitmaps();
  BitmapInfo bi = info(8, 8, BMM_TRUE_64);
  Bitmap* a = TheManager->Create(&bi);
  a->SetWindow(reinterpret_cast<HWND>(0x42));
  BMM_Color_fl red(1, 0, 0, 1);
  a->Fill(red);
  // This overload takes a storage instead of a BitmapInfo, so both bitmaps use the same pixels.
  Bitmap* b = TheManager->Create(a->Storage());
  EXPECT_EQ(b->Storage()->Users(), 2);
  a->DeleteThis();
  BMM_Color_fl px;
  b->GetPixels(7, 7, 1, &px);
  EXPECT_FLOAT_EQ(px.r, 1.0f);
  // Re-created at another size and type: new storage, same window.
  BitmapInfo bigger = info(16, 4, BMM_FLOAT_RGBA_32);
  b->SetWindow(reinterpret_cast<HWND>(0x43));
  EXPECT_TRUE(b->Create(&bigger));
  EXPECT_EQ(b->Width(), 16);
  EXPECT_EQ(b->Storage()->Type(), BMM_FLOAT_RGBA_32);
  EXPECT_EQ(b->GetWindow(), reinterpret_cast<HWND>(0x43));
  EXPECT_EQ(b->RefreshWindow(), 1);
  EXPECT_EQ(b->RefreshCount(), 1);
  b->DeleteThis();
  // Re-creating a bitmap in place must not count it a second time: two were made and two given up.
  EXPECT_EQ(TheManager->liveBitmaps(), before);
  BitmapInfo zero = info(0, 4, BMM_TRUE_64);
  EXPECT_EQ(TheManager->Create(&zero), nullptr);
  BitmapInfo odd = info(4, 4, 99);
  EXPECT_EQ(TheManager->Create(&odd), nullptr);
}

TEST(ServicesBitmap, FlagsGammaAndLoading) {
  BitmapInfo bi(u"tex.png");
  bi.SetFlags(MAP_HAS_ALPHA);
  // SetFlags adds to the bits already set and ResetFlags clears just the one named, so the proxy
  // request is what remains.
  bi.SetFlags(MAP_PROXY_REQUEST);
  bi.ResetFlags(MAP_HAS_ALPHA);
  EXPECT_EQ(bi.Flags(), DWORD(MAP_PROXY_REQUEST));
  // No bitmap holds this storage, so the test has to delete it itself.
  BitmapStorage* s = BMMCreateStorage(TheManager, BMM_TRUE_64);
  s->UpdateGammaTable(2.2f);
  EXPECT_EQ(s->GammaTable()[0], 0);
  EXPECT_EQ(s->GammaTable()[255], 255);
  // For 2.2 the entry is about 255 * (128/255)^(1/2.2) = 186, while 0 and 255 stay put because 0
  // and 1 are unchanged by the power.
  EXPECT_GT(s->GammaTable()[128], 128);  // 1/2.2 brightens the middle
  delete s;

  // Starting from success shows that the failed Load really writes the status.
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
  EXPECT_EQ(status, BMMRES_FILENOTFOUND);
  TheManager->registerImage(u"tex.png", 3, 2, BMM_Color_fl(0, 1, 0, 1));
  PBBitmap pb(bi);
  pb.Load();
  ASSERT_NE(pb.bm, nullptr);
  // The test never set a size, so the 3 must have come from the loaded image.
  EXPECT_EQ(pb.bi.Width(), 3);
  BMM_Color_fl px;
  pb.bm->GetPixels(2, 1, 1, &px);
  EXPECT_FLOAT_EQ(px.g, 1.0f);
  TheManager->unregisterImages();
}

}  // namespace

namespace {

TEST(ServicesBitmap, RenderChannelsBesideThePixels) {
  BitmapInfo bi = info(4, 3, BMM_FLOAT_RGBA_32);
  Bitmap* bm = TheManager->Create(&bi);
  ASSERT_NE(bm, nullptr);
  BitmapRenderChannels& channels = RenderChannelsOf(bm);
  EXPECT_EQ(channels.Count(), 0);
  // Refused: no name, an unknown kind, no size.
  EXPECT_EQ(channels.Find("", 1, 117, 4, 3), -1);
  EXPECT_EQ(channels.Find("Z", 7, 117, 4, 3), -1);
  EXPECT_EQ(channels.Find("Z", 1, 117, 0, 3), -1);
  const int depth = channels.Find("Depth", 1, 117, 4, 3);
  const int normals = channels.Find("Normals", 5, 145, 4, 3);
  EXPECT_EQ(channels.Find("Depth", 1, 117, 4, 3), depth);
  EXPECT_NE(depth, normals);
  // A row that starts left of the channel and runs past it keeps what lies inside.
  const float z[] = {1, 2, 3, 4, 5, 6};
  // The six values fall on x = -1 to 4. The 1 and the 6 lie outside the width of 4, and 2, 3, 4, 5
  // land in row 1, at indexes 4 to 7.
  EXPECT_TRUE(channels.PutRow(depth, -1, 1, 6, z));
  const float n[] = {0, 0, 1};
  EXPECT_TRUE(channels.PutRow(normals, 3, 2, 1, n));
  EXPECT_TRUE(channels.PutRow(depth, 0, 5, 1, z));  // below the channel: nothing
  // Only an index that names no channel gives false; a row that misses a valid channel still
  // succeeds.
  EXPECT_FALSE(channels.PutRow(9, 0, 0, 1, z));
  BitmapRenderChannel c;
  ASSERT_TRUE(channels.Get(depth, &c));
  EXPECT_EQ(c.name, "Depth");
  EXPECT_EQ(c.components, 1);
  EXPECT_EQ(c.values, (std::vector<float>{0, 0, 0, 0, 2, 3, 4, 5, 0, 0, 0, 0}));
  ASSERT_TRUE(channels.Get(normals, &c));
  EXPECT_EQ(c.components, 3);
  // Values run row by row with the components of a pixel together: (2 * 4 + 3) * 3 + 2 = 35, the
  // last of 36 floats.
  EXPECT_EQ(c.values[(2 * 4 + 3) * 3 + 2], 1.0f);
  // Another kind under the same name starts again from zeros.
  EXPECT_EQ(channels.Find("Depth", 2, 101, 4, 3), depth);
  ASSERT_TRUE(channels.Get(depth, &c));
  EXPECT_EQ(c.values, std::vector<float>(36, 0.0f));
  EXPECT_FALSE(channels.Get(5, &c));
  channels.Clear();
  EXPECT_EQ(channels.Count(), 0);
  // Another bitmap has channels of its own; a bitmap's end takes its channels with it.
  BitmapInfo other = info(2, 2, BMM_FLOAT_RGBA_32);
  Bitmap* second = TheManager->Create(&other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(RenderChannelsOf(second).Count(), 0);
  // Puts a channel back after the Clear above, so that the zero count after DeleteThis means
  // something.
  channels.Find("Depth", 1, 117, 4, 3);
  bm->DeleteThis();
  EXPECT_EQ(RenderChannelsOf(bm).Count(), 0);
  ForgetRenderChannels(bm);
  second->DeleteThis();
}

}  // namespace
