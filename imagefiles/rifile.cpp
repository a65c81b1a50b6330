// RIFile: opening, closing and every tag writer of the tkimg file.
#include "imagefiles/rifile.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/filestream.h"
#include "imageio/camerainfo.h"
#include "imagefiles/chunkruns.h"
#include "imageio/teskinfomap.h"
#include "output/regiondata.h"

using TUtils::ChunkedArray;
using TUtils::ErrorCode;
using TUtils::RegionChannel;

namespace {

// The largest payload a tag header can describe.
constexpr uint64_t kMaxPayload = 0xFFFFFFFFull - kTagHeaderSize;
// The most zlib takes or gives in one call.
constexpr uint64_t kMaxZlibRun = 0x40000000;

// The name into a record's 64 bytes: at most 63 characters, the rest zeros.
void copyChannelName(char (&out)[kChannelNameBytes], const char* name) {
  // Clearing the whole field first supplies the terminator and the padding. The record is written
  // to the file as raw bytes, so each of the 64 bytes needs a defined value.
  std::memset(out, 0, sizeof out);
  // A null name leaves the field all zeros. "rgb" copies 3 bytes, and strnlen stops at 63 for a
  // longer name, so the last byte keeps its zero.
  if (name) std::memcpy(out, name, strnlen(name, kChannelNameBytes - 1));
}

// Copies the bit pattern rather than converting the number, because tag parameters are 32-bit
// integers: 1.0f becomes 0x3F800000. Going through memcpy avoids the aliasing rules a pointer cast
// would break.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Deflates the runs that feed(fn) hands over into out (room bytes) as one zlib stream at the
// default level: Z_OK with produced set, or zlib's failure.
template <class Feed>
int deflateRuns(Feed feed, unsigned char* out, uint64_t room, uint64_t* produced) {
  // One z_stream lives across all runs, so separate chunks come out as a single continuous zlib
  // stream. Zero initialisation selects zlib's default allocators.
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return Z_STREAM_ERROR;
  uint64_t outDone = 0;
  // Feeds one run to zlib and returns 0 once it is consumed, or, under Z_FINISH, once the stream
  // has ended. outDone lives outside the lambda, so each run continues where the last one stopped
  // in out.
  auto pump = [&](const unsigned char* in, uint64_t length, int flush) -> int {
    uint64_t inDone = 0;
    for (;;) {
      // zlib counts in 32-bit uInt, so both sides are capped at 1 GiB a call. A run of 2.5 GiB
      // therefore needs at least three passes: 1, 1 and 0.5 GiB.
      const uInt inPiece = uInt(std::min(length - inDone, kMaxZlibRun));
      const uInt outPiece = uInt(std::min(room - outDone, kMaxZlibRun));
      z.next_in = const_cast<Bytef*>(in + inDone);
      z.avail_in = inPiece;
      z.next_out = out + outDone;
      z.avail_out = outPiece;
      // The caller's flush mode goes only with the last piece of a run. Passing Z_FINISH earlier
      // would tell zlib that the input ends before the remaining pieces have been handed over.
      const bool lastIn = inDone + inPiece == length;
      const int r = deflate(&z, lastIn ? flush : Z_NO_FLUSH);
      // zlib may take less input or fill less output than offered, so progress is measured from
      // what it left in avail_in and avail_out.
      inDone += inPiece - z.avail_in;
      outDone += outPiece - z.avail_out;
      if (r == Z_STREAM_END) return 0;
      // Z_BUF_ERROR only means that this call could make no progress. It is not fatal here; the
      // two checks below decide whether the run is done or the output is full.
      if (r != Z_OK && r != Z_BUF_ERROR) return r;
      // This comes before the room check because a consumed run is a success even if it filled the
      // output exactly. If zlib still holds data then, the Z_FINISH call reports the lack of room.
      if (flush == Z_NO_FLUSH && inDone == length) return 0;
      if (outDone == room) return Z_BUF_ERROR;  // the bound was too small: never for compressBound
    }
  };
  int r = feed([&](const unsigned char* in, uint64_t length) { return pump(in, length, Z_NO_FLUSH); });
  // Finishing takes no input, but zlib still holds buffered data and has to add the stream's
  // trailer. The byte merely gives next_in a valid address; with length 0 it is not read.
  static const unsigned char none = 0;
  if (r == 0) r = pump(&none, 0, Z_FINISH);
  // Reached on success and on failure alike once deflateInit has worked, so zlib's internal state
  // is released on both paths.
  deflateEnd(&z);
  *produced = outDone;
  return r == 0 ? Z_OK : r;
}

}  // namespace

unsigned char* RIFile::Scratch::reserve(size_t bytes) {
  // The null test matters for a first request of 0 bytes, which would otherwise return a null
  // pointer. After reserve(100), reserve(40) hands back the same block and the capacity stays 100.
  if (!data || bytes > capacity) {
    // Growing replaces the block without copying, so earlier contents are lost and pointers from
    // an earlier reserve become invalid.
    data.reset(new unsigned char[std::max<size_t>(bytes, 1)]);
    capacity = bytes;
  }
  return data.get();
}

RIFile::RIFile() = default;

// Frees only a stream this object created; a caller's stream stays with the caller. The info-tag
// table is not written here, so a file being written needs Close before destruction.
RIFile::~RIFile() { delete ownedStream_; }

int RIFile::writeAll(PStream* stream, const void* data, uint64_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  // A count of 0 returns success without touching the stream or the pointer, which is how tags
  // with an empty payload pass through.
  while (count > 0) {
    // The stream takes a 32-bit count, so a block goes out in pieces of at most 1 GiB. When a
    // later piece fails, the earlier ones are already in the stream.
    const uint32_t piece = uint32_t(std::min<uint64_t>(count, 0x40000000));
    uint32_t written = 0;
    if (int code = stream->write(p, piece, &written)) return code;
    // A short write without a stream error is still a failure, because the tag header has already
    // promised the full size.
    if (written != piece) return -1;
    p += piece;
    count -= piece;
  }
  return 0;
}

int RIFile::readAll(PStream* stream, void* data, uint64_t count) {
  auto* p = static_cast<unsigned char*>(data);
  while (count > 0) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(count, 0x40000000));
    uint32_t got = 0;
    if (int code = stream->read(p, piece, &got)) return code;
    // Reaching the end of the data early counts as a failure, so on success the whole of the
    // caller's buffer is filled.
    if (got != piece) return -1;
    p += piece;
    count -= piece;
  }
  return 0;
}

void RIFile::openedStream(PStream* stream, bool writable) {
  stream_ = stream;
  writable_ = writable;
  // Forgets the header of any earlier file. Since header_ decides whether channel data is
  // compressed, it has to be set for the new file before channel tags are written.
  header_ = TkimgHeader();
}

// ---- Opening and closing ------------------------------------------------------------------

ErrorCode RIFile::reopen(const char* source, const char* message, const char* fileName, PStream* stream, bool writable,
                         int (*openFile)(PFileStream*, const char*), bool openCallerStream) {
  // The old stream is dropped before the new one is tried, so a failure leaves stream_ null and
  // the tag writers refuse to run. A table still pending for the previous file is not written
  // here; Close has to come first.
  delete ownedStream_;
  ownedStream_ = nullptr;
  stream_ = nullptr;
  int code = 0;
  if (stream) {
    // Create and Open pass false and so take the caller's stream in the state it is in. Append
    // passes true and has it opened here.
    if (openCallerStream) code = stream->open();
  } else {
    // Stored in the member before opening, so the object is freed by the next reopen or by the
    // destructor even if openFile fails.
    ownedStream_ = new PFileStream;
    code = openFile(ownedStream_, fileName);
    stream = ownedStream_;
  }
  lastError_ = code;
  if (code) return ErrorCode(source, code, message, fileName ? fileName : "", code);
  openedStream(stream, writable);
  return {};
}

ErrorCode RIFile::Create(const char* fileName, PStream* stream) {
  // Entries of an earlier file hold offsets into that file; left in place, they would end up in
  // the new file's table at Close.
  infoTags_.setCount(0);
  return reopen(
      "RIFile::Create", "Error creating file \"%s\" (%i)", fileName, stream, true,
      [](PFileStream* s, const char* name) { return s->openForWrite(name, 0); }, false);
}

ErrorCode RIFile::Open(const char* fileName, PStream* stream) {
  // Starts with an empty table, so the index accessors find nothing until ReadInfoTags has run.
  infoTags_.setCount(0);
  return reopen(
      "RIFile::Open", "Error opening file \"%s\" (%i)", fileName, stream, false,
      [](PFileStream* s, const char* name) {
        return s->openFile(name, GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting | kFileModeSequentialScan);
      },
      false);
}

// The table is kept: ReadInfoTags loads the file's own.
ErrorCode RIFile::Append(const char* fileName, PStream* stream) {
  return reopen(
      "RIFile::Append", "Error opening file \"%s\" for appending (%i)", fileName, stream, true,
      [](PFileStream* s, const char* name) {
        // Read access is needed besides write access, because the existing tags are read before
        // new ones are added.
        return s->openFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, kFileModeOpenExisting);
      },
      true);
}

ErrorCode RIFile::Close() {
  if (!stream_) return ErrorCode("RIFile::Close", -1, "No file stream.\n");
  ErrorCode result;
  // A file opened for reading, or a stream already closed by its owner, gets no table and goes
  // straight to the closing step.
  if (stream_->openCount() != 0 && writable_) {
    // Taken before WriteTagHeader, which appends an entry for the table's own tag. With 3 tags
    // written, the header says 3 and 3 entries go out, although infoTags_ then holds 4: the table
    // does not list itself.
    const int count = infoTags_.count();
    const uint64_t tableBytes = uint64_t(count) * kInfoTagEntrySize;
    int64_t at = -1;
    // The table goes at the end of the stream wherever the last writer or reader left the
    // position. If the seek fails, at stays -1 and the next step turns that into an error.
    if (stream_->seek(stream_->size()) == 0) at = stream_->tell();
    ErrorCode header = tableBytes <= kMaxPayload && at >= 0
                           ? WriteTagHeader(kTagInfoTags, uint32_t(tableBytes), uint32_t(count))
                           : ErrorCode("RIFile::WriteTagHeader", -1, "Error writing to stream (%i).", -1);
    if (header.error()) {
      result = header;
    } else if (writeAll(stream_, infoTags_.data(), tableBytes) != 0) {
      result.addError("RIFile::Close", -1, "Error writing info tags buffer.");
    } else if (stream_->seek(TkimgHeader::kInfoTagsOffsetAt) != 0) {
      // The file header is patched only after the whole table has been written, so a failure up to
      // this point leaves its stored offset as it was.
      result.addError("RIFile::Close", -1, "Error seeking for info tags offset.");
    } else {
      // This is the position of the table's tag header, not of its first entry; the entries begin
      // kTagHeaderSize bytes later.
      const uint64_t offset = uint64_t(at);
      if (writeAll(stream_, &offset, 8) != 0)
        result.addError("RIFile::Close", -1, "Error writing info tags offset.");
      else
        header_.infoTagsOffset = offset;
    }
  }
  // Runs after any failure above too, and adds its own error to the earlier one. Afterwards a
  // second Close reports a missing stream, and the tag count is 0.
  if (stream_->close() != 0) result.addError("RIFile::Close", -1, "Error closing stream.");
  stream_ = nullptr;
  infoTags_.setCount(0);
  return result;
}

// ---- Header and tag headers ---------------------------------------------------------------

ErrorCode RIFile::WriteHeader(int /*flags*/) {
  if (!stream_) return ErrorCode("RIFile::WriteHeader", -1, "No file stream");
  // header_ now governs how channel data is written, so this call must precede the channel
  // writers. The bytes go to the current position, so it also has to come before any tag.
  header_ = TkimgHeader::forWriting();
  unsigned char bytes[kTkimgHeaderSize];
  header_.encode(bytes);
  if (int code = writeAll(stream_, bytes, sizeof bytes))
    return ErrorCode("RIFile::WriteHeader", code, "Error writing to stream.");
  return {};
}

ErrorCode RIFile::WriteTagHeader(uint32_t id, uint32_t payloadSize, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                                 uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8) {
  if (!stream_) return ErrorCode("RIFile::WriteTagHeader", -1, "No file stream");
  if (payloadSize > kMaxPayload)
    return ErrorCode("RIFile::WriteTagHeader", -1, "Tag payload too large (%u bytes).", payloadSize);
  INFOTAG entry;
  // The stored size includes the tag header itself: with the 40-byte header, a payload of 12 bytes
  // is stored as 52 and an empty one as 40. The kMaxPayload test keeps this sum within 32 bits.
  entry.header = TagHeader{id, payloadSize + kTagHeaderSize, p1, p2, p3, p4, p5, p6, p7, p8};
  // Read before the write, so the entry points at the start of the tag header rather than at its
  // payload.
  entry.offset = uint64_t(stream_->tell());
  if (int code = writeAll(stream_, &entry.header, sizeof entry.header))
    return ErrorCode("RIFile::WriteTagHeader", code, "Error writing to stream (%i).", code);
  // Recorded only once the header is in the stream, so a failed header write adds no entry to the
  // table.
  infoTags_.append(entry);
  return {};
}

int RIFile::writeUnrecordedTagHeader(uint32_t id, uint32_t size) {
  // Here size is the full tag size, header included, unlike the payloadSize that WriteTagHeader
  // takes. The callers check stream_ before calling.
  const TagHeader tag{id, size, 0, 0, 0, 0, 0, 0, 0, 0};
  return writeAll(stream_, &tag, sizeof tag);
}

ErrorCode RIFile::WTResolution(int width, int height, float pixelAspect) {
  // The three values travel in the header's parameters, so the payload is empty. The aspect is
  // stored as its float bits and has to be read back the same way.
  ErrorCode r = WriteTagHeader(kTagResolution, 0, uint32_t(width), uint32_t(height), floatBits(pixelAspect));
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTTileInfo(int a, int b, int c) {
  ErrorCode r = WriteTagHeader(kTagTileInfo, 0, uint32_t(a), uint32_t(b), uint32_t(c));
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTExtraValue(int value) {
  ErrorCode r = WriteTagHeader(kTagExtraValue, 0, uint32_t(value));
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTExtraAttributes(const char* /*text*/) { return {}; }

// ---- Blob tags ----------------------------------------------------------------------------

ErrorCode RIFile::writeBlobTag(const char* source, uint32_t id, const void* data, int64_t size, bool p1IsSize,
                               const char* missingMessage, const char* payloadMessage) {
  // The work sits in a lambda so that each early return still passes through the lastError_
  // assignment below. The other writers built this way do it for the same reason.
  ErrorCode r = [&]() -> ErrorCode {
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    // Size 0 with a valid pointer is accepted and gives a tag that is only a header. The message
    // goes through "%s", so it is not itself taken as a format string.
    if (!data || size < 0) return ErrorCode(source, -1, "%s", missingMessage);
    if (uint64_t(size) > kMaxPayload)
      return ErrorCode(source, -1, "Tag payload too large (%lld bytes).", (long long)size);
    ErrorCode header = WriteTagHeader(id, uint32_t(size), p1IsSize ? uint32_t(size) : 0);
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    if (int code = writeAll(stream_, data, uint64_t(size))) return ErrorCode(source, code, payloadMessage, code);
    return {};
  }();
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTStamp(const void* data, int size) {
  return writeBlobTag("RIFile::WTStamp", kTagStamp, data, size, true, "No stamp", "Error writing stamp buffer (%i).");
}

ErrorCode RIFile::WTOverlayTexts(const void* data, int size) {
  return writeBlobTag("RIFile::WTOverlayTexts", kTagOverlayTexts, data, size, true, "No overlay texts",
                      "Error writing overlay texts buffer (%i).");
}

ErrorCode RIFile::WTTeskSettings(const void* data, int size) {
  return writeBlobTag("RIFile::WTTeskSettings", kTagTeskSettings, data, size, true, "No Tesk Settings buffer",
                      "Error writing Tesk Settings buffer (%i).");
}

ErrorCode RIFile::WTColorCorrections(const void* data, int size) {
  return writeBlobTag("RIFile::WTColorCorrections", kTagColorCorrections, data, size, true,
                      "No Color Corrections buffer", "Error writing Color Corrections buffer (%i).");
}

ErrorCode RIFile::WTTeskJxSettings(const void* data, int size) {
  return writeBlobTag("RIFile::WTTeskJxSettings", kTagTeskJxSettings, data, size, true, "No Tesk Settings buffer",
                      "Error writing Tesk Settings buffer (%i).");
}

ErrorCode RIFile::WTStampText(const char* text) {
  // The terminating zero is part of the payload: "abc" is stored as 4 bytes, with p1 left at 0.
  // Null text is passed on as null data, which writeBlobTag refuses.
  return writeBlobTag("RIFile::WTStampText", kTagStampText, text, text ? int64_t(std::strlen(text)) + 1 : 0, false,
                      "No stamp text", "Error writing stamp text (%i).");
}

ErrorCode RIFile::WTNote(const char* text) {
  char note[kNotePayloadSize] = {};
  // Copying at most one byte less than the field keeps a zero at its end even for a cut note. In
  // the 1024-byte field, a note of 5 characters copies 6 bytes and leaves 1018 zeros.
  if (text) std::memcpy(note, text, std::min<size_t>(std::strlen(text) + 1, kNotePayloadSize - 1));
  return writeBlobTag("RIFile::WTNote", kTagNote, text ? note : nullptr, kNotePayloadSize, false, "No note",
                      "Error writing note (%i).");
}

ErrorCode RIFile::WTPreview(const unsigned char* pixels, int width, int height) {
  const char* source = "RIFile::WTPreview";
  ErrorCode r = [&]() -> ErrorCode {
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    if (!pixels || width < 0 || height < 0) return ErrorCode(source, -1, "No data buffer.");
    // Multiplied in 64 bits so that the limit test sees the true size: 1920 x 1080 gives 6220800
    // bytes. In 32 bits a large image could wrap to a small number and pass.
    const uint64_t size = uint64_t(width) * uint64_t(height) * 3;
    if (size > kMaxPayload)
      return ErrorCode(source, -1, "Tag payload too large (%llu bytes).", (unsigned long long)size);
    ErrorCode header = WriteTagHeader(kTagPreview, uint32_t(size), uint32_t(width), uint32_t(height));
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    if (int code = writeAll(stream_, pixels, size))
      return ErrorCode(source, code, "Error writing preview buffer (%i).", code);
    return {};
  }();
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTLightCache(PStream* lightCache) {
  const char* source = "RIFile::WTLightCache";
  ErrorCode r = [&]() -> ErrorCode {
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    if (!lightCache || lightCache->openCount() == 0) return ErrorCode(source, -1, "Light cache stream not opened");
    const int64_t size = lightCache->size();
    // The bounds make the conversion to the header's 32-bit size exact. The size has to be settled
    // here because the header is written before the copy starts.
    if (size < 0 || size > 0x7FFFFFFF) return ErrorCode(source, -2, "Light cache stream too large");
    ErrorCode header = WriteTagHeader(kTagLightCache, uint32_t(size), uint32_t(size));
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    int64_t got = 0, written = 0;
    int code = TUtils::copyStream(stream_, lightCache, size, &got, &written, 32768);
    // A source that ends early would leave the tag shorter than its header says.
    if (code == 0 && written != size) code = -1;
    if (code) return ErrorCode(source, code, "Error writing light cache buffer (%i).", code);
    return {};
  }();
  lastError_ = r.getErrorCode();
  return r;
}

// ---- Records that write their own tag header ----------------------------------------------

ErrorCode RIFile::WTCameraInfo(const CameraInfo* info) {
  const char* source = "RIFile::WTCameraInfo";
  if (!stream_) return ErrorCode(source, -1, "No file stream");
  if (!info) return ErrorCode(source, -1, "No camera information");
  // This tag gets no entry in the table that Close writes, so it is met by walking the tags. The
  // function also leaves lastError_ alone; the returned error is the only report.
  if (int code = writeUnrecordedTagHeader(kTagCameraInfo, kTagHeaderSize + kCameraInfoSize))
    return ErrorCode(source, code, "Error writing tag header.");
  if (int code = writeAll(stream_, info, kCameraInfoSize))
    return ErrorCode(source, code, "Error writing camera information");
  return {};
}

ErrorCode RIFile::WTRenderRegion(const int region[kRenderRegionValues]) {
  const char* source = "RIFile::WTRenderRegion";
  if (!stream_) return ErrorCode(source, -1, "No file stream");
  if (!region) return ErrorCode(source, -1, "No render region");
  if (int code = writeUnrecordedTagHeader(kTagRenderRegion, kTagHeaderSize + 4 * kRenderRegionValues))
    return ErrorCode(source, code, "Error writing tag header.");
  // The values go out one by one as 4-byte integers, matching the 4 * kRenderRegionValues bytes
  // announced in the header.
  for (int i = 0; i < kRenderRegionValues; i++)
    if (writeAll(stream_, &region[i], 4) != 0) return ErrorCode(source, -1, "Error writing render region");
  return {};
}

ErrorCode RIFile::WTSceneInfo(const SceneInfoRecord* info) {
  const char* source = "RIFile::WTSceneInfo";
  if (!stream_) return ErrorCode(source, -1, "No file stream");
  if (!info) return ErrorCode(source, -1, "No scene info");
  const char* text = info->text ? info->text : "";
  // The payload is a 4-byte value followed by the text and its zero. "abc" makes 4 + 4 = 8 bytes;
  // a null text is stored as an empty one and makes 5.
  const uint64_t textBytes = std::strlen(text) + 1;
  if (textBytes + 4 > kMaxPayload) return ErrorCode(source, -1, "Error writing scene info");
  if (int code = writeUnrecordedTagHeader(kTagSceneInfo, uint32_t(kTagHeaderSize + 4 + textBytes)))
    return ErrorCode(source, code, "Error writing tag header.");
  if (writeAll(stream_, &info->value, 4) != 0 || writeAll(stream_, text, textBytes) != 0)
    return ErrorCode(source, -1, "Error writing scene info");
  return {};
}

ErrorCode RIFile::WTTeskInfo(const TeskInfoMap* map) {
  const char* source = "RIFile::WTTeskInfo";
  if (!stream_) return ErrorCode(source, -1, "No file stream");
  if (!map) return ErrorCode(source, -1, "No Tesk information");
  // The header needs the total before the first string is written, so the map is walked twice and
  // must not change in between. The key "gain" with the value "0.5" counts 4 + 3 + 2 terminators =
  // 9 bytes.
  uint64_t payload = 0;
  for (auto it = map->begin(); it != map->end(); ++it)
    payload += std::strlen(it.key()) + uint64_t(it.value()->length()) + 2;
  if (payload > kMaxPayload) return ErrorCode(source, -1, "Error writing tag header.");
  if (int code = writeUnrecordedTagHeader(kTagTeskInfo, uint32_t(kTagHeaderSize + payload)))
    return ErrorCode(source, code, "Error writing tag header.");
  for (auto it = map->begin(); it != map->end(); ++it) {
    const char* key = it.key();
    if (int code = writeAll(stream_, key, std::strlen(key) + 1))
      return ErrorCode(source, code, "Error writing Tesk information name (%i).", code);
    // A value without storage is written as an empty string, a single zero byte, so names and
    // values keep alternating.
    const char* value = it.value()->ptr() ? it.value()->ptr() : "";
    if (int code = writeAll(stream_, value, std::strlen(value) + 1))
      return ErrorCode(source, code, "Error writing Tesk information value (%i).", code);
  }
  return {};
}

// ---- Channel information ------------------------------------------------------------------

ErrorCode RIFile::WTChannelInfo(const RIChannelList* list) {
  const char* source = "RIFile::WTChannelInfo";
  ErrorCode r = [&]() -> ErrorCode {
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    if (!list || (list->count > 0 && !list->channels)) return ErrorCode(source, -1, "No channel list.");
    // Used for both counting and writing, so the announced number of records matches those that
    // follow. Null entries in the list are skipped.
    auto written = [&](int i) { return list->channels[i] && isFileChannel(list->channels[i]->getFlags()); };
    int count = 0;
    for (int i = 0; i < list->count; i++) count += written(i) ? 1 : 0;
    ErrorCode header = WriteTagHeader(kTagChannelList, uint32_t(count) * kChannelInfoRecordSize, uint32_t(count),
                                      kChannelInfoRecordSize);
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    // The index advances only for written channels. If the second of three channels is not a file
    // channel, the records are numbered 0 and 1, while i, used in the error message, still counts
    // list positions.
    for (int i = 0, index = 0; i < list->count; i++) {
      if (!written(i)) continue;
      TUtils::RegionChannelCallback* cb = list->channels[i];
      ChannelInfoRecord record{index++, cb->getType(), cb->getAlias(), uint32_t(cb->getFlags()), {}};
      copyChannelName(record.name, cb->getName());
      if (writeAll(stream_, &record, sizeof record) != 0) return ErrorCode(source, -1, "Error writing channel %i", i);
    }
    return {};
  }();
  lastError_ = r.getErrorCode();
  return r;
}

ErrorCode RIFile::WTChannelInfo(TUtils::TkRegionData* region) {
  const char* source = "RIFile::WTChannelInfo";
  ErrorCode r = [&]() -> ErrorCode {
    if (!stream_) return ErrorCode(source, -1, "No file stream");
    if (!region) return ErrorCode(source, -1, "No region data.");
    int count = 0;
    for (int i = 0; i < region->channelCount(); i++) count += isFileChannel(region->getChannel(i)->flags) ? 1 : 0;
    ErrorCode header = WriteTagHeader(kTagChannelList, uint32_t(count) * kChannelInfoRecordSize, uint32_t(count),
                                      kChannelInfoRecordSize);
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    // WTRegion numbers its data tiles with the same isFileChannel test in the same order, which is
    // what ties each tile to its record here. A change to one loop has to be made in the other.
    for (int i = 0, index = 0; i < region->channelCount(); i++) {
      const RegionChannel* ch = region->getChannel(i);
      if (!isFileChannel(ch->flags)) continue;
      ChannelInfoRecord record{index++, ch->type, ch->alias, uint32_t(ch->flags), {}};
      copyChannelName(record.name, ch->name);
      if (writeAll(stream_, &record, sizeof record) != 0)
        return ErrorCode(source, -1, "Error writing info for channel %i.", i);
    }
    return {};
  }();
  lastError_ = r.getErrorCode();
  return r;
}

// ---- Channel data -------------------------------------------------------------------------

ErrorCode RIFile::writeChannelTag(const char* source, const char* missingMessage, uint32_t id,
                                  const ChunkedArray* buffer, const void* flat, const uint32_t params[8]) {
  if (!stream_) return ErrorCode(source, -1, "No file stream");
  // The chunked buffer takes precedence; flat matters only when buffer is null.
  if (buffer ? buffer->chunkCount() == 0 : !flat) return ErrorCode(source, -1, "%s", missingMessage);
  const int elementSize = channelTagElementSize(id);
  // params[3] and params[4] are the tag's p4 and p5, the width and height in elements, multiplied
  // in 64 bits so the product cannot wrap.
  const uint64_t count = uint64_t(params[3]) * params[4];
  const uint64_t bytes = count * uint64_t(elementSize);
  // Also catches a negative size from WTChan: a width of -1 arrives as 4294967295 and exceeds the
  // capacity. A flat array carries no length, so its caller must supply the full p4 x p5 elements.
  if (buffer && (count > uint64_t(buffer->capacity()) || buffer->elementSize() != elementSize))
    return ErrorCode(source, -1, "The buffer holds fewer elements than %u x %u.", params[3], params[4]);
  // The runs of the elements: chunk by chunk, or the flat array at once.
  auto feed = [&](auto fn) -> int {
    // Both sources present the same interface, so direct writing and deflateRuns need not know
    // which one they read from.
    if (!buffer) return fn(static_cast<const unsigned char*>(flat), bytes);
    return forEachChunkRun(*buffer, int(count),
                           [&](const unsigned char* run, uint64_t length) { return fn(run, length); });
  };
  // Kept as a separate step because the payload size is known at once for plain data but only
  // after deflating for compressed data.
  auto writeHeader = [&](uint64_t payload) -> ErrorCode {
    if (payload > kMaxPayload)
      return ErrorCode(source, -1, "Channel data too large for one tag (%llu bytes).", (unsigned long long)payload);
    ErrorCode header = WriteTagHeader(id, uint32_t(payload), params[0], params[1], params[2], params[3], params[4],
                                      params[5], params[6], params[7]);
    if (header.error()) return ErrorCode(header, source, -1, "Error writing tag header.");
    return {};
  };

  if (!header_.compressed()) {
    if (ErrorCode e = writeHeader(bytes); e.error()) return e;
    if (feed([&](const unsigned char* run, uint64_t length) { return writeAll(stream_, run, length); }) != 0)
      return ErrorCode(source, -1, "Error writing data buffer.");
    return {};
  }
  // The tag header comes before the data and must hold the compressed size, so the whole tile is
  // deflated into memory first. A compression failure therefore leaves the file untouched.
  const uint64_t room = compressBound(uLong(bytes));
  unsigned char* out = compressed_.reserve(room);
  uint64_t produced = 0;
  if (deflateRuns(feed, out, room, &produced) != Z_OK) return ErrorCode(source, -1, "Error compressing data buffer.");
  if (ErrorCode e = writeHeader(produced); e.error()) return e;
  if (writeAll(stream_, out, produced) != 0) return ErrorCode(source, -1, "Error writing data buffer.");
  return {};
}

ErrorCode RIFile::WTChan(const ChunkedArray* buffer, int /*unused*/, int index, const char* /*name*/, int /*alias*/,
                         int type, int x0, int y0, int width, int height, int p6, int p7) {
  const char* source = "RIFile::WTChan";
  ErrorCode r = [&]() -> ErrorCode {
    if (!buffer || buffer->chunkCount() == 0) return ErrorCode(source, -1, "No buffer channel.");
    // An id of 0 means the type has no channel tag. Stopping here matters because the id also
    // determines the element size.
    const uint32_t id = channelTagForType(type);
    if (!id) return ErrorCode(source, -1, "Unknown channel type: Id: %d", type);
    // The order is fixed: width and height must land in p4 and p5, where writeChannelTag looks for
    // the element count. A negative position keeps its bits, so x0 = -8 is stored as 0xFFFFFFF8
    // and reads back as -8 when cast to int.
    const uint32_t params[8] = {uint32_t(type),   uint32_t(x0), uint32_t(y0), uint32_t(width),
                                uint32_t(height), uint32_t(p6), uint32_t(p7), uint32_t(index)};
    return writeChannelTag(source, "No buffer channel.", id, buffer, nullptr, params);
  }();
  lastError_ = r.getErrorCode();
  return r;
}

// Each generated writer passes its parameters on unchanged and uses its own name as the error
// source. Unlike WTChan it derives nothing, so the caller must put the element counts in p4 and
// p5.
#define TK_TYPED_CHANNEL_WRITER(Name, Id)                                                                             \
  ErrorCode RIFile::Name(const ChunkedArray* buffer, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, \
                         uint32_t p6, uint32_t p7, uint32_t p8) {                                                     \
    const uint32_t params[8] = {p1, p2, p3, p4, p5, p6, p7, p8};                                                      \
    ErrorCode r = writeChannelTag("RIFile::" #Name, "No data buffer.", Id, buffer, nullptr, params);                  \
    lastError_ = r.getErrorCode();                                                                                    \
    return r;                                                                                                         \
  }
// The tag id given here also fixes the element size that the buffer has to match.
TK_TYPED_CHANNEL_WRITER(WTInt, kTagIntData)
TK_TYPED_CHANNEL_WRITER(WTFloat, kTagFloatData)
TK_TYPED_CHANNEL_WRITER(WT2Float, kTag2FloatData)
TK_TYPED_CHANNEL_WRITER(WT3Float, kTag3FloatData)
#undef TK_TYPED_CHANNEL_WRITER

ErrorCode RIFile::_WT3Float(const float* triples, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                            uint32_t p6, uint32_t p7, uint32_t p8) {
  // Passing a null buffer makes writeChannelTag take the flat array, which then goes through as
  // one run.
  const uint32_t params[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
  ErrorCode r = writeChannelTag("RIFile::_WT3Float", "No data buffer.", kTag3FloatData, nullptr, triples, params);
  lastError_ = r.getErrorCode();
  return r;
}

// ---- Regions ------------------------------------------------------------------------------

ErrorCode RIFile::WTRegion(TUtils::TkRegionData* region, int /*unused*/, int p6, int p7) {
  if (!region) return ErrorCode("RIFile::WTRegion", -1, "No region data.");
  int rect[6];
  // Of the six values, the first two are used as the tile's position and the last two as its width
  // and height.
  region->getRegion(rect);
  // Channel indexes count every channel that has a channel-info record, so that a channel
  // without a buffer keeps the numbers of the channels after it in line with their records.
  for (int i = 0, index = 0; i < region->channelCount(); i++) {
    const RegionChannel* ch = region->getChannel(i);
    if (!isFileChannel(ch->flags)) continue;
    // Taken before the buffer test on purpose. With three file channels and no buffer in the
    // second, the tiles carry the indexes 0 and 2.
    const int channelIndex = index++;
    if (!ch->buffer) continue;
    ErrorCode e =
        WTChan(ch->buffer, 0, channelIndex, ch->name, ch->alias, ch->type, rect[0], rect[1], rect[4], rect[5], p6, p7);
    if (e.error()) {
      // Close writes the table for the tags recorded so far and releases the stream, so later
      // writers fail with "No file stream". Its own result is dropped; the caller gets the channel
      // error that caused it.
      Close();
      return ErrorCode(e, "RIFile::WTRegion", -1, "Error writing channel buffer.");
    }
  }
  // A region with no file channels, or with none that has a buffer, also ends here: success with
  // nothing written.
  return {};
}
