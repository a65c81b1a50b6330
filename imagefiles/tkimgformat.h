// The bytes of the tkimg render-image file: the 32-byte file header, the 40-byte tag header
// that starts every tag, the tag ids, the channel types with their tags and element sizes,
// and the fixed records that tags carry. All integers are little-endian; offsets count from
// the start of the file.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "tkimg records are written as they are in memory");

// "PMTK" read as a little-endian u32.
inline constexpr uint32_t kTkimgMagic = 0x4B544D50u;
inline constexpr uint32_t kTkimgReserved = 1;
inline constexpr uint32_t kTkimgVersion = 3;
// Header flag bit 0: channel payloads are zlib streams.
inline constexpr uint32_t kTkimgFlagCompressed = 1;

inline constexpr int kTkimgHeaderSize = 32;
inline constexpr int kTagHeaderSize = 40;
inline constexpr int kInfoTagEntrySize = 48;
inline constexpr int kChannelInfoRecordSize = 80;
inline constexpr int kChannelNameBytes = 64;
inline constexpr int kCameraInfoSize = 104;
inline constexpr int kRenderRegionValues = 5;
inline constexpr int kNotePayloadSize = 1024;

// Channel flags of the region data that keep a channel out of files: 0x2 (the channel has
// no buffer of its own) and 0x200 (a display-only channel). A channel with either flag gets
// no channel-info record and no channel-data tag, and takes no channel index.
inline constexpr int kChannelNoFile = 0x200;
inline constexpr int kChannelsNotInFiles = 0x2 | kChannelNoFile;
inline bool isFileChannel(int flags) { return (flags & kChannelsNotInFiles) == 0; }

enum TkimgTagId : uint32_t {
  kTagResolution = 256,
  kTagTileInfo = 257,
  kTag3FloatData = 258,
  kTag2FloatData = 259,
  kTagFloatData = 260,
  kTagIntData = 261,
  kTagChannelList = 262,
  kTagInfoTags = 263,
  kTagCameraInfo = 264,
  kTagRenderRegion = 265,
  kTagPreview = 266,
  kTagSceneInfo = 267,
  kTagStamp = 268,
  kTagNote = 269,
  kTag4FloatData = 270,
  kTagStampText = 271,
  kTagOverlayTexts = 272,
  kTagTeskSettings = 273,
  kTagColorCorrections = 274,
  kTagTeskInfo = 275,
  kTagTeskJxSettings = 276,
  kTagLightCache = 277,
  kTagExtraValue = 278,
  kFirstTagId = kTagResolution,
  kLastTagId = kTagExtraValue,
};

// acceptTag answers: 0 ends the walk, this value skips the tag, anything else reads it.
inline constexpr uint32_t kSkipTag = 0xFFFFFFFFu;

// The 40-byte header of every tag. size covers the header and the payload.
struct TagHeader {
  uint32_t id;
  uint32_t size;
  uint32_t p1, p2, p3, p4, p5, p6, p7, p8;
};
static_assert(sizeof(TagHeader) == kTagHeaderSize, "tag header layout");

// One entry of the info-tag table (tag 263): a tag header as written and where it starts.
struct INFOTAG {
  TagHeader header;
  uint64_t offset;
};
static_assert(sizeof(INFOTAG) == kInfoTagEntrySize, "info-tag entry layout");

// One channel of the channel list (tag 262). The name bytes after its NUL carry no meaning.
struct ChannelInfoRecord {
  int32_t index;
  int32_t type;
  int32_t alias;
  uint32_t flags;
  char name[kChannelNameBytes];
};
static_assert(sizeof(ChannelInfoRecord) == kChannelInfoRecordSize, "channel record layout");

// The scene information of tag 267: one value of the image source and a text (may be null).
struct SceneInfoRecord {
  int value;
  char* text;
};

// The file header. The table offset sits at the unaligned offset 12, so the header is
// encoded field by field rather than copied as a struct.
struct TkimgHeader {
  uint32_t magic = 0;
  uint32_t reserved = 0;
  uint32_t version = 0;
  uint64_t infoTagsOffset = 0;  // 0 while the file is open for writing
  uint32_t flags = 0;
  uint64_t reserved2 = 0;

  static constexpr int kInfoTagsOffsetAt = 12;

  // The header a writer starts a file with.
  static TkimgHeader forWriting() {
    TkimgHeader h;
    h.magic = kTkimgMagic;
    h.reserved = kTkimgReserved;
    h.version = kTkimgVersion;
    h.flags = kTkimgFlagCompressed;
    return h;
  }
  bool compressed() const { return (flags & kTkimgFlagCompressed) != 0; }

  void encode(unsigned char out[kTkimgHeaderSize]) const {
    std::memcpy(out + 0, &magic, 4);
    std::memcpy(out + 4, &reserved, 4);
    std::memcpy(out + 8, &version, 4);
    std::memcpy(out + kInfoTagsOffsetAt, &infoTagsOffset, 8);
    std::memcpy(out + 20, &flags, 4);
    std::memcpy(out + 24, &reserved2, 8);
  }
  static TkimgHeader decode(const unsigned char in[kTkimgHeaderSize]) {
    TkimgHeader h;
    std::memcpy(&h.magic, in + 0, 4);
    std::memcpy(&h.reserved, in + 4, 4);
    std::memcpy(&h.version, in + 8, 4);
    std::memcpy(&h.infoTagsOffset, in + kInfoTagsOffsetAt, 8);
    std::memcpy(&h.flags, in + 20, 4);
    std::memcpy(&h.reserved2, in + 24, 8);
    return h;
  }
};

// The channel-data tag a channel type is written as (1 float 260, 2 and 5 three floats 258,
// 3 two floats 259, 4 integer 261, 6 four floats 270); 0 for any other type.
inline uint32_t channelTagForType(int type) {
  switch (type) {
    case 1: return kTagFloatData;
    case 2:
    case 5: return kTag3FloatData;
    case 3: return kTag2FloatData;
    case 4: return kTagIntData;
    case 6: return kTag4FloatData;
    default: return 0;
  }
}

// The element size of a channel-data tag as a reader derives it from the id alone; -1 for
// an id that is not a channel-data tag.
inline int channelTagElementSize(uint32_t id) {
  switch (id) {
    case kTag3FloatData: return 12;
    case kTag2FloatData: return 8;
    case kTagFloatData:
    case kTagIntData: return 4;
    case kTag4FloatData: return 16;
    default: return -1;
  }
}

inline bool isChannelDataTag(uint32_t id) { return channelTagElementSize(id) > 0; }

// The largest output one byte of a deflate stream can stand for (a 258-byte match coded in
// two bits): a payload claiming more than this many bytes per compressed byte is damaged.
inline constexpr uint64_t kMaxInflateRatio = 1032;

// What a channel-data tag declares: p4 x p5 elements of the id's size. False when the
// numbers cannot describe a buffer (not a channel tag, a dimension above INT_MAX, more
// elements than an int counts).
struct ChannelTagGeometry {
  int elementSize = 0;
  int width = 0;
  int height = 0;
  int count = 0;
  uint64_t bytes = 0;
};
inline bool channelTagGeometry(const TagHeader& tag, ChannelTagGeometry* out) {
  const int elementSize = channelTagElementSize(tag.id);
  if (elementSize < 0 || tag.p4 > 0x7FFFFFFFu || tag.p5 > 0x7FFFFFFFu) return false;
  const uint64_t count = uint64_t(tag.p4) * tag.p5;
  if (count > 0x7FFFFFFFu) return false;
  out->elementSize = elementSize;
  out->width = int(tag.p4);
  out->height = int(tag.p5);
  out->count = int(count);
  out->bytes = count * uint64_t(elementSize);
  return true;
}
