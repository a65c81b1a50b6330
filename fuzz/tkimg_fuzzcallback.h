// A reading callback for the tkimg fuzz targets that touches every byte it is handed, so
// that the reader's buffers are really read; safe for the multi-threaded reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/pstream.h"
#include "imageio/camerainfo.h"
#include "imagefiles/rifilecallback.h"
#include "imageio/teskinfomap.h"
#include "output/chunkedarray.h"

// Handlers fold what they receive into one running sum and report true whatever the content. Plain
// values go straight to add, while arrays and streams pass through touchElements and touchStream,
// which gather a local total first. The sum is the only state, and its value has no meaning beyond
// making the reads count.
class TouchingCallback : public RIFileCallback {
 public:
  // Atomic because handlers may add from several threads; unsigned overflow simply wraps.
  std::atomic<uint64_t> sum{0};

  bool onResolution(int w, int h, float a) override { return add(uint64_t(w) * 31 + uint64_t(h) + uint64_t(a > 1)); }
  bool onChannelCount(int n) override { return add(uint64_t(n)); }
  bool onChannelInfo(int index, int type, int alias, const char* name) override {
    return add(uint64_t(index) + uint64_t(type) + uint64_t(alias) + std::strlen(name));
  }
  bool onChannelData(TUtils::ChunkedArray* b, int count, int, int, int, int, int, int, int) override {
    return touchElements(b, count);
  }
  bool onCameraInfo(const CameraInfo* c) override { return add(uint64_t(c->cameraProjection)); }
  bool onTeskInfo(TeskInfoMap* m) override {
    uint64_t s = 0;
    for (auto it = m->begin(); it != m->end(); ++it) s += std::strlen(it.key()) + uint64_t(it.value()->length());
    return add(s);
  }
  bool onRenderRegion(const int r[5]) override { return add(uint64_t(r[0]) + uint64_t(r[4])); }
  bool onPreview(TUtils::ChunkedArray* p, int count, int, int) override { return touchElements(p, count); }
  // The handler takes ownership of info.text, so the length has to be measured before the text is
  // freed.
  bool onSceneInfo(SceneInfoRecord info) override {
    const uint64_t n = std::strlen(info.text);
    std::free(info.text);
    return add(n + uint64_t(info.value));
  }
  // A null note is accepted and adds nothing.
  bool onNote(const char* text) override { return text ? add(std::strlen(text)) : true; }
  bool onStamp(PStream* s) override { return touchStream(s); }
  bool onOverlayTexts(PStream* s) override { return touchStream(s); }
  bool onTeskSettings(PStream* s) override { return touchStream(s); }
  bool onColorCorrections(PStream* s) override { return touchStream(s); }
  bool onTeskJxSettings(PStream* s) override { return touchStream(s); }
  bool onLightCache(PStream* s) override { return touchStream(s); }
  bool onExtraValue(int v) override { return add(uint64_t(v)); }

 private:
  bool add(uint64_t v) {
    sum += v;
    return true;
  }
  // Reads the first and last byte of each element, offsets 0 and 15 for a 16-byte one, so
  // elementSize must be at least 1. A count of zero or less reads no element.
  bool touchElements(TUtils::ChunkedArray* b, int count) {
    uint64_t s = 0;
    const int size = b->elementSize();
    for (int i = 0; i < count; i++) {
      const auto* e = static_cast<const unsigned char*>(b->getElement(i));
      s += e[0] + e[size - 1];
    }
    return add(s);
  }
  bool touchStream(PStream* s) {
    unsigned char buf[256];
    uint32_t got = 0;
    uint64_t t = 0;
    // Drains the stream until a read fails or delivers nothing. Only the first got bytes of buf
    // are summed, since a read may fill less than the buffer; 600 bytes could arrive as 256, 256
    // and 88.
    while (s->read(buf, sizeof buf, &got) == 0 && got > 0)
      for (uint32_t i = 0; i < got; i++) t += buf[i];
    return add(t);
  }
};
