// Tiling type of TIFF and OpenEXR files from their headers. Every offset and size in a
// header is checked against the file before it is followed, so a corrupt header gives 0.
#include "platform/core/bmptiledtype.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Random access to the bytes of a file or a buffer.
class ByteSource {
 public:
  // The size is fixed at construction, and read() checks each request against it before fetch()
  // runs.
  explicit ByteSource(uint64_t size) : size_(size) {}
  virtual ~ByteSource() = default;
  uint64_t size() const { return size_; }
  // Reads n bytes at offset; false when they are not all inside the source.
  bool read(uint64_t offset, void* dst, size_t n) {
    // The two tests are ordered so that neither can wrap: size_ - offset is only computed once
    // offset is known not to exceed size_. With a size of 10 and an offset of 8, n = 4 fails
    // because 4 > 2, whereas offset + n could overflow for a huge offset taken from a header.
    if (offset > size_ || n > size_ - offset) return false;
    // A read of nothing succeeds without fetch(), so an empty memory source never passes its null
    // pointer to memcpy.
    return n == 0 || fetch(offset, dst, n);
  }

 private:
  // Called only with n > 0 and a range inside the source, so implementations need no bounds check
  // of their own.
  virtual bool fetch(uint64_t offset, void* dst, size_t n) = 0;
  uint64_t size_;
};

class MemorySource : public ByteSource {
 public:
  // Null data counts as size 0, which makes every read of one byte or more fail. The bytes stay
  // the caller's and must outlive this object.
  MemorySource(const void* data, size_t size) : ByteSource(data ? size : 0), data_(static_cast<const uint8_t*>(data)) {}

 private:
  bool fetch(uint64_t offset, void* dst, size_t n) override {
    std::memcpy(dst, data_ + offset, n);
    return true;
  }
  const uint8_t* data_;
};

class FileSource : public ByteSource {
 public:
  // Takes over f and closes it in the destructor; until this object exists, open() has to close
  // the handle on its own error paths.
  FileSource(std::FILE* f, uint64_t size) : ByteSource(size), f_(f) {}
  ~FileSource() override { std::fclose(f_); }
  static std::unique_ptr<FileSource> open(const char* fileName) {
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    if (fseeko(f, 0, SEEK_END) != 0) {
      std::fclose(f);
      return nullptr;
    }
    off_t end = ftello(f);
    if (end < 0) {
      std::fclose(f);
      return nullptr;
    }
    return std::make_unique<FileSource>(f, static_cast<uint64_t>(end));
  }

 private:
  bool fetch(uint64_t offset, void* dst, size_t n) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(dst, 1, n, f_) == n;
  }
  std::FILE* f_;
};

// Builds the value from its least significant byte up, for n up to 8. The bytes 01 02 give 0x0102
// = 258 when big-endian and 0x0201 = 513 otherwise.
uint64_t fromBytes(const uint8_t* p, int n, bool bigEndian) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= static_cast<uint64_t>(p[bigEndian ? n - 1 - i : i]) << (8 * i);
  return v;
}

// TIFF -----------------------------------------------------------------------------------

constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagTileWidth = 322;
constexpr uint64_t kMaxIfdEntries = 4096;  // real files hold a few dozen tags

struct TiffLayout {
  bool bigEndian;
  bool big;  // BigTIFF: 8-byte counts and offsets
  int countSize() const { return big ? 8 : 2; }
  // Tag 2 bytes, type 2, then count and value of 4 bytes each (12) or 8 each (20).
  int entrySize() const { return big ? 20 : 12; }
  int offsetSize() const { return big ? 8 : 4; }
};

struct TiffDirectory {
  bool tiled = false;
  uint64_t width = 0;
  uint64_t next = 0;  // offset of the next directory, 0 for none
};

// The inline value of an entry of type SHORT, LONG or LONG8; 0 for other types.
uint64_t entryValue(const uint8_t* entry, const TiffLayout& t) {
  uint64_t type = fromBytes(entry + 2, 2, t.bigEndian);
  // The value field follows tag, type and count: 2 + 2 + 4 = 8, or 2 + 2 + 8 = 12. Shorter values
  // sit at its start in either byte order.
  const uint8_t* value = entry + (t.big ? 12 : 8);
  if (type == 3) return fromBytes(value, 2, t.bigEndian);
  if (type == 4) return fromBytes(value, 4, t.bigEndian);
  if (type == 16 && t.big) return fromBytes(value, 8, t.bigEndian);
  return 0;
}

// Walks one directory: entry count, entries, then the offset of the next one. On false, dir may be
// partly filled and must not be used.
bool readTiffDirectory(ByteSource& src, const TiffLayout& t, uint64_t offset, TiffDirectory& dir) {
  uint8_t buf[20];
  // Offset 0 means there is no directory, so the end of the chain also returns false here.
  if (offset == 0 || !src.read(offset, buf, static_cast<size_t>(t.countSize()))) return false;
  uint64_t count = fromBytes(buf, t.countSize(), t.bigEndian);
  if (count == 0 || count > kMaxIfdEntries) return false;
  uint64_t pos = offset + static_cast<uint64_t>(t.countSize());
  // pos cannot wrap, since each step follows a read that proved the whole entry lies inside the
  // source.
  for (uint64_t i = 0; i < count; i++, pos += static_cast<uint64_t>(t.entrySize())) {
    if (!src.read(pos, buf, static_cast<size_t>(t.entrySize()))) return false;
    uint64_t tag = fromBytes(buf, 2, t.bigEndian);
    if (tag == kTagTileWidth) dir.tiled = entryValue(buf, t) != 0;
    if (tag == kTagImageWidth) dir.width = entryValue(buf, t);
  }
  if (!src.read(pos, buf, static_cast<size_t>(t.offsetSize()))) return false;
  dir.next = fromBytes(buf, t.offsetSize(), t.bigEndian);
  return true;
}

int tiffTiledType(ByteSource& src) {
  uint8_t head[16];
  if (!src.read(0, head, 8)) return 0;
  TiffLayout t{};
  if (head[0] == 'I' && head[1] == 'I')
    t.bigEndian = false;
  else if (head[0] == 'M' && head[1] == 'M')
    t.bigEndian = true;
  else
    return 0;
  uint64_t version = fromBytes(head + 2, 2, t.bigEndian);
  uint64_t first;
  if (version == 42) {
    first = fromBytes(head + 4, 4, t.bigEndian);
  } else if (version == 43) {
    t.big = true;
    // BigTIFF states its offset size, which must be 8, and keeps the first directory's offset in
    // bytes 8 to 15, beyond the 8 bytes read so far.
    if (fromBytes(head + 4, 2, t.bigEndian) != 8 || !src.read(8, head + 8, 8)) return 0;
    first = fromBytes(head + 8, 8, t.bigEndian);
  } else {
    return 0;
  }
  TiffDirectory top;
  if (!readTiffDirectory(src, t, first, top) || !top.tiled) return 0;
  // Reduced levels follow the full image as further tiled directories of smaller width.
  TiffDirectory level;
  // Only the second directory is examined. Widths 1024 then 512 count as levels; 1024 twice does
  // not. A missing width tag leaves 0, which would otherwise pass as smaller.
  if (top.next != first && readTiffDirectory(src, t, top.next, level) && level.tiled && level.width > 0 &&
      level.width < top.width)
    return kBmpTiled | kBmpTiledLevels;
  return kBmpTiled;
}

// OpenEXR --------------------------------------------------------------------------------

constexpr uint32_t kExrTiledFlag = 0x200;
constexpr uint32_t kExrLongNamesFlag = 0x400;
constexpr uint32_t kExrNonImageFlag = 0x800;
constexpr uint32_t kExrMultipartFlag = 0x1000;
constexpr int kMaxExrAttributes = 4096;

// Reads a NUL-terminated text of at most maxLength characters at pos and moves pos past it.
bool readExrText(ByteSource& src, uint64_t& pos, int maxLength, std::string& text) {
  char buf[257];
  if (pos >= src.size()) return false;
  size_t want = static_cast<size_t>(maxLength) + 1;
  // Near the end of the source the window shrinks, because read() refuses a range that is only
  // partly inside.
  if (src.size() - pos < want) want = static_cast<size_t>(src.size() - pos);
  if (!src.read(pos, buf, want)) return false;
  const void* end = std::memchr(buf, 0, want);
  // No NUL in the window means the text is too long or cut off; pos is then left unmoved.
  if (!end) return false;
  size_t n = static_cast<size_t>(static_cast<const char*>(end) - buf);
  text.assign(buf, n);
  pos += n + 1;
  return true;
}

int exrTiledType(ByteSource& src) {
  uint8_t head[8];
  static const uint8_t kMagic[4] = {0x76, 0x2f, 0x31, 0x01};
  if (!src.read(0, head, 8) || std::memcmp(head, kMagic, 4) != 0) return 0;
  uint32_t flags = static_cast<uint32_t>(fromBytes(head + 4, 4, false));
  bool multipart = (flags & kExrMultipartFlag) != 0;
  // A multipart file is let through without the tiled flag, as its parts state their kind in a
  // "type" attribute, checked after the loop.
  if (!multipart && (!(flags & kExrTiledFlag) || (flags & kExrNonImageFlag))) return 0;
  int maxName = (flags & kExrLongNamesFlag) ? 255 : 31;
  // The first header: attributes up to an empty name.
  uint64_t pos = 8;
  bool tiles = false;
  int levelMode = 0;
  std::string partType;
  for (int i = 0; i < kMaxExrAttributes; i++) {
    std::string name, type;
    if (!readExrText(src, pos, maxName, name)) return 0;
    if (name.empty()) break;
    uint8_t sizeBytes[4];
    if (!readExrText(src, pos, maxName, type) || !src.read(pos, sizeBytes, 4)) return 0;
    pos += 4;
    // Going through int32_t turns a size with its top bit set negative, so the next test rejects
    // it.
    int64_t size = static_cast<int32_t>(fromBytes(sizeBytes, 4, false));
    if (size < 0 || static_cast<uint64_t>(size) > src.size() - pos) return 0;
    // A tile description is two 4-byte tile sizes and a mode byte, 9 bytes in all.
    if (name == "tiles" && type == "tiledesc" && size >= 9) {
      uint8_t desc[9];
      if (!src.read(pos, desc, 9)) return 0;
      tiles = fromBytes(desc, 4, false) > 0 && fromBytes(desc + 4, 4, false) > 0;
      // The low four bits hold the level mode and the high ones the rounding: 0x11 gives mode 1.
      levelMode = desc[8] & 0x0f;
    } else if (name == "type" && type == "string" && size <= 64) {
      char text[64];
      if (!src.read(pos, text, static_cast<size_t>(size))) return 0;
      partType.assign(text, static_cast<size_t>(size));
    }
    // Skips the value whether or not it was read above, so unknown attributes are passed over.
    pos += static_cast<uint64_t>(size);
  }
  if (!tiles || (multipart && partType != "tiledimage")) return 0;
  // Mode 1 is mipmap and mode 2 ripmap; other modes report tiles without levels.
  return levelMode == 1 || levelMode == 2 ? kBmpTiled | kBmpTiledLevels : kBmpTiled;
}

int tiledType(ByteSource& src) {
  // The two formats start with different bytes, so a file that is one gets 0 from the other's
  // test.
  int type = tiffTiledType(src);
  return type ? type : exrTiledType(src);
}

}  // namespace

int getBmpTiledType(const char* fileName) {
  if (!fileName) return 0;
  std::unique_ptr<FileSource> src = FileSource::open(fileName);
  return src ? tiledType(*src) : 0;
}

int getBmpTiledTypeOfData(const void* data, size_t size) {
  MemorySource src(data, size);
  return tiledType(src);
}
