// Test doubles of the render-image file tests: an in-memory stream that can fail its writes,
// a temporary folder, regions filled with known values, a callback that records every tag it
// receives in a comparable form, and a writer of the file layout the save procedure makes.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/pstream.h"
#include "imageio/camerainfo.h"
#include "imagefiles/rifile.h"
#include "imagefiles/rifilecallback.h"
#include "imageio/teskinfomap.h"
#include "output/chunkedarray.h"
#include "output/tests/output_testutil.h"
#include "testsupport/tempfolder.h"

namespace tkimgtest {

using Bytes = std::vector<unsigned char>;
using testsupport::TempFolder;
using TUtils::testing::TestChannel;
using TUtils::testing::TestRegion;

// A stream over a byte vector. Writes beyond writeLimit bytes in total come short and answer
// failStatus (0 for a plain short write).
class VectorStream : public PStream {
 public:
  VectorStream() = default;
  // The vector is taken by value, so the stream has its own copy and a test can compare it with
  // the original later.
  explicit VectorStream(Bytes initial) : bytes(std::move(initial)) {}

  Bytes bytes;
  int64_t position = 0;
  // Starts at 1, so a fresh stream counts as open without a call to open().
  int opens = 1;
  // A negative value means no limit. Otherwise it is compared with writtenTotal, not with the size
  // of the data.
  int64_t writeLimit = -1;
  int failStatus = 5;
  // Grows with each write and is not lowered by seeking or cutting, so bytes written twice count
  // twice.
  int64_t writtenTotal = 0;

  int open() override {
    opens++;
    // Reopening rewinds but keeps the bytes and the write count.
    position = 0;
    return 0;
  }
  int close() override {
    // The count stops at zero, so an extra close does not make a later open look like a closed
    // stream.
    if (opens > 0) opens--;
    return 0;
  }
  int flush() override { return 0; }
  int write(const void* data, uint32_t count, uint32_t* written) override {
    uint32_t n = count;
    int status = 0;
    // With a limit of 42 and 32 bytes written, a write of 40 stores the 10 that fit and returns
    // failStatus. Once the limit is reached, later writes store nothing.
    if (writeLimit >= 0 && writtenTotal + count > writeLimit) {
      n = uint32_t(std::max<int64_t>(writeLimit - writtenTotal, 0));
      status = failStatus;
    }
    // Grows the data only when the write runs past its end, so a header patched in the middle
    // leaves the bytes after it alone.
    if (size_t(position) + n > bytes.size()) bytes.resize(size_t(position) + n);
    std::memcpy(bytes.data() + position, data, n);
    position += n;
    writtenTotal += n;
    if (written) *written = n;
    return status;
  }
  int writeString(const char* text) override {
    // The terminating zero is not written, and a short write shows only in the status, as the
    // count is dropped.
    uint32_t w;
    return write(text, uint32_t(std::strlen(text)), &w);
  }
  int read(void* data, uint32_t count, uint32_t* got) override {
    // At the end of the data fewer bytes, or none, are copied and the status is still 0. A caller
    // learns of a short read only from got.
    const int64_t n = std::clamp<int64_t>(int64_t(bytes.size()) - position, 0, count);
    std::memcpy(data, bytes.data() + position, size_t(n));
    position += n;
    if (got) *got = uint32_t(n);
    return 0;
  }
  int seek(int64_t p) override {
    // The end itself is a valid position, since appending starts there. A refused seek leaves the
    // position as it was.
    if (p < 0 || p > int64_t(bytes.size())) return -1;
    position = p;
    return 0;
  }
  int seekRelative(int64_t d) override { return seek(position + d); }
  // The offset is added to the size, so it must be zero or negative: -4 on 100 bytes goes to 96.
  int seekFromEnd(int64_t offset) override { return seek(int64_t(bytes.size()) + offset); }
  int64_t size() override { return int64_t(bytes.size()); }
  int setEndOfFile() override {
    // Cuts or extends the data to the current position, so the caller has to seek first.
    bytes.resize(size_t(position));
    return 0;
  }
  int64_t tell() override { return position; }
  // True as soon as the position reaches the end, without a failed read first as C's feof needs.
  int eof() override { return position >= int64_t(bytes.size()) ? 1 : 0; }
  int openCount() override { return opens; }
};

// A file that can't be opened gives an empty vector, not an error.
inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  // Opening this way replaces the old content, so the file ends up exactly as long as bytes.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t u32At(const Bytes& b, size_t at) {
  uint32_t v;
  // Copies instead of casting the pointer, because offsets such as 12 are not aligned for every
  // type. The value is in the machine's byte order, and the caller must make sure the bytes exist.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline uint64_t u64At(const Bytes& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// The tags of a file as the walk meets them: offset and header.
struct WalkedTag {
  size_t offset;
  TagHeader header;
};
inline std::vector<WalkedTag> walkTags(const Bytes& file) {
  std::vector<WalkedTag> tags;
  // Goes on while a whole tag header fits. Payloads are not checked against the end of the file,
  // so a tag that claims too much is still listed and is the last one.
  for (size_t at = kTkimgHeaderSize; at + kTagHeaderSize <= file.size();) {
    WalkedTag t{at, {}};
    std::memcpy(&t.header, file.data() + at, sizeof t.header);
    tags.push_back(t);
    // A size below the tag header, zero above all, would keep the walk in place or inside the same
    // tag. The broken tag is already in the result at this point.
    if (t.header.size < uint32_t(kTagHeaderSize)) break;
    at += t.header.size;
  }
  return tags;
}

// A region of channels whose element bytes follow from (channel, element index, byte), so
// that any tile read back can be checked.
struct FilledRegion {
  // Holds the channels by pointer, so their addresses stay the same when the vector grows.
  // Declared before region, it is also destroyed after it.
  std::vector<std::unique_ptr<TestChannel>> callbacks;
  std::unique_ptr<TestRegion> region = std::make_unique<TestRegion>();

  // The right and bottom edges lie one past the last pixel: (2, 1, 4, 3) becomes the rectangle 2,
  // 1, 6, 4.
  FilledRegion(int x0, int y0, int width, int height) { region->setRect(x0, y0, x0 + width, y0 + height); }

  int add(int type, int alias, const char* name, int flags = 0) {
    callbacks.push_back(std::make_unique<TestChannel>(type, alias, name, flags));
    return region->addChannel(callbacks.back().get());
  }
  // Allocates the buffers and fills each with smooth values and some noise.
  void fill() {
    // A failure here returns from fill only; the test itself carries on.
    ASSERT_TRUE(region->initBuffers());
    const int n = region->getWidth() * region->getHeight();
    for (int c = 0; c < region->channelCount(); c++) {
      TUtils::RegionChannel* ch = region->getChannel(c);
      // Channels may be left without a buffer, depending on their flags; they keep their place in
      // the region and are passed over.
      if (!ch->buffer) continue;
      const int floats = ch->buffer->elementSize() / 4;
      for (int i = 0; i < n; i++) {
        auto* e = static_cast<float*>(ch->buffer->getElement(i));
        for (int k = 0; k < floats; k++) {
          // Type 4 elements are 32-bit integers; the others are filled as one or more floats, as
          // many as the element size allows.
          if (ch->type == 4)
            reinterpret_cast<int32_t*>(e)[k] = valueInt(c, i);
          else
            e[k] = value(c, i, k);
        }
      }
    }
  }
  // Channel 2, element 5, second float gives 2005 * 0.25 + 0.125 = 501.375. Steps of an eighth are
  // exact in a float at this size, so tiles can be compared byte by byte.
  static float value(int channel, int i, int k) { return float(channel * 1000 + i) * 0.25f + float(k) * 0.125f; }
  // Channel 5, element 17 gives 39595 + 221 = 39816.
  static int32_t valueInt(int channel, int i) { return channel * 7919 + i * 13; }
};

// One tag's content as the callback saw it, in one comparable text.
class RecordingCallback : public RIFileCallback {
 public:
  std::vector<std::string> events;
  uint32_t skipId = 0;   // tags of this id are skipped
  uint32_t endAtId = 0;  // acceptTag ends the walk on this id
  // Guards events while handlers run. Reading events directly takes no lock, so do that after the
  // read has returned.
  std::mutex lock;

  uint32_t acceptTag(const TagHeader& tag) override {
    // Checked before skipId, so ending the walk wins when both name the same id.
    if (tag.id == endAtId) return 0;
    return tag.id == skipId ? kSkipTag : 1;
  }
  bool onResolution(int w, int h, float aspect) override {
    // std::to_string writes a float with six decimals, so an aspect of 1 is recorded as 1.000000.
    return add("resolution " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(aspect));
  }
  bool onChannelCount(int count) override { return add("channels " + std::to_string(count)); }
  bool onChannelInfo(int index, int type, int alias, const char* name) override {
    return add("channel " + std::to_string(index) + " " + std::to_string(type) + " " + std::to_string(alias) + " " +
               name);
  }
  bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int x0, int y0, int width, int height, int p6,
                     int p7) override {
    std::string e = "data " + std::to_string(index) + " " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                    std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(p6) + " " +
                    std::to_string(p7) + " " + std::to_string(count) + " ";
    // The element bytes follow the readable numbers unformatted, so an event may contain zeros and
    // is compared as a whole string, not as C text.
    const size_t at = e.size();
    e.resize(at + size_t(count) * size_t(buffer->elementSize()));
    if (count > 0) buffer->copyElements(&e[at], 0, count);
    return add(e);
  }
  bool onCameraInfo(const CameraInfo* info) override {
    // Takes the raw bytes of the whole struct, so a field added to CameraInfo is compared without
    // a change here.
    return add("camera " + std::string(reinterpret_cast<const char*>(info), sizeof *info));
  }
  bool onTeskInfo(TeskInfoMap* map) override {
    std::string e = "info";
    for (auto it = map->begin(); it != map->end(); ++it) e += std::string(" ") + it.key() + "=" + it.value()->ptr();
    return add(e);
  }
  bool onRenderRegion(const int r[5]) override {
    std::string e = "region";
    for (int i = 0; i < 5; i++) e += " " + std::to_string(r[i]);
    return add(e);
  }
  bool onPreview(TUtils::ChunkedArray* pixels, int count, int w, int h) override {
    std::string e = "preview " + std::to_string(w) + " " + std::to_string(h) + " ";
    const size_t at = e.size();
    // A preview pixel is three bytes.
    e.resize(at + size_t(count) * 3);
    pixels->copyElements(&e[at], 0, count);
    return add(e);
  }
  bool onSceneInfo(SceneInfoRecord info) override {
    bool r = add("scene " + std::to_string(info.value) + " " + info.text);
    // The receiver owns the text and has to free it, and only after add has copied it into the
    // event.
    std::free(info.text);
    return r;
  }
  // A null note is accepted without an event, and the walk goes on.
  bool onNote(const char* text) override { return text ? add(std::string("note ") + text) : true; }
  bool blob(const char* kind, PStream* s) {
    std::string e = std::string(kind) + " ";
    const size_t at = e.size();
    // The size is that of the whole stream, so it has to be positioned at its start. If the read
    // came short, the remaining bytes would stay zero and the comparison would show it.
    e.resize(at + size_t(s->size()));
    uint32_t got = 0;
    s->read(&e[at], uint32_t(s->size()), &got);
    return add(e);
  }
  bool onStamp(PStream* s) override { return blob("stamp", s); }
  bool onOverlayTexts(PStream* s) override { return blob("overlay", s); }
  bool onTeskSettings(PStream* s) override { return blob("settings", s); }
  bool onColorCorrections(PStream* s) override { return blob("corrections", s); }
  bool onTeskJxSettings(PStream* s) override { return blob("jxsettings", s); }
  bool onLightCache(PStream* s) override { return blob("lightcache", s); }
  bool onExtraValue(int v) override { return add("extra " + std::to_string(v)); }

  // Returns an ordered copy for comparing reads whose events may arrive in a different order;
  // events itself keeps the order of arrival.
  std::vector<std::string> sorted() const {
    std::vector<std::string> s = events;
    std::sort(s.begin(), s.end());
    return s;
  }

 private:
  bool add(std::string e) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(std::move(e));
    // True tells the reader to go on, so a recording never ends the walk through its handlers.
    return true;
  }
};

inline CameraInfo sampleCamera() {
  // Starts from zeros, so that members not set below have a known value in the raw comparison.
  CameraInfo c{};
  TUtils::Transform t(TUtils::Matrix(TUtils::Vector(1, 0, 0), TUtils::Vector(0, 0, 1), TUtils::Vector(0, -1, 0)),
                      TUtils::Vector(10, 20, 30));
  cameraMatrixFromTransform(t, c.cameraTransform);
  c.cameraProjection = 1;
  // The lens and range values from here on all differ from one another, so two swapped fields
  // would show.
  c.cameraAperture = 36.0f;
  c.cameraFov = 0.75f;
  c.cameraTargetDistance = 200.0f;
  c.cameraNearRange = 1.0f;
  c.cameraFarRange = 1000.0f;
  c.cameraNearClip = 0.1f;
  c.cameraFarClip = 10000.0f;
  c.cameraFocalLength = 50.0f;
  c.cameraFNumber = 8.0f;
  return c;
}

// Writes the layout of a saved render: header, resolution, render region, tile info,
// channel list, camera, scene information, the region's channels, render information (when
// given) and the table. write(file) writes the region's channels.
template <class WriteRegion>
void writeSavedRender(RIFile& file, FilledRegion& r, const TeskInfoMap* info, WriteRegion writeRegion) {
  // Needs a file that was just created. A failed ASSERT returns from this helper without Close,
  // and the caller goes on with an unfinished file.
  ASSERT_FALSE(file.WriteHeader(0).error());
  ASSERT_FALSE(file.WTResolution(64, 48, 1.0f).error());
  const int renderRegion[5] = {1, 3, 2, r.region->getWidth(), r.region->getHeight()};
  ASSERT_FALSE(file.WTRenderRegion(renderRegion).error());
  ASSERT_FALSE(file.WTTileInfo(16, 16, 0).error());
  std::vector<TUtils::RegionChannelCallback*> list;
  for (auto& cb : r.callbacks) list.push_back(cb.get());
  const RIChannelList channels{int(list.size()), list.data()};
  // Comes before the region, so a reader knows the channel records when their data arrives.
  ASSERT_FALSE(file.WTChannelInfo(&channels).error());
  const CameraInfo camera = sampleCamera();
  ASSERT_FALSE(file.WTCameraInfo(&camera).error());
  // An array rather than a literal, as the record takes a writable pointer. It lives on the stack,
  // so this record must not reach code that frees its text.
  char text[] = "scene.max";
  const SceneInfoRecord scene{42, text};
  ASSERT_FALSE(file.WTSceneInfo(&scene).error());
  ASSERT_FALSE(writeRegion(file).error());
  if (info) {
    ASSERT_FALSE(file.WTTeskInfo(info).error());
  }
  // Close comes last because it writes the table, which has to list every tag before it.
  ASSERT_FALSE(file.Close().error());
}

}  // namespace tkimgtest
