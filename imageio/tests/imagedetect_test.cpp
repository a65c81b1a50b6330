// Format detection by content (hand-made headers, files written by ImageMagick, the shared
// corpus), by name, and the retry rules of the image-file open.
#include "imageio/imagedetect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"
#include "testsupport/buildpaths.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::TempFolder;

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes withSize(Bytes b, size_t size) {
  b.resize(size, 0);
  return b;
}

// An 18-byte TGA header: image type, width, height, pixel depth.
Bytes tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth) {
  Bytes b(18, 0);
  b[2] = type;
  b[12] = uint8_t(width), b[13] = uint8_t(width >> 8);
  b[14] = uint8_t(height), b[15] = uint8_t(height >> 8);
  b[16] = depth;
  return b;
}

void putBE16(Bytes& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void putBE32(Bytes& b, size_t at, uint32_t v) {
  putBE16(b, at, v >> 16);
  putBE16(b, at + 2, v & 0xFFFF);
}

// A 26-byte PSD file header.
Bytes psdHeader(unsigned version, unsigned channels, uint32_t height, uint32_t width, unsigned depth, unsigned mode) {
  Bytes b = text("8BPS");
  b.resize(26, 0);
  putBE16(b, 4, version);
  putBE16(b, 12, channels);
  putBE32(b, 14, height);
  putBE32(b, 18, width);
  putBE16(b, 22, depth);
  putBE16(b, 24, mode);
  return b;
}

Bytes ddsHeader() {
  Bytes b = text("DDS ");
  b.resize(128, 0);
  b[4] = 124;
  return b;
}

// A whole 2 x 1 Softimage PIC: header, one uncompressed RGB packet, one pixel row.
Bytes picFile() {
  Bytes b(104, 0);
  putBE32(b, 0, 0x5380F634u);
  std::memcpy(&b[8], "hand-made", 9);
  std::memcpy(&b[88], "PICT", 4);
  putBE16(b, 92, 2);               // width
  putBE16(b, 94, 1);               // height
  putBE32(b, 96, 0x3F800000u);     // pixel ratio 1.0
  putBE16(b, 100, 3);              // both fields
  Bytes packet = {0, 8, 0, 0xE0};  // last packet, 8 bits, uncompressed, red green blue
  b.insert(b.end(), packet.begin(), packet.end());
  Bytes pixels = {255, 0, 0, 0, 0, 255};
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

enum {
  NONE = -1,
  ROW_PNG = 0,
  ROW_TGA,
  ROW_JPG,
  ROW_BMP,
  ROW_EXR,
  ROW_HDR,
  ROW_SGI,
  ROW_PIC,
  ROW_TIF,
  ROW_PSD,
};

struct ContentCase {
  const char* name;
  Bytes bytes;
  int row;
};

std::vector<ContentCase> contentCases() {
  Bytes tga = tgaHeader(2, 8, 8, 24);
  return {
      {"png signature", text("\x89PNG\r\n\x1a\n"), ROW_PNG},
      {"png signature cut short", text("\x89PNG\r\n\x1a"), NONE},
      {"jpeg with APP0", {0xFF, 0xD8, 0xFF, 0xE0}, ROW_JPG},
      {"jpeg with SOF0 at once", {0xFF, 0xD8, 0xFF, 0xC0}, ROW_JPG},
      {"jpeg marker below 0xC0", {0xFF, 0xD8, 0xFF, 0xBF}, NONE},
      {"bmp", text("BM"), ROW_BMP},
      {"a lone B", text("B"), NONE},
      {"exr", {0x76, 0x2F, 0x31, 0x01}, ROW_EXR},
      {"radiance", text("#?RADIANCE\n"), ROW_HDR},
      {"sgi", {0x01, 0xDA}, ROW_SGI},
      {"pic", picFile(), ROW_PIC},
      {"tiff little-endian", {'I', 'I', 0x2A, 0}, ROW_TIF},
      {"tiff big-endian", {'M', 'M', 0, 0x2A}, ROW_TIF},
      {"tiff with mixed byte order", {'I', 'I', 0, 0x2A}, NONE},
      // BigTIFF and DDS are known by their extension alone.
      {"bigtiff little-endian", {'I', 'I', 0x2B, 0, 8, 0, 0, 0}, NONE},
      {"bigtiff big-endian", {'M', 'M', 0, 0x2B, 0, 8, 0, 0}, NONE},
      {"tga true colour", tga, ROW_TGA},
      {"tga of 17 bytes", withSize(tga, 17), NONE},
      {"tga run-length grey", tgaHeader(11, 8, 8, 8), ROW_TGA},
      {"tga colour-mapped 16 bits", tgaHeader(1, 3, 2, 16), ROW_TGA},
      {"tga depth 5", tgaHeader(2, 1, 1, 5), ROW_TGA},
      {"tga depth 12", tgaHeader(2, 1, 1, 12), NONE},
      {"tga type 4", tgaHeader(4, 8, 8, 24), NONE},
      {"tga width 0", tgaHeader(2, 0, 8, 24), NONE},
      {"tga negative height", tgaHeader(2, 8, 0x8000, 24), NONE},
      {"psd", psdHeader(1, 3, 8, 8, 8, 3), ROW_PSD},
      {"psd largest", psdHeader(1, 56, 30000, 30000, 32, 9), ROW_PSD},
      {"psd of 25 bytes", withSize(psdHeader(1, 3, 8, 8, 8, 3), 25), NONE},
      {"psb version 2", psdHeader(2, 3, 8, 8, 8, 3), NONE},
      {"psd 57 channels", psdHeader(1, 57, 8, 8, 8, 3), NONE},
      {"psd no channels", psdHeader(1, 0, 8, 8, 8, 3), NONE},
      {"psd too wide", psdHeader(1, 3, 8, 30001, 8, 3), NONE},
      {"psd zero height", psdHeader(1, 3, 0, 8, 8, 3), NONE},
      {"psd depth 4", psdHeader(1, 3, 8, 8, 4, 3), NONE},
      {"psd colour mode 5", psdHeader(1, 3, 8, 8, 8, 5), NONE},
      {"psd colour mode 10", psdHeader(1, 3, 8, 8, 8, 10), NONE},
      {"dds", ddsHeader(), NONE},
      {"text", text("hello, this is a text file and not an image\n"), NONE},
  };
}

TEST(ImageDetectTest, ContentSignatures) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  int index = 0;
  for (const ContentCase& c : contentCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detectImageTypeInBuffer(c.bytes.data(), c.bytes.size()), c.row);
    std::string path = dir.file("case" + std::to_string(index++) + ".bin");
    writeFile(path, c.bytes);
    TUtils::ErrorCode result;
    EXPECT_EQ(detectImageTypeInternal(&result, path.c_str()), c.row);
    EXPECT_EQ(result.getErrorCode(), c.row < 0 ? TUtils::IMG_ERROR_FORMAT : 0);
    EXPECT_EQ(TUtils::detectImageType(path.c_str()), c.row < 0 ? -1 : int(imageTypeTable[c.row].typeId));
  }
}

TEST(ImageDetectTest, OnlyTheFirstKilobyteCounts) {
  // A TGA-like header, then a PNG signature far past the bytes detection reads.
  Bytes b = tgaHeader(2, 4, 4, 32);
  b.resize(4096, 0);
  EXPECT_EQ(detectImageTypeInBuffer(b.data(), b.size()), ROW_TGA);
  EXPECT_EQ(detectImageTypeInBuffer(nullptr, 0), NONE);
}

TEST(ImageDetectTest, FailuresAreReported) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    std::string path;
    int code;
    const char* message;
  };
  std::string empty = dir.file("empty.png"), textFile = dir.file("notes.tga");
  writeFile(empty, {});
  writeFile(textFile, text("Just some words.\nAnd a second line.\n"));
  const Case cases[] = {
      {"no name", "", TUtils::IMG_ERROR_OPEN, "No filename provided!"},
      {"missing file", dir.file("missing.png"), TUtils::IMG_ERROR_OPEN, "Failed to open file: 2 (2)"},
      {"empty file", empty, TUtils::IMG_ERROR_READ, "Failed to read the header!"},
      {"text file", textFile, TUtils::IMG_ERROR_FORMAT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUtils::ErrorCode result;
    EXPECT_EQ(detectImageTypeInternal(&result, c.path.c_str()), -1);
    EXPECT_EQ(result.getErrorCode(), c.code);
    ASSERT_NE(result.head(), nullptr);
    if (c.message) {
      EXPECT_STREQ(result.head()->name, "detectImageTypeInternal");
      EXPECT_STREQ(result.head()->message, c.message);
    }
    EXPECT_EQ(detectImageTypeInternal(nullptr, c.path.c_str()), -1);
    EXPECT_EQ(TUtils::detectImageType(c.path.c_str()), -1);
  }
  TUtils::ErrorCode result;
  EXPECT_EQ(detectImageTypeInternal(&result, nullptr), -1);
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  EXPECT_EQ(TUtils::detectImageType(nullptr), -1);
}

std::string runOutput(const std::string& command) { return testsupport::runCommand(command).output; }

bool haveImageMagick() { return runOutput("convert -version 2>/dev/null").find("ImageMagick") != std::string::npos; }

TEST(ImageDetectTest, NamesFilesWrittenByImageMagick) {
  if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick 'convert' is not installed; files of outside tools not tested";
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* file;
    const char* options;
    int type;
  };
  const Case cases[] = {
      {"out.bmp", "", IMAGE_BMP},
      {"out.exr", "", IMAGE_EXR},
      {"out.hdr", "", IMAGE_HDR},
      {"out.jpg", "", IMAGE_JPG},
      {"out.png", "", IMAGE_PNG},
      {"out.sgi", "", IMAGE_SGI},
      {"out.tga", "", IMAGE_TGA},
      {"rle.tga", "-compress RLE", IMAGE_TGA},
      {"out.tif", "", IMAGE_TIF},
      {"out.psd", "", IMAGE_PSD},
      // DDS never by content.
      {"out.dds", "-define dds:compression=none", -1},
      {"dxt1.dds", "-define dds:compression=dxt1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.file(c.file);
    std::string command = std::string("convert -size 8x8 xc:red ") + c.options + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(TUtils::detectImageType(path.c_str()), c.type);
    // Content decides, not the name.
    std::string renamed = path + ".data";
    fs::rename(path, renamed);
    EXPECT_EQ(TUtils::detectImageType(renamed.c_str()), c.type);
  }
  // ImageMagick does not write Softimage PIC: a hand-made one, which OpenImageIO reads
  // when it is installed.
  std::string pic = dir.file("out.pic");
  writeFile(pic, picFile());
  EXPECT_EQ(TUtils::detectImageType(pic.c_str()), IMAGE_PIC);
  if (!runOutput("command -v oiiotool").empty()) {
    std::string info = runOutput("oiiotool --info '" + pic + "' 2>&1");
    EXPECT_NE(info.find("2 x    1"), std::string::npos) << info;
  }
}

// Files of each format from other projects, by folder; only a file whose extension is
// the folder's format counts (the folders also hold reference renderings and texts).
struct CorpusFolder {
  const char* folder;
  int type;
  std::set<std::string> extensions;
};

const std::vector<CorpusFolder>& corpusFolders() {
  static const std::vector<CorpusFolder> folders = {
      {"bmp", IMAGE_BMP, {".bmp"}},
      {"dds", -1, {".dds"}},  // never by content
      {"exr", IMAGE_EXR, {".exr"}},
      {"hdr", IMAGE_HDR, {".hdr"}},
      {"jpeg", IMAGE_JPG, {".jpg", ".jpeg"}},
      {"pic", IMAGE_PIC, {".pic"}},
      {"png", IMAGE_PNG, {".png"}},
      {"psd", IMAGE_PSD, {".psd"}},
      {"sgi", IMAGE_SGI, {".sgi", ".rgb", ".rgba", ".bw"}},
      {"tga", IMAGE_TGA, {".tga"}},
      {"tiff", IMAGE_TIF, {".tif", ".tiff", ".tx"}},
  };
  return folders;
}

std::string lowerExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

const fs::path kCorpus = testsupport::imageCorpusFolder();

TEST(ImageDetectTest, NamesEveryGoodCorpusFile) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "image corpus not found at " << kCorpus;
  int checked = 0;
  for (const CorpusFolder& folder : corpusFolders()) {
    fs::path good = kCorpus / folder.folder / "good";
    if (!fs::is_directory(good)) continue;
    for (const auto& entry : fs::directory_iterator(good)) {
      if (!entry.is_regular_file() || !folder.extensions.count(lowerExtension(entry.path()))) continue;
      // BigTIFF (version 43) is known by its extension alone.
      uint8_t head[4] = {};
      std::ifstream(entry.path(), std::ios::binary).read(reinterpret_cast<char*>(head), 4);
      const bool bigTiff = (head[0] == 'I' && head[2] == 43) || (head[0] == 'M' && head[3] == 43);
      EXPECT_EQ(TUtils::detectImageType(entry.path().c_str()), bigTiff ? -1 : folder.type) << entry.path();
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(ImageDetectTest, DamagedCorpusFilesAreHandled) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "image corpus not found at " << kCorpus;
  for (const CorpusFolder& folder : corpusFolders()) {
    fs::path bad = kCorpus / folder.folder / "bad";
    if (!fs::is_directory(bad)) continue;
    for (const auto& entry : fs::directory_iterator(bad)) {
      if (!entry.is_regular_file()) continue;
      TUtils::ErrorCode result;
      int row = detectImageTypeInternal(&result, entry.path().c_str());
      EXPECT_GE(row, -1);
      EXPECT_LT(row, kImageTypeCount);
      EXPECT_EQ(result.error(), row < 0) << entry.path();
    }
  }
}

TEST(ImageDetectTest, ExtensionLists) {
  struct Case {
    const char* name;
    const char* list;
    bool expected;
  };
  const Case cases[] = {
      {"photo.jpeg", ".JPG|.JPEG|.JPE", true},
      {"PHOTO.Jpe", ".JPG|.JPEG|.JPE", true},
      {"photo.jp", ".JPG|.JPEG|.JPE", false},
      {".png", ".PNG", false},  // the name must be longer than the extension
      {"a.png", ".PNG", true},
      {"a.png.bak", ".PNG", false},
      {"shot.rgba", ".SGI|.RGB|.RGBA", true},
      {"", ".PNG", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasExtensionFromList(c.name, c.list), c.expected) << c.name;
  EXPECT_FALSE(hasExtensionFromList(nullptr, ".PNG"));
}

TEST(ImageDetectTest, FilterLookupByExtension) {
  struct Case {
    const char* name;
    int row;
    const char* mainExtension;
  };
  const Case cases[] = {
      {"a.jp", 5, "jpg"},       {"a.", 0, "png"},     {"a.tiff", 8, "tif"},
      {"A.TGA", 2, "tga"},      {"x.rgba", 4, "sgi"}, {"dir.v2/x.RGB", 4, "sgi"},
      {"x.tkimg", 10, "tkimg"}, {"x.psd", 9, "psd"},  {"png", 0, "png"},  // no dot: the whole name is the extension
      {"x.dds", -1, ""},        {"x.pngx", -1, ""},   {"x.gif", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char ext[16] = "unchanged";
    int row = findImageFilter(c.name, ext, sizeof ext);
    EXPECT_EQ(row, c.row);
    EXPECT_STREQ(ext, c.row < 0 ? "unchanged" : c.mainExtension);
    EXPECT_EQ(findImageFilter(c.name), c.row);
    EXPECT_EQ(isSupportedImageFile(c.name), c.row >= 0);
  }
  char small[3];
  EXPECT_EQ(findImageFilter("x.tkimg", small, sizeof small), 10);
  EXPECT_STREQ(small, "tk");
  EXPECT_EQ(findImageFilter(nullptr), -1);
}

TEST(ImageDetectTest, MultichannelNamesAndFilterExtensions) {
  EXPECT_TRUE(isMultichannelImageFile("beauty.tkimg", 0));
  EXPECT_FALSE(isMultichannelImageFile("beauty.exr", 0));
  EXPECT_TRUE(isMultichannelImageFile("beauty.EXR", 0x100));
  EXPECT_FALSE(isMultichannelImageFile("beauty.png", 0x100));
  EXPECT_FALSE(isMultichannelImageFile("beauty.dds", 0x100));

  TUtils::Table<TUtils::CharString> table;
  table.append(TUtils::CharString("left over"));
  getImageFilterExtensions(table);
  ASSERT_EQ(table.count(), kImageFilterCount);
  for (int i = 0; i < kImageFilterCount; ++i) EXPECT_STREQ(table[i].ptr(), imageFilterTable[i].extensions);
}

// A scripted opener: each attempt fails with the next (errno, last error) pair until the
// script runs out, then succeeds.
struct OpenScript {
  std::vector<std::pair<int, DWORD>> failures;
  size_t attempts = 0;
  DWORD lastError = 0;
  DWORD clock = 0;
  std::vector<DWORD> sleeps;
};
OpenScript* script = nullptr;

FILE* scriptedOpen(const char*, const char*) {
  size_t i = script->attempts++;
  if (i < script->failures.size()) {
    errno = script->failures[i].first;
    script->lastError = script->failures[i].second;
    return nullptr;
  }
  return std::tmpfile();
}
DWORD scriptedLastError() { return script->lastError; }
void scriptedSleep(DWORD ms) {
  script->sleeps.push_back(ms);
  script->clock += 737;  // lands on different millisecond digits each time
}
DWORD scriptedClock() { return script->clock; }

const ImageFileOpenOps scriptedOps = {scriptedOpen, scriptedLastError, scriptedSleep, scriptedClock};

TEST(ImageDetectTest, OpenRetriesOnlyInvalidArgument) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, DWORD>> failures;
    bool opens;
    size_t attempts;
  };
  const std::pair<int, DWORD> invalidArgument = {EINVAL, 87}, invalidName = {EINVAL, 123};
  const Case cases[] = {
      {"opens at once", {}, true, 1},
      {"file not found stops", {{ENOENT, 2}}, false, 1},
      {"sharing violation without errno 22 stops", {{EACCES, 32}}, false, 1},
      {"invalid name stops", {invalidName}, false, 1},
      {"invalid argument twice, then opens", {invalidArgument, invalidArgument}, true, 3},
      {"invalid argument, then not found", {invalidArgument, {ENOENT, 2}}, false, 2},
      {"invalid argument always: ten attempts", std::vector<std::pair<int, DWORD>>(20, invalidArgument), false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenScript s;
    s.failures = c.failures;
    script = &s;
    FILE* f = openFileWithRetry("x.png", "rb", scriptedOps);
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) std::fclose(f);
    EXPECT_EQ(s.attempts, c.attempts);
    ASSERT_EQ(s.sleeps.size(), c.attempts - 1);
    DWORD clock = 0;
    for (DWORD ms : s.sleeps) {
      EXPECT_EQ(ms, DWORD(retryDelayMs(clock)));
      EXPECT_GE(ms, 304u);
      EXPECT_LE(ms, 5000u);
      clock += 737;
    }
    if (!c.opens) {
      EXPECT_EQ(errno, c.failures[c.attempts - 1].first);
    }
  }
  script = nullptr;
}

TEST(ImageDetectTest, RetryDelayFollowsTheClocksMilliseconds) {
  EXPECT_EQ(retryDelayMs(0), 5000);
  EXPECT_EQ(retryDelayMs(999), 304);
  EXPECT_EQ(retryDelayMs(1500), 2650);
  EXPECT_EQ(retryDelayMs(0xFFFFFFFFu), retryDelayMs(295));
  int now = retryDelayMs();
  EXPECT_GE(now, 304);
  EXPECT_LE(now, 5000);
}

TEST(ImageDetectTest, RealOpenOfMissingFileFailsAtOnce) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::string missing = dir.file("nothing.bmp");
  EXPECT_EQ(openFileWithRetry(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  TUtils::ErrorCode result;
  makeOpenFileError(result, "LoadBMPFile");
  EXPECT_EQ(result.getErrorCode(), TUtils::IMG_ERROR_OPEN);
  ASSERT_NE(result.head(), nullptr);
  EXPECT_STREQ(result.head()->name, "LoadBMPFile");
  EXPECT_STREQ(result.head()->message, "Failed to open file: 2 (2)");

  std::string present = dir.file("present.bmp");
  writeFile(present, text("BM"));
  FILE* f = openFileWithRetry(present.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace
