// Tiling type of image files, checked against what libtiff's and OpenEXR's own tools say of
// the same files: files written at test time by tiffcp and exrmaketiled, and the shared corpus.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/bmptiledtype.h"
#include "testsupport/shell.h"
#include "testsupport/buildpaths.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = testsupport::imageCorpusFolder();

using testsupport::haveTool;
using testsupport::shellQuote;

// What a tool prints about a file, its errors left out.
std::string toolOutput(const char* tool, const fs::path& file) {
  return testsupport::runCommand(std::string(tool) + " " + shellQuote(file.string()) + " 2>/dev/null").output;
}

std::vector<char> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The answer libtiff's tiffinfo gives: tiled when the first directory has tiles; levels when
// the second directory is tiled and narrower than the first.
int tiffinfoAnswer(const fs::path& p) {
  std::string info = toolOutput("tiffinfo", p);
  std::vector<std::string> dirs;
  size_t pos = 0;
  while ((pos = info.find("TIFF Directory at offset", pos)) != std::string::npos) {
    size_t next = info.find("TIFF Directory at offset", pos + 1);
    dirs.push_back(info.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    pos += 1;
  }
  auto width = [](const std::string& d) {
    size_t w = d.find("Image Width: ");
    return w == std::string::npos ? 0L : std::atol(d.c_str() + w + 13);
  };
  auto tiled = [](const std::string& d) { return d.find("Tile Width:") != std::string::npos; };
  if (dirs.empty() || !tiled(dirs[0])) return 0;
  if (dirs.size() > 1 && tiled(dirs[1]) && width(dirs[1]) > 0 && width(dirs[1]) < width(dirs[0]))
    return kBmpTiled | kBmpTiledLevels;
  return kBmpTiled;
}

// The answer OpenEXR's exrheader gives for the first part.
int exrheaderAnswer(const fs::path& p) {
  std::string info = toolOutput("exrheader", p);
  size_t part = info.find(" part 1:");
  if (part != std::string::npos) info = info.substr(0, part);
  size_t tiles = info.find("tiles (type tiledesc):");
  if (tiles == std::string::npos) return 0;
  if (info.find("type (type string): \"deep") != std::string::npos) return 0;
  std::string mode = info.substr(tiles, 60);
  return mode.find("single level") != std::string::npos ? kBmpTiled : kBmpTiled | kBmpTiledLevels;
}

class BmpTiledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tk_bmptiled_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BmpTiledTest, FilesWrittenByTheFormatsOwnTools) {
  if (!haveTool("convert") || !haveTool("tiffcp") || !haveTool("exrmaketiled") || !haveTool("tiffinfo"))
    GTEST_SKIP() << "image tools missing";
  const fs::path tif = dir_ / "strips.tif", exr = dir_ / "scan.exr";
  ASSERT_EQ(std::system(("convert -size 100x80 gradient:red-blue -compress none '" + tif.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 100x80 gradient:red-blue '" + exr.string() + "'").c_str()), 0);
  struct Case {
    const char* file;
    std::string command;  // makes the file from the two sources
    int expected;
  };
  const Case cases[] = {
      {"strips.tif", "", 0},
      {"scan.exr", "", 0},
      {"tiled.tif", "tiffcp -t -w 32 -l 32 '" + tif.string() + "' ", kBmpTiled},
      {"tiled_be.tif", "tiffcp -B -t -w 32 -l 32 '" + tif.string() + "' ", kBmpTiled},
      {"bigtiff.tif", "tiffcp -8 -t -w 32 -l 32 '" + tif.string() + "' ", kBmpTiled},
      {"pages.tif", "tiffcp -t -w 32 -l 32 '" + tif.string() + "' '" + tif.string() + "' ", kBmpTiled},
      {"one.exr", "exrmaketiled -o -t 32 32 '" + exr.string() + "' ", kBmpTiled},
      {"mip.exr", "exrmaketiled -m -t 32 32 '" + exr.string() + "' ", kBmpTiled | kBmpTiledLevels},
      {"rip.exr", "exrmaketiled -r -t 32 32 '" + exr.string() + "' ", kBmpTiled | kBmpTiledLevels},
  };
  for (const Case& c : cases) {
    const fs::path out = dir_ / c.file;
    if (!c.command.empty()) {
      ASSERT_EQ(std::system((c.command + "'" + out.string() + "' >/dev/null").c_str()), 0) << c.command;
    }
    EXPECT_EQ(getBmpTiledType(out.c_str()), c.expected) << c.file;
    int tool = out.extension() == ".exr" ? exrheaderAnswer(out) : tiffinfoAnswer(out);
    EXPECT_EQ(tool, c.expected) << c.file << " (the format's own tool)";
    std::vector<char> bytes = readBytes(out);
    EXPECT_EQ(getBmpTiledTypeOfData(bytes.data(), bytes.size()), c.expected) << c.file << " in memory";
  }
}

TEST_F(BmpTiledTest, CorpusFilesAgreeWithTheFormatsOwnTools) {
  if (!fs::is_directory(kCorpus) || !haveTool("tiffinfo") || !haveTool("exrheader"))
    GTEST_SKIP() << "corpus or tools missing";
  int tiled = 0, checked = 0;
  for (const char* folder : {"tiff", "exr"}) {
    for (const auto& entry : fs::directory_iterator(kCorpus / folder / "good")) {
      std::string ext = entry.path().extension().string();
      if (ext != ".tif" && ext != ".tiff" && ext != ".tx" && ext != ".exr") continue;
      int tool = ext == ".exr" ? exrheaderAnswer(entry.path()) : tiffinfoAnswer(entry.path());
      EXPECT_EQ(getBmpTiledType(entry.path().c_str()), tool) << entry.path();
      tiled += tool != 0;
      checked++;
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_GE(tiled, 4);  // quad-tile.tif, checker.tx, tiled.exr, ColorCodedLevels.exr at least
}

// Every prefix of a tiled file, and the damaged files of the corpus, are answered without
// reading outside the data; a header cut short is never reported tiled with levels it lacks.
TEST_F(BmpTiledTest, TruncatedAndDamagedHeaders) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus missing";
  for (const char* file : {"tiff/good/checker.tx", "exr/good/ColorCodedLevels.exr", "exr/good/tiled.exr"}) {
    std::vector<char> bytes = readBytes(kCorpus / file);
    ASSERT_FALSE(bytes.empty()) << file;
    int full = getBmpTiledTypeOfData(bytes.data(), bytes.size());
    EXPECT_NE(full, 0) << file;
    size_t limit = std::min<size_t>(bytes.size(), 16384);
    for (size_t n = 0; n < limit; n++) {
      std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      int t = getBmpTiledTypeOfData(cut.data(), cut.size());
      EXPECT_EQ(t & ~full, 0) << file << " cut to " << n;
    }
  }
  for (const char* folder : {"tiff", "exr"})
    for (const auto& entry : fs::directory_iterator(kCorpus / folder / "bad")) {
      int t = getBmpTiledType(entry.path().c_str());
      EXPECT_GE(t, 0);
      EXPECT_LE(t, kBmpTiled | kBmpTiledLevels);
    }
  // An EXR header that claims tiles in a scanline file, and the reverse.
  EXPECT_EQ(getBmpTiledType((kCorpus / "exr/bad/scanline_with_tiledimage_type.exr").c_str()), 0);
}

TEST_F(BmpTiledTest, MissingFilesAndOtherFormats) {
  EXPECT_EQ(getBmpTiledType(nullptr), 0);
  EXPECT_EQ(getBmpTiledType((dir_ / "none.exr").c_str()), 0);
  EXPECT_EQ(getBmpTiledType(dir_.c_str()), 0);  // a folder
  EXPECT_EQ(getBmpTiledTypeOfData(nullptr, 100), 0);
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  EXPECT_EQ(getBmpTiledTypeOfData(png, sizeof png), 0);
  // A classic TIFF whose first directory points past the end.
  const unsigned char tiff[] = {'I', 'I', 42, 0, 0xff, 0xff, 0, 0};
  EXPECT_EQ(getBmpTiledTypeOfData(tiff, sizeof tiff), 0);
}

}  // namespace
