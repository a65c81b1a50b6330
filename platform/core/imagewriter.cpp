// Writing the frame buffer's image.
#include "platform/core/imagewriter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/core/framebuffer.h"
#include "platform/win32/replacementfile.h"

namespace TUtils {

PluginInterface* TFBImageWriter::newInterface(uint64_t id) {
  if (id == TFBImageWriterDepth::kInterfaceID) return static_cast<TFBImageWriterDepth*>(this);
  return PluginBase::newInterface(id);
}

bool TFBImageWriter::setBitsPerChannel(int bits) {
  if (bits != 16 && bits != 32) return false;
  bits_ = bits;
  return true;
}

int TFBImageWriter::write(TeskTFB* tfb, const char* fileName) {
  if (!tfb || !fileName || tfb->getWidth() <= 0 || tfb->getHeight() <= 0) return -1;
  const int w = tfb->getWidth(), h = tfb->getHeight();
  const std::vector<AColor> px = tfb->copyImage();
  if (px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return -1;
  // Written beside the old image and put in its place once complete: a failed write keeps it.
  win32::ReplacementFile file;
  if (file.open(fileName) != 0) return -1;
  FILE* f = file.stream();
  bool ok = true;
  if (bits_ == 32) {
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
