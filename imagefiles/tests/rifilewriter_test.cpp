// The tkimg writer: its messages for a missing stream or input, failed writes and their
// causes, the note's fixed size, channel indexes that always match the channel records,
// typed channel writers, uncompressed files, the light cache, and appending to a file with
// or without its table.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "imagefiles/tests/tkimg_testutil.h"

namespace {

using namespace tkimgtest;
using TUtils::ErrorCode;

// Drives RIFile's tag writers against an in-memory stream, or a temporary folder for the append
// cases, and checks results three ways: the returned error chain, the raw bytes at fixed offsets,
// and the content a second RIFile delivers to a callback. A writer needs Create and WriteHeader
// first, or Append and ReadInfoTags for an existing file; Close then adds the table of tags and
// puts its offset at byte 12 of the file header. Nearly all byte arithmetic here rests on a
// 32-byte file header and a 40-byte header before each tag's payload.
struct ExpectedError {
  const char* name;
  const char* message;
};

// Compares the outermost entry of the error chain; deeper causes hang on its next pointer and are
// not looked at. The ASSERT guards the head() accesses below, but it returns from this helper
// only, so the calling test goes on.
void expectError(const ErrorCode& e, ExpectedError want, const char* what) {
  ASSERT_TRUE(e.error()) << what;
  EXPECT_STREQ(e.head()->name, want.name) << what;
  EXPECT_STREQ(e.head()->message, want.message) << what;
}

// A file with a header written into a memory stream.
struct OpenFile {
  // Declared before file, so it is destroyed after it: file works on the address of this stream
  // for its whole life.
  VectorStream stream;
  RIFile file;
  OpenFile() {
    EXPECT_FALSE(file.Create("memory.tkimg", &stream).error());
    EXPECT_FALSE(file.WriteHeader(0).error());
  }
};

TEST(RIFileWriter, WithoutStreamEveryWriterSaysSo) {
  RIFile file;
  TUtils::ChunkedArray empty(4, 64);
  // Most writers report the missing stream under their own name. WTResolution has no check of its
  // own to show, so its error comes from WriteTagHeader, the step it hands over to. The text from
  // Close is the one that ends in a newline.
  const std::vector<std::pair<std::function<ErrorCode()>, ExpectedError>> cases = {
      {[&] { return file.WriteHeader(0); }, {"RIFile::WriteHeader", "No file stream"}},
      {[&] { return file.WTResolution(1, 1, 1.0f); }, {"RIFile::WriteTagHeader", "No file stream"}},
      {[&] { return file.WTNote("x"); }, {"RIFile::WTNote", "No file stream"}},
      {[&] { return file.WTStamp("x", 1); }, {"RIFile::WTStamp", "No file stream"}},
      {[&] { return file.WTFloat(&empty, 1, 0, 0, 1, 1, 0, 0, 0); }, {"RIFile::WTFloat", "No file stream"}},
      {[&] { return file.Close(); }, {"RIFile::Close", "No file stream.\n"}},
  };
  for (const auto& [call, want] : cases) expectError(call(), want, want.name);
}

TEST(RIFileWriter, MissingInputsGiveEachWritersMessage) {
  // The stream is open here, so the calls get past the stream check and reach the check of their
  // input.
  OpenFile f;
  RIFile& file = f.file;
  // A valid array without elements: WTInt and WTChan must answer it with an error, just as other
  // writers do a null pointer.
  TUtils::ChunkedArray empty(4, 64);
  VectorStream closed;
  // A VectorStream counts as open from construction, so the count is set to zero by hand to
  // present a closed one.
  closed.opens = 0;
  const std::vector<std::pair<std::function<ErrorCode()>, ExpectedError>> cases = {
      {[&] { return file.WTStamp(nullptr, 4); }, {"RIFile::WTStamp", "No stamp"}},
      {[&] { return file.WTOverlayTexts(nullptr, 4); }, {"RIFile::WTOverlayTexts", "No overlay texts"}},
      {[&] { return file.WTTeskSettings(nullptr, 4); }, {"RIFile::WTTeskSettings", "No Tesk Settings buffer"}},
      {[&] { return file.WTColorCorrections(nullptr, 4); },
       {"RIFile::WTColorCorrections", "No Color Corrections buffer"}},
      {[&] { return file.WTTeskJxSettings(nullptr, 4); }, {"RIFile::WTTeskJxSettings", "No Tesk Settings buffer"}},
      {[&] { return file.WTPreview(nullptr, 2, 2); }, {"RIFile::WTPreview", "No data buffer."}},
      {[&] { return file._WT3Float(nullptr, 2, 0, 0, 1, 1, 0, 0, 0); }, {"RIFile::_WT3Float", "No data buffer."}},
      {[&] { return file.WTStampText(nullptr); }, {"RIFile::WTStampText", "No stamp text"}},
      {[&] { return file.WTNote(nullptr); }, {"RIFile::WTNote", "No note"}},
      {[&] { return file.WTLightCache(&closed); }, {"RIFile::WTLightCache", "Light cache stream not opened"}},
      {[&] { return file.WTInt(&empty, 4, 0, 0, 1, 1, 0, 0, 0); }, {"RIFile::WTInt", "No data buffer."}},
      {[&] { return file.WTChan(&empty, 0, 0, "c", 1, 1, 0, 0, 1, 1, 0, 0); },
       {"RIFile::WTChan", "No buffer channel."}},
      {[&] { return file.WTChannelInfo(static_cast<const RIChannelList*>(nullptr)); },
       {"RIFile::WTChannelInfo", "No channel list."}},
      {[&] { return file.WTChannelInfo(static_cast<TUtils::TkRegionData*>(nullptr)); },
       {"RIFile::WTChannelInfo", "No region data."}},
  };
  for (const auto& [call, want] : cases) {
    expectError(call(), want, want.name);
    // These refusals have no stream status to pass on, so the last error is the general -1.
    EXPECT_EQ(file.getLastError(), -1) << want.name;
  }
  // A write that succeeds sets the last error back to 0, so the value tells about the latest call
  // and does not stick.
  EXPECT_FALSE(file.WTExtraValue(3).error());
  EXPECT_EQ(file.getLastError(), 0);
}

// The type is formatted as a number: the message never writes through its arguments.
TEST(RIFileWriter, UnknownChannelTypeNamesTheType) {
  OpenFile f;
  TUtils::ChunkedArray buffer(4, 64);
  // The buffer needs elements, or WTChan would stop at "No buffer channel." before it looks at the
  // type.
  ASSERT_TRUE(buffer.resize(4, 4, 64, 2));
  for (int type : {0, 7, 9, -3}) {
    ErrorCode e = f.file.WTChan(&buffer, 0, 0, "c", 1, type, 0, 0, 2, 2, 0, 0);
    // The temporary string behind c_str() lives until the end of this full expression, which
    // covers the comparison inside expectError. Keeping the ExpectedError in a variable first
    // would leave its message dangling.
    expectError(e, {"RIFile::WTChan", ("Unknown channel type: Id: " + std::to_string(type)).c_str()}, "type");
  }
}

TEST(RIFileWriter, FailedWritesCarryTheStreamCodeAndCause) {
  struct Case {
    // With 10 bytes the 40-byte tag header is cut; with 40 the header fits exactly and the note's
    // payload gets nothing.
    int64_t writableBytes;  // after the 32 header bytes
    int failStatus;
    const char* message;
    const char* cause;  // null: none
    // A cut header gives -1 at the top, with the stream's 5 only in the text of the cause. A cut
    // payload passes the 5 through, and a short write with status 0 becomes -1, so it can't pass
    // for success.
    int code;
  };
  const Case cases[] = {
      {10, 5, "Error writing tag header.", "Error writing to stream (5).", -1},
      {40, 5, "Error writing note (5).", nullptr, 5},
      {40, 0, "Error writing note (-1).", nullptr, -1},  // a short write without a status
  };
  for (const Case& c : cases) {
    OpenFile f;
    // The limit counts all bytes since the stream was made, so the 32 header bytes already written
    // are part of it: 32 + 10 = 42 for the first case.
    f.stream.writeLimit = 32 + c.writableBytes;
    f.stream.failStatus = c.failStatus;
    ErrorCode e = f.file.WTNote("note");
    ASSERT_TRUE(e.error());
    EXPECT_STREQ(e.head()->message, c.message);
    EXPECT_EQ(e.getErrorCode(), c.code);
    if (c.cause) {
      ASSERT_NE(e.head()->next, nullptr);
      EXPECT_STREQ(e.head()->next->name, "RIFile::WriteTagHeader");
      EXPECT_STREQ(e.head()->next->message, c.cause);
    }
    EXPECT_EQ(f.file.getLastError(), c.code);
  }
}

TEST(RIFileWriter, CloseGoesOnAfterAFailureAndAlwaysCloses) {
  OpenFile f;
  // Gives the table one entry, so that Close has something to write after the table's tag header.
  ASSERT_FALSE(f.file.WTExtraValue(1).error());
  // The limit is set relative to writtenTotal, because earlier writes have used up their share.
  // The 40 bytes of the table's tag header pass, then 10 bytes of its entry, and the write comes
  // short.
  f.stream.writeLimit = f.stream.writtenTotal + 40 + 10;  // the table's header, not its entries
  ErrorCode e = f.file.Close();
  ASSERT_TRUE(e.error());
  EXPECT_STREQ(e.head()->message, "Error writing info tags buffer.");
  EXPECT_EQ(f.file.getStream(), nullptr);
  // The stream is released although writing failed; a count of 1 would mean a leaked open.
  EXPECT_EQ(f.stream.opens, 0);
  // Bytes 12 to 19 hold the table's offset. While they are zero, a reader is not sent to a broken
  // table.
  EXPECT_EQ(u64At(f.stream.bytes, 12), 0u) << "no offset for a table that is not whole";
  expectError(f.file.Close(), {"RIFile::Close", "No file stream.\n"}, "second close");
}

TEST(RIFileWriter, CloseOfAFileOpenedForReadingWritesNothing) {
  OpenFile f;
  ASSERT_FALSE(f.file.Close().error());
  const Bytes before = f.stream.bytes;
  // Works on a copy of the bytes, so that a stray write shows as a difference from before.
  VectorStream reading(before);
  RIFile file;
  ASSERT_FALSE(file.Open("memory.tkimg", &reading).error());
  EXPECT_FALSE(file.Close().error());
  EXPECT_EQ(reading.bytes, before);
}

TEST(RIFileWriter, NotePayloadIsAlways1024BytesEndingInZero) {
  // One character more than fits: 1023 are kept and byte 1024 is the closing zero.
  const std::string longNote(1024, 'n');
  const std::string shortNote = "render of the day";
  for (const std::string& note : {longNote, shortNote, std::string()}) {
    OpenFile f;
    const size_t at = f.stream.bytes.size();
    ASSERT_FALSE(f.file.WTNote(note.c_str()).error());
    const Bytes& b = f.stream.bytes;
    // The size is asserted before the payload is read as a C string, which would otherwise run
    // past the vector.
    ASSERT_EQ(b.size(), at + 40 + 1024);
    EXPECT_EQ(u32At(b, at), 269u);
    // The size field counts the tag's own header: 40 + 1024 = 1064.
    EXPECT_EQ(u32At(b, at + 4), 1064u);
    const std::string stored(reinterpret_cast<const char*>(&b[at + 40]));
    EXPECT_EQ(stored, note.substr(0, 1023));
    // The rest of the payload must be zero, not leftover memory. For the 17 characters of
    // shortNote the check starts at byte 32 + 40 + 17 = 89 and runs to 1095; for longNote it
    // covers the last byte alone.
    for (size_t i = at + 40 + stored.size(); i < b.size(); i++) ASSERT_EQ(b[i], 0) << i;
  }
}

TEST(RIFileWriter, ExtraAttributesLeaveTheFileUnchanged) {
  OpenFile f;
  const Bytes before = f.stream.bytes;
  // The call reports success although nothing is written, so callers can't tell from the result
  // that the attributes were dropped.
  EXPECT_FALSE(f.file.WTExtraAttributes("a=1").error());
  EXPECT_EQ(f.stream.bytes, before);
}

// Channel data read back per channel index, with the channel records it belongs to.
struct ReadBack {
  std::map<int, std::string> recordOf;  // channel index -> "type alias name"
  std::map<int, std::string> dataOf;    // channel index -> element bytes
};
ReadBack readBack(const Bytes& bytes) {
  struct Callback : RecordingCallback {
    ReadBack out;
    bool onChannelInfo(int index, int type, int alias, const char* name) override {
      out.recordOf[index] = std::to_string(type) + " " + std::to_string(alias) + " " + name;
      return true;
    }
    bool onChannelData(TUtils::ChunkedArray* buffer, int count, int index, int, int, int, int, int, int) override {
      // Flattens the chunked buffer into one string of count times element size bytes, which may
      // contain zeros; std::string compares them all.
      std::string e(size_t(count) * size_t(buffer->elementSize()), '\0');
      buffer->copyElements(&e[0], 0, count);
      out.dataOf[index] = e;
      return true;
    }
  } cb;
  VectorStream stream(bytes);
  RIFile file;
  EXPECT_FALSE(file.Open("memory.tkimg", &stream).error());
  EXPECT_EQ(file.ReadFile(&cb), 0);
  return cb.out;
}

// The expected side of the comparison: the same flattening as in readBack, taken from the source
// channel, so both strings match byte for byte.
std::string elementsOf(const TUtils::RegionChannel* ch, int count) {
  std::string e(size_t(count) * size_t(ch->buffer->elementSize()), '\0');
  ch->buffer->copyElements(&e[0], 0, count);
  return e;
}

// A region whose channels are of every kind the writers must count alike: display-only
// (0x200) and bufferless (0x2) channels stay out of the file; a channel whose buffer is
// missing keeps its index, so the channels after it still match their records.
struct MixedRegion : FilledRegion {
  MixedRegion() : FilledRegion(0, 0, 6, 3) {
    add(2, 126, "RGB color");
    add(2, 40, "Display", kChannelNoFile);
    add(1, 41, "No buffer", 0x2);
    add(6, 42, "External", 0x80);  // its buffer would come from outside: none here
    add(1, 117, "Z depth");
    add(4, 7, "Render ID");
    // Must follow the add calls, since buffers are made only for channels that are already in the
    // region.
    fill();
  }
};

TEST(RIFileWriter, ChannelIndexesMatchTheChannelRecords) {
  MixedRegion r;
  std::vector<TUtils::RegionChannelCallback*> list;
  for (auto& cb : r.callbacks) list.push_back(cb.get());
  // Points into the vector's storage, so list must stay alive and must not grow while channels is
  // in use.
  const RIChannelList channels{int(list.size()), list.data()};
  // Both overloads of WTChannelInfo must leave out the same channels, because WTRegion numbers the
  // data by its own count. If one counted differently, data would appear under another channel's
  // name.
  for (bool fromList : {true, false}) {
    OpenFile f;
    if (fromList)
      ASSERT_FALSE(f.file.WTChannelInfo(&channels).error());
    else
      ASSERT_FALSE(f.file.WTChannelInfo(r.region.get()).error());
    ASSERT_FALSE(f.file.WTRegion(r.region.get(), -1, 0, 0).error());
    ASSERT_FALSE(f.file.Close().error());
    const ReadBack back = readBack(f.stream.bytes);
    // Region channels 1 and 2 are not counted, so channels 0, 3, 4 and 5 become file indexes 0, 1,
    // 2 and 3.
    const std::map<int, std::string> records = {
        {0, "2 126 RGB color"}, {1, "6 42 External"}, {2, "1 117 Z depth"}, {3, "4 7 Render ID"}};
    EXPECT_EQ(back.recordOf, records) << (fromList ? "list" : "region");
    // Four records but three data entries: index 1 has a record and no buffer to write.
    ASSERT_EQ(back.dataOf.size(), 3u);
    // The region is 6 x 3, so each channel has 18 elements.
    const int n = 18;
    EXPECT_EQ(back.dataOf.at(0), elementsOf(r.region->getChannel(0), n));
    // File index 2 is region channel 4, as two channels before it are left out.
    EXPECT_EQ(back.dataOf.at(2), elementsOf(r.region->getChannel(4), n));
    EXPECT_EQ(back.dataOf.at(3), elementsOf(r.region->getChannel(5), n));
  }
}

TEST(RIFileWriter, RegionOfDisplayOnlyChannelsWritesNoChannelTag) {
  FilledRegion r(0, 0, 4, 4);
  r.add(2, 126, "RGB color", kChannelNoFile);
  r.add(1, 117, "Z depth", kChannelNoFile);
  r.fill();
  OpenFile f;
  ASSERT_FALSE(f.file.WTRegion(r.region.get(), -1, 0, 0).error());
  EXPECT_EQ(f.file.getInfoTagCount(), 0);
  // Just the 32-byte file header: not even an empty tag was written.
  EXPECT_EQ(f.stream.bytes.size(), 32u);
}

TEST(RIFileWriter, TypedWritersTagTheirElementsWithTheGivenParameters) {
  // The channels are added in the order of the writers table below, so that index c picks a buffer
  // whose element type suits writer c.
  FilledRegion r(0, 0, 3, 2);
  r.add(4, 1, "i");
  r.add(1, 2, "f");
  r.add(3, 3, "v2");
  r.add(2, 4, "c");
  r.fill();
  using Writer = ErrorCode (RIFile::*)(const TUtils::ChunkedArray*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint32_t, uint32_t, uint32_t);
  const std::pair<Writer, uint32_t> writers[] = {
      {&RIFile::WTInt, 261}, {&RIFile::WTFloat, 260}, {&RIFile::WT2Float, 259}, {&RIFile::WT3Float, 258}};
  OpenFile f;
  for (int c = 0; c < 4; c++) {
    const auto [writer, id] = writers[c];
    // The last parameter is the channel index that readBack uses as its key; the first, 90 + c,
    // differs per call so that mixed-up tags show.
    ASSERT_FALSE((f.file.*writer)(r.region->getChannel(c)->buffer, 90 + c, 5, 6, 3, 2, 7, 8, uint32_t(c)).error());
    const TagHeader& t = f.file.getInfoTag(c)->header;
    EXPECT_EQ(t.id, id);
    EXPECT_EQ((std::vector<uint32_t>{t.p1, t.p2, t.p3, t.p4, t.p5, t.p6, t.p7, t.p8}),
              (std::vector<uint32_t>{uint32_t(90 + c), 5, 6, 3, 2, 7, 8, uint32_t(c)}));
  }
  // 3 x 2 pixels with three floats each make 18 values. This writer takes a plain array instead of
  // a chunked one.
  std::vector<float> flat(18);
  for (size_t i = 0; i < flat.size(); i++) flat[i] = float(i) * 0.5f;
  ASSERT_FALSE(f.file._WT3Float(flat.data(), 2, 0, 0, 3, 2, 0, 0, 4).error());
  // A tile larger than its buffer is refused instead of read past the buffer.
  ErrorCode tooLarge = f.file.WTFloat(r.region->getChannel(1)->buffer, 1, 0, 0, 100, 100, 0, 0, 1);
  // The buffer has 6 elements where 100 x 100 needs 10000. The file is closed and read back after
  // this, so the refusal must not leave half a tag behind.
  expectError(tooLarge, {"RIFile::WTFloat", "The buffer holds fewer elements than 100 x 100."}, "too large");
  ASSERT_FALSE(f.file.Close().error());

  const ReadBack back = readBack(f.stream.bytes);
  for (int c = 0; c < 4; c++) EXPECT_EQ(back.dataOf.at(c), elementsOf(r.region->getChannel(c), 6)) << c;
  EXPECT_EQ(back.dataOf.at(4), std::string(reinterpret_cast<const char*>(flat.data()), flat.size() * 4));
}

// A file whose header says its channel payloads are stored as they are (flag bit 0 clear).
TEST(RIFileWriter, UncompressedFileStoresElementsAsTheyAre) {
  VectorStream stream;
  {
    // Produces a valid file with no content tags, whose header can then be edited; the writing
    // RIFile must be finished with the stream before that.
    RIFile file;
    ASSERT_FALSE(file.Create("raw.tkimg", &stream).error());
    ASSERT_FALSE(file.WriteHeader(0).error());
    ASSERT_FALSE(file.Close().error());
  }
  // Clears the lowest flag byte, which follows the 8-byte table offset at byte 12.
  stream.bytes[20] = 0;  // flags
  FilledRegion r(2, 1, 4, 3);
  r.add(2, 126, "RGB color");
  r.add(4, 7, "Render ID");
  r.fill();
  RIFile file;
  ASSERT_FALSE(file.Append("raw.tkimg", &stream).error());
  // Comes before any write: it brings in the header, with the changed flag, and the old table that
  // the new tags replace.
  ASSERT_EQ(file.ReadInfoTags(), 0);
  ASSERT_FALSE(file.getHeader().compressed());
  ASSERT_FALSE(file.WTRegion(r.region.get(), -1, 0, 0).error());
  ASSERT_FALSE(file.Close().error());
  const auto tags = walkTags(stream.bytes);
  ASSERT_EQ(tags.size(), 3u);
  // A tile of 4 x 3 is 12 elements of three 4-byte floats, so the tag takes 40 + 144 = 184 bytes.
  // The third tag is the new table.
  EXPECT_EQ(tags[0].header.size, 40u + 12 * 12);
  EXPECT_EQ(0, std::memcmp(&stream.bytes[tags[0].offset + 40], elementsOf(r.region->getChannel(0), 12).data(), 144));
  const ReadBack back = readBack(stream.bytes);
  EXPECT_EQ(back.dataOf.at(1), elementsOf(r.region->getChannel(1), 12));
}

TEST(RIFileWriter, LightCacheCopiesTheWholeStreamOrFails) {
  OpenFile f;
  VectorStream cache(Bytes{1, 2, 3, 4, 5, 6, 7});
  const size_t at = f.stream.bytes.size();
  ASSERT_FALSE(f.file.WTLightCache(&cache).error());
  EXPECT_EQ(u32At(f.stream.bytes, at), 277u);
  // The first parameter after id and size holds the length of the cache, which a reader needs to
  // know how much belongs to it.
  EXPECT_EQ(u32At(f.stream.bytes, at + 8), 7u);
  EXPECT_EQ(Bytes(f.stream.bytes.begin() + long(at) + 40, f.stream.bytes.end()), cache.bytes);
  // A stream read from its middle would leave the tag shorter than it says.
  cache.seek(3);
  // After seek(3) only 4 of the 7 bytes are left, which makes the copy short; there is no stream
  // status to report, so the code is -1.
  expectError(f.file.WTLightCache(&cache), {"RIFile::WTLightCache", "Error writing light cache buffer (-1)."}, "short");
}

// Appending: with the table the file is cut where it stood; without one the tags are walked,
// a damaged last tag is cut off, and the new table lists the old whole tags and the new ones.
TEST(RIFileWriter, AppendLoadsOrRebuildsTheTableAndCutsDamage) {
  struct Case {
    const char* what;
    bool closed;  // written with its table
    Bytes tail;   // appended to the file after the last whole tag
    int code;
  };
  Bytes pastEnd(40, 0);
  // The id is stored low byte first: 0x13 + 0x01 * 256 = 275. Only 40 bytes are there, so the
  // claimed end lies 215 bytes past the file. The length 8 is explicit because the literal
  // contains zeros.
  std::memcpy(pastEnd.data(), "\x13\x01\0\0\xff\0\0\0", 8);  // tag 275 claiming 255 bytes
  Bytes tooSmall(40, 0);
  // A size of 8 can't even cover the tag's own 40 bytes, and stepping by it would land inside the
  // header.
  std::memcpy(tooSmall.data(), "\x13\x01\0\0\x08\0\0\0", 8);  // a size below the header
  const Case cases[] = {
      {"closed", true, {}, 0},
      {"never closed", false, {}, 0},
      {"cut tag header", false, Bytes(20, 7), kIndexCutTagHeader},
      {"tag past the end", false, pastEnd, kIndexTagPastEnd},
      {"tag below 40 bytes", false, tooSmall, kIndexTagPastEnd},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.file("append.tkimg");
    {
      // Leaving the block without Close gives the file of an interrupted writer: whole tags, but
      // no table.
      RIFile file;
      ASSERT_FALSE(file.Create(path.c_str(), nullptr).error());
      ASSERT_FALSE(file.WriteHeader(0).error());
      ASSERT_FALSE(file.WTResolution(8, 8, 1.0f).error());
      ASSERT_FALSE(file.WTExtraValue(5).error());
      if (c.closed) {
        ASSERT_FALSE(file.Close().error());
      }
    }
    Bytes bytes = readBytes(path);
    // The length expected after loading. In a closed file the table starts here and is cut off;
    // otherwise it is the length before the damaged tail is added.
    const size_t whole = c.closed ? size_t(u64At(bytes, 12)) : bytes.size();
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    writeBytes(path, bytes);

    RIFile file;
    ASSERT_FALSE(file.Append(path.c_str(), nullptr).error()) << c.what;
    // A damage code is a report, not a refusal: the two whole tags are listed and the file can be
    // written to as usual.
    EXPECT_EQ(file.ReadInfoTags(), c.code) << c.what;
    EXPECT_EQ(file.getInfoTagCount(), 2) << c.what;
    EXPECT_EQ(readBytes(path).size(), whole) << c.what << ": cut after the whole tags";
    ASSERT_FALSE(file.WTNote("appended").error());
    ASSERT_FALSE(file.Close().error());

    const Bytes result = readBytes(path);
    const auto tags = walkTags(result);
    ASSERT_EQ(tags.size(), 4u) << c.what;
    EXPECT_EQ(tags[2].header.id, 269u);
    EXPECT_EQ(tags[3].header.id, 263u);
    // The table lists resolution, extra value and note, but not itself.
    EXPECT_EQ(tags[3].header.p1, 3u);
    EXPECT_EQ(u64At(result, 12), tags[3].offset);
    RecordingCallback cb;
    RIFile reader;
    ASSERT_FALSE(reader.Open(path.c_str(), nullptr).error());
    EXPECT_EQ(reader.ReadFile(&cb), 0) << c.what;
    // Old and new tags arrive in file order, and the table itself causes no event.
    EXPECT_EQ(cb.events, (std::vector<std::string>{"resolution 8 8 1.000000", "extra 5", "note appended"}));
  }
}

}  // namespace
