// The OpenEXR render-image file: its scanline, multi-part and tiled writers read back by the
// OpenEXR library and its tools, and its reader into the render-image callbacks.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledInputFile.h>
#include <gtest/gtest.h>
#include <half.h>

#include <map>
#include <set>

#include "imagefiles/exrfile.h"
#include "imagefiles/exrfiledata.h"
#include "imagefiles/exrtiledfiledata.h"
#include "imagefiles/tests/tkimg_testutil.h"
#include "imageio/tests/exrtesttools.h"
#include "testsupport/shell.h"

namespace {

using namespace tkimgtest;
using TUtils::ErrorCode;

// With 32, float channels come out as FLOAT. With 16 they come out as HALF, apart from those
// flagged kChannelKeepFloat. Integer channels are UINT at either depth.
constexpr int kBitsFloat = 32;
constexpr int kBitsHalf = 16;

// The save procedure's calls on an ExrFile, the region written whole.
ErrorCode writeExr(ExrFile& file, const std::string& path, FilledRegion& r, int bits, const TeskInfoMap* info = nullptr,
                   const int* renderRegion = nullptr, const int* tiles = nullptr) {
  // Each step runs only while e is clear, so the returned code is that of the first step that
  // failed. The resolution has to come before the channel list, because WTChannelInfo refuses to
  // work without one.
  ErrorCode e = file.Create(path.c_str(), nullptr);
  if (!e.error()) e = file.WriteHeader(bits);
  if (!e.error()) e = file.WTResolution(r.region->getWidth(), r.region->getHeight(), 1.0f);
  // A first element of -1 means no render region. Otherwise the other four are x, y, width and
  // height.
  const int none[5] = {-1, 0, 0, 0, 0};
  if (!e.error()) e = file.WTRenderRegion(renderRegion ? renderRegion : none);
  if (!e.error()) e = file.WTTileInfo(tiles ? tiles[0] : 0, tiles ? tiles[1] : 0, tiles ? tiles[2] : 0);
  // The list borrows raw pointers to callbacks that r owns, and the vector itself ends with this
  // function, while the file lives on until the caller closes it.
  std::vector<TUtils::RegionChannelCallback*> list;
  for (auto& cb : r.callbacks) list.push_back(cb.get());
  const RIChannelList channels{int(list.size()), list.data()};
  if (!e.error()) e = file.WTChannelInfo(&channels);
  const CameraInfo camera = sampleCamera();
  if (!e.error()) e = file.WTCameraInfo(&camera);
  // The render information goes in before the pixels: the header is written with them.
  if (!e.error() && info) e = file.WTTeskInfo(info);
  // A tiled file takes its pixels one bucket at a time, so the whole region goes only to the
  // scanline kinds. The caller still has to call Close before reading the file back.
  if (!e.error() && file.kind() != kExrTiled) e = file.WTRegion(r.region.get(), -1, 0, 0);
  return e;
}

// A part's channel names, in the file's (sorted) order.
std::vector<std::string> channelNames(const Imf::Header& h) {
  std::vector<std::string> names;
  for (auto it = h.channels().begin(); it != h.channels().end(); ++it) names.push_back(it.name());
  return names;
}

// Every part: name (empty when it has none) and its channel names, in file order.
std::vector<std::pair<std::string, std::vector<std::string>>> partsOf(const std::string& path) {
  Imf::MultiPartInputFile in(path.c_str());
  std::vector<std::pair<std::string, std::vector<std::string>>> parts;
  // Header::name() throws when the attribute is absent, so hasName() is asked first.
  for (int i = 0; i < in.parts(); ++i)
    parts.emplace_back(in.header(i).hasName() ? in.header(i).name() : "", channelNames(in.header(i)));
  return parts;
}

// One FLOAT channel of a part, read whole.
std::vector<float> readChannel(const std::string& path, int part, const char* name) {
  Imf::MultiPartInputFile file(path.c_str());
  Imf::InputPart in(file, part);
  const Imath::Box2i dw = in.header().dataWindow();
  // OpenEXR windows include their max corner, hence the + 1: a window from 0 to 23 is 24 pixels
  // wide.
  const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
  std::vector<float> out(size_t(w) * h);
  Imf::FrameBuffer fb;
  // Slice::Make shifts the base pointer by the window's origin, so out[0] is the pixel at dw.min
  // and not at (0, 0). The library widens HALF to FLOAT while reading. A name the file lacks is no
  // error: its slice is filled with zeros, so a misspelt name shows up as wrong values.
  fb.insert(name, Imf::Slice::Make(Imf::FLOAT, out.data(), dw, 4, size_t(w) * 4));
  in.setFrameBuffer(fb);
  in.readPixels(dw.min.y, dw.max.y);
  return out;
}

// The default size is the 24 x 18 that several tests repeat as literals in their pixel counts and
// expected windows, so a change here must be carried over to them.
struct RenderChannels : FilledRegion {
  RenderChannels(int w = 24, int h = 18) : FilledRegion(0, 0, w, h) {}
};

// Covers the naming rules of a file with one part. Type ids 126 and 125 give the bare names R, G,
// B and A, and a single 117 gives Z. Another colour channel takes its own name plus .R, .G, .B, a
// vector takes .X, .Y, .Z, and an integer channel keeps its plain name.
TEST(ExrFileWriter, SinglePartNamesAndValues) {
  TempFolder dir;
  RenderChannels r;
  // The order of the add calls sets the channel index that FilledRegion::value takes as its first
  // argument: RGB is 0, Alpha 1, Z 2, diffuse 3, normals 4. Inserting a channel in between shifts
  // the expected values below.
  r.add(2, 126, "RGB");
  r.add(2, 125, "Alpha");
  r.add(1, 117, "Z");
  r.add(2, 101, "diffuse");
  r.add(5, 145, "normals");
  r.add(4, 150, "id");
  // The flag keeps the channel out of the file, so no hidden.* name may appear in the expected
  // list.
  r.add(2, 102, "hidden", kChannelNoFile);
  r.fill();
  ExrFile file(kExrSinglePart);
  TeskInfoMap info(nullptr);
  // The key reaches the header as a string attribute with a teskInfo/ prefix, which is looked up
  // below.
  info.set("job", "frame 7");
  const std::string path = dir.file("single.exr");
  ASSERT_FALSE(writeExr(file, path, r, kBitsFloat, &info).error());
  ASSERT_FALSE(file.Close().error());

  const auto parts = partsOf(path);
  ASSERT_EQ(parts.size(), 1u);
  // OpenEXR sorts channels by byte value, so upper case comes before lower case and Z stands ahead
  // of diffuse.B.
  EXPECT_EQ(parts[0].second, (std::vector<std::string>{"A", "B", "G", "R", "Z", "diffuse.B", "diffuse.G", "diffuse.R",
                                                       "id", "normals.X", "normals.Y", "normals.Z"}));
  Imf::InputFile in(path.c_str());
  EXPECT_EQ(in.header().channels().findChannel("id")->type, Imf::UINT);
  EXPECT_EQ(in.header().channels().findChannel("R")->type, Imf::FLOAT);
  const auto* job = in.header().findTypedAttribute<Imf::StringAttribute>("teskInfo/job");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->value(), "frame 7");
  EXPECT_NE(in.header().find("cameraTransform"), in.header().end());

  const int n = 24 * 18;
  const std::vector<float> red = readChannel(path, 0, "R"), blue = readChannel(path, 0, "diffuse.B"),
                           alpha = readChannel(path, 0, "A"), z = readChannel(path, 0, "Z"),
                           ny = readChannel(path, 0, "normals.Y");
  // The step of 37 shares no factor with the width of 24, so the samples wander over the columns:
  // i = 37 is pixel (13, 1) and i = 74 is (2, 3).
  for (int i = 0; i < n; i += 37) {
    EXPECT_EQ(red[size_t(i)], FilledRegion::value(0, i, 0));
    EXPECT_EQ(blue[size_t(i)], FilledRegion::value(3, i, 2));
    // Comparing with the middle component works only while the three components are evenly spaced,
    // which makes their mean equal to the middle one. The tolerant comparison absorbs the rounding
    // of the averaging.
    EXPECT_FLOAT_EQ(alpha[size_t(i)], FilledRegion::value(1, i, 1));  // the mean of the three floats
    EXPECT_EQ(z[size_t(i)], FilledRegion::value(2, i, 0));
    EXPECT_EQ(ny[size_t(i)], FilledRegion::value(4, i, 1));
  }
  // Runs only where the tool is installed. Stderr is folded into the output so that a failure
  // message shows what the tool said.
  if (testsupport::haveTool("oiiotool")) {
    const auto res = testsupport::runCommand("oiiotool --info -v " + testsupport::shellQuote(path) + " 2>&1");
    EXPECT_EQ(res.exitCode, 0) << res.output;
    EXPECT_NE(res.output.find("diffuse.R"), std::string::npos) << res.output;
  }
}

TEST(ExrFileWriter, HalfFileKeepsFlaggedFloatsAndAveragesAlpha) {
  TempFolder dir;
  RenderChannels r;
  r.add(2, 125, "Alpha");
  r.add(1, 130, "precise", kChannelKeepFloat);
  r.add(4, 150, "id");
  r.fill();
  ExrFile file(kExrSinglePart);
  const std::string path = dir.file("half.exr");
  ASSERT_FALSE(writeExr(file, path, r, kBitsHalf).error());
  ASSERT_FALSE(file.Close().error());
  Imf::InputFile in(path.c_str());
  EXPECT_EQ(in.header().channels().findChannel("A")->type, Imf::HALF);
  EXPECT_EQ(in.header().channels().findChannel("precise")->type, Imf::FLOAT);
  EXPECT_EQ(in.header().channels().findChannel("id")->type, Imf::UINT);
  const std::vector<float> alpha = readChannel(path, 0, "A");
  for (int i = 0; i < 24 * 18; i += 29) {
    // The expected value follows the arithmetic step by step: sum in float, multiply by
    // 0.33333334f, then narrow to half. The comparison is exact, so dividing by 3 or averaging in
    // half precision could miss it by one rounding step.
    const float mean =
        (FilledRegion::value(0, i, 0) + FilledRegion::value(0, i, 1) + FilledRegion::value(0, i, 2)) * 0.33333334f;
    EXPECT_EQ(alpha[size_t(i)], float(half(mean))) << i;
  }
}

// One layout: the channels to add, in region order, and the parts expected from them. The main
// part is listed under an empty name, which is what partsOf returns for it.
struct PartCase {
  const char* what;
  std::vector<std::tuple<int, int, const char*>> channels;  // kind, type id, name
  std::vector<std::pair<std::string, std::vector<std::string>>> parts;
};

// A channel whose name has no dot gets a part of its own, with bare component names inside. In a
// dotted name the text before the dot picks the part, so layer.sub and layer.depth share the part
// layer. A single depth joins the main part as Z, but two depths cannot both be Z and move to the
// part other.
TEST(ExrFileWriter, MultiPartLayout) {
  const PartCase cases[] = {
      {"main part first, a layer of its own",
       {{2, 101, "diffuse"}, {2, 126, "RGB"}, {2, 125, "Alpha"}, {1, 117, "Z"}},
       {{"", {"A", "B", "G", "R", "Z"}}, {"diffuse", {"B", "G", "R"}}}},
      {"two depths go to other under their names",
       {{1, 117, "zA"}, {1, 117, "zB"}, {2, 126, "RGB"}},
       {{"other", {"zA", "zB"}}, {"", {"B", "G", "R"}}}},
      {"a dotted name splits into part and channel",
       {{2, 126, "RGB"}, {2, 101, "layer.sub"}, {1, 130, "layer.depth"}, {5, 145, "vec"}},
       {{"", {"B", "G", "R"}}, {"layer", {"depth", "sub.B", "sub.G", "sub.R"}}, {"vec", {"X", "Y", "Z"}}}},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    RenderChannels r(20, 10);
    for (const auto& [kind, id, name] : c.channels) r.add(kind, id, name);
    r.fill();
    ExrFile file(kExrMultiPart);
    const std::string path = dir.file("parts.exr");
    ASSERT_FALSE(writeExr(file, path, r, kBitsFloat).error());
    // The cast is unchecked and relies on a multi-part ExrFile holding an ExrFileData.
    auto* data = static_cast<ExrFileData*>(file.data());
    const int mainPart = data->mainPart();
    ASSERT_FALSE(file.Close().error());
    // The file keeps the parts in header order; the main part's pixels went out first, which
    // the file shows only in its offsets, so check what the library reads of every part.
    auto parts = partsOf(path);
    auto expected = c.parts;
    // Both lists are ordered by part name, so the comparison ignores the order of the parts. The
    // channel order inside a part still counts.
    std::sort(parts.begin(), parts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parts, expected);
    if (testsupport::haveTool("oiiotool")) {
      const auto res = testsupport::runCommand("oiiotool --info -a " + testsupport::shellQuote(path) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << res.output;
      EXPECT_NE(res.output.find(std::to_string(c.parts.size()) + " subimages"), std::string::npos) << res.output;
    }
    if (mainPart >= 0) {
      const std::vector<float> red = readChannel(path, mainPart, "R");
      // Finds where the case lists its RGB channel, which is also its region index because the
      // channels were added in that order. In the second case it is third, so red[5] must equal
      // value(2, 5, 0).
      const int rgb = [&] {
        for (size_t i = 0; i < c.channels.size(); ++i)
          if (std::get<1>(c.channels[i]) == 126) return int(i);
        return -1;
      }();
      ASSERT_GE(rgb, 0);
      EXPECT_EQ(red[5], FilledRegion::value(rgb, 5, 0));
    }
  }
}

// A band is as many lines as fit in 32 MiB at 12 bytes a pixel, at least one and at most the image
// height. For 1920 pixels that is 33554432 / 23040 = 1456. For 3840 pixels it is 728, which is
// 22.75 chunks of 32 lines and becomes 23 (736), or 2.84 chunks of 256 lines and becomes 3 (768).
TEST(ExrFileWriter, LinesPerBand) {
  const struct {
    int width, height;
    Imf::Compression compression;
    int lines;
  } cases[] = {
      {1920, 1080, Imf::ZIP_COMPRESSION, 1080},  // 1456 lines fit, capped at the height
      {3840, 2160, Imf::ZIPS_COMPRESSION, 728},  // 32 MiB / (3840 x 12)
      {3840, 2160, Imf::PIZ_COMPRESSION, 736},   // rounded up to whole 32-line chunks
      {3840, 2160, Imf::DWAB_COMPRESSION, 768},  // at least whole 256-line chunks
      {4000000, 50, Imf::ZIPS_COMPRESSION, 1},   // a line beyond the band still makes a band
      {100, 0, Imf::ZIPS_COMPRESSION, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExrFileData::linesPerBand(c.width, c.height, c.compression), c.lines) << c.width << " " << c.compression;
}

TEST(ExrFileWriter, BandsAcrossChunkedStorageMatchAWholeRead) {
  // A region taller than one band of a narrow window: the bands meet the storage's chunks
  // at other lines than their own.
  TempFolder dir;
  // At 3000 pixels by 12 bytes, 32 MiB hold 932 lines before any rounding up to chunks, fewer than
  // the 1000 written here.
  FilledRegion r(0, 0, 3000, 1000);
  r.add(2, 126, "RGB");
  r.fill();
  ExrFile file(kExrSinglePart);
  const std::string path = dir.file("bands.exr");
  ASSERT_FALSE(writeExr(file, path, r, kBitsFloat).error());
  ASSERT_FALSE(file.Close().error());
  const std::vector<float> green = readChannel(path, 0, "G");
  for (int i : {0, 2999, 3000 * 932 + 17, 3000 * 999 + 2999})
    EXPECT_EQ(green[size_t(i)], FilledRegion::value(0, i, 1)) << i;
}

TEST(ExrFileWriter, Failures) {
  TempFolder dir;
  RenderChannels r;
  r.add(2, 126, "RGB");
  r.fill();
  {  // nothing written: no file, no error
    ExrFile file(kExrSinglePart);
    // Create alone leaves nothing on disk, so closing straight afterwards has no file to finish.
    ASSERT_FALSE(file.Create(dir.file("none.exr").c_str(), nullptr).error());
    EXPECT_FALSE(file.Close().error());
    EXPECT_FALSE(std::ifstream(dir.file("none.exr")).good());
  }
  {  // channels before a resolution, and no list
    ExrFile file(kExrSinglePart);
    ASSERT_FALSE(file.Create(dir.file("a.exr").c_str(), nullptr).error());
    TUtils::RegionChannelCallback* one[] = {r.callbacks[0].get()};
    const RIChannelList list{1, one};
    EXPECT_EQ(file.WTChannelInfo(&list).getErrorCode(), -2);
    // The cast chooses between the overloads for a channel list and for region data, as a bare
    // nullptr would be ambiguous.
    EXPECT_EQ(file.WTChannelInfo(static_cast<const RIChannelList*>(nullptr)).getErrorCode(), -1);
    EXPECT_STREQ(file.WTChannelInfo(static_cast<TUtils::TkRegionData*>(nullptr)).getErrorString().ptr(),
                 "[ExrFile::WTChannelInfo] No region data specified");
  }
  {  // a region of another size than the resolution is refused
    ExrFile file(kExrSinglePart);
    ASSERT_FALSE(file.Create(dir.file("b.exr").c_str(), nullptr).error());
    ASSERT_FALSE(file.WTResolution(30, 18, 1.0f).error());
    // The 24 x 18 region is accepted as a source of channel descriptions although the resolution
    // says 30 x 18. The sizes are compared when its pixels are written.
    ASSERT_FALSE(file.WTChannelInfo(r.region.get()).error());
    const ErrorCode e = file.WTRegion(r.region.get(), -1, 0, 0);
    const std::string text = e.getErrorString().ptr();
    EXPECT_NE(text.find("does not match the resolution"), std::string::npos) << text;
  }
  {  // a file that cannot be made
    ExrFile file(kExrSinglePart);
    ErrorCode e = writeExr(file, dir.file("no/such/folder/c.exr"), r, kBitsFloat);
    ASSERT_TRUE(e.error());
    EXPECT_STREQ(e.head()->name, "ExrFileData::createFile");
    // rfind with position 0 tests for a prefix, since the rest of the message is the reason for
    // the failure and may differ between systems.
    EXPECT_EQ(std::string(e.head()->message).rfind("Error creating OpenExr file: ", 0), 0u) << e.head()->message;
  }
  {  // scanline files take tile and render-region settings without using them
    ExrFile file(kExrSinglePart);
    // Taken into account, this region would give a window from (2, 2) to (5, 5). The data window
    // checked below stays the full image.
    const int region[5] = {1, 2, 2, 4, 4};
    const int tiles[3] = {8, 8, 1};
    ASSERT_FALSE(writeExr(file, dir.file("d.exr"), r, kBitsFloat, nullptr, region, tiles).error());
    ASSERT_FALSE(file.Close().error());
    Imf::InputFile in(dir.file("d.exr").c_str());
    EXPECT_EQ(in.header().dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(23, 17)));
  }
}

// The window shrinks to the smallest box around the pixels with nonzero alpha. If alpha is zero
// everywhere there is no such box, and the full image is kept.
TEST(ExrFileWriter, AutoCropKeepsTheWholeImageWithoutAlpha) {
  const struct {
    bool alphaSomewhere;
    Imath::Box2i window;
  } cases[] = {{false, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(23, 17))},
               {true, Imath::Box2i(Imath::V2i(3, 5), Imath::V2i(10, 6))}};
  for (const auto& c : cases) {
    TempFolder dir;
    RenderChannels r;
    r.add(2, 126, "RGB");
    r.add(2, 125, "Alpha");
    r.fill();
    r.region->getChannel(1)->buffer->fill(0);
    if (c.alphaSomewhere) {
      // These two pixels are opposite corners of the expected window. The second is negative, so a
      // test for alpha above zero would lose it and end the box at (3, 5).
      r.region->at<float>(1, 3, 5) = 1.0f;
      r.region->at<float>(1, 10, 6) = -0.5f;
    }
    // Works on the data object directly, without ExrFile around it. Its methods report through the
    // ErrorCode passed in, so e is checked after the calls that take it.
    ExrFileData data(false);
    data.setFileName(dir.file("crop.exr").c_str());
    data.setResolution(24, 18, 1.0f);
    data.setAutoCrop(1);
    data.setBitsPerChannel(kBitsFloat);
    ErrorCode e;
    TUtils::RegionChannelCallback* list[] = {r.callbacks[0].get(), r.callbacks[1].get()};
    const RIChannelList channels{2, list};
    data.setChannels(e, &channels);
    ASSERT_FALSE(e.error());
    data.writeRegion(e, r.region.get());
    ASSERT_FALSE(e.error());
    data.close(e);
    ASSERT_FALSE(e.error());
    Imf::InputFile in(dir.file("crop.exr").c_str());
    EXPECT_EQ(in.header().dataWindow(), c.window);
    if (c.alphaSomewhere) {
      const std::vector<float> red = readChannel(dir.file("crop.exr"), 0, "R");
      // readChannel counts from the window's corner while value counts over the whole region, so
      // element 0 here is region pixel 5 * 24 + 3 = 123.
      EXPECT_EQ(red[0], FilledRegion::value(0, 5 * 24 + 3, 0));  // the window's first pixel is (3, 5)
    }
  }
}

// Collects what ReadFile hands over: the channel descriptions and each channel's elements.
struct ExrCollector : RIFileCallback {
  int width = 0, height = 0;
  std::vector<std::tuple<int, int, std::string>> infos;  // kind, type id, name
  // Keyed by the channel index that ReadFile passes, which the tests match with the position in
  // infos.
  std::map<int, std::vector<float>> data;
  bool onResolution(int w, int h, float) override {
    width = w, height = h;
    return true;
  }
  bool onChannelCount(int) override { return true; }
  bool onChannelInfo(int, int type, int alias, const char* name) override {
    infos.emplace_back(type, alias, name);
    return true;
  }
  bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int, int, int, int, int, int) override {
    std::vector<float>& d = data[index];
    // An element holds elementSize() / 4 floats, so an RGB channel of 432 pixels gives 1296. The
    // vector is resized and filled from the start, so a second call for the same index would
    // replace the first one's data.
    d.resize(size_t(count) * size_t(buffer->elementSize() / 4));
    buffer->copyElements(d.data(), 0, count);
    return true;
  }
};

TEST(ExrFileReader, MultichannelRoundTrip) {
  TempFolder dir;
  RenderChannels r;
  r.add(2, 126, "RGB");
  r.add(2, 125, "Alpha");
  r.add(1, 117, "Z");
  r.add(2, 102, "reflection");
  r.add(5, 143, "P");
  r.add(3, 160, "uv");
  r.add(4, 150, "id");  // integer channels are not read back
  r.fill();
  ExrFile out(kExrSinglePart);
  const std::string path = dir.file("round.exr");
  ASSERT_FALSE(writeExr(out, path, r, kBitsFloat).error());
  ASSERT_FALSE(out.Close().error());

  ExrFile in(kExrSinglePart);
  ASSERT_FALSE(in.Open(path.c_str(), nullptr).error());
  ExrCollector got;
  ASSERT_EQ(in.ReadFile(&got), 0);
  EXPECT_EQ(got.width, 24);
  EXPECT_EQ(got.height, 18);
  // The header's sorted order: A, B, G, R, P.*, Z, reflection.*, uv.*.
  const std::vector<std::tuple<int, int, std::string>> expected = {
      {2, 125, "Alpha"}, {2, 126, "RGB"}, {5, 1000, "P"}, {1, 117, "Z"}, {2, 102, "reflection"}, {3, 1000, "uv"}};
  // A group stands where its first channel sorts, so B puts RGB ahead of P. Type ids survive only
  // in part: reflection returns as 102, but P, written as 143, and uv, written as 160, both return
  // as 1000.
  EXPECT_EQ(got.infos, expected);
  const int n = 24 * 18;
  for (int i = 0; i < n; i += 41) {
    // The two indices differ: data goes by reading order, value by the order of the add calls, so
    // RGB is 1 in one and 0 in the other. Components are back in R, G, B order although the header
    // sorts B first.
    EXPECT_EQ(got.data[1][size_t(3 * i + 2)], FilledRegion::value(0, i, 2));  // RGB blue
    // The file's single A channel comes back as an element of three floats, hence the stride of 3.
    EXPECT_FLOAT_EQ(got.data[0][size_t(3 * i + 1)], FilledRegion::value(1, i, 1));
    EXPECT_EQ(got.data[2][size_t(3 * i + 0)], FilledRegion::value(4, i, 0));  // P.X
    EXPECT_EQ(got.data[5][size_t(2 * i + 1)], FilledRegion::value(5, i, 1));  // uv.Y
  }
  EXPECT_FALSE(in.Close().error());
}

TEST(ExrFileReader, GroupsAndWindows) {
  TempFolder dir;
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(7, 5));
  const Imath::Box2i data(Imath::V2i(-2, 3), Imath::V2i(4, 9));  // partly outside the display window
  const std::string path = dir.file("groups.exr");
  auto value = [](int x, int y) { return float(x * 10 + y); };
  exrtest::writeTestFile(path, data,
                         {{"lone.Y", Imf::FLOAT, value}, {"t.X", Imf::HALF, value}, {"t.Y", Imf::FLOAT, value}},
                         Imf::ZIP_COMPRESSION, &display);

  ExrFile in(kExrSinglePart);
  ASSERT_FALSE(in.Open(path.c_str(), nullptr).error());
  ExrCollector got;
  ASSERT_EQ(in.ReadFile(&got), 0);
  // A group's kind follows its number of components: lone.Y by itself is a scalar, while t.X and
  // t.Y make a pair even though one is HALF and the other FLOAT.
  const std::vector<std::tuple<int, int, std::string>> expected = {{1, 1000, "lone"}, {3, 1000, "t"}};
  EXPECT_EQ(got.infos, expected);
  ASSERT_EQ(got.width, 8);
  const std::vector<float>& lone = got.data[0];
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // The image has the display window's size, and pixels outside the data window read as zero.
      // The windows overlap in x 0 to 4 and y 3 to 5. The stored values count from the data
      // window's corner (-2, 3), so pixel (0, 3) holds value(2, 0) = 20.
      const bool inside = x <= 4 && y >= 3;
      EXPECT_EQ(lone[size_t(y * 8 + x)], inside ? value(x + 2, y - 3) : 0.0f) << x << "," << y;
    }
  ExrFile closed(kExrSinglePart);
  // This object was not opened, so ReadFile has to answer with its own code and not touch the
  // collector's earlier results.
  EXPECT_EQ(closed.ReadFile(&got), kExrReadNoFile);
  EXPECT_TRUE(closed.Open(dir.file("missing.exr").c_str(), nullptr).error());
}

}  // namespace
