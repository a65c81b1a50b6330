// Files made by other projects, good and damaged: every one of the formats the library reads
// loads or is refused with an image error code (the sanitizer build runs this too), and the
// good ones the readers take load.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imageio/imageload.h"
#include "imageio/memoryimagesink.h"
#include "imageio/tests/imagetesttools.h"
#include "testsupport/buildpaths.h"

namespace {

using namespace imagetest;

const fs::path kCorpus = testsupport::imageCorpusFolder();

struct Folder {
  const char* name;
  std::set<std::string> extensions;
  // Good files the readers refuse, by design: compressions and depths they do not take.
  std::set<std::string> refusedGood;
};

const Folder kFolders[] = {
    {"bmp",
     {".bmp"},
     {"pal2.bmp", "pal4rle.bmp", "pal4rletrns.bmp", "pal8rle.bmp", "pal8os2.bmp", "pal8os2v2-16.bmp", "rgb16-231.bmp",
      "rgb16-565.bmp", "rgb16.bmp", "rgb24jpeg.bmp", "rgb24png.bmp", "rgb24rle24.bmp", "rgb32-111110.bmp",
      "rgb32bf.bmp", "rgb32h52.bmp", "rgba16-4444.bmp", "rgba32.bmp", "rgba32abf.bmp"}},
    {"tga", {".tga"}, {}},
    {"sgi", {".sgi", ".rgb", ".bw"}, {}},
    {"pic", {".pic"}, {}},
    {"hdr", {".hdr"}, {"old-rle.hdr"}},
    {"jpeg", {".jpg", ".jpeg"}, {"monkey12.jpg"}},
    {"png", {".png"}, {}},
    // Separated (CMYK) planes are for libtiff's RGBA reader, which does not take them.
    {"tiff", {".tif", ".tiff", ".tx"}, {"flower-separated-planar-16.tif"}},
    // The reader decodes DXT1 to DXT5, masks and three float layouts; the DX10 formats, BC4 to
    // BC7 and other FourCCs are refused.
    {"dds",
     {".dds"},
     {"dds_bc3rxgb.dds", "dds_bc4.dds", "dds_bc5.dds", "dds_bc6hu.dds", "dds_bc6hu_hdr.dds", "dds_bc7.dds",
      "dds_dxgi_bc1_srgb.dds", "dds_dxgi_bc7_srgb.dds", "dds_dxgi_bgrx8_srgb.dds", "dds_dxgi_r16.dds",
      "dds_dxgi_rgb10a2.dds", "dds_dxgi_rgba8_srgb.dds"}},
    // Multichannel documents are refused by design.
    {"psd", {".psd"}, {"pattern2-8-multichannel.psd"}},
};

std::string lowerExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool allZero(const IMGINFO& info) {
  static const IMGINFO zero;
  return std::memcmp(&info, &zero, sizeof info) == 0;
}

TEST(ImageCorpus, EveryFileLoadsOrIsRefusedWithACode) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "image corpus not found at " << kCorpus;
  int files = 0;
  for (const Folder& folder : kFolders) {
    for (const char* kind : {"good", "bad"}) {
      fs::path dir = kCorpus / folder.name / kind;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // The folders also hold reference renderings of other formats; the damaged ones are all read.
        const bool ours = folder.extensions.count(lowerExtension(entry.path())) > 0;
        if (std::string(kind) == "good" && !ours) continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        // A sink that refuses more than 64 megapixels, as a small machine would.
        FloatImageSink sink(int64_t(1) << 26);
        IMGINFO info;
        TUtils::ErrorCode result;
        LoadImageFile(result, entry.path().c_str(), &sink, &info);
        const int code = result.getErrorCode();
        EXPECT_GE(code, 0);
        EXPECT_LE(code, TUtils::IMG_ERROR_WRITE);
        if (std::string(kind) == "good" && !folder.refusedGood.count(name)) {
          EXPECT_EQ(code, 0) << result.getErrorString().ptr();
          EXPECT_EQ(sink.width(), info.width);
          EXPECT_GT(info.width, 0);
        }
        IMGINFO header;
        LoadImageHeader(result, entry.path().c_str(), &header);
        EXPECT_LE(result.getErrorCode(), TUtils::IMG_ERROR_WRITE);
        if (result.error()) {
          EXPECT_TRUE(allZero(header));
        }
      }
    }
  }
  EXPECT_GT(files, 200);
}

}  // namespace
