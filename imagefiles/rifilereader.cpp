// RIFile: the tag walk of ReadFile, the reading of each kind of tag, and the info-tag index.
//
// Every size a tag declares is checked, in 64 bits, against its payload and the bytes left
// in the file before anything is allocated for it, so that a damaged file ends the walk with
// a code instead of a huge allocation or a read into the next tag.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/memstream.h"
#include "imageio/camerainfo.h"
#include "imagefiles/chunkruns.h"
#include "imagefiles/rifile.h"
#include "imagefiles/rifilecallback.h"
#include "imageio/teskinfomap.h"
#include "output/chunkedarray.h"

using TUtils::ChunkedArray;

namespace {

// zlib counts output space in a uInt, so a longer chunk run is inflated in pieces of at most 1
// GiB.
constexpr uint64_t kMaxZlibRun = 0x40000000;

// Ids outside the known range, and three inside it that have no callback operation. The walk steps
// over them without an error.
bool isSkippedId(uint32_t id) {
  return id < kFirstTagId || id > kLastTagId || id == kTagTileInfo || id == kTagInfoTags || id == kTagStampText;
}

// The tag stores the float's bit pattern in an integer field; a cast would convert the number
// instead. 0x3F800000 gives 1.0.
float floatFromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Inflates one zlib stream of inBytes into the first count elements of buffer, which must
// come out exactly: 0, kReadInflateFailed for a damaged or cut stream, kReadInflatedSize
// for a stream of another length.
int inflateIntoChunks(const unsigned char* in, uint64_t inBytes, const ChunkedArray& buffer, int count) {
  // The zeroed struct also leaves the allocator pointers null, which makes zlib use its own.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return kReadInflateFailed;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(inBytes);  // a tag payload is below 4 GiB
  // The state is kept outside the lambda because one zlib stream runs on across all chunk runs of
  // the buffer.
  int r = Z_OK;
  int result = forEachChunkRun(buffer, count, [&](unsigned char* run, uint64_t length) -> int {
    uint64_t done = 0;
    while (done < length) {
      if (r == Z_STREAM_END) return kReadInflatedSize;  // the stream ended early
      const uInt piece = uInt(std::min(length - done, kMaxZlibRun));
      z.next_out = run + done;
      z.avail_out = piece;
      // A call may yield less than was asked for, so done advances by what came. With the input
      // used up zlib answers Z_BUF_ERROR, so a cut stream leaves the loop as a failure instead of
      // spinning.
      r = inflate(&z, Z_NO_FLUSH);
      done += piece - z.avail_out;
      if (r != Z_OK && r != Z_STREAM_END) return kReadInflateFailed;
    }
    return 0;
  });
  // zlib can deliver the last element and still have the stream's checksum unread. The extra call
  // makes it consume and verify that trailer.
  if (result == 0 && r != Z_STREAM_END) {
    // All elements came; the stream must end here, without another byte.
    unsigned char extra;
    z.next_out = &extra;
    z.avail_out = 1;
    r = inflate(&z, Z_NO_FLUSH);
    // The spare byte was filled, so the stream holds more than the elements.
    if (z.avail_out == 0)
      result = kReadInflatedSize;
    else if (r != Z_STREAM_END)
      result = kReadInflateFailed;
  }
  inflateEnd(&z);
  return result;
}

}  // namespace

// ---- Header --------------------------------------------------------------------------------

int RIFile::readHeader(int* streamCode) {
  unsigned char bytes[kTkimgHeaderSize];
  uint32_t got = 0;
  *streamCode = stream_->seek(0);
  if (*streamCode == 0) *streamCode = stream_->read(bytes, sizeof bytes, &got);
  if (*streamCode != 0 || got != sizeof bytes) return 1;
  header_ = TkimgHeader::decode(bytes);
  return header_.magic == kTkimgMagic ? 0 : 2;
}

// ---- The walk ------------------------------------------------------------------------------

int RIFile::ReadFile(RIFileCallback* callback) {
  if (!stream_ || stream_->openCount() == 0) return kReadError;
  int streamCode = 0;
  switch (readHeader(&streamCode)) {
    case 1: return kReadHeaderFailed;
    case 2: return kReadBadMagic;
    default: break;
  }
  const int64_t fileSize = stream_->size();
  // The offset of the current tag is counted here and not asked of the stream, because a tag's
  // handling may leave the stream anywhere.
  int64_t position = kTkimgHeaderSize;
  for (;;) {
    TagHeader tag;
    uint32_t got = 0;
    const int status = stream_->read(&tag, sizeof tag, &got);
    // Only a read that succeeds with no bytes is the regular end; a stream error is reported like
    // a cut header.
    if (status != 0 || got != sizeof tag) return status == 0 && got == 0 ? kReadOk : kReadCutTagHeader;
    int result = kReadDamagedTag;  // a size below the header would walk backwards
    if (tag.size >= uint32_t(kTagHeaderSize)) {
      // Both allocation and the callback can throw inside readTag; these two kinds of exception
      // become a code so that the stream is still repositioned below.
      try {
        result = readTag(tag, callback, fileSize - (position + kTagHeaderSize));
      } catch (const TUtils::ExceptionMsg&) {
        result = kReadError;
      } catch (const std::bad_alloc&) {
        result = kReadError;
      }
      // Catches a tag whose handling did not need its whole payload, such as a skipped one, but
      // whose size reaches past the end. An error of the tag itself takes precedence.
      if (result == kReadOk && position + int64_t(tag.size) > fileSize) result = kReadDamagedTag;
    }
    if (result != kReadOk) {
      // After a failure the stream is left at the end of the file, not inside a tag.
      stream_->seek(fileSize);
      return result;
    }
    position += tag.size;
    if (stream_->seek(position) != 0) return kReadSeekFailed;
  }
}

// Expects the stream at the payload's start. The same kind of damage gives a different code for a
// compressed and an uncompressed file.
int RIFile::readChannelPayload(const TagHeader& tag, ChunkedArray* buffer) {
  const bool compressed = header_.compressed();
  ChannelTagGeometry g;
  if (tag.size < uint32_t(kTagHeaderSize) || !channelTagGeometry(tag, &g))
    return compressed ? kReadInflatedSize : kReadChannelElementsFailed;
  const uint64_t payload = tag.size - kTagHeaderSize;
  const int64_t remaining = stream_->size() - stream_->tell();
  // A compressed payload must lie in the file whole, and its declared elements must be within
  // reach of the highest inflate ratio. Uncompressed, only the elements' own bytes have to be
  // there; a longer payload is accepted and its rest passed over by the walk's seek.
  if (compressed) {
    if (remaining < 0 || payload > uint64_t(remaining)) return kReadChannelPayloadFailed;
    if (g.bytes > payload * kMaxInflateRatio) return kReadInflatedSize;
  } else if (g.bytes > payload || remaining < 0 || g.bytes > uint64_t(remaining)) {
    return kReadChannelElementsFailed;
  }
  if (!buffer->resize(g.count, g.elementSize, ChunkedArray::kDefaultChunkBytes, g.width))
    return compressed ? kReadInflatedSize : kReadChannelElementsFailed;
  if (!compressed)
    return forEachChunkRun(*buffer, g.count, [&](unsigned char* run, uint64_t length) {
      return readAll(stream_, run, length) == 0 ? 0 : int(kReadChannelElementsFailed);
    });
  // compressed_ is a member reused from tag to tag, so this path serves one thread at a time;
  // RIFileMT's workers inflate from their slots' own buffers instead.
  unsigned char* in = compressed_.reserve(payload);
  if (readAll(stream_, in, payload) != 0) return kReadChannelPayloadFailed;
  return inflateIntoChunks(in, payload, *buffer, g.count);
}

// Handles one tag for both walks. The caller has checked that tag.size covers the header, has the
// stream at the payload and seeks to the next tag afterwards, so a case may leave bytes unread.
// remaining is what the file holds from the payload on.
int RIFile::readTag(const TagHeader& tag, RIFileCallback* callback, int64_t remaining) {
  const uint32_t accept = callback->acceptTag(tag);
  if (accept == 0) return kReadWalkEnded;
  if (accept == kSkipTag || isSkippedId(tag.id)) return kReadOk;
  // Would wrap around to a huge value for a size below the header, hence the caller's check.
  const uint64_t payload = tag.size - kTagHeaderSize;
  // Whether the whole payload lies inside the file.
  const bool inFile = remaining >= 0 && payload <= uint64_t(remaining);

  // A blob handed to its callback as a stream of exactly p1 bytes.
  auto readBlob = [&](bool (RIFileCallback::*handler)(PStream*), int readCode, int refusedCode) -> int {
    // The length is stated twice, in p1 and in the tag size, and the two must agree before a
    // buffer is allocated.
    if (uint64_t(tag.p1) != payload || !inFile) return readCode;
    PBufStream blob;
    blob.allocBuffer(int(tag.p1));
    if (readAll(stream_, blob.getBuffer(), tag.p1) != 0) return readCode;
    blob.open();
    return (callback->*handler)(&blob) ? kReadOk : refusedCode;
  };

  switch (tag.id) {
    case kTagResolution: {
      // A zero field means square pixels. Any other value is taken as float bits, so 0x3F000000
      // gives 0.5.
      const float aspect = tag.p3 == 0 ? 1.0f : floatFromBits(tag.p3);
      return callback->onResolution(int(tag.p1), int(tag.p2), aspect) ? kReadOk : kReadResolutionRefused;
    }
    case kTagChannelList: {
      // Records of another size have a layout this code does not know; the list is passed over
      // without an error.
      if (tag.p2 != uint32_t(kChannelInfoRecordSize)) return kReadOk;
      if (uint64_t(tag.p1) * kChannelInfoRecordSize > payload) return kReadTagSizeMismatch;
      if (!inFile) return kReadDamagedTag;  // records past the end would only come short
      if (!callback->onChannelCount(int(tag.p1))) return kReadChannelCountRefused;
      for (uint32_t i = 0; i < tag.p1; i++) {
        ChannelInfoRecord record{-1, 0, 0, 0, {}};
        uint32_t got = 0;
        // A record that cannot be read is left out, so the callback may get fewer records than the
        // count announced to it.
        if (stream_->read(&record, sizeof record, &got) != 0 || got != sizeof record) continue;
        // The file may fill all 64 bytes of the name, so a terminator is forced into the last one.
        record.name[kChannelNameBytes - 1] = 0;
        if (!callback->onChannelInfo(record.index, record.type, record.alias, record.name))
          return kReadChannelInfoRefused;
      }
      return kReadOk;
    }
    case kTag3FloatData:
    case kTag2FloatData:
    case kTagFloatData:
    case kTagIntData:
    case kTag4FloatData: {
      ChunkedArray buffer(channelTagElementSize(tag.id), ChunkedArray::kDefaultChunkBytes);
      if (int r = readChannelPayload(tag, &buffer)) return r;
      // The index comes first, from p8, then origin and size. With p2 = 0, p3 = 64, p4 = 32 and p5
      // = 16 the callback gets 512 elements in rows of 32 for the tile at (0, 64).
      return callback->onChannelData(&buffer, int(tag.p4 * tag.p5), int(tag.p8), int(tag.p2), int(tag.p3), int(tag.p4),
                                     int(tag.p5), int(tag.p6), int(tag.p7))
                 ? kReadOk
                 : kReadChannelDataRefused;
    }
    case kTagCameraInfo: {
      CameraInfo info;
      // A longer payload is accepted, and only the leading bytes that fill the struct are read.
      if (payload < uint64_t(kCameraInfoSize) || readAll(stream_, &info, sizeof info) != 0) return kReadError;
      return callback->onCameraInfo(&info) ? kReadOk : kReadCameraInfoRefused;
    }
    case kTagRenderRegion: {
      int region[kRenderRegionValues];
      if (payload < sizeof region || readAll(stream_, region, sizeof region) != 0) return kReadError;
      return callback->onRenderRegion(region) ? kReadOk : kReadRenderRegionRefused;
    }
    case kTagPreview: {
      if (tag.p1 == 0 || tag.p2 == 0) return kReadOk;  // an empty preview is no preview
      const uint64_t pixels = uint64_t(tag.p1) * tag.p2;
      // Both sides are at least 1 here, so a product within INT_MAX bounds each side too and the
      // int casts below hold. 50000 x 50000 gives 2500000000, above 2147483647, and is refused.
      if (tag.p1 > INT_MAX || pixels > INT_MAX || pixels * 3 > payload || !inFile) return kReadPreviewFailed;
      ChunkedArray buffer(3, ChunkedArray::kDefaultChunkBytes);
      if (!buffer.resize(int(pixels), 3, ChunkedArray::kDefaultChunkBytes, int(tag.p1))) return kReadPreviewFailed;
      if (forEachChunkRun(buffer, int(pixels),
                          [&](unsigned char* run, uint64_t length) { return readAll(stream_, run, length); }) != 0)
        return kReadPreviewFailed;
      return callback->onPreview(&buffer, int(pixels), int(tag.p1), int(tag.p2)) ? kReadOk : kReadPreviewRefused;
    }
    case kTagSceneInfo: {
      if (payload < 4 || !inFile) return kReadError;
      SceneInfoRecord info{0, nullptr};
      if (readAll(stream_, &info.value, 4) != 0) return kReadError;
      // Four bytes of value come first and the rest is text. A payload of exactly 4 gives an empty
      // string, not a null one.
      const uint64_t textBytes = payload - 4;
      // Allocated with malloc because the callback releases it with free.
      info.text = static_cast<char*>(std::malloc(textBytes + 1));
      if (!info.text || readAll(stream_, info.text, textBytes) != 0) {
        std::free(info.text);
        return kReadError;
      }
      info.text[textBytes] = 0;
      // The text belongs to the callback even when it answers false, so it is not freed here.
      return callback->onSceneInfo(info) ? kReadOk : kReadError;
    }
    // The blob tags share one reader and differ in the operation they reach and, for color
    // corrections and the light cache, in their codes.
    case kTagStamp: return readBlob(&RIFileCallback::onStamp, kReadBufferFailed, kReadBufferRefused);
    case kTagOverlayTexts: return readBlob(&RIFileCallback::onOverlayTexts, kReadBufferFailed, kReadBufferRefused);
    case kTagTeskSettings: return readBlob(&RIFileCallback::onTeskSettings, kReadBufferFailed, kReadBufferRefused);
    case kTagTeskJxSettings: return readBlob(&RIFileCallback::onTeskJxSettings, kReadBufferFailed, kReadBufferRefused);
    case kTagColorCorrections:
      return readBlob(&RIFileCallback::onColorCorrections, kReadColorCorrectionsFailed, kReadColorCorrectionsRefused);
    case kTagLightCache: return readBlob(&RIFileCallback::onLightCache, kReadLightCacheFailed, kReadLightCacheRefused);
    case kTagNote: {
      if (callback->onNote(nullptr)) {
        if (!inFile) return kReadError;
        std::unique_ptr<char[]> text(new char[payload + 1]);
        if (readAll(stream_, text.get(), payload) != 0) return kReadError;
        text[payload] = 0;
        // The answer to this second call is not looked at; a note that was read counts as success.
        callback->onNote(text.get());
        return kReadOk;
      }
      // Rewritten in place: only a note of the standard size, so that the tags after it stay whole.
      if (payload != uint64_t(kNotePayloadSize)) return kReadTagSizeMismatch;
      const char* replacement = callback->getReplacementNote();
      // Without a replacement the whole note is overwritten with zeros.
      if (!replacement) replacement = "";
      char note[kNotePayloadSize] = {};
      // At most kNotePayloadSize - 1 bytes are copied into the zeroed array, so its last byte
      // stays a terminator even when the text is cut.
      std::memcpy(note, replacement, std::min<size_t>(std::strlen(replacement) + 1, kNotePayloadSize - 1));
      // Nothing of the payload has been read on this path, so the stream still stands at its start
      // and exactly the old note is overwritten.
      return writeAll(stream_, note, sizeof note) == 0 ? kReadOk : kReadError;
    }
    case kTagTeskInfo: {
      if (!inFile) return kReadError;
      std::unique_ptr<char[]> bytes(new char[payload + 1]);
      if (readAll(stream_, bytes.get(), payload) != 0) return kReadError;
      // The added zero stops strlen even if the last string in the file has no terminator.
      bytes[payload] = 0;
      TeskInfoMap map(nullptr);
      // Keys and values alternate, each ended by a zero byte. For the six bytes a, 0, b, 0, c, 0
      // the key a at 0 gets the value b at 2; after the key c at 4 the position is 6, the end, so
      // c is dropped.
      for (uint64_t at = 0; at < payload;) {
        const char* key = bytes.get() + at;
        at += std::strlen(key) + 1;
        if (at >= payload) break;  // a key without a value is dropped
        const char* value = bytes.get() + at;
        at += std::strlen(value) + 1;
        map.set(key, value);
      }
      return callback->onTeskInfo(&map) ? kReadOk : kReadTeskInfoRefused;
    }
    // The value sits in the tag header itself, so no payload is read.
    case kTagExtraValue: return callback->onExtraValue(int(tag.p1)) ? kReadOk : kReadExtraValueRefused;
    default: return kReadOk;
  }
}

// ---- The info-tag index --------------------------------------------------------------------

int RIFile::ReadInfoTags() {
  if (!stream_) return kIndexNoStream;
  infoTags_.setCount(0);
  int streamCode = 0;
  const int header = readHeader(&streamCode);
  // Without a valid header the stream is closed and given up, so a later call answers
  // kIndexNoStream.
  if (header != 0) {
    stream_->close();
    stream_ = nullptr;
    return header == 1 && streamCode != 0 ? streamCode : kIndexBadMagic;
  }
  const int64_t fileSize = stream_->size();

  // The table the header points at, when it is one whose entries lie inside the file.
  const uint64_t tableAt = header_.infoTagsOffset;
  // Offset 0 stands for no table. The offset is compared with the file size before it is cast to a
  // signed value for the seek.
  if (tableAt != 0 && tableAt <= uint64_t(fileSize) && stream_->seek(int64_t(tableAt)) == 0) {
    TagHeader tag;
    uint32_t got = 0;
    // The entries must fit into the table's tag, and the tag into the file, before p1 is used to
    // size the index.
    if (stream_->read(&tag, sizeof tag, &got) == 0 && got == sizeof tag && tag.id == kTagInfoTags &&
        tag.size >= uint32_t(kTagHeaderSize) && uint64_t(tag.p1) * kInfoTagEntrySize <= tag.size - kTagHeaderSize &&
        tableAt + tag.size <= uint64_t(fileSize)) {
      infoTags_.setCount(int(tag.p1), true);
      if (readAll(stream_, infoTags_.data(), uint64_t(tag.p1) * kInfoTagEntrySize) == 0) {
        // In a writable file the end is set where the table began, so new tags take its place and
        // the index lives on in memory only.
        if (writable_ && stream_->seek(int64_t(tableAt)) == 0) stream_->setEndOfFile();
        return 0;
      }
      // Entries of a table that came only in part are dropped before the walk below starts afresh.
      infoTags_.setCount(0);
    }
  }

  // No usable table: an entry for every whole tag from the first on.
  int result = 0;
  int64_t position = kTkimgHeaderSize;
  for (;;) {
    if (stream_->seek(position) != 0) {
      result = kIndexTagPastEnd;
      break;
    }
    TagHeader tag;
    uint32_t got = 0;
    const int status = stream_->read(&tag, sizeof tag, &got);
    if (status != 0 || got != sizeof tag) {
      result = status == 0 && got == 0 ? 0 : kIndexCutTagHeader;
      break;
    }
    const int64_t end = position + int64_t(tag.size);
    // A size below the header must end the walk, since a size of 0 would read the same tag
    // forever.
    if (tag.size < uint32_t(kTagHeaderSize) || end > fileSize) {
      result = kIndexTagPastEnd;
      break;
    }
    // The stored offset is that of the tag header, not of its payload; readInfoTagPayload adds the
    // header size.
    infoTags_.append(INFOTAG{tag, uint64_t(position)});
    position = end;
  }
  if (writable_) {
    // position is the end of the last whole tag. Writing continues there, and after an error the
    // damaged rest is cut off so that new tags follow whole ones.
    stream_->seek(position);
    if (result != 0) stream_->setEndOfFile();
  }
  return result;
}

const INFOTAG* RIFile::getInfoTag(int index) const {
  // The pointer leads into infoTags_, so it should not be kept across another ReadInfoTags.
  return index >= 0 && index < infoTags_.count() ? &infoTags_.data()[index] : nullptr;
}

int64_t RIFile::getInfoTagPayloadSize(int index) const {
  const INFOTAG* e = getInfoTag(index);
  // Entries from a stored table were not checked one by one as the walk does, so the size is
  // tested here. A tag of size 140 has 100 payload bytes; 0 is a valid answer for a tag that is
  // all header.
  if (!e || e->header.size < uint32_t(kTagHeaderSize)) return -1;
  return int64_t(e->header.size) - kTagHeaderSize;
}

// buffer must hold getInfoTagPayloadSize(index) bytes. The call moves the stream and does not put
// it back. It answers -1 for no such entry or no stream, -2 for a failed seek and -3 for a failed
// read.
int RIFile::readInfoTagPayload(int index, void* buffer) {
  const int64_t size = getInfoTagPayloadSize(index);
  if (size < 0 || !stream_) return -1;
  if (stream_->seek(int64_t(infoTags_.data()[index].offset) + kTagHeaderSize) != 0) return -2;
  return readAll(stream_, buffer, uint64_t(size)) == 0 ? 0 : -3;
}

// start itself is included in the search, so a caller looking for the next match passes the last
// result plus one.
int RIFile::findInfoTag(uint32_t id, int start) const {
  for (int i = std::max(start, 0); i < infoTags_.count(); i++)
    if (infoTags_.data()[i].header.id == id) return i;
  return -1;
}

// Here the search begins behind after: -1 finds the first channel tag, and passing each result
// back in steps through the rest until -1 comes back.
int RIFile::findNextChannelTag(int after) const {
  for (int i = std::max(after + 1, 0); i < infoTags_.count(); i++)
    if (isChannelDataTag(infoTags_.data()[i].header.id)) return i;
  return -1;
}
