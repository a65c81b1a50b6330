// The image writer and the save procedures behind it: per-channel file names, one tkimg or
// multichannel OpenEXR file, per-channel image files of every format, the writer's interfaces
// and settings. Files are read back by the OpenEXR library, the tkimg walk and oiiotool.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfMultiPartInputFile.h>
#include <ImfStringAttribute.h>
#include <ImfTiledInputFile.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "imagefiles/defaultimagewriter.h"
#include "imagefiles/multichannelsave.h"
#include "imagefiles/tests/tkimg_testutil.h"
#include "imageio/teskinfomap.h"
#include "output/pixelformats.h"
#include "testsupport/shell.h"

namespace {

using namespace tkimgtest;
using TUtils::DefaultImageWriter;
using TUtils::ErrorCode;

// The sides differ so that swapped dimensions show up when a file is read back. The oiiotool check
// further down looks for the literal 32x20, so it has to change together with these.
constexpr int kWidth = 32, kHeight = 20;

// A synthetic render: colour, alpha, depth, normals and an object id, and the writer that
// describes it; the process-wide description is emptied again afterwards.
struct SyntheticRender {
  // The writer is handed raw pointers to this region and to the callbacks that r owns. Declared
  // first, r is destroyed last, after the writer and the list.
  FilledRegion r{0, 0, kWidth, kHeight};
  DefaultImageWriter writer;
  // Pointers borrowed from r.callbacks, in the order in which the channels were added.
  std::vector<TUtils::RegionChannelCallback*> list;

  // The order matters: channels are added, then filled, and only then described to the writer,
  // which takes its pointers from the finished region and list.
  SyntheticRender() {
    // Channel indices follow these calls: 0 colour, 1 alpha, 2 depth, 3 normals, 4 object id. The
    // overwriting loop below and the tiled test's getChannel(2) depend on that order.
    r.add(2, 126, "RGB");
    r.add(2, 125, "Alpha");
    r.add(1, 117, "Z Depth");
    r.add(5, 145, "normals");
    r.add(4, 150, "object id");
    // Filling has to come before the loop below, which replaces the values of channels 0 and 1.
    // Element 100, component 1 becomes (100 + 7) % 97 = 10, stored as 10 / 96.
    r.fill();
    // Colours between 0 and 1, so that 8-bit formats keep them apart.
    for (int c : {0, 1})
      for (int i = 0; i < kWidth * kHeight; ++i)
        for (int k = 0; k < 3; ++k)
          static_cast<float*>(r.region->getChannel(c)->buffer->getElement(i))[k] = float((i + k * 7) % 97) / 96.0f;
    for (auto& cb : r.callbacks) list.push_back(cb.get());
    writer.setHeaderFlags(32);
    writer.setWidth(kWidth);
    writer.setHeight(kHeight);
    writer.setPixelAspect(1.0f);
    // A first value of -1 means that no render region is set, so the whole image is saved; the
    // tiled test tells its cases apart by the same value.
    const int region[5] = {-1, 0, 0, 0, 0};
    writer.setRegion(region);
    writer.setChannelList(int(list.size()), list.data());
    const CameraInfo camera = sampleCamera();
    writer.setCameraInfo(&camera);
    writer.setSceneInfo(3, "scene.max");
    writer.setRegionData(r.region.get());
    TeskInfoMap info(nullptr);
    // This entry has to come back as the string attribute teskInfo/renderer in the OpenEXR test.
    info.set("renderer", "test");
    writer.setTeskInfo(info);
  }
  // The body of a destructor runs before the members are destroyed, so the writer lets go of the
  // callbacks and the region while both still exist.
  ~SyntheticRender() {
    writer.setChannelList(0, nullptr);
    writer.setRegionData(nullptr);
    writer.setSceneInfo(0, nullptr);
    // The map is global: without this the renderer entry would still be there for the next test.
    globalTeskInfoMap().clear();
  }
  // The frame number reaches the file name only with kWriteFrameNumbered: one test below passes 12
  // for each case and expects 0012 in a single name.
  void write(ErrorCode& e, const std::string& name, int flags, int frame = 0) {
    writer.writeImage(e, name.c_str(), -1, r.region.get(), flags, frame);
  }
};

// Paths are relative to the folder and include subfolders, so comparing the whole set also catches
// stray files. The set makes the order of the directory walk irrelevant.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), folder).string());
  return names;
}

// Keeps the order of the tags in the file, because the caller compares sequences and not just
// contents.
std::vector<uint32_t> tagIds(const std::string& path) {
  std::vector<uint32_t> ids;
  for (const WalkedTag& t : walkTags(readBytes(path))) ids.push_back(t.header.id);
  return ids;
}

TEST(ChannelFileNames, BuiltFromTheChannel) {
  // Colour, under alias 126 or 1, keeps the plain base name unless colorInSubFolder turns it into
  // "rgba". Other channels add their name before the extension. A folder keeps the spaces of the
  // channel name where the file name gets underscores, as in "Z Depth\beauty.Z_Depth.exr". A base
  // without a folder part gains none, yet the result is still true.
  const struct {
    const char* base;
    int alias;
    const char* channel;
    char separator;
    bool frameNumbered, subFolders, colorInSubFolder;
    const char* expected;
    bool inFolder;
  } cases[] = {
      {"C:\\out\\beauty.exr", 117, "Z Depth", '.', false, true, false, "C:\\out\\Z Depth\\beauty.Z_Depth.exr", true},
      {"C:\\out\\beauty.exr", 117, "Z Depth", '_', false, false, false, "C:\\out\\beauty_Z_Depth.exr", false},
      {"C:\\out\\beauty.exr", 126, "RGB", '.', false, false, false, "C:\\out\\beauty.exr", false},
      {"C:\\out\\beauty.exr", 1, "RGB", '.', false, true, false, "C:\\out\\beauty.exr", false},
      {"C:\\out\\beauty.exr", 126, "RGB", '.', false, true, true, "C:\\out\\rgba\\beauty.rgba.exr", true},
      {"out/beauty.png", 150, "id", '.', true, false, false, "out/beauty.id.0007.png", false},
      {"beauty.exr", 150, "id", '.', false, true, false, "beauty.id.exr", true},
      // Names from scene files never lead out of the base name's folder.
      {"out/beauty.exr", 150, "..\\..\\evil", '.', false, true, false, "out/.._.._evil/beauty.______evil.exr", true},
      {"out/beauty.exr", 150, "..", '.', false, true, false, "out/__/beauty.__.exr", true},
      {"out/beauty.exr", 150, "a/b:c", '.', false, true, false, "out/a_b_c/beauty.a_b_c.exr", true},
  };
  // Separators and colons become underscores in both places, and dots too in the file name:
  // "..\..\evil" turns into six underscores and "evil" there, while the folder is ".._.._evil". A
  // folder named just ".." becomes "__".
  for (const auto& c : cases) {
    char out[kSaveFileNameBytes];
    const TUtils::ChannelInfo info{1, c.channel, c.alias};
    // Frame 7 at 4 digits gives "0007", placed after the channel name, and only in the case that
    // sets frameNumbered.
    const bool inFolder = makeChannelFileName(c.base, info, c.separator, c.frameNumbered, 7, 4, out, int(sizeof out),
                                              c.subFolders, c.colorInSubFolder);
    EXPECT_STREQ(out, c.expected) << c.channel;
    EXPECT_EQ(inFolder, c.inFolder) << c.channel;
  }
  // Eight bytes hold seven characters and the terminator, so the name is cut right after "folder/"
  // instead of running past the buffer.
  char small[8];
  const TUtils::ChannelInfo info{1, "long channel name", 150};
  makeChannelFileName("folder/beauty.exr", info, '.', false, 0, 4, small, int(sizeof small), false, false);
  EXPECT_STREQ(small, "folder/");
}

TEST(ImageWriter, PicksPerChannelOrMultichannelFiles) {
  // A tkimg name gives one file without any flag, an exr name only with kWriteMultichannelExr; the
  // other cases give one file per channel. Upper-case extensions select the same format and keep
  // their spelling. The skip flags remove the ".Alpha" file or the file with the plain name.
  const struct {
    const char* name;
    int flags;
    std::set<std::string> files;
  } cases[] = {
      {"shot.tkimg", 0, {"shot.tkimg"}},
      {"shot.exr", TUtils::kWriteMultichannelExr, {"shot.exr"}},
      {"shot.TKIMG", TUtils::kWriteFrameNumbered, {"shot.0012.TKIMG"}},
      {"shot.exr", 0, {"shot.exr", "shot.Alpha.exr", "shot.Z_Depth.exr", "shot.normals.exr", "shot.object_id.exr"}},
      {"shot.JPEG",
       TUtils::kWriteSkipAlpha,
       {"shot.JPEG", "shot.Z_Depth.JPEG", "shot.normals.JPEG", "shot.object_id.JPEG"}},
      {"shot.png",
       TUtils::kWriteSkipColor,
       {"shot.Alpha.png", "shot.Z_Depth.png", "shot.normals.png", "shot.object_id.png"}},
      {"shot.tif", 0, {"shot.tif", "shot.Alpha.tif", "shot.Z_Depth.tif", "shot.normals.tif", "shot.object_id.tif"}},
  };
  // Folder and render are made anew for each case, so files of the case before cannot satisfy or
  // spoil the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    SyntheticRender render;
    ErrorCode e;
    render.write(e, dir.file(c.name), c.flags, 12);
    EXPECT_FALSE(e.error()) << e.getErrorString().ptr();
    EXPECT_EQ(filesIn(dir.path()), c.files);
    // The names are checked on every machine; opening the files with oiiotool is an extra that is
    // skipped where the tool is not installed.
    if (!testsupport::haveTool("oiiotool")) continue;
    for (const std::string& f : c.files) {
      if (f.find("tkimg") != std::string::npos || f.find("TKIMG") != std::string::npos) continue;
      const auto res = testsupport::runCommand("oiiotool --info " + testsupport::shellQuote(dir.file(f)) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << f << ": " << res.output;
      // The tool pads its sizes with spaces, as in "32 x   20", so they are removed first. The
      // colon and the comma in the search text keep a size such as 132x20 from matching.
      std::string compact = res.output;
      compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
      EXPECT_NE(compact.find(":32x20,"), std::string::npos) << f << ": " << res.output;
    }
  }
}

TEST(ImageWriter, MultichannelExrHoldsTheRender) {
  TempFolder dir;
  SyntheticRender render;
  ErrorCode e;
  const std::string path = dir.file("render.exr");
  render.write(e, path, TUtils::kWriteMultichannelExr);
  ASSERT_FALSE(e.error()) << e.getErrorString().ptr();
  Imf::InputFile in(path.c_str());
  std::vector<std::string> names;
  for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) names.push_back(it.name());
  // The library lists channels sorted by name, upper case before lower case. Colour, alpha and
  // depth get the standard letters, a vector gets one suffix per component, and a single value
  // keeps its channel name, here with the space that file names would replace.
  EXPECT_EQ(names,
            (std::vector<std::string>{"A", "B", "G", "R", "Z", "normals.X", "normals.Y", "normals.Z", "object id"}));
  const auto* info = in.header().findTypedAttribute<Imf::StringAttribute>("teskInfo/renderer");
  // The typed lookup gives null for a missing attribute and for one of another type, so this has
  // to stop the test before the value is read.
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->value(), "test");
  if (testsupport::haveTool("exrinfo")) {
    const auto res = testsupport::runCommand("exrinfo -v " + testsupport::shellQuote(path) + " 2>&1");
    EXPECT_EQ(res.exitCode, 0) << res.output;
    EXPECT_NE(res.output.find("normals.X"), std::string::npos) << res.output;
  }
  if (testsupport::haveTool("oiiotool")) {
    // oiiotool reads every channel and computes their statistics.
    const auto res = testsupport::runCommand("oiiotool " + testsupport::shellQuote(path) + " --printstats 2>&1");
    EXPECT_EQ(res.exitCode, 0) << res.output;
    EXPECT_NE(res.output.find("Stats Min"), std::string::npos) << res.output;
  }
}

TEST(ImageWriter, MultichannelExrInPartsWhenAsked) {
  TempFolder dir;
  SyntheticRender render;
  TUtils::exrMultichannelKind = kExrMultiPart;
  ErrorCode e;
  const std::string path = dir.file("parts.exr");
  render.write(e, path, TUtils::kWriteMultichannelExr);
  // The kind is a global setting. It goes back before the ASSERT, which leaves the function on
  // failure and would otherwise hand the multi-part setting to later tests.
  TUtils::exrMultichannelKind = kExrSinglePart;
  ASSERT_FALSE(e.error()) << e.getErrorString().ptr();
  Imf::MultiPartInputFile in(path.c_str());
  // Keyed by part name, so the order of the parts in the file does not matter, while the channels
  // inside a part stay in the library's name order.
  std::map<std::string, std::vector<std::string>> parts;
  for (int i = 0; i < in.parts(); ++i)
    for (auto it = in.header(i).channels().begin(); it != in.header(i).channels().end(); ++it)
      parts[in.header(i).name()].push_back(it.name());
  // The first part has no name and holds colour, alpha and depth. A vector gets a part of its own,
  // with the bare letters X, Y and Z instead of "normals.X", and the single-value channel goes to
  // "other".
  const std::map<std::string, std::vector<std::string>> expected = {
      {"", {"A", "B", "G", "R", "Z"}}, {"normals", {"X", "Y", "Z"}}, {"other", {"object id"}}};
  EXPECT_EQ(parts, expected);
}

TEST(MultichannelSave, FormatByExtension) {
  // This entry point only knows formats that hold all channels in one file. PNG is therefore
  // refused here, although writeImage saves it as one file per channel.
  const struct {
    const char* name;
    int code;
    bool tkimg;
  } cases[] = {
      {"a.TKIMG", 0, true},
      {"a.Exr", 0, false},
      {"a.png", TUtils::IMG_ERROR_UNSUPPORTED, false},
      {"a.", TUtils::IMG_ERROR_UNSUPPORTED, false},
      {"a.xyz", TUtils::IMG_ERROR_UNSUPPORTED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    SyntheticRender render;
    ErrorCode e;
    SaveMultichannelImage(e, dir.file(c.name).c_str(), &render.writer, nullptr, false, 0, 4, nullptr);
    EXPECT_EQ(e.getErrorCode(), c.code) << e.getErrorString().ptr();
    if (c.code) continue;
    const Bytes bytes = readBytes(dir.file(c.name));
    // The magic number needs four bytes, so a shorter file has to end the test before u32At reads
    // them.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(u32At(bytes, 0) == kTkimgMagic, c.tkimg);
  }
}

TEST(MultichannelSave, TkimgTags) {
  // The first six tags are present even without region data. Region data adds five, one for each
  // channel of the render, and the information source adds 275 after them.
  const struct {
    bool regionData, info;
    std::vector<uint32_t> tags;
  } cases[] = {
      {false, false, {256, 265, 257, 262, 264, 267}},
      {true, false, {256, 265, 257, 262, 264, 267, 258, 258, 258, 260, 261}},
      {true, true, {256, 265, 257, 262, 264, 267, 258, 258, 258, 260, 261, 275}},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    SyntheticRender render;
    if (!c.regionData) render.writer.setRegionData(nullptr);
    ErrorCode e;
    const std::string path = dir.file("t.tkimg");
    SaveTKIMGFile(e, path.c_str(), &render.writer, c.info ? &render.writer : nullptr);
    ASSERT_FALSE(e.error()) << e.getErrorString().ptr();
    std::vector<uint32_t> ids = tagIds(path);
    ASSERT_FALSE(ids.empty());
    // The list of information tags closes the file in each case, so it is checked here once and
    // dropped before the comparison with the table.
    EXPECT_EQ(ids.back(), uint32_t(kTagInfoTags));
    // Only the stretch between the six leading tags and a closing 275 is sorted; the rest must
    // already be in place. Without region data exactly six ids remain and that stretch is empty.
    ids.pop_back();
    // The channels' tags come in the order their compression ends on the worker threads.
    std::sort(ids.begin() + 6, ids.end() - (c.info ? 1 : 0));
    EXPECT_EQ(ids, c.tags);
  }
}

TEST(MultichannelSave, FailuresCarryTheStepsCode) {
  TempFolder dir;
  SyntheticRender render;
  // One error object serves all three saves, so each failure has to replace the code and the text
  // of the one before.
  ErrorCode e;
  // The folder "missing" is never created, so the file cannot be opened. The two formats report
  // this with different codes, -4 here and -3 for tkimg.
  SaveEXRFile(e, dir.file("missing/x.exr").c_str(), &render.writer, &render.writer);
  EXPECT_EQ(e.getErrorCode(), -4);
  EXPECT_STREQ(e.getErrorString().ptr(), "[SaveEXRFile] Error writing render region to raw image file.");
  SaveTKIMGFile(e, dir.file("missing/x.tkimg").c_str(), &render.writer, nullptr);
  EXPECT_EQ(e.getErrorCode(), -3);
  // The next path lies in an existing folder, so the failure comes from the zero width. This goes
  // last because the writer stays unusable for a normal save afterwards.
  render.writer.setWidth(0);
  SaveEXRFile(e, dir.file("x.exr").c_str(), &render.writer, nullptr);
  EXPECT_STREQ(e.getErrorString().ptr(), "[SaveEXRFile] Error writing channel list.");
}

TEST(ImageWriter, InterfacesAndSettings) {
  DefaultImageWriter writer;
  const uint64_t ids[] = {2005120902u, 2007020801u, 2007101701u, 2007111501u, 2007111505u, 2008012306u,
                          2010050702u, 2010081801u, 2010110901u, 2014100901u, 2015111116u};
  std::set<PluginInterface*> faces;
  for (uint64_t id : ids) {
    PluginInterface* face = writer.newInterface(id);
    ASSERT_NE(face, nullptr) << id;
    EXPECT_EQ(face->getInterfaceID(), id);
    // The cast picks the PluginBase part of the writer, so that both sides of the comparison have
    // the same pointer type.
    EXPECT_EQ(face->getPlugin(), static_cast<PluginBase*>(&writer));
    // rfind with position 0 can only match at the start, so a result of 0 means that the name
    // begins with "EXT_".
    EXPECT_EQ(std::string(face->getInterfaceName()).rfind("EXT_", 0), 0u);
    faces.insert(face);
  }
  // A set drops duplicates, so equal sizes prove that no two ids share an interface pointer.
  EXPECT_EQ(faces.size(), std::size(ids));
  EXPECT_EQ(writer.newInterface(2005120901u), nullptr);

  // Interfaces that share an operation's name each set their own format's value.
  const int png = pngBitsPerChannel, tiff = tiffBitsPerChannel, sgi = sgiBitsPerChannel, exr = exrBitsPerChannel;
  // static_cast does no check at run time, so each id has to be paired with the interface type
  // that belongs to it.
  static_cast<TUtils::PngSettingsInterface*>(writer.newInterface(2007111501u))->setBitsPerChannel(16);
  static_cast<TUtils::TiffSettingsInterface*>(writer.newInterface(2008012306u))->setBitsPerChannel(32);
  static_cast<TUtils::SgiSettingsInterface*>(writer.newInterface(2010050702u))->setBitsPerChannel(16);
  static_cast<TUtils::ExrSettingsInterface*>(writer.newInterface(2007020801u))->setBitsPerChannel(16);
  EXPECT_EQ(pngBitsPerChannel, 16);
  EXPECT_EQ(tiffBitsPerChannel, 32);
  EXPECT_EQ(sgiBitsPerChannel, 16);
  EXPECT_EQ(exrBitsPerChannel, 16);
  // These are globals that other tests read. The checks above are EXPECTs, which carry on after a
  // failure, so this line is still reached.
  pngBitsPerChannel = png, tiffBitsPerChannel = tiff, sgiBitsPerChannel = sgi, exrBitsPerChannel = exr;

  ImageFilterEntry entry{};
  // Valid indices run from 0 to 10 with tkimg last; 11 and -1 test both sides of that range.
  EXPECT_EQ(writer.getNumFormats(), 11);
  EXPECT_TRUE(writer.getFormatInfo(10, &entry));
  EXPECT_STREQ(entry.extensions, "tkimg");
  EXPECT_FALSE(writer.getFormatInfo(11, &entry));
  EXPECT_FALSE(writer.getFormatInfo(-1, &entry));

  char name[16];
  writer.makeFileName("frame.exr", nullptr, TUtils::kWriteFrameNumbered, 42, name, int(sizeof name));
  EXPECT_STREQ(name, "frame.0042.exr");
  // The size passed is 8 although the buffer has 16 bytes: the argument sets the limit, leaving
  // seven characters and the terminator.
  writer.makeFileName("a-very-long-name.exr", nullptr, 0, 0, name, 8);
  EXPECT_STREQ(name, "a-very-");

  TUtils::ImageWriterInterface* made = TUtils::createDefaultImageWriter();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getNumFormats(), 11);
  // What the factory made goes back through its own release function, which also has to accept
  // null.
  TUtils::releaseDefaultImageWriter(made);
  TUtils::releaseDefaultImageWriter(nullptr);
}

}  // namespace

namespace {

TEST(ImageWriter, TiledExrTakesTheImageBucketByBucket) {
  // Tile counts round up: 20 rows in tiles of 8 need 3, and a region of 20 by 10 needs 3 by 2. The
  // region's corner at 4, 6 is no multiple of the tile size, so tiles have to be counted from the
  // region and not from the image.
  const struct {
    int region[5];  // flag, x, y, width, height
    int tileW, tileH;
    int tilesX, tilesY;
  } cases[] = {
      {{-1, 0, 0, 0, 0}, 16, 8, 2, 3},   // edge tiles clipped to the image
      {{1, 4, 6, 20, 10}, 8, 8, 3, 2},   // over the render region only
      {{-1, 0, 0, 0, 0}, 64, 64, 1, 1},  // one tile larger than the image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tileW);
    TempFolder dir;
    SyntheticRender render;
    render.writer.setRegion(c.region);
    render.writer.setTileInfo0(c.tileW);
    render.writer.setTileInfo1(c.tileH);
    TUtils::exrMultichannelKind = kExrTiled;
    ErrorCode e;
    const std::string path = dir.file("tiles.exr");
    render.write(e, path, TUtils::kWriteMultichannelExr);
    // The global kind and the tile sizes are reset before the ASSERT below can leave the test.
    TUtils::exrMultichannelKind = kExrSinglePart;
    render.writer.setTileInfo0(0);
    render.writer.setTileInfo1(0);
    ASSERT_FALSE(e.error()) << e.getErrorString().ptr();
    Imf::TiledInputFile in(path.c_str());
    EXPECT_EQ(in.tileXSize(), unsigned(c.tileW));
    EXPECT_EQ(in.tileYSize(), unsigned(c.tileH));
    EXPECT_EQ(in.numXTiles(), c.tilesX);
    EXPECT_EQ(in.numYTiles(), c.tilesY);
    // The bounds of a data window are inclusive, hence the -1: a region from row 6 with 10 rows
    // ends at row 15.
    const Imath::Box2i dw = in.header().dataWindow();
    const bool region = c.region[0] != -1;
    EXPECT_EQ(dw.min.x, region ? c.region[1] : 0);
    EXPECT_EQ(dw.max.y, region ? c.region[2] + c.region[4] - 1 : kHeight - 1);
    // Every tile was written: each pixel of the depth channel reads back as written (in floats).
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    // Starts at -1, the value that a pixel keeps if no tile delivers it.
    std::vector<float> z(size_t(w) * size_t(h), -1.0f);
    Imf::FrameBuffer fb;
    // Make takes the address of the window's first pixel and works out the offset itself, so pixel
    // (4, 6) of the region case lands in z[0]. The strides are in bytes.
    fb.insert("Z", Imf::Slice::Make(Imf::FLOAT, z.data(), dw, 4, size_t(w) * 4));
    in.setFrameBuffer(fb);
    in.readTiles(0, in.numXTiles() - 1, 0, in.numYTiles() - 1);
    for (int y = dw.min.y; y <= dw.max.y; y++)
      for (int x = dw.min.x; x <= dw.max.x; x++) {
        // The source is indexed over the whole image, the result over the window. Pixel (5, 7) of
        // the region case is element 7 * 32 + 5 = 229 here and 1 * 20 + 1 = 21 in z.
        const float written = *static_cast<float*>(render.r.region->getChannel(2)->buffer->getElement(y * kWidth + x));
        EXPECT_EQ(z[size_t(y - dw.min.y) * size_t(w) + size_t(x - dw.min.x)], written) << x << "," << y;
      }
    if (testsupport::haveTool("exrheader")) {
      const auto res = testsupport::runCommand("exrheader " + testsupport::shellQuote(path) + " 2>&1");
      EXPECT_EQ(res.exitCode, 0) << res.output;
      EXPECT_NE(res.output.find("single level"), std::string::npos) << res.output;
    }
  }
}

}  // namespace
