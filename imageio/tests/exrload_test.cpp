// Reading OpenEXR files: how channel sets become images, data windows away from the origin,
// banded reading, packed pixels, mip levels and texture headers; files made by oiiotool and
// exrmaketiled and the corpus's files decoded as oiiotool (or, where it cannot, OpenEXR)
// decodes them; damaged files refused with a code.
#include <ImfPreviewImage.h>
#include <gtest/gtest.h>

#include <ImfTiledOutputFile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "imageio/exrcodec.h"
#include "imageio/imageload.h"
#include "imageio/memoryimagesink.h"
#include "imageio/mipmaptileloaderparams.h"
#include "imageio/tests/exrtesttools.h"
#include "imageio/tests/imagetesttools.h"
#include "testsupport/buildpaths.h"

namespace {

using exrtest::TestChannel;
using exrtest::writeTestFile;
using imagetest::TempFolder;
using TUtils::CharString;
namespace fs = std::filesystem;

// A texture record without a loader behind it.
class TextureRecord : public MipMapTileLoaderParams {
 public:
  // Both overrides are empty only to make the class concrete; the tests read the fields that
  // LoadEXRHeaderEx fills and load levels through LoadEXRLevel instead.
  void loadTile(TUtils::ErrorCode&, int, int, int, ImageSink*) override {}
  void closeFile() override {}
};

// For x and y from 0 up the values run from -0.5 to 1.46 in steps of 0.04, so they fall on both
// sides of the 0 to 1 range and show how packed pixels are clamped. Example: wave(2, 1) is 27 / 25
// - 0.5 = 0.58.
float wave(int x, int y) { return float((x * 7 + y * 13) % 50) / 25.0f - 0.5f; }

// The named channels of a file over its data window as floats, read by OpenEXR by name.
struct Reference {
  // Both corners are inclusive, as OpenEXR has them, which is why the sizes below add 1.
  Imath::Box2i window;
  int width = 0, height = 0;
  std::map<std::string, std::vector<float>> channels;
  // Here x and y count from the window's corner, not from the file's origin, and are not range
  // checked. A channel the file lacks gives the caller's default, so colours can fall back to 0
  // and alpha to 1.
  float at(const std::string& c, int x, int y, float missing) const {
    auto it = channels.find(c);
    return it == channels.end() ? missing : it->second[size_t(y) * width + x];
  }
};

Reference readReference(const std::string& path) {
  Reference r;
  Imf::InputFile in(path.c_str());
  r.window = in.header().dataWindow();
  r.width = r.window.max.x - r.window.min.x + 1;
  r.height = r.window.max.y - r.window.min.y + 1;
  Imf::FrameBuffer fb;
  for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
    // The slices below are made for full resolution, and OpenEXR refuses a slice whose sampling
    // differs from the file's channel. A subsampled channel is therefore left out and later counts
    // as missing.
    if (it.channel().xSampling != 1 || it.channel().ySampling != 1) continue;
    // The frame buffer keeps raw pointers into these planes. That holds because a std::map does
    // not move its elements when more are added, and a plane is not resized after its slice is
    // made.
    auto& plane = r.channels[it.name()];
    plane.assign(size_t(r.width) * r.height, 0.0f);
    // Slice::Make takes the address of the window's first pixel and works out the base for
    // coordinate (0, 0) itself, so windows with any corner can use a plane that starts at index 0.
    // Half and integer channels are converted to float on reading.
    fb.insert(it.name(), Imf::Slice::Make(Imf::FLOAT, plane.data(), r.window, 4, size_t(r.width) * 4));
  }
  in.setFrameBuffer(fb);
  // Scan lines are given in the file's own coordinates, both ends included. OpenEXR throws here on
  // damaged pixel data, which openExrReads relies on.
  in.readPixels(r.window.min.y, r.window.max.y);
  return r;
}

// oiiotool's decode of a file, rewritten as an uncompressed float file and read back; false
// when oiiotool cannot read it.
bool oiioReference(const std::string& path, const std::string& scratch, Reference& out) {
  // Float holds every half value exactly and no compression loses nothing, so the scratch file
  // adds no error of its own. It is overwritten by each call with the same name, and out is left
  // alone when the tool fails.
  if (!imagetest::run("oiiotool " + imagetest::shellQuoted(path) + " -d float --compression none -o " +
                      imagetest::shellQuoted(scratch)))
    return false;
  out = readReference(scratch);
  return true;
}

// NaN is unequal even to itself, so two NaN pixels need their own test to count as a match.
// Otherwise equality is exact, without a tolerance.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares what we loaded with a reference decode; the first difference, or "".
std::string compare(const FloatImageSink& ours, const IMGINFO& info, const CharString& greyName, const Reference& ref) {
  // The sizes must agree first, because the loop below indexes our pixels by the reference's size.
  if (ours.width() != ref.width || ours.height() != ref.height)
    return "size " + std::to_string(ours.width()) + "x" + std::to_string(ours.height());
  // One or two channels mean grey without or with alpha; the single grey channel is then expected
  // in red, green and blue alike.
  const bool grey = info.numChannels < 3;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const float* p = ours.pixel(x, y);
      float expected[4];
      if (grey) {
        expected[0] = expected[1] = expected[2] = ref.at(greyName.ptr(), x, y, 0.0f);
      } else {
        // A colour channel that is absent is expected as 0, whereas absent alpha below is expected
        // as 1, opaque.
        expected[0] = ref.at("R", x, y, 0.0f), expected[1] = ref.at("G", x, y, 0.0f);
        expected[2] = ref.at("B", x, y, 0.0f);
      }
      expected[3] = ref.at("A", x, y, 1.0f);
      for (int c = 0; c < 4; ++c)
        if (!same(p[c], expected[c]))
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(p[c]) + " against " + std::to_string(expected[c]);
    }
  return "";
}

// The depth is channels times the bits of the colour type: four HALF channels give 64, three FLOAT
// ones 96. A lone G or Y is grey, but Y beside R is ignored and the file counts as colour with R's
// depth. With Z there is no colour channel to take a type from, so 16 bits are assumed, even
// though Z and A are FLOAT: 3 * 16 = 48 and 4 * 16 = 64.
TEST(ExrLoading, ChannelSetsAsImages) {
  const struct {
    std::vector<std::pair<const char*, Imf::PixelType>> channels;
    int numChannels, bitsPerPixel;
    const char* greyName;
  } cases[] = {
      {{{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}}, 4, 64, ""},
      {{{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}, {"A", Imf::FLOAT}}, 4, 128, ""},
      {{{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}}, 3, 96, ""},
      {{{"G", Imf::FLOAT}}, 1, 32, "G"},
      {{{"G", Imf::HALF}, {"A", Imf::HALF}}, 2, 32, "G"},
      {{{"Y", Imf::HALF}}, 1, 16, "Y"},
      {{{"Y", Imf::HALF}, {"R", Imf::FLOAT}}, 3, 96, ""},
      {{{"Z", Imf::FLOAT}}, 3, 48, ""},
      {{{"Z", Imf::FLOAT}, {"A", Imf::FLOAT}}, 4, 64, ""},
  };
  for (const auto& c : cases) {
    // The bounds are inclusive: 6 - (-3) + 1 = 10 columns and 9 - 4 + 1 = 6 rows, the size
    // expected below.
    const Imath::Box2i window(Imath::V2i(-3, 4), Imath::V2i(6, 9));
    Imf::Header header(window, window);
    std::string trace;
    for (const auto& ch : c.channels) {
      header.channels().insert(ch.first, Imf::Channel(ch.second));
      trace += ch.first;
    }
    SCOPED_TRACE(trace);
    IMGINFO info;
    CharString grey("");
    // Works on a header in memory, so no file is needed for these cases.
    readEXRHeaderInfo(header, &info, grey);
    EXPECT_EQ(info.numChannels, c.numChannels);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_STREQ(grey.ptr(), c.greyName);
    EXPECT_EQ(info.width, 10);
    EXPECT_EQ(info.height, 6);
    EXPECT_EQ(info.bytesPerPixel, 0);
  }
}

TEST(ExrLoading, DataWindowsAwayFromTheOrigin) {
  TempFolder dir;
  const struct {
    Imath::Box2i window;
  } cases[] = {
      {Imath::Box2i(Imath::V2i(10, 20), Imath::V2i(109, 69))},
      {Imath::Box2i(Imath::V2i(-7, -3), Imath::V2i(20, 5))},
  };
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(199, 99));
  for (const auto& c : cases) {
    const std::string path = dir.file("window.exr");
    // The channel functions are called with coordinates from the window's corner, which is why the
    // loaded pixels can be compared with wave(x, y) directly. The column numbers stay exact in the
    // HALF channel, since it holds whole numbers up to 2048.
    writeTestFile(path, c.window,
                  {{"R", Imf::FLOAT, wave},
                   {"G", Imf::HALF, [](int x, int) { return float(x); }},
                   {"B", Imf::FLOAT, [](int, int y) { return float(y); }}},
                  Imf::ZIP_COMPRESSION, &display);
    const int w = c.window.max.x - c.window.min.x + 1, h = c.window.max.y - c.window.min.y + 1;
    SCOPED_TRACE(std::to_string(c.window.min.x) + "," + std::to_string(c.window.min.y));
    TUtils::ErrorCode result;
    IMGINFO info;
    FloatImageSink sink;
    LoadEXRFile(result, path.c_str(), &sink, &info);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    // Each window is kept as a corner and a size, a and b being the corner, c and d the width and
    // height, and not as two corners like a Box2i.
    EXPECT_EQ(info.displayWindow.a, c.window.min.x);  // the first window is the data window
    EXPECT_EQ(info.displayWindow.b, c.window.min.y);
    EXPECT_EQ(info.displayWindow.c, w);
    EXPECT_EQ(info.displayWindow.d, h);
    EXPECT_EQ(info.dataWindow.c, 200);  // the second the display window
    EXPECT_EQ(info.dataWindow.d, 100);
    ASSERT_EQ(sink.width(), w);
    ASSERT_EQ(sink.height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float* p = sink.pixel(x, y);
        ASSERT_EQ(p[0], wave(x, y)) << x << "," << y;
        ASSERT_EQ(p[1], float(x));
        ASSERT_EQ(p[2], float(y));
        ASSERT_EQ(p[3], 1.0f);
      }

    // Bands of three lines (the last one shorter) give the same image.
    FloatImageSink banded;
    // The last argument is the byte budget of a band: 16 bytes a pixel, w pixels a line, three
    // lines. The window of 50 lines needs 17 bands, the last with two lines. As ZIP packs 16 lines
    // to a block, many bands begin in the middle of a block.
    loadEXRFileInBands(result, path.c_str(), &banded, nullptr, int64_t(w) * 16 * 3);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(banded.pixel(0, y), sink.pixel(0, y), size_t(w) * 16), 0) << y;

    // Packed 8-bit pixels of the same window.
    std::vector<uint32_t> packed(size_t(w) * h);
    // This overload writes straight into the caller's memory, so the vector must already hold
    // width times height pixels.
    LoadEXRFile(result, path.c_str(), packed.data(), &info);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    // The pixel at column 3, row 2 has red 1.38, green 3 and blue 2, all clamped to 255; alpha is
    // 255 because the file has no A channel.
    const uint32_t p = packed[size_t(2) * w + 3];
    EXPECT_EQ(imagetest::greenOf(p), 255u);  // x = 3 is above 1
    EXPECT_EQ(imagetest::blueOf(p), 255u);
    EXPECT_EQ(imagetest::alphaOf(p), 255u);
    EXPECT_EQ(imagetest::redOf(p), 255u);
    // 0.58 * 256 = 148.48, which is cut down to 148.
    EXPECT_EQ(imagetest::redOf(packed[size_t(1) * w + 2]), unsigned(std::floor(wave(2, 1) * 256.0f)));  // 0.58
    // A negative value ends at 0 and does not wrap round to a large byte.
    EXPECT_EQ(imagetest::redOf(packed[0]), 0u);                                                         // -0.5
  }
  // The arguments are the bytes of a line and the height. 13107 lines of 16000 bytes are
  // 209,712,000 bytes, the most whole lines that fit in 200 MiB.
  EXPECT_EQ(exrLinesPerBand(1000 * 16, 100000), 13107);
  // A single line beyond the budget still gives one line per band, since with zero lines the load
  // could not advance.
  EXPECT_EQ(exrLinesPerBand(int64_t(1) << 40, 10), 1);
  // The band is never taller than the image.
  EXPECT_EQ(exrLinesPerBand(16, 50), 50);
}

// Z alone gives black, opaque pixels and not grey ones. A lone G or Y is spread over the three
// colours, but once R is present Y is dropped and the missing green and blue read as 0.
TEST(ExrLoading, GreyAndChannelsWithoutColour) {
  TempFolder dir;
  const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(5, 3));
  const struct {
    std::vector<TestChannel> channels;
    float r, g, b, a;
  } cases[] = {
      {{{"Z", Imf::FLOAT, [](int, int) { return 7.0f; }}}, 0, 0, 0, 1},
      {{{"G", Imf::HALF, [](int, int) { return 0.5f; }}}, 0.5f, 0.5f, 0.5f, 1},
      {{{"Y", Imf::FLOAT, [](int, int) { return 0.25f; }}, {"A", Imf::HALF, [](int, int) { return 0.5f; }}},
       0.25f,
       0.25f,
       0.25f,
       0.5f},
      {{{"Y", Imf::FLOAT, [](int, int) { return 0.25f; }}, {"R", Imf::FLOAT, [](int, int) { return 2.0f; }}},
       2,
       0,
       0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels[0].name);
    const std::string path = dir.file("c.exr");
    writeTestFile(path, window, c.channels);
    TUtils::ErrorCode result;
    FloatImageSink sink;
    LoadEXRFile(result, path.c_str(), &sink, nullptr);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    // The last column of the last row of the 6 x 4 window, so a load that stopped early would
    // show.
    const float* p = sink.pixel(5, 3);
    EXPECT_EQ(p[0], c.r);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.b);
    EXPECT_EQ(p[3], c.a);
  }
}

TEST(ExrLoading, TruncatedAndRefusedFiles) {
  TempFolder dir;
  const std::string path = dir.file("t.exr");
  writeTestFile(path, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(99, 99)), {{"R", Imf::FLOAT, wave}},
                Imf::NO_COMPRESSION);
  // The pixels alone take 40,000 bytes uncompressed, so half of the file still holds the whole
  // header while the later lines are gone. The failure comes from reading pixels, not from opening
  // the file.
  fs::resize_file(path, fs::file_size(path) / 2);
  TUtils::ErrorCode result;
  FloatImageSink sink;
  LoadEXRFile(result, path.c_str(), &sink, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  // A search with rfind from position 0 matches only at the start, so this checks the prefix and
  // leaves OpenEXR's own wording free.
  EXPECT_EQ(std::string(result.head()->message).rfind("OpenEXR error: ", 0), 0u);
  EXPECT_STREQ(result.head()->name, "LoadEXRFile");
  // A sink that cannot hold the image.
  const std::string whole = dir.file("whole.exr");
  writeTestFile(whole, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(99, 99)), {{"R", Imf::FLOAT, wave}});
  // The limit of 100 is far below what 100 x 100 pixels need. The result object still holds the
  // read error from above, so the check also shows that a new load puts its own code in place.
  FloatImageSink small(100);
  LoadEXRFile(result, whole.c_str(), &small, nullptr);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_MEMORY);
  // A string attribute that claims almost 2 GiB in a small file is refused before anything is
  // allocated for it.
  const std::string noted = dir.file("noted.exr");
  {
    Imf::Header header(4, 4);
    header.insert("note", Imf::StringAttribute("x"));
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    // No pixels are written, as only the header matters here. The file is closed at the end of
    // this block, before its bytes are read back.
    Imf::OutputFile out(noted.c_str(), header);
  }
  imagetest::Bytes bytes = imagetest::readFile(noted);
  // An attribute is stored as its name, a null, its type, a null, a four-byte size and then the
  // value. The explicit length of 12 is needed because the literal contains nulls; adding 12 to
  // the match gives the place of the size.
  const std::string key("note\0string\0", 12);
  const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) - bytes.begin() + 12;
  // If the key is not found the search gives the end of the file, and the added 12 puts the index
  // past it, so the test stops here before it writes out of bounds.
  ASSERT_LT(size_t(at), bytes.size());
  // The size is little-endian: F0 FF FF 7F is 0x7FFFFFF0, or 2147483632, the number in the
  // expected message.
  bytes[size_t(at)] = 0xF0, bytes[size_t(at) + 1] = 0xFF, bytes[size_t(at) + 2] = 0xFF, bytes[size_t(at) + 3] = 0x7F;
  const std::string bomb = dir.file("bomb.exr");
  imagetest::writeFile(bomb, bytes);
  IMGINFO info;
  LoadEXRHeader(result, bomb.c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  EXPECT_STREQ(result.head()->message,
               "OpenEXR error: EXR header attribute \"note\" claims 2147483632 bytes, more than the file holds");
  // A data window beyond the library's limits is refused before OpenEXR sizes buffers by it.
  const std::string wide = dir.file("wide.exr");
  {
    // One pixel wider than the largest side allowed, so this tests the limit itself: 1048576 + 1 =
    // 1048577.
    Imf::Header header(int(kMaxImageSide) + 1, 1);
    header.channels().insert("R", Imf::Channel(Imf::HALF));
    header.compression() = Imf::NO_COMPRESSION;
    Imf::OutputFile out(wide.c_str(), header);
  }
  LoadEXRHeader(result, wide.c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  EXPECT_STREQ(result.head()->message,
               "OpenEXR error: EXR data window of 1048577 x 1 pixels is larger than the library reads");
  // No header has been accepted into info so far, so a width of 0 shows that the refused ones left
  // no size behind.
  EXPECT_EQ(info.width, 0);
  // A preview whose two sizes claim more bytes than 64 bits count is refused as well.
  const std::string previewed = dir.file("previewed.exr");
  {
    Imf::Header header(4, 4);
    Imf::PreviewRgba pixel;
    header.setPreviewImage(Imf::PreviewImage(1, 1, &pixel));
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile out(previewed.c_str(), header);
  }
  bytes = imagetest::readFile(previewed);
  const std::string previewKey("preview\0preview\0", 16);
  // The match is followed by 16 bytes of name and type and 4 bytes of attribute size, so adding 20
  // gives the preview's width, with its height right after it.
  const auto sizes = std::search(bytes.begin(), bytes.end(), previewKey.begin(), previewKey.end()) - bytes.begin() + 20;
  ASSERT_LT(size_t(sizes) + 8, bytes.size());
  // Both sizes become 4294967295. At four bytes a pixel that is close to 2 to the power 66, so a
  // plain 64-bit product would wrap round and could look small.
  for (int i = 0; i < 8; ++i) bytes[size_t(sizes) + size_t(i)] = 0xFF;
  imagetest::writeFile(previewed, bytes);
  LoadEXRHeader(result, previewed.c_str(), &info);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
}

// A tiled MIPMAP_LEVELS file made with OpenEXR, with corner (x0, y0) of its data window.
void writeMipMap(const std::string& path, int width, int height, Imf::LevelRoundingMode rounding, int x0 = 0,
                 int y0 = 0) {
  // The display window stays at the origin and only the data window moves, so a reader that mixed
  // up the two would fetch the wrong pixels.
  Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)),
                     Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x0 + width - 1, y0 + height - 1)));
  header.channels().insert("R", Imf::Channel(Imf::HALF));
  header.channels().insert("G", Imf::Channel(Imf::HALF));
  header.channels().insert("B", Imf::Channel(Imf::HALF));
  header.setTileDescription(Imf::TileDescription(16, 8, Imf::MIPMAP_LEVELS, rounding));
  // The minimum is given both as a scalar and as a vector, the maximum only as a scalar, so that
  // the reader's choice between them can be checked.
  header.insert("minValue", Imf::FloatAttribute(0.5f));
  header.insert("minValueVec", Imf::V3fAttribute(Imath::V3f(1, 2, 3)));
  header.insert("maxValue", Imf::FloatAttribute(4.0f));
  Imf::TiledOutputFile out(path.c_str(), header);
  for (int l = 0; l < out.numLevels(); ++l) {
    // Every level's window starts at the same corner as level 0 and only its size shrinks.
    const Imath::Box2i dw = out.dataWindowForLevel(l);
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<half> plane(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        half* p = &plane[(size_t(y) * w + x) * 3];
        // Each pixel carries its own address, the level in red, the column in green and the row in
        // blue, so a wrong level or a shifted tile is seen from one pixel.
        p[0] = float(l), p[1] = float(x), p[2] = float(y);
      }
    Imf::FrameBuffer fb;
    // The three channels are interleaved: each starts one half after the previous one and steps 6
    // bytes to the next pixel.
    for (int c = 0; c < 3; ++c)
      fb.insert(c == 0 ? "R" : c == 1 ? "G" : "B", Imf::Slice::Make(Imf::HALF, plane.data() + c, dw, 6, size_t(w) * 6));
    out.setFrameBuffer(fb);
    out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
  }
}

// Rounding changes both sizes and the number of levels: from 25 x 15 rounding down gives 12 x 7,
// rounding up 13 x 8, and the upward chain needs eight levels instead of seven to reach 1 x 1.
// Tile counts round up in both: 100 / 16 gives 7 and 60 / 8 gives 8.
TEST(ExrLoading, MipLevelsAndTextureHeaders) {
  TempFolder dir;
  const struct {
    Imf::LevelRoundingMode rounding;
    std::vector<std::array<int, 4>> levels;  // tiles x, tiles y, width, height
  } cases[] = {
      {Imf::ROUND_DOWN,
       {{7, 8, 100, 60}, {4, 4, 50, 30}, {2, 2, 25, 15}, {1, 1, 12, 7}, {1, 1, 6, 3}, {1, 1, 3, 1}, {1, 1, 1, 1}}},
      {Imf::ROUND_UP,
       {{7, 8, 100, 60},
        {4, 4, 50, 30},
        {2, 2, 25, 15},
        {1, 1, 13, 8},
        {1, 1, 7, 4},
        {1, 1, 4, 2},
        {1, 1, 2, 1},
        {1, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rounding);
    const std::string path = dir.file("mip.exr");
    // The corner (5, -2) makes level reads fail if they take pixel coordinates from the origin.
    writeMipMap(path, 100, 60, c.rounding, 5, -2);
    TextureRecord record;
    TUtils::ErrorCode result;
    LoadEXRHeaderEx(result, path.c_str(), &record);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    EXPECT_EQ(record.mipMapped, 1);
    EXPECT_EQ(record.roundUp, c.rounding == Imf::ROUND_UP ? 1 : 0);
    EXPECT_EQ(record.tileWidth, 16);
    EXPECT_EQ(record.tileHeight, 8);
    EXPECT_EQ(record.numChannels, 3);
    // The vector minimum overrides the scalar one.
    EXPECT_EQ(std::vector<float>(record.minColor, record.minColor + 4), (std::vector<float>{1, 2, 3, 1}));
    // The scalar maximum fills all four components, alpha included, while the vector minimum above
    // sets three and leaves the fourth at 1.
    EXPECT_EQ(std::vector<float>(record.maxColor, record.maxColor + 4), (std::vector<float>{4, 4, 4, 4}));
    // Fatal, because the loop uses the record's level count to index the expected table.
    ASSERT_EQ(record.numLevels(), int(c.levels.size()));
    for (int l = 0; l < record.numLevels(); ++l) {
      const MipMapLevel* d = record.getLevel(l);
      EXPECT_EQ((std::array<int, 4>{d->tilesX, d->tilesY, d->width, d->height}), c.levels[size_t(l)]) << l;
      // Each level reads whole, from its own corner of the data window.
      FloatImageSink sink;
      IMGINFO info;
      LoadEXRLevel(result, path.c_str(), &sink, &info, l);
      ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
      EXPECT_EQ(info.width, d->width);
      // A level load reports four channels although the file has three and the record above says
      // so; the added alpha is 1.
      EXPECT_EQ(info.numChannels, 4);
      // The far corner lies in the last tile, which is often only partly filled, as with 100
      // columns in tiles of 16.
      const int x = d->width - 1, y = d->height - 1;
      EXPECT_EQ(sink.pixel(x, y)[0], float(l));
      EXPECT_EQ(sink.pixel(x, y)[1], float(half(float(x))));
      EXPECT_EQ(sink.pixel(x, y)[2], float(y));
      EXPECT_EQ(sink.pixel(x, y)[3], 1.0f);
    }
    FloatImageSink sink;
    // Levels count from 0, so the number of levels is the first index that does not exist.
    LoadEXRLevel(result, path.c_str(), &sink, nullptr, int(c.levels.size()));
    EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ);
  }
  // A single-level tiled file is no mip-map; its record keeps the level's full width.
  const std::string wide = dir.file("wide.exr");
  {
    // A width of 40000 is above 32767, so a size squeezed into 16 signed bits would show.
    Imf::Header header(40000, 2);
    header.channels().insert("R", Imf::Channel(Imf::HALF));
    header.setTileDescription(Imf::TileDescription(256, 2, Imf::ONE_LEVEL));
    Imf::TiledOutputFile out(wide.c_str(), header);
    std::vector<half> plane(80000, half(0.75f));
    Imf::FrameBuffer fb;
    // The strides are in bytes: 2 for a half and 40000 * 2 = 80000 for a line. The plane's start
    // can serve as the base because this data window begins at (0, 0).
    fb.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(plane.data()), 2, 80000));
    out.setFrameBuffer(fb);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  }
  TextureRecord record;
  TUtils::ErrorCode result;
  LoadEXRHeaderEx(result, wide.c_str(), &record);
  EXPECT_FALSE(result.error());
  EXPECT_EQ(record.mipMapped, 0);
  // The record lists no levels for such a file, yet level 0 can still be loaded below.
  EXPECT_EQ(record.numLevels(), 0);
  // A lone R counts as a grey channel too.
  EXPECT_STREQ(record.greyChannelName.ptr(), "R");
  IMGINFO info;
  FloatImageSink sink;
  LoadEXRLevel(result, wide.c_str(), &sink, &info, 0);
  ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
  EXPECT_EQ(info.width, 40000);
  EXPECT_EQ(sink.pixel(39999, 1)[0], 0.75f);
}

TEST(ExrLoading, FilesMadeByOutsideToolsDecodeAsTheyDo) {
  TK_REQUIRE_OIIO();
  TempFolder dir;
  const std::string base = dir.file("base.exr");
  // Each channel has a different gradient and blue goes up to 4, so swapped channels or values
  // clipped at 1 would not pass the comparison.
  ASSERT_TRUE(imagetest::run(
      "oiiotool --pattern fill:topleft=0,0,0,1:topright=1,0,0,0.5:bottomleft=0,1,0,0.25:bottomright=0,0,4,1 64x48 4 "
      "-d half -o " +
      imagetest::shellQuoted(base)));
  const struct {
    const char* name;
    const char* command;  // oiiotool arguments after the base file, or exrmaketiled options
    bool tiled;
  } cases[] = {
      {"rgba.exr", "", false},
      {"float.exr", "-d float --compression piz", false},
      {"grey.exr", "--ch Y=R", false},
      {"yr.exr", "--ch Y=G,R=R", false},
      {"z.exr", "--ch Z=B -d float", false},
      {"offset.exr", "--origin +10+20", false},
      {"negative.exr", "--origin -9-4", false},
      {"tiledmip.exr", "-m -t 16 16", true},
      {"tiledmipup.exr", "-m -u -t 16 8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (c.tiled) {
      // Without the tool only the tiled rows are left out; the others still run.
      if (!testsupport::haveTool("exrmaketiled")) continue;
      ASSERT_TRUE(imagetest::run(std::string("exrmaketiled ") + c.command + " " + imagetest::shellQuoted(base) + " " +
                                 imagetest::shellQuoted(path)));
    } else {
      ASSERT_TRUE(imagetest::run("oiiotool " + imagetest::shellQuoted(base) + " " + c.command + " -o " +
                                 imagetest::shellQuoted(path)));
    }
    TUtils::ErrorCode result;
    IMGINFO info;
    FloatImageSink sink;
    LoadEXRFile(result, path.c_str(), &sink, &info);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    Reference ref;
    ASSERT_TRUE(oiioReference(path, dir.file("ref.exr"), ref));
    TextureRecord record;
    // compare needs the name of the grey channel, which IMGINFO is not asked for here and the
    // texture record supplies.
    LoadEXRHeaderEx(result, path.c_str(), &record);
    EXPECT_EQ(compare(sink, info, record.greyChannelName, ref), "");
    if (c.tiled) {
      EXPECT_EQ(record.mipMapped, 1);
      // Makes sure that level 1 exists before it is asked for below.
      ASSERT_GT(record.numLevels(), 2);
      // Level 1 against oiiotool's decode of that level.
      ASSERT_TRUE(imagetest::run("oiiotool " + imagetest::shellQuoted(path) +
                                 " --selectmip 1 -d float --compression none -o " +
                                 imagetest::shellQuoted(dir.file("level1.exr"))));
      const Reference level = readReference(dir.file("level1.exr"));
      FloatImageSink levelSink;
      LoadEXRLevel(result, path.c_str(), &levelSink, &info, 1);
      ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
      EXPECT_EQ(levelSink.width(), record.getLevel(1)->width);
      EXPECT_EQ(compare(levelSink, info, record.greyChannelName, level), "");
    }
  }
}

// Only a path is built here; whether the folder exists is left to each test, which skips itself if
// it does not.
const fs::path kCorpus = fs::path(testsupport::imageCorpusFolder()) / "exr";

// Whether the OpenEXR library reads a file's pixels when it opens the file by name itself.
bool openExrReads(const std::string& path) {
  try {
    // The decoded pixels are thrown away, as only an exception matters. OpenEXR's exceptions
    // derive from std::exception, so the handler below catches them.
    readReference(path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(ExrCorpus, GoodFilesDecodeAsOiiotoolDoes) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "image corpus not found at " << kCorpus;
  TK_REQUIRE_OIIO();
  TempFolder dir;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus / "good")) {
    if (entry.path().extension() != ".exr") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TUtils::ErrorCode result;
    IMGINFO info;
    FloatImageSink sink;
    // Goes through the general image loader and not LoadEXRFile, so the way from there to the EXR
    // reader is covered too.
    LoadImageFile(result, entry.path().c_str(), &sink, &info);
    // Deep files, and a tiled file whose partial tiles OpenEXR 3.1 refuses, are refused alike.
    if (!openExrReads(entry.path().string())) {
      // A file OpenEXR cannot read must fail with the read code and is not compared or counted.
      EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_READ) << name;
      continue;
    }
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    TextureRecord record;
    LoadEXRHeaderEx(result, entry.path().c_str(), &record);
    ASSERT_FALSE(result.error()) << result.getErrorString().ptr();
    // oiiotool refuses subsampled luminance-chroma files; OpenEXR itself is the reference there.
    Reference ref;
    if (!oiioReference(entry.path().string(), dir.file("ref.exr"), ref)) ref = readReference(entry.path().string());
    EXPECT_EQ(compare(sink, info, record.greyChannelName, ref), "");
    ++compared;
  }
  // Keeps the test from passing when the folder is empty or nearly every file was passed over.
  EXPECT_GT(compared, 20);
}

TEST(ExrCorpus, DamagedFilesAreRefusedWithACode) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "image corpus not found at " << kCorpus;
  // Damaged files whose pixels OpenEXR still reads: a wrong type attribute that it mends, the
  // first of the good parts of an interrupted multi-part write, and extreme window bounds.
  const std::set<std::string> readable = {"tiled_with_scanlineimage_type.exr", "scanline_with_tiledimage_type.exr",
                                          "unfinished_multipart.exr", "comp_bad_neg_bounds_pxr24.exr",
                                          "comp_bad_pos_bounds_piz.exr"};
  int refused = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus / "bad")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TUtils::ErrorCode result;
    IMGINFO info;
    // The cap lets files that claim enormous sizes end in a memory error instead of a huge
    // allocation.
    FloatImageSink sink(int64_t(1) << 24);
    LoadEXRFile(result, entry.path().c_str(), &sink, &info);
    const int code = result.getErrorCode();
    if (readable.count(name)) {
      EXPECT_EQ(code, 0) << result.getErrorString().ptr();
      continue;
    }
    // Which of the three codes comes depends on where the damage is met, so any of them will do,
    // but success will not.
    EXPECT_TRUE(code == TUtils::IMG_ERROR_READ || code == TUtils::IMG_ERROR_MEMORY || code == TUtils::IMG_ERROR_FORMAT)
        << code << " " << result.getErrorString().ptr();
    refused += result.error();
    TextureRecord record;
    // The other entry points are run on the same damaged file with their results unchecked; they
    // only have to return without crashing or throwing.
    LoadEXRHeaderEx(result, entry.path().c_str(), &record);
    LoadEXRLevel(result, entry.path().c_str(), &sink, &info, 0);
    std::vector<uint32_t> packed(16);
    IMGINFO header;
    LoadEXRHeader(result, entry.path().c_str(), &header);
    // The packed overload fills the caller's memory, and there is room for just 16 pixels, so it
    // is called only when the header claims no more. The product is taken in 64 bits because
    // damaged sizes could overflow an int.
    if (!result.error() && int64_t(header.width) * header.height <= 16)
      LoadEXRFile(result, entry.path().c_str(), packed.data(), nullptr);
  }
  EXPECT_GT(refused, 20);
}

}  // namespace
