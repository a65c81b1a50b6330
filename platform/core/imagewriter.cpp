// Writing the frame buffer's image.
#include "platform/core/imagewriter.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <half.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/framebuffer.h"
#include "platform/win32/replacementfile.h"

namespace TUtils {

namespace {

// Saves a copy of the frame buffer's image in one of three formats. TFBImageWriter::write takes
// the copy, opens a replacement file and chooses by name and bit depth: names ending in ".exr" go
// to writeExr, and the rest are written row by row as a float map or a 16-bit pixmap. OpenEXR
// reports errors by exceptions, so ExrStream turns failed stdio calls into throws and writeExr
// turns throws into false. The file is committed only after its format's writing has reported
// success.
bool endsWithExr(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".exr") == 0;
}

// OpenEXR's output stream over the replacement file's stream.
class ExrStream : public Imf::OStream {
 public:
  // Borrows f and doesn't close it, because write still has to commit the replacement file it
  // belongs to.
  ExrStream(FILE* f, const char* name) : Imf::OStream(name), f_(f) {}
  void write(const char c[], int n) override {
    // A short count is how fwrite shows a failure such as a full disk; the throw carries it
    // through the library to writeExr's catch.
    if (n > 0 && std::fwrite(c, 1, size_t(n), f_) != size_t(n)) throw std::runtime_error("write failed");
  }
  uint64_t tellp() override { return uint64_t(ftello(f_)); }
  // OpenEXR goes back to fill in its table of line offsets after the pixels, so the stream has to
  // be seekable.
  void seekp(uint64_t pos) override {
    if (fseeko(f_, off_t(pos), SEEK_SET) != 0) throw std::runtime_error("seek failed");
  }

 private:
  FILE* f_;
};

// R, G, B and A, half or float as the bit depth says; rows top down.
bool writeExr(FILE* f, const char* name, const std::vector<AColor>& px, int w, int h, int bits) {
  try {
    Imf::Header header(w, h);
    // The slices below must use the same type as the channels declared here, or setFrameBuffer
    // throws.
    const Imf::PixelType type = bits == 16 ? Imf::HALF : Imf::FLOAT;
    for (const char* c : {"R", "G", "B", "A"}) header.channels().insert(c, Imf::Channel(type));
    Imf::FrameBuffer fb;
    std::vector<half> halves;
    const size_t count = px.size();
    if (bits == 16) {
      halves.resize(count * 4);
      for (size_t i = 0; i < count; i++) {
        // Values are converted without clamping, so highlights above 1 survive; those well past
        // half's largest value, 65504, become infinity.
        halves[i * 4] = px[i].r, halves[i * 4 + 1] = px[i].g, halves[i * 4 + 2] = px[i].b, halves[i * 4 + 3] = px[i].a;
      }
      char* base = reinterpret_cast<char*>(halves.data());
      // Strides are in bytes over interleaved pixels: at a width of 640 a pixel step is 8, a row
      // step 5120, and blue starts at byte 4.
      const size_t xs = sizeof(half) * 4, ys = xs * size_t(w);
      for (int c = 0; c < 4; c++)
        fb.insert(std::string(1, "RGBA"[c]), Imf::Slice(type, base + c * sizeof(half), xs, ys));
    } else {
      // Slice wants a non-const pointer even though writing only reads the pixels. The offsets
      // below rely on AColor being four floats in the order r, g, b, a.
      char* base = const_cast<char*>(reinterpret_cast<const char*>(px.data()));
      const size_t xs = sizeof(AColor), ys = xs * size_t(w);
      for (int c = 0; c < 4; c++)
        fb.insert(std::string(1, "RGBA"[c]), Imf::Slice(type, base + c * sizeof(float), xs, ys));
    }
    ExrStream stream(f, name);
    // Declared after stream so that it is destroyed first: its destructor still writes through the
    // stream.
    Imf::OutputFile out(stream, header);
    out.setFrameBuffer(fb);
    out.writePixels(h);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

PluginInterface* TFBImageWriter::newInterface(uint64_t id) {
  if (id == TFBImageWriterDepth::kInterfaceID) return static_cast<TFBImageWriterDepth*>(this);
  return PluginBase::newInterface(id);
}

bool TFBImageWriter::setBitsPerChannel(int bits) {
  // A refused value leaves the old depth, so bits_ is 16 or 32 and write can treat anything but 32
  // as 16.
  if (bits != 16 && bits != 32) return false;
  bits_ = bits;
  return true;
}

int TFBImageWriter::write(TeskTFB* tfb, const char* fileName) {
  if (!tfb || !fileName || tfb->getWidth() <= 0 || tfb->getHeight() <= 0) return -1;
  const int w = tfb->getWidth(), h = tfb->getHeight();
  const std::vector<AColor> px = tfb->copyImage();
  // The size was read before the copy was made; if a resize in between changed the pixel count,
  // the loops below would index wrongly.
  if (px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return -1;
  // Written beside the old image and put in its place once complete: a failed write keeps it.
  win32::ReplacementFile file;
  if (file.open(fileName) != 0) return -1;
  FILE* f = file.stream();
  bool ok = true;
  if (endsWithExr(fileName)) {
    ok = writeExr(f, fileName, px, w, h, bits_);
  } else if (bits_ == 32) {
    // Negative scale: little-endian floats; rows go bottom up in this format.
    ok = fprintf(f, "PF\n%d %d\n-1.0\n", w, h) > 0;
    std::vector<float> row(static_cast<size_t>(w) * 3);
    for (int y = h - 1; ok && y >= 0; y--) {
      for (int x = 0; x < w; x++) {
        const AColor& c = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        row[static_cast<size_t>(x) * 3] = c.r, row[static_cast<size_t>(x) * 3 + 1] = c.g,
                                     row[static_cast<size_t>(x) * 3 + 2] = c.b;
      }
      ok = fwrite(row.data(), sizeof(float), row.size(), f) == row.size();
    }
  } else {
    ok = fprintf(f, "P6\n%d %d\n65535\n", w, h) > 0;
    std::vector<unsigned char> row(static_cast<size_t>(w) * 6);
    for (int y = 0; ok && y < h; y++) {
      for (int x = 0; x < w; x++) {
        const AColor& c = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        const float v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; k++) {
          // Clamping first keeps the sample within 16 bits, and the added 0.5 rounds to nearest:
          // 0.5 gives 32767.5 + 0.5 = 32768, stored as bytes 0x80 and 0x00.
          const unsigned s = static_cast<unsigned>(std::clamp(v[k], 0.0f, 1.0f) * 65535.0f + 0.5f);
          row[static_cast<size_t>(x) * 6 + k * 2] = static_cast<unsigned char>(s >> 8);  // big-endian samples
          row[static_cast<size_t>(x) * 6 + k * 2 + 1] = static_cast<unsigned char>(s & 0xff);
        }
      }
      ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
  }
  if (!ok) return -1;  // the old file stays
  return file.commit() == 0 ? 0 : -1;
}

TFBImageWriter* newDefaultTFBImageWriter() { return new TFBImageWriter(); }

void deleteDefaultTFBImageWriter(TFBImageWriter* writer) { delete writer; }

}  // namespace TUtils
