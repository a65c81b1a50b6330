// PNG files for the output tests: rows written and read with libpng, ImageMagick's count of
// differing pixels, and a scratch folder in the build tree.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/shell.h"

namespace TUtils::testing {

struct PngImage {
  int width = 0, height = 0, channels = 0, depth = 0;
  std::vector<uint8_t> pixels;  // rows without padding; 16-bit samples little-endian
};

// Writes rows of 8- or 16-bit samples (16-bit in native little-endian order): grey, RGB or
// RGBA by the channel count.
inline bool writePng(const std::string& path, const PngImage& img, int level) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_compression_level(png, level);
    const int type = img.channels == 4   ? PNG_COLOR_TYPE_RGBA
                     : img.channels == 3 ? PNG_COLOR_TYPE_RGB
                                         : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, img.width, img.height, img.depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (img.depth == 16) png_set_swap(png);  // PNG samples are big-endian
    const size_t stride = static_cast<size_t>(img.width) * img.channels * img.depth / 8;
    for (int y = 0; y < img.height; y++) png_write_row(png, img.pixels.data() + y * stride);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

inline bool readPng(const std::string& path, PngImage& img) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    img.channels = png_get_channels(png, info);
    img.depth = png_get_bit_depth(png, info);
    if (img.depth == 16) png_set_swap(png);
    const size_t stride = static_cast<size_t>(img.width) * img.channels * img.depth / 8;
    img.pixels.resize(stride * img.height);
    for (int y = 0; y < img.height; y++) png_read_row(png, img.pixels.data() + y * stride, nullptr);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

// A folder of the build tree for the files of one test file.
inline std::string scratchFolder(const std::string& name) {
  const std::string dir = std::string(TK_BINARY_ROOT) + "/output/" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool haveCompare() { return testsupport::haveTool("compare"); }

// ImageMagick's count of differing pixels, or -1 when compare failed.
inline long differingPixels(const std::string& a, const std::string& b) {
  using testsupport::shellQuote;
  const std::string cmd = "compare -metric AE " + shellQuote(a) + " " + shellQuote(b) + " null: 2>&1";
  const testsupport::CommandResult run = testsupport::runCommand(cmd);
  const char* text = run.output.c_str();
  char* end = nullptr;
  const double count = std::strtod(text, &end);
  // compare exits with 1 when the images differ.
  if (end == text || run.exitCode < 0 || run.exitCode > 1) {
    ADD_FAILURE() << cmd << ": " << run.output;
    return -1;
  }
  return static_cast<long>(count);
}

}  // namespace TUtils::testing
