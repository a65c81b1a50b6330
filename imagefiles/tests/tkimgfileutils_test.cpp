// The tkimg file utilities on real files: the note read and replaced in place or appended,
// the settings and colour-correction blobs, previews stored or built from the colour
// channel, the file test by its first bytes, and the preview bitmap from the table.
#include "imagefiles/tkimgfileutils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/memstream.h"
#include "imagefiles/tests/tkimg_testutil.h"

namespace {

using namespace tkimgtest;

// A 32 x 24 render in two tiles (left and right halves) of a colour channel whose values
// are (x / 32, y / 24, 0.5), an id channel, optional note, preview and blobs.
struct RenderFile {
  // The order of the fields matters: the tests initialize the struct as {path, true}, which sets
  // the path and the note and leaves the later flags false.
  std::string path;
  bool note = false;
  bool preview = false;
  bool blobs = false;

  // An ASSERT that fails in here returns from write() only, so the calling test goes on with a
  // partly written file.
  void write() {
    RIFile file;
    ASSERT_FALSE(file.Create(path.c_str(), nullptr).error());
    ASSERT_FALSE(file.WriteHeader(0).error());
    ASSERT_FALSE(file.WTResolution(32, 24, 1.0f).error());
    // The last argument, 9, comes back as the tag header's p4, which makePreviewBitmap reports as
    // tileInfo.
    ASSERT_FALSE(file.WriteTagHeader(kTagTileInfo, 0, 16, 24, 0, 9).error());
    char text[] = "scene.max";
    const SceneInfoRecord scene{7, text};
    ASSERT_FALSE(file.WTSceneInfo(&scene).error());
    for (int half = 0; half < 2; half++) {
      FilledRegion r(16 * half, 0, 16, 24);
      // Type 2 is the channel type asked of makePreviewBitmap below, and alias 126 is one of the
      // two that MakePreviewCallback takes as colour.
      r.add(2, 126, "RGB color");
      r.add(4, 7, "Render ID");
      r.fill();
      // Overwrites the colours that fill() put in. Adding 16 * half carries the gradient across
      // the seam: the right tile starts at 16 / 32 = 0.5.
      for (int y = 0; y < 24; y++)
        for (int x = 0; x < 16; x++)
          r.region->at<TUtils::Color>(0, x, y) = TUtils::Color(float(x + 16 * half) / 32.0f, float(y) / 24.0f, 0.5f);
      // Written once, ahead of the tiles: MakePreviewCallback passes over tiles until the channel
      // list has given it the colour channel's index.
      if (half == 0) {
        ASSERT_FALSE(file.WTChannelInfo(r.region.get()).error());
      }
      ASSERT_FALSE(file.WTRegion(r.region.get(), -1, 0, 0).error());
    }
    if (note) {
      ASSERT_FALSE(file.WTNote("first note").error());
    }
    if (preview) {
      // 4 x 2, blue-green-red bytes: a plain colour.
      std::vector<unsigned char> px;
      // With every pixel equal, scaling can change the bytes by no more than rounding.
      for (int i = 0; i < 8; i++) px.insert(px.end(), {40, 120, 200});
      ASSERT_FALSE(file.WTPreview(px.data(), 4, 2).error());
    }
    if (blobs) {
      ASSERT_FALSE(file.WTTeskSettings("settings", 8).error());
      ASSERT_FALSE(file.WTTeskJxSettings("jx", 2).error());
      ASSERT_FALSE(file.WTColorCorrections("corrections", 11).error());
    }
    ASSERT_FALSE(file.WTExtraValue(11).error());
    ASSERT_FALSE(file.Close().error());
  }
};

TEST(TkimgFileUtils, ReadNoteGivesTheNoteOrEmptyText) {
  TempFolder dir;
  RenderFile with{dir.file("with.tkimg"), true};
  with.write();
  RenderFile without{dir.file("without.tkimg")};
  without.write();
  char buffer[64] = "garbage";
  EXPECT_TRUE(readNote(with.path.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "first note");
  // Room for five characters and the NUL, so "first note" is cut to "first".
  char small[6];
  EXPECT_TRUE(readNote(with.path.c_str(), small, sizeof small));
  EXPECT_STREQ(small, "first");
  // The buffer still holds "first note" here, so the empty text shows that readNote itself ends
  // the buffer at once when no note was met.
  EXPECT_TRUE(readNote(without.path.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(readNote(dir.file("missing.tkimg").c_str(), buffer, sizeof buffer));
}

TEST(TkimgFileUtils, ReplacingANoteChangesOnlyItsPayload) {
  TempFolder dir;
  RenderFile f{dir.file("note.tkimg"), true};
  f.write();
  const Bytes before = readBytes(f.path);
  TkimgInfoRecord info{};
  ASSERT_TRUE(replaceNote(f.path.c_str(), "second note", &info));
  const Bytes after = readBytes(f.path);
  ASSERT_EQ(after.size(), before.size());
  size_t noteAt = 0;
  // The payload starts after the 40 bytes of the tag's header.
  for (const WalkedTag& t : walkTags(before))
    if (t.header.id == kTagNote) noteAt = t.offset + 40;
  // If no note tag were found, noteAt would stay 0 and the loop below would wrongly exempt the
  // first 1024 bytes of the file.
  ASSERT_NE(noteAt, 0u);
  for (size_t i = 0; i < before.size(); i++) {
    if (i >= noteAt && i < noteAt + 1024) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the note";
  }
  char buffer[64];
  ASSERT_TRUE(readNote(f.path.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "second note");
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 24);
  EXPECT_EQ(info.sceneValue, 7);
  ASSERT_NE(info.sceneText, nullptr);
  EXPECT_STREQ(info.sceneText, "scene.max");
  // The extra value is written after the note, so this also shows that the walk goes on to the
  // later tags once the note has been replaced.
  EXPECT_EQ(info.extraValue, 11);
  EXPECT_EQ(info.hasExtraValue, 1);
  std::free(info.sceneText);
}

TEST(TkimgFileUtils, ReplacingTheNoteOfAFileWithoutOneAppendsIt) {
  TempFolder dir;
  RenderFile f{dir.file("nonote.tkimg")};
  f.write();
  const auto before = walkTags(readBytes(f.path));
  ASSERT_TRUE(replaceNote(f.path.c_str(), "appended", nullptr));
  const Bytes after = readBytes(f.path);
  const auto tags = walkTags(after);
  ASSERT_EQ(tags.size(), before.size() + 1);
  // The last tag of the old file, its table, is left out of the comparison because the note now
  // takes its place.
  for (size_t i = 0; i + 1 < before.size(); i++) EXPECT_EQ(tags[i].header.id, before[i].header.id);
  EXPECT_EQ(tags[tags.size() - 2].header.id, kTagNote);
  EXPECT_EQ(tags.back().header.id, kTagInfoTags);
  EXPECT_EQ(tags.back().header.p1, before.back().header.p1 + 1);
  // Bytes 12 to 19 of the file header hold the offset of the table. Left unchanged, they would
  // point at the place where the note now lies.
  EXPECT_EQ(u64At(after, 12), tags.back().offset);
  char buffer[64];
  ASSERT_TRUE(readNote(f.path.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "appended");
}

TEST(TkimgFileUtils, BlobsAreCopiedOut) {
  TempFolder dir;
  RenderFile f{dir.file("blobs.tkimg")};
  f.blobs = true;
  f.write();
  // Takes the length from the stream, since the blobs are written without a terminating NUL.
  auto text = [](PBufStream& s) { return std::string(static_cast<const char*>(s.getBuffer()), size_t(s.size())); };
  PBufStream settings, jx, corrections;
  ASSERT_TRUE(readTeskSettings(f.path.c_str(), &settings));
  EXPECT_EQ(text(settings), "settings");
  ASSERT_TRUE(readTeskJxSettings(f.path.c_str(), &jx));
  EXPECT_EQ(text(jx), "jx");
  ASSERT_TRUE(readColorCorrections(f.path.c_str(), &corrections));
  EXPECT_EQ(text(corrections), "corrections");
  // Without a stream to fill, the result only tells whether the file could be read through.
  EXPECT_TRUE(readColorCorrections(f.path.c_str(), nullptr));
  RenderFile none{dir.file("none.tkimg")};
  none.write();
  PBufStream empty;
  // A missing blob is no failure: the call succeeds and the stream is empty, so a caller tells the
  // two cases apart by the size.
  ASSERT_TRUE(readTeskSettings(none.path.c_str(), &empty));
  EXPECT_EQ(empty.size(), 0);
}

// A stored preview fitted into a larger output of another aspect: scaled up by the smaller
// factor and centred between black bars.
TEST(TkimgFileUtils, StoredPreviewIsScaledUpAndLetterboxed) {
  TempFolder dir;
  RenderFile f{dir.file("preview.tkimg")};
  f.preview = true;
  f.blobs = true;
  f.write();
  const int W = 16, H = 16;  // the 4 x 2 preview becomes 16 x 8, rows 4 to 11
  // Filled with 0x77 so that a pixel the function left alone would fail the checks, in the bars as
  // well as in the picture.
  std::vector<unsigned char> out(W * H * 3, 0x77);
  TkimgInfoRecord info{};
  const unsigned char background[3] = {1, 2, 3};
  ASSERT_TRUE(readPreview(f.path.c_str(), W, H, out.data(), &info, false, background, nullptr));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const unsigned char* p = &out[size_t(y * W + x) * 3];
      if (y < 4 || y >= 12) {
        // The bars of a stored preview are black, not the background of 1, 2, 3 passed in.
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y << " is a bar";
      } else {
        // The stored byte order is kept, so blue comes first.
        EXPECT_NEAR(p[0], 40, 2);
        EXPECT_NEAR(p[1], 120, 2);
        EXPECT_NEAR(p[2], 200, 2);
      }
    }
  EXPECT_EQ(info.width, 32);
  // Set because the blobs written above include the renderer settings.
  EXPECT_EQ(info.hasRendererSettings, 1);
  EXPECT_EQ(info.hasExtraValue, 1);
  std::free(info.sceneText);
}

// Without a stored preview the colour channel's tiles are drawn, clamped, into the output.
TEST(TkimgFileUtils, PreviewIsBuiltFromTheColourChannel) {
  TempFolder dir;
  RenderFile f{dir.file("build.tkimg")};
  f.write();
  const unsigned char background[3] = {9, 8, 7};
  {
    std::vector<unsigned char> out(16 * 12 * 3);
    TkimgInfoRecord info{};
    ASSERT_TRUE(readPreview(f.path.c_str(), 16, 12, out.data(), &info, false, background, nullptr));
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 16; x++) {
        const unsigned char* p = &out[size_t(y * 16 + x) * 3];
        // Red comes first in a built preview. At half size, output pixel x shows image column 2x:
        // x = 5 gives 10 * 256 / 32 = 80, and x = 8 is the first column from the right tile.
        EXPECT_EQ(p[0], (2 * x) * 256 / 32) << x << "," << y;
        // The fraction is cut off: y = 5 gives 10 * 256 / 24 = 106.67, stored as 106.
        EXPECT_EQ(p[1], (2 * y) * 256 / 24) << x << "," << y;
        EXPECT_EQ(p[2], 128);
      }
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.hasRendererSettings, 0);
    std::free(info.sceneText);
  }
  {
    // Keeping the aspect: a 32 x 24 image in 16 x 16 is 16 x 12 in rows 2 to 13.
    std::vector<unsigned char> out(16 * 16 * 3);
    TkimgInfoRecord info{};
    ASSERT_TRUE(readPreview(f.path.c_str(), 16, 16, out.data(), &info, true, background, nullptr));
    for (int y = 0; y < 16; y++) {
      // One column is enough here, since the bars run across the full width.
      const unsigned char* p = &out[size_t(y * 16 + 5) * 3];
      if (y < 2 || y >= 14) {
        // Unlike the black bars around a stored preview, these rows show the caller's background.
        EXPECT_EQ(std::vector<unsigned char>(p, p + 3), (std::vector<unsigned char>{9, 8, 7})) << y;
      } else {
        EXPECT_EQ(p[1], (2 * (y - 2)) * 256 / 24) << y;
      }
    }
    std::free(info.sceneText);
  }
}

TEST(TkimgFileUtils, TkimgFilesAreToldByTheirFirst32Bytes) {
  TempFolder dir;
  RenderFile f{dir.file("real.tkimg")};
  f.write();
  EXPECT_TRUE(isTkimgFile(f.path.c_str()));
  Bytes bytes = readBytes(f.path);
  // One byte less than the header, with the right first bytes, so only the length can make the
  // test fail.
  writeBytes(dir.file("short.tkimg"), Bytes(bytes.begin(), bytes.begin() + 31));
  EXPECT_FALSE(isTkimgFile(dir.file("short.tkimg").c_str()));
  // Changes the last letter of the leading "PMTK" and keeps the full length.
  bytes[3] = 'X';
  writeBytes(dir.file("other.tkimg"), bytes);
  EXPECT_FALSE(isTkimgFile(dir.file("other.tkimg").c_str()));
  EXPECT_FALSE(isTkimgFile(dir.file("missing.tkimg").c_str()));
}

struct CountingProgress : PreviewBitmapProgress {
  std::vector<std::string> calls;
  int abortAfter = -1;
  void begin(int n) override { calls.push_back("begin " + std::to_string(n)); }
  void step(int i, int n) override { calls.push_back("step " + std::to_string(i) + " " + std::to_string(n)); }
  void end(int aborted) override { calls.push_back("end " + std::to_string(aborted)); }
  // Counts the recorded calls, begin included. With abortAfter = 2, begin and the first step make
  // two, and the second step makes three and aborts.
  bool isAborted() override { return abortAfter >= 0 && int(calls.size()) > abortAfter; }
};

TEST(TkimgFileUtils, PreviewBitmapIsDrawnFromTheTilesOfOneType) {
  TempFolder dir;
  RenderFile f{dir.file("bitmap.tkimg")};
  f.write();
  RIFile file;
  ASSERT_FALSE(file.Open(f.path.c_str(), nullptr).error());
  // Needed first: makePreviewBitmap looks its tags up in the table and does not load it.
  ASSERT_EQ(file.ReadInfoTags(), 0);
  PreviewBitmapInfo info;
  CountingProgress progress;
  HBITMAP bitmap = makePreviewBitmap(&file, 8, 6, 2, &info, &progress);
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION dib{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section, and that is how the test reaches
  // the pixels.
  ASSERT_EQ(GetObjectW(bitmap, sizeof dib, &dib), int(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmWidth, 8);
  // Each value is 0x00RRGGBB, top row first. For i = 5, j = 1 the parts are 160, 42 and 128, so
  // the pixel is 0x00A02A80.
  const auto* pixels = static_cast<const uint32_t*>(dib.dsBm.bmBits);
  // Colour (x / 32, y / 24, 0.5) sampled at (4i, 4j), without the clamp.
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(pixels[j * 8 + i], uint32_t((4 * i) * 256 / 32) << 16 | uint32_t((4 * j) * 256 / 24) << 8 | 128u)
          << i << "," << j;
  // The caller owns the bitmap. Its pixels go with it, so this must follow the comparisons.
  DeleteObject(bitmap);
  EXPECT_EQ(info.width, 32);
  EXPECT_EQ(info.height, 24);
  EXPECT_EQ(info.tileInfo, 9);
  // Two channels in each of two tiles; the id channel's tags count too, although only type 2 is
  // drawn.
  EXPECT_EQ(info.channelTags, 4);
  EXPECT_EQ(info.fileSize, uint64_t(readBytes(f.path).size()));
  const int entries = file.getInfoTagCount();
  // begin gets the count of all table entries, not just of the channel tags, because step reports
  // positions in the table.
  EXPECT_EQ(progress.calls.front(), "begin " + std::to_string(entries));
  EXPECT_EQ(progress.calls.back(), "end 0");
  // One begin, four steps and one end.
  EXPECT_EQ(progress.calls.size(), 6u);

  CountingProgress stopping;
  stopping.abortAfter = 2;
  bitmap = makePreviewBitmap(&file, 8, 6, 2, &info, &stopping);
  // Aborting still gives a bitmap, with the tiles drawn up to then.
  EXPECT_NE(bitmap, nullptr);
  EXPECT_EQ(stopping.calls.back(), "end 1");
  // The abort comes at the second step, before that tag is counted.
  EXPECT_EQ(info.channelTags, 1);
  DeleteObject(bitmap);

  // Without a resolution tag there is nothing to draw on.
  VectorStream empty;
  RIFile bare;
  ASSERT_FALSE(bare.Create("bare.tkimg", &empty).error());
  ASSERT_FALSE(bare.WriteHeader(0).error());
  ASSERT_FALSE(bare.Close().error());
  VectorStream in(empty.bytes);
  ASSERT_FALSE(bare.Open("bare.tkimg", &in).error());
  ASSERT_EQ(bare.ReadInfoTags(), 0);
  EXPECT_EQ(makePreviewBitmap(&bare, 8, 6, 2, nullptr, nullptr), nullptr);
  // Not finding a resolution makes makePreviewBitmap close the file, so its stream is gone.
  EXPECT_EQ(bare.getStream(), nullptr);
}

}  // namespace
