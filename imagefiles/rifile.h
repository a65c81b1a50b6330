// RIFile: the tkimg render-image file on a PStream, single-threaded. Writing: Create,
// WriteHeader, tag writers in any order, Close (which writes the info-tag table and points
// the header at it). Reading: Open, then ReadFile walks the tags through a callback; or
// ReadInfoTags loads the table for the index accessors. Append with ReadInfoTags reopens a
// file so that tags can be added before a new table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/table.h"
#include "imagefiles/rifilebase.h"

class PFileStream;

namespace TUtils {
class ChunkedArray;
}

// Results of ReadFile and of the tag reader, 0 meaning success. Several tags share the
// generic read error; kReadTeskInfoRefused/kReadLightCacheFailed and
// kReadLightCacheRefused/kReadExtraValueRefused share their numbers.
enum TkimgReadCode : int {
  kReadOk = 0,
  kReadError = -1,         // no open stream; a failed read of a fixed record or text
  kReadHeaderFailed = -2,  // the file header could not be read
  kReadBadMagic = -3,      // not a tkimg file
  kReadCutTagHeader = -4,  // the file ends inside a tag header
  kReadSeekFailed = -5,    // the seek past a tag failed
  kReadDamagedTag = -6,    // a tag size below 40, or a tag that ends past the end of the file
  kReadWalkEnded = -9,     // acceptTag answered 0
  kReadChannelCountRefused = -10,
  kReadChannelInfoRefused = -11,
  kReadResolutionRefused = -12,
  kReadChannelPayloadFailed = -13,  // the compressed payload could not be read whole
  kReadInflateFailed = -14,
  kReadInflatedSize = -15,           // the payload does not inflate to exactly p4 x p5 elements
  kReadChannelElementsFailed = -16,  // uncompressed elements could not be read whole
  kReadChannelDataRefused = -17,
  kReadCameraInfoRefused = -18,
  kReadRenderRegionRefused = -19,
  kReadPreviewFailed = -20,
  kReadPreviewRefused = -21,
  kReadBufferFailed = -22,  // stamp, overlay texts, renderer and interactive settings
  kReadBufferRefused = -23,
  kReadColorCorrectionsFailed = -24,
  kReadColorCorrectionsRefused = -25,
  kReadLightCacheFailed = -26,
  kReadTeskInfoRefused = -26,
  kReadLightCacheRefused = -27,
  kReadExtraValueRefused = -27,
  kReadTagSizeMismatch = -28,  // a tag's parameters ask for more than its payload holds
};

// Results of ReadInfoTags.
enum TkimgIndexCode : int {
  kIndexNoStream = -1,
  kIndexBadMagic = -2,
  kIndexTagPastEnd = -3,  // a tag whose end cannot be reached, lies past the file's end, or is below 40 bytes
  kIndexCutTagHeader = -4,
};

class RIFile : public RIFileBase {
 public:
  RIFile();
  ~RIFile() override;
  RIFile(const RIFile&) = delete;
  RIFile& operator=(const RIFile&) = delete;

  TUtils::ErrorCode Create(const char* fileName, PStream* stream) override;
  TUtils::ErrorCode Open(const char* fileName, PStream* stream) override;
  // Writes the info-tag table of a writable file; closes the stream in every case.
  TUtils::ErrorCode Close() override;
  int ReadFile(RIFileCallback* callback) override;
  // flags is not used: the header always says compressed.
  TUtils::ErrorCode WriteHeader(int flags) override;
  TUtils::ErrorCode WTResolution(int width, int height, float pixelAspect) override;
  TUtils::ErrorCode WTTileInfo(int a, int b, int c) override;
  TUtils::ErrorCode WTRegion(TUtils::TkRegionData* region, int unused, int p6, int p7) override;
  TUtils::ErrorCode WTChannelInfo(const RIChannelList* list) override;
  TUtils::ErrorCode WTChannelInfo(TUtils::TkRegionData* region) override;
  TUtils::ErrorCode WTCameraInfo(const CameraInfo* info) override;
  TUtils::ErrorCode WTTeskInfo(const TeskInfoMap* map) override;
  TUtils::ErrorCode WTRenderRegion(const int region[kRenderRegionValues]) override;
  // The tkimg format has no place for extra attributes: succeeds and writes nothing.
  TUtils::ErrorCode WTExtraAttributes(const char* text) override;
  TUtils::ErrorCode WTSceneInfo(const SceneInfoRecord* info) override;
  TUtils::ErrorCode WTStampText(const char* text) override;
  TUtils::ErrorCode WTExtraValue(int value) override;

  // Like Create, on an existing file opened for reading and writing; the table is kept.
  TUtils::ErrorCode Append(const char* fileName, PStream* stream);
  // Loads the info-tag table from the file (or rebuilds it by walking the tags); when
  // writable, cuts the file where new tags go. 0 or a TkimgIndexCode (a read error's code).
  int ReadInfoTags();

  // Writes one tag header of payloadSize bytes at the stream position and records it.
  TUtils::ErrorCode WriteTagHeader(uint32_t id, uint32_t payloadSize, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
                                   uint32_t p4 = 0, uint32_t p5 = 0, uint32_t p6 = 0, uint32_t p7 = 0, uint32_t p8 = 0);

  // Tag writers of blobs whose content belongs to their owners.
  TUtils::ErrorCode WTStamp(const void* data, int size);
  TUtils::ErrorCode WTOverlayTexts(const void* data, int size);
  TUtils::ErrorCode WTTeskSettings(const void* data, int size);
  TUtils::ErrorCode WTColorCorrections(const void* data, int size);
  TUtils::ErrorCode WTTeskJxSettings(const void* data, int size);
  // width x height pixels of 3 bytes (blue, green, red).
  TUtils::ErrorCode WTPreview(const unsigned char* pixels, int width, int height);
  // The note's first 1023 bytes at most, padded with zeros to 1024.
  TUtils::ErrorCode WTNote(const char* text);
  // The bytes of an open stream from its position, at most 0x7FFFFFFF of them.
  TUtils::ErrorCode WTLightCache(PStream* lightCache);

  // Typed channel buffers: p4 x p5 elements with the parameters as given, compressed when
  // the header says so.
  TUtils::ErrorCode WTInt(const TUtils::ChunkedArray* buffer, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                          uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);
  TUtils::ErrorCode WTFloat(const TUtils::ChunkedArray* buffer, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                            uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);
  TUtils::ErrorCode WT2Float(const TUtils::ChunkedArray* buffer, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                             uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);
  TUtils::ErrorCode WT3Float(const TUtils::ChunkedArray* buffer, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4,
                             uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);
  // The same from a flat array of float triples.
  TUtils::ErrorCode _WT3Float(const float* triples, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                              uint32_t p6, uint32_t p7, uint32_t p8);

  // One channel tile: width x height elements of the type's size from the buffer, tagged
  // with the type, the position, p6, p7 and the channel index (name and alias are not
  // written; the second argument is not used).
  TUtils::ErrorCode WTChan(const TUtils::ChunkedArray* buffer, int unused, int index, const char* name, int alias,
                           int type, int x0, int y0, int width, int height, int p6, int p7);

  // The info-tag table loaded by ReadInfoTags or built while writing.
  int getInfoTagCount() const { return infoTags_.count(); }
  // Null for an index out of range.
  const INFOTAG* getInfoTag(int index) const;
  // Tag size - 40, or -1 for a bad index or a damaged size.
  int64_t getInfoTagPayloadSize(int index) const;
  // Reads entry index's payload (getInfoTagPayloadSize bytes) into buffer: 0, -1 for a bad
  // index, -2 when the seek fails, -3 when the read fails or brings fewer bytes.
  int readInfoTagPayload(int index, void* buffer);
  // The first entry at or after start with the id; -1 when none.
  int findInfoTag(uint32_t id, int start) const;
  // The first channel-data entry after the index (-1 starts at 0); -1 when none.
  int findNextChannelTag(int after) const;

  // Reads a channel-data tile whose payload starts at the stream position, as the header's
  // flag says (inflating when compressed), into buffer (resized to p4 x p5 elements).
  // 0 or a TkimgReadCode.
  int readChannelPayload(const TagHeader& tag, TUtils::ChunkedArray* buffer);

  PStream* getStream() const { return stream_; }
  const TkimgHeader& getHeader() const { return header_; }
  bool isWritable() const { return writable_; }
  int getLastError() const { return lastError_; }

 protected:
  // Handles one tag whose payload starts at the stream position; remaining is the number
  // of bytes from there to the end of the file. 0 or a TkimgReadCode.
  int readTag(const TagHeader& tag, RIFileCallback* callback, int64_t remaining);
  // Reads the 32-byte header from offset 0 into header_: 0, 1 for a failed or short read,
  // 2 for a wrong magic.
  int readHeader(int* streamCode);

  // Writes the bytes, in pieces when they pass 4 GiB: 0, the stream's code, or -1 for a
  // short write.
  static int writeAll(PStream* stream, const void* data, uint64_t count);
  // Reads exactly count bytes: 0, or nonzero when the read fails or comes short.
  static int readAll(PStream* stream, void* data, uint64_t count);

  // A channel-data tag from a chunked buffer or a flat array, compressed as the header
  // says; the parameters go into the tag header as they are.
  TUtils::ErrorCode writeChannelTag(const char* source, const char* missingMessage, uint32_t id,
                                    const TUtils::ChunkedArray* buffer, const void* flat, const uint32_t params[8]);
  // A recorded tag whose payload is one block of bytes (p1 = its size when p1IsSize).
  TUtils::ErrorCode writeBlobTag(const char* source, uint32_t id, const void* data, int64_t size, bool p1IsSize,
                                 const char* missingMessage, const char* payloadMessage);
  // Writes a tag header that is not recorded in the table.
  int writeUnrecordedTagHeader(uint32_t id, uint32_t size);
  void openedStream(PStream* stream, bool writable);
  // Drops the owned stream and takes the caller's (opened first when openCallerStream) or a
  // new file stream opened by openFile; on failure an error of source with message (file
  // name, code) and no stream.
  TUtils::ErrorCode reopen(const char* source, const char* message, const char* fileName, PStream* stream,
                           bool writable, int (*openFile)(PFileStream*, const char*), bool openCallerStream);

  // A grow-only byte buffer reused from tag to tag.
  struct Scratch {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
    unsigned char* reserve(size_t bytes);
  };

  PStream* stream_ = nullptr;
  PFileStream* ownedStream_ = nullptr;
  int lastError_ = 0;
  bool writable_ = false;
  TUtils::Table<INFOTAG> infoTags_{100};
  TkimgHeader header_;
  Scratch compressed_;
};
