// The tkimg reader: every tag the writer writes comes back through the callbacks; truncated
// and damaged files end the walk with the code of what is wrong, never with a read past a
// payload; the callback's answers; the info-tag index.
#include <gtest/gtest.h>
#include <zlib.h>

#include "imagefiles/tests/tkimg_testutil.h"

namespace {

using namespace tkimgtest;

// A callback whose operations refuse the tags whose event starts with refusePrefix.
struct RefusingCallback : RecordingCallback {
  std::string refusePrefix;
  // The whole word must match, so "channel" does not also refuse "channels". An empty refusePrefix
  // refuses nothing.
  bool refuses(const char* kind) const { return !refusePrefix.empty() && refusePrefix == kind; }
  bool onResolution(int w, int h, float a) override {
    // The base is called first, so a refused event is still recorded, and a refusal by the base
    // itself stands. The other overrides work the same way; operations without an override keep
    // the base's answer.
    return RecordingCallback::onResolution(w, h, a) && !refuses("resolution");
  }
  bool onChannelCount(int n) override { return RecordingCallback::onChannelCount(n) && !refuses("channels"); }
  bool onChannelInfo(int i, int t, int a, const char* n) override {
    return RecordingCallback::onChannelInfo(i, t, a, n) && !refuses("channel");
  }
  bool onChannelData(TUtils::ChunkedArray* b, int c, int i, int x, int y, int w, int h, int p6, int p7) override {
    return RecordingCallback::onChannelData(b, c, i, x, y, w, h, p6, p7) && !refuses("data");
  }
  bool onCameraInfo(const CameraInfo* c) override { return RecordingCallback::onCameraInfo(c) && !refuses("camera"); }
  bool onTeskInfo(TeskInfoMap* m) override { return RecordingCallback::onTeskInfo(m) && !refuses("info"); }
  bool onRenderRegion(const int r[5]) override { return RecordingCallback::onRenderRegion(r) && !refuses("region"); }
  bool onPreview(TUtils::ChunkedArray* p, int c, int w, int h) override {
    return RecordingCallback::onPreview(p, c, w, h) && !refuses("preview");
  }
  bool onSceneInfo(SceneInfoRecord s) override { return RecordingCallback::onSceneInfo(s) && !refuses("scene"); }
  bool onStamp(PStream* s) override { return RecordingCallback::onStamp(s) && !refuses("stamp"); }
  bool onColorCorrections(PStream* s) override {
    return RecordingCallback::onColorCorrections(s) && !refuses("corrections");
  }
  bool onLightCache(PStream* s) override { return RecordingCallback::onLightCache(s) && !refuses("lightcache"); }
  bool onExtraValue(int v) override { return RecordingCallback::onExtraValue(v) && !refuses("extra"); }
};

int readAll(const Bytes& bytes, RIFileCallback* cb) {
  VectorStream stream(bytes);
  RIFile file;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // be used in a function that returns one.
  EXPECT_FALSE(file.Open("memory.tkimg", &stream).error());
  return file.ReadFile(cb);
}

// Writes the low byte first whatever the host's byte order: 0x80000000 becomes 00 00 00 80.
Bytes le32(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values)
    for (int k = 0; k < 4; k++) b.push_back((unsigned char)(v >> (8 * k)));
  return b;
}

// One tag: its header with the given parameters and the payload; size as given or exact.
Bytes tagBytes(uint32_t id, std::vector<uint32_t> p, const Bytes& payload, int64_t size = -1) {
  // Parameters not given become 0, so the header always has ten words, 40 bytes.
  p.resize(8);
  // A size of 0 or more is written as given, even when it contradicts the payload; only a negative
  // one means exact. Size 1000 with an empty payload still adds just 40 bytes to the file, which
  // is how the tests make a tag run past the end.
  Bytes b = le32({id, uint32_t(size >= 0 ? size : int64_t(payload.size()) + 40)});
  const Bytes params = le32({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
  b.insert(b.end(), params.begin(), params.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes fileOf(std::initializer_list<Bytes> tags, uint32_t flags = 1) {
  // The eight words make the 32-byte file header. The two zeros after the 3 are the 64-bit table
  // offset, left at 0 as these files have no table, and the flags follow at byte 20. Flags of 1
  // mean compressed channel payloads, 0 plain ones.
  Bytes b = le32({kTkimgMagic, 1, 3, 0, 0, flags, 0, 0});
  for (const Bytes& t : tags) b.insert(b.end(), t.begin(), t.end());
  return b;
}

Bytes zlibOf(const Bytes& raw) {
  // compressBound gives the worst case for the buffer. compress2 then replaces n with the length
  // it really used, and the resize cuts off the rest, so that no stray bytes follow the stream in
  // a payload.
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION), Z_OK);
  out.resize(n);
  return out;
}

Bytes floats(int n) {
  Bytes b(size_t(n) * 4);
  for (int i = 0; i < n; i++) {
    const float f = float(i) + 0.5f;
    // memcpy avoids writing a float through a byte pointer of another type.
    std::memcpy(&b[size_t(i) * 4], &f, 4);
  }
  return b;
}

// Every kind of tag the writer has, in one file.
Bytes fileWithEveryTag(FilledRegion& r) {
  VectorStream stream;
  RIFile file;
  EXPECT_FALSE(file.Create("all.tkimg", &stream).error());
  EXPECT_FALSE(file.WriteHeader(0).error());
  EXPECT_FALSE(file.WTResolution(64, 48, 0.5f).error());
  EXPECT_FALSE(file.WTTileInfo(16, 16, 1).error());
  // The channel list is built from raw pointers to callbacks that r still owns, so r has to
  // outlive the write.
  std::vector<TUtils::RegionChannelCallback*> list;
  for (auto& cb : r.callbacks) list.push_back(cb.get());
  const RIChannelList channels{int(list.size()), list.data()};
  EXPECT_FALSE(file.WTChannelInfo(&channels).error());
  const CameraInfo camera = sampleCamera();
  EXPECT_FALSE(file.WTCameraInfo(&camera).error());
  const int region[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(file.WTRenderRegion(region).error());
  char text[] = "scene.max";
  const SceneInfoRecord scene{42, text};
  EXPECT_FALSE(file.WTSceneInfo(&scene).error());
  // 6 and 7 are passed through to the tile tags and must come back as the last two parameters of
  // the data events.
  EXPECT_FALSE(file.WTRegion(r.region.get(), -1, 6, 7).error());
  TeskInfoMap info(nullptr);
  info.set("key", "value");
  EXPECT_FALSE(file.WTTeskInfo(&info).error());
  // The length is given separately and leaves out the terminating zero; the callback must receive
  // exactly these 6 bytes.
  EXPECT_FALSE(file.WTStamp("stamp!", 6).error());
  EXPECT_FALSE(file.WTOverlayTexts("over", 4).error());
  EXPECT_FALSE(file.WTTeskSettings("set", 3).error());
  EXPECT_FALSE(file.WTColorCorrections("cc", 2).error());
  EXPECT_FALSE(file.WTTeskJxSettings("jx", 2).error());
  VectorStream cache(Bytes{'l', 'c'});
  EXPECT_FALSE(file.WTLightCache(&cache).error());
  // Three bytes a pixel, for 2 x 1 pixels.
  const unsigned char preview[2 * 1 * 3] = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(file.WTPreview(preview, 2, 1).error());
  EXPECT_FALSE(file.WTNote("a note").error());
  EXPECT_FALSE(file.WTStampText("stamp text").error());
  // A negative value, so that the sign has to survive the round trip.
  EXPECT_FALSE(file.WTExtraValue(-5).error());
  EXPECT_FALSE(file.Close().error());
  return stream.bytes;
}

TEST(RIFileReader, EveryWrittenTagComesBack) {
  // The origin 2, 3 differs from zero and from the size, so swapped or dropped coordinates would
  // show in the data events.
  FilledRegion r(2, 3, 2, 2);
  r.add(2, 126, "RGB color");
  r.add(4, 7, "Render ID");
  r.fill();
  RecordingCallback cb;
  ASSERT_EQ(readAll(fileWithEveryTag(r), &cb), 0);
  const CameraInfo camera = sampleCamera();
  // Builds the event expected for one tile: channel, x 2, y 3, 2 x 2 pixels, the parameters 6 and
  // 7, 4 elements, then the raw element bytes. These are copied from the region's own buffer, so
  // the check covers the pixel values too. An element is 12 bytes for the RGB channel and 4 for
  // the render ID.
  auto data = [&](int c, int elementSize) {
    std::string e = "data " + std::to_string(c) + " 2 3 2 2 6 7 4 ";
    std::string bytes(size_t(4 * elementSize), '\0');
    r.region->getChannel(c)->buffer->copyElements(&bytes[0], 0, 4);
    return e + bytes;
  };
  // Tile info, stamp text and the table are passed over.
  const std::vector<std::string> expected = {
      "resolution 64 48 0.500000",
      "channels 2",
      "channel 0 2 126 RGB color",
      "channel 1 4 7 Render ID",
      "camera " + std::string(reinterpret_cast<const char*>(&camera), sizeof camera),
      "region 1 2 3 4 5",
      "scene 42 scene.max",
      data(0, 12),
      data(1, 4),
      "info key=value",
      "stamp stamp!",
      "overlay over",
      "settings set",
      "corrections cc",
      "jxsettings jx",
      "lightcache lc",
      std::string("preview 2 1 \x01\x02\x03\x04\x05\x06", 18),
      "note a note",
      "extra -5",
  };
  // The plain reader reports tags in file order, so the list is compared unsorted.
  EXPECT_EQ(cb.events, expected);
}

TEST(RIFileReader, TruncatedFilesEndWithTheCodeOfTheCut) {
  FilledRegion r(0, 0, 8, 8);
  r.add(2, 126, "RGB color");
  r.fill();
  VectorStream stream;
  {
    RIFile file;
    ASSERT_FALSE(file.Create("t.tkimg", &stream).error());
    ASSERT_FALSE(file.WriteHeader(0).error());
    ASSERT_FALSE(file.WTChannelInfo(r.region.get()).error());
    ASSERT_FALSE(file.WTRegion(r.region.get(), -1, 0, 0).error());
    ASSERT_FALSE(file.WTNote("note").error());
    TeskInfoMap info(nullptr);
    info.set("k", "v");
    ASSERT_FALSE(file.WTTeskInfo(&info).error());
    ASSERT_FALSE(file.Close().error());
  }
  const Bytes whole = stream.bytes;
  const auto tags = walkTags(whole);  // 262, 258, 269, 275, 263
  // The cuts below index tags[0] to tags[4], so a different count has to stop the test here.
  ASSERT_EQ(tags.size(), 5u);
  struct Cut {
    const char* what;
    size_t length;
    int code;
  };
  // A cut between two tags is a normal end, so a file without its table, or with the header alone,
  // reads as whole. Inside a tag the code depends on what was cut: offset + 10 leaves a quarter of
  // a 40-byte header, offset + 50 leaves 10 payload bytes, and offset + 100 leaves 60 of the
  // note's 1024.
  const Cut cuts[] = {
      {"whole file", whole.size(), kReadOk},
      {"after the info tag", tags[4].offset, kReadOk},
      {"header only", 32, kReadOk},
      {"inside the header", 20, kReadHeaderFailed},
      {"inside a tag header", tags[2].offset + 10, kReadCutTagHeader},
      {"inside the channel list", tags[0].offset + 60, kReadDamagedTag},
      {"inside a channel payload", tags[1].offset + 50, kReadChannelPayloadFailed},
      {"inside the note", tags[2].offset + 100, kReadError},
      {"inside the render information", tags[3].offset + 42, kReadError},
      {"inside the table", tags[4].offset + 50, kReadDamagedTag},
  };
  for (const Cut& c : cuts) {
    RecordingCallback cb;
    EXPECT_EQ(readAll(Bytes(whole.begin(), whole.begin() + long(c.length)), &cb), c.code) << c.what;
  }
  Bytes notTkimg = whole;
  // Only the first byte changes, so the length and all the tags stay valid and the magic alone
  // must be rejected.
  notTkimg[0] = 'X';
  RecordingCallback cb;
  EXPECT_EQ(readAll(notTkimg, &cb), kReadBadMagic);
}

// Tags whose numbers disagree with their size: the walk ends with the tag's code, and
// nothing is read past the payload or allocated for what the payload cannot hold.
TEST(RIFileReader, DamagedTagsEndTheWalkWithTheirCode) {
  // Five floats, 20 bytes. Tag 260 holds one float per element, so a width of 5 fits exactly, 6
  // asks for 24 bytes and 4 for only 16.
  const Bytes raw20 = floats(5);
  // 0xAB cannot begin a zlib stream, as its low four bits do not name the deflate method.
  Bytes garbage(30, 0xAB);
  // Inflates to 4000 bytes, which is just what the 1000 elements of its case need. The sizes
  // agree, so cutting the stream to 8 bytes is the only damage.
  Bytes bigStream = zlibOf(Bytes(4000, 0));
  struct Case {
    const char* what;
    Bytes file;
    int code;
    // The events expected before the walk ends. An empty list means that the callback was told
    // nothing.
    std::vector<std::string> events;
  };
  // The first numbers in a tag are its parameters; for a channel tag the fourth and fifth are
  // width and height. 100000 x 100000 floats would take 40 GB, far beyond what deflate can pack
  // into so small a payload, so the reader must refuse before allocating. The 4 x 4 preview needs
  // 48 bytes and has 12. Cases that return kReadOk show what is tolerated: a missing zero, a last
  // key without a value, a repeated key (the later value wins) and a pixel aspect of 0, reported
  // as 1.
  const std::vector<Case> cases = {
      {"size 0", fileOf({tagBytes(256, {1, 1}, {}, 0)}), kReadDamagedTag, {}},
      {"size 39", fileOf({tagBytes(256, {1, 1}, {}, 39)}), kReadDamagedTag, {}},
      {"skipped tag past the end", fileOf({tagBytes(300, {}, {}, 1000)}), kReadDamagedTag, {}},
      {"tile info past the end", fileOf({tagBytes(257, {}, Bytes(8, 0), 100)}), kReadDamagedTag, {}},
      {"channel larger than any stream of its payload",
       fileOf({tagBytes(260, {1, 0, 0, 100000, 100000}, zlibOf(raw20))}),
       kReadInflatedSize,
       {}},
      {"channel width beyond int",
       fileOf({tagBytes(260, {1, 0, 0, 0x80000000u, 1}, zlibOf(raw20))}),
       kReadInflatedSize,
       {}},
      {"stream ends before the elements",
       fileOf({tagBytes(260, {1, 0, 0, 6, 1}, zlibOf(raw20))}),
       kReadInflatedSize,
       {}},
      {"stream holds more than the elements",
       fileOf({tagBytes(260, {1, 0, 0, 4, 1}, zlibOf(raw20))}),
       kReadInflatedSize,
       {}},
      {"payload is no zlib stream", fileOf({tagBytes(260, {1, 0, 0, 5, 1}, garbage)}), kReadInflateFailed, {}},
      {"payload cut inside the stream",
       fileOf({tagBytes(260, {1, 0, 0, 1000, 1}, Bytes(bigStream.begin(), bigStream.begin() + 8))}),
       kReadInflateFailed,
       {}},
      {"uncompressed elements beyond the payload",
       fileOf({tagBytes(260, {1, 0, 0, 6, 1}, raw20)}, 0),
       kReadChannelElementsFailed,
       {}},
      {"preview larger than its payload", fileOf({tagBytes(266, {4, 4}, Bytes(12, 1))}), kReadPreviewFailed, {}},
      {"empty preview is no preview", fileOf({tagBytes(266, {0, 7}, {})}), kReadOk, {}},
      {"stamp size other than the payload", fileOf({tagBytes(268, {9}, Bytes(4, 's'))}), kReadBufferFailed, {}},
      {"corrections size other than the payload",
       fileOf({tagBytes(274, {3}, Bytes(4, 'c'))}),
       kReadColorCorrectionsFailed,
       {}},
      {"light cache size past the end", fileOf({tagBytes(277, {400}, Bytes(4, 'l'), 440)}), kReadLightCacheFailed, {}},
      {"channel list of other records is skipped", fileOf({tagBytes(262, {1, 79}, Bytes(80, 0))}), kReadOk, {}},
      {"channel list with more records than bytes",
       fileOf({tagBytes(262, {5, 80}, Bytes(80, 0))}),
       kReadTagSizeMismatch,
       {}},
      {"scene information below its value", fileOf({tagBytes(267, {}, Bytes(2, 0))}), kReadError, {}},
      {"camera shorter than its record", fileOf({tagBytes(264, {}, Bytes(60, 0))}), kReadError, {}},
      {"render region shorter than its values", fileOf({tagBytes(265, {}, Bytes(12, 0))}), kReadError, {}},
      {"note without its zero", fileOf({tagBytes(269, {}, Bytes(10, 'x'))}), kReadOk, {"note xxxxxxxxxx"}},
      {"channel name without its zero",
       fileOf({tagBytes(262, {1, 80},
                        [] {
                          // Four words take 16 of the record's 80 bytes and the name fills the
                          // other 64 with no zero. The reader must stop by itself, and reports 63
                          // characters.
                          Bytes rec = le32({0, 2, 126, 0});
                          rec.resize(80, 'N');
                          return rec;
                        }())}),
       kReadOk,
       {"channels 1", "channel 0 2 126 " + std::string(63, 'N')}},
      {"information ending with a key", fileOf({tagBytes(275, {}, {'a', 0, 'b', 0, 'c'})}), kReadOk, {"info a=b"}},
      {"information with a repeated key",
       fileOf({tagBytes(275, {}, {'k', 0, '1', 0, 'k', 0, '2', 0})}),
       kReadOk,
       {"info k=2"}},
      {"resolution without pixel aspect", fileOf({tagBytes(256, {3, 2, 0}, {})}), kReadOk, {"resolution 3 2 1.000000"}},
      {"unknown tags pass",
       fileOf({tagBytes(255, {}, {}), tagBytes(279, {}, Bytes(3, 0)), tagBytes(263, {7}, {})}),
       kReadOk,
       {}},
  };
  for (const Case& c : cases) {
    RecordingCallback cb;
    EXPECT_EQ(readAll(c.file, &cb), c.code) << c.what;
    // The code alone is not enough: a reader that handed over a bad tile and only then reported
    // the error would pass the check above but fail this one.
    EXPECT_EQ(cb.events, c.events) << c.what;
  }
}

TEST(RIFileReader, CallbackAnswersDecideTheWalk) {
  FilledRegion r(0, 0, 2, 2);
  r.add(2, 126, "RGB color");
  r.fill();
  const Bytes file = fileWithEveryTag(r);
  // Each word is the kind that RefusingCallback compares with, next to the code ReadFile must
  // return. A refused scene tag has no code of its own here and gives the general kReadError.
  const std::pair<const char*, int> refusals[] = {
      {"resolution", kReadResolutionRefused}, {"channels", kReadChannelCountRefused},
      {"channel", kReadChannelInfoRefused},   {"data", kReadChannelDataRefused},
      {"camera", kReadCameraInfoRefused},     {"region", kReadRenderRegionRefused},
      {"preview", kReadPreviewRefused},       {"scene", kReadError},
      {"stamp", kReadBufferRefused},          {"corrections", kReadColorCorrectionsRefused},
      {"lightcache", kReadLightCacheRefused}, {"info", kReadTeskInfoRefused},
      {"extra", kReadExtraValueRefused},
  };
  for (const auto& [kind, code] : refusals) {
    RefusingCallback cb;
    cb.refusePrefix = kind;
    EXPECT_EQ(readAll(file, &cb), code) << kind;
  }
  RecordingCallback ends;
  // The walk ends before the camera tag is reported. The tile information, also ahead of it,
  // produces no event.
  ends.endAtId = kTagCameraInfo;
  EXPECT_EQ(readAll(file, &ends), kReadWalkEnded);
  EXPECT_EQ(ends.events.size(), 3u);  // resolution, count, one channel

  RecordingCallback skips;
  skips.skipId = kTag3FloatData;
  // Skipping a tag is no error, unlike ending the walk: the rest is read and the result stays 0.
  EXPECT_EQ(readAll(file, &skips), 0);
  // rfind with position 0 matches only at the start, so this says that no event begins with
  // "data".
  for (const std::string& e : skips.events) EXPECT_NE(e.rfind("data", 0), 0u);
}

TEST(RIFileReader, IndexFindsTagsAndReadsTheirPayloads) {
  FilledRegion r(0, 0, 2, 2);
  r.add(2, 126, "RGB color");
  r.add(4, 7, "Render ID");
  r.fill();
  VectorStream stream(fileWithEveryTag(r));
  RIFile file;
  ASSERT_FALSE(file.Open("all.tkimg", &stream).error());
  // Fills the index that the lookups below work on, so it has to run first.
  ASSERT_EQ(file.ReadInfoTags(), 0);
  // Recorded: resolution, tile info, channel list, two channel tags, the blobs, preview, note,
  // stamp text, extra value.
  ASSERT_EQ(file.getInfoTagCount(), 15);
  EXPECT_EQ(file.findInfoTag(kTagResolution, 0), 0);
  EXPECT_EQ(file.findInfoTag(kTagResolution, 1), -1);
  // The index follows file order without the camera, region, scene and render information tags: 0
  // to 2 are resolution, tile info and channel list, 3 and 4 the channel tags, 5 to 10 the six
  // blobs, 11 the preview, and so 12 the note.
  EXPECT_EQ(file.findInfoTag(kTagNote, 0), 12);
  // The search starts after the given index, so -1 begins at the first tag and passing each result
  // back in visits the channel tags in turn until -1 comes back.
  const int first = file.findNextChannelTag(-1);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(file.findNextChannelTag(first), 4);
  EXPECT_EQ(file.findNextChannelTag(4), -1);
  // Valid indices run from 0 to 14. Outside them getInfoTag gives a null pointer and the payload
  // calls give -1.
  EXPECT_EQ(file.getInfoTag(15), nullptr);
  EXPECT_EQ(file.getInfoTagPayloadSize(-1), -1);
  // A note fills a fixed 1024 bytes however short its text is.
  EXPECT_EQ(file.getInfoTagPayloadSize(12), 1024);
  char note[1024];
  // The call takes no buffer length, so the caller must provide at least getInfoTagPayloadSize
  // bytes.
  EXPECT_EQ(file.readInfoTagPayload(12, note), 0);
  EXPECT_STREQ(note, "a note");
  EXPECT_EQ(file.readInfoTagPayload(99, note), -1);
}

}  // namespace
