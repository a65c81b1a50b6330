// PNG and OpenEXR output of the host's bitmaps, through libpng and OpenEXR.
#include "host/imagefile.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <Iex.h>
#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include "platform/maxsdk/bitmap.h"
#include "platform/win32/replacementfile.h"

namespace tkjxhost {

namespace {

bool hasExtension(const std::string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  if (path.size() <= n || path[path.size() - n - 1] != '.') return false;
  for (size_t i = 0; i < n; i++) {
    char c = path[path.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

uint8_t toSrgb8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return uint8_t(std::lround(s * 255.0f));
}

std::string cannotWrite(const std::string& path, const std::string& why) {
  return "cannot write \"" + path + "\": " + why;
}

bool writePng(const std::string& path, const RgbaImage& image, std::string* error) {
  // Written beside the old image and put in its place once complete: a failed write keeps it.
  win32::ReplacementFile file;
  if (int err = file.open(path)) {
    if (error) *error = cannotWrite(path, std::strerror(err));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t(image.width) * 4);
  // Volatile: the value must survive the longjmp of a libpng error.
  volatile bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file.stream());
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < image.height; y++) {
      const float* src = &image.pixels[size_t(y) * size_t(image.width) * 4];
      for (int x = 0; x < image.width; x++) {
        for (int c = 0; c < 3; c++) row[size_t(x) * 4 + size_t(c)] = toSrgb8(src[x * 4 + c]);
        const float a = src[x * 4 + 3];
        row[size_t(x) * 4 + 3] = uint8_t(a <= 0.0f ? 0 : a >= 1.0f ? 255 : std::lround(a * 255.0f));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  const int err = ok ? file.commit() : (file.abandon(), EIO);
  if (err) {
    if (error) *error = cannotWrite(path, ok ? std::strerror(err) : "the PNG could not be written");
    return false;
  }
  return true;
}

// OpenEXR's output stream over the replacement file's stream.
class ExrFileStream : public Imf::OStream {
 public:
  ExrFileStream(FILE* f, const std::string& path) : Imf::OStream(path.c_str()), f_(f) {}
  void write(const char c[], int n) override {
    if (n > 0 && std::fwrite(c, 1, size_t(n), f_) != size_t(n)) Iex::throwErrnoExc();
  }
  uint64_t tellp() override { return uint64_t(ftello(f_)); }
  void seekp(uint64_t pos) override {
    if (fseeko(f_, off_t(pos), SEEK_SET) != 0) Iex::throwErrnoExc();
  }

 private:
  FILE* f_;
};

bool writeExr(const std::string& path, const RgbaImage& image, std::string* error) {
  win32::ReplacementFile file;
  if (int err = file.open(path)) {
    if (error) *error = cannotWrite(path, std::strerror(err));
    return false;
  }
  try {
    Imf::Array2D<Imf::Rgba> px(image.height, image.width);
    for (int y = 0; y < image.height; y++)
      for (int x = 0; x < image.width; x++) {
        const float* s = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        px[y][x] = Imf::Rgba(s[0], s[1], s[2], s[3]);
      }
    ExrFileStream stream(file.stream(), path);
    Imf::RgbaOutputFile out(stream, Imf::Header(image.width, image.height), Imf::WRITE_RGBA);
    out.setFrameBuffer(&px[0][0], 1, size_t(image.width));
    out.writePixels(image.height);
  } catch (const std::exception& e) {
    if (error) *error = cannotWrite(path, e.what());
    return false;
  }
  if (int err = file.commit()) {
    if (error) *error = cannotWrite(path, std::strerror(err));
    return false;
  }
  return true;
}

}  // namespace

RgbaImage ReadBitmap(const Bitmap& bitmap) {
  RgbaImage image;
  image.width = bitmap.Width();
  image.height = bitmap.Height();
  image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0.0f);
  std::vector<BMM_Color_fl> row(size_t(image.width));
  for (int y = 0; y < image.height; y++) {
    if (!bitmap.GetPixels(0, y, image.width, row.data())) continue;
    for (int x = 0; x < image.width; x++) {
      float* d = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
      d[0] = row[size_t(x)].r;
      d[1] = row[size_t(x)].g;
      d[2] = row[size_t(x)].b;
      d[3] = row[size_t(x)].a;
    }
  }
  return image;
}

bool IsImageFileName(const std::string& path) { return hasExtension(path, "png") || hasExtension(path, "exr"); }

bool IsExrFileName(const std::string& path) { return hasExtension(path, "exr"); }

bool WriteImage(const std::string& path, const RgbaImage& image, std::string* error) {
  if (image.width <= 0 || image.height <= 0) {
    if (error) *error = "no image to write to \"" + path + "\"";
    return false;
  }
  if (hasExtension(path, "png")) return writePng(path, image, error);
  if (hasExtension(path, "exr")) return writeExr(path, image, error);
  if (error) *error = "the image must be a .png or .exr file: " + path;
  return false;
}

}  // namespace tkjxhost
