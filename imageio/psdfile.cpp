// Reading Photoshop documents. Every count and rectangle read from the file is held to the
// bytes left in its block, sizes are computed in 64 bits under a memory cap, and allocation
// failures are reported rather than thrown.
#include "imageio/psdfile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/utf.h"
#include "imageio/codecsupport.h"
#include "imageio/imagedetect.h"
#include "imageio/psdcolour.h"

namespace {

// Matches the upper channel limit tested in isValidPSDHeader. Together with kMaxSide it keeps the
// size products in readMerged far inside 64 bits: 30000 x 30000 x 4 bytes x 56 channels is about 2
// x 10^11.
constexpr int kMaxChannels = 56;
constexpr uint32_t kMaxSide = 30000;
// Three planes of 256 bytes, all reds first, then all greens, then all blues. Entry i is therefore
// at i, 256 + i and 512 + i, not in three neighbouring bytes.
constexpr uint32_t kIndexedPaletteBytes = 768;
constexpr uint16_t kAlphaNamesResource = 1045;
constexpr uint16_t kDuotoneColoursResource = 1066;
// The smallest layer record: rectangle, channel count, signature, key, four bytes of flags
// and the extra-data length.
constexpr int64_t kMinLayerRecordBytes = 34;

// Packs the key with its first character in the top byte, the order in which u32 reads four
// characters from the file, so "8BIM" becomes 0x3842494D. The key must have at least four
// characters.
bool matchesKey(uint32_t value, const char* key) {
  return value == (uint32_t(uint8_t(key[0])) << 24 | uint32_t(uint8_t(key[1])) << 16 | uint32_t(uint8_t(key[2])) << 8 |
                   uint32_t(uint8_t(key[3])));
}

// Big-endian fields of the open document, with its position and size.
class PSDReader {
 public:
  // Holds no position of its own. Each PSDFile method builds a fresh reader over the same stream,
  // and each picks up where the previous one left the file, so a method must leave the stream at
  // the start of the section that follows.
  PSDReader(FILE* f, int64_t size) : f_(f), size_(size) {}
  int64_t tell() const { return std::ftell(f_); }
  int64_t left() const { return size_ - tell(); }
  // A position equal to the size is accepted, since a section may end exactly at the end of the
  // file; a read from there then fails.
  bool seek(int64_t pos) { return pos >= 0 && pos <= size_ && std::fseek(f_, long(pos), SEEK_SET) == 0; }
  // Negative distances are refused, so skipping can only move forward and a loop built on it
  // cannot go back over the same bytes.
  bool skip(int64_t n) { return n >= 0 && seek(tell() + n); }
  bool read(void* out, size_t n) { return std::fread(out, 1, n, f_) == n; }
  bool u8(uint8_t& v) {
    int c = std::fgetc(f_);
    v = uint8_t(c == EOF ? 0 : c);
    return c != EOF;
  }
  bool u16(uint16_t& v) { return readBE16(f_, v); }
  bool u32(uint32_t& v) { return readBE32(f_, v); }
  bool i16(int16_t& v) {
    uint16_t u;
    bool ok = u16(u);
    v = int16_t(u);
    return ok;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    bool ok = u32(u);
    v = int32_t(u);
    return ok;
  }
  bool rect(PSDRect& r) { return i32(r.top) && i32(r.left) && i32(r.bottom) && i32(r.right); }

 private:
  FILE* f_;
  int64_t size_;
};

// A rectangle the reader accepts: not inside out, at most 30000 a side.
bool saneRect(const PSDRect& r) {
  // A rectangle with no height or width passes, as layers without pixels have one. The width and
  // height are 64-bit differences, so extreme 32-bit corners cannot wrap into an acceptable size.
  return r.height() >= 0 && r.width() >= 0 && r.height() <= kMaxSide && r.width() <= kMaxSide;
}

// The division is whole, so a depth of 1 gives 0 bytes and readPSDLayerChannel then leaves the
// data empty.
int64_t channelBytes(const PSDRect& r, int depth) { return r.area() * (depth / 8); }

// A buffer of n bytes, or false when n passes the cap or memory cannot be had.
bool sizeBuffer(std::vector<uint8_t>& data, int64_t n) {
  // Tested before the conversion to size_t, where a negative n would turn into a huge size.
  if (n < 0 || n > psdMemoryCap) return false;
  try {
    // The zero fill matters to readMerged: pixels that a short PackBits plane does not reach stay
    // 0.
    data.assign(size_t(n), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Inflates a zlib stream into a buffer of exactly outSize bytes. A stream that ends early leaves
// zeros behind its output, and complete tells the caller whether the input was used up and the
// output filled at the same time.
void inflateInto(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t outSize, bool& complete) {
  complete = false;
  out.assign(outSize, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(outSize);
  int rc = Z_OK;
  while (z.avail_in > 0 && z.avail_out > 0) {
    rc = inflate(&z, Z_PARTIAL_FLUSH);
    // Leaves on the normal end of the stream as well as on errors, because Z_STREAM_END also
    // differs from Z_OK. The two are told apart after the loop.
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  if (rc == Z_DATA_ERROR) {
    // Corrupt data discards even the part already inflated; the final resize in
    // readPSDLayerChannel then turns the empty buffer into zeros.
    out.clear();
    return;
  }
  complete = z.avail_in == 0 && z.avail_out == 0;
}

}  // namespace

// The cast through signed char makes the result independent of whether plain char is signed: byte
// 0xE9 becomes -23 everywhere. Null gives an empty string.
UString::UString(const char* s) {
  if (!s) return;
  for (; *s; ++s) chars_.push_back(int32_t(static_cast<signed char>(*s)));
}

UString UString::fromUTF8(const char* s) {
  UString out;
  if (!s) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  while (*p) {
    const uint8_t lead = *p;
    // The sequence length comes from the lead byte alone, tested from the longest form down
    // because the shorter masks also match longer leads. A stray continuation byte counts as a
    // character of its own and keeps its value.
    int extra = (lead & 0xF0) == 0xF0 ? 3 : (lead & 0xE0) == 0xE0 ? 2 : (lead & 0xC0) == 0xC0 ? 1 : 0;
    int32_t c = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
    ++p;
    // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 x 64 + 0x29 = 0xE9. Testing
    // *p stops a sequence cut short at the terminator instead of running past it.
    for (; extra > 0 && *p; --extra, ++p) c = (c << 6) | (*p & 0x3F);
    out.chars_.push_back(c);
  }
  return out;
}

bool UString::operator==(const char* s) const {
  // Null compares equal to the empty string.
  if (!s) return chars_.empty();
  const size_t n = std::strlen(s);
  if (n != chars_.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (chars_[i] != int32_t(uint8_t(s[i]))) return false;
  return true;
}

void PSDRect::merge(const PSDRect& o) {
  // Without these two tests an empty rectangle at 0, 0 would drag the union to the origin. Merging
  // into an empty rectangle takes over the other one whole.
  if (o.area() == 0) return;
  if (area() == 0) {
    *this = o;
    return;
  }
  top = std::min(top, o.top);
  left = std::min(left, o.left);
  bottom = std::max(bottom, o.bottom);
  right = std::max(right, o.right);
}

// blendKey has four characters and no terminator, so it must be compared and copied by length and
// not with the string functions.
bool PSDLayer::hasKey(const char* key) const { return std::memcmp(blendKey, key, 4) == 0; }
void PSDLayer::setKey(const char* key) { std::memcpy(blendKey, key, 4); }

int64_t psdMemoryCap = int64_t(1) << 30;

// Indexed by the colour mode value: 3 for RGB, 4 for CMYK, 3 for Lab at index 9. The index must be
// below 10, which isValidPSDHeader ensures for a mode taken from the header.
const int channelsPerMode[10] = {1, 1, 1, 3, 4, 0, 0, 4, 1, 3};

int psdStatusToImageError(int status) {
  switch (status) {
    case kPSDOk: return TUtils::IMG_ERROR_NONE;
    case kPSDCannotOpen: return TUtils::IMG_ERROR_OPEN;
    case kPSDBadStructure: return TUtils::IMG_ERROR_READ;
    case 3: return TUtils::IMG_ERROR_WRITE;
    case kPSDBadFormat: return TUtils::IMG_ERROR_FORMAT;
    case kPSDNotSupported: return TUtils::IMG_ERROR_UNSUPPORTED;
    case kPSDInternal: return TUtils::IMG_ERROR_INTERNAL;
    case kPSDNoMemory: return TUtils::IMG_ERROR_MEMORY;
    default: return TUtils::IMG_ERROR_NONE;
  }
}

// Works on the raw 26 bytes, so LoadPSDHeader can use it without a PSDFile. Channels are at offset
// 12, height at 14, width at 18, depth at 22 and mode at 24, all big-endian. The six bytes from
// offset 6 are not examined.
bool isValidPSDHeader(const uint8_t h[26]) {
  auto be16 = [&](int o) { return uint32_t(h[o]) << 8 | h[o + 1]; };
  auto be32 = [&](int o) { return be16(o) << 16 | be16(o + 2); };
  // Only version 1 is accepted; the large document format, which uses version 2 and wider length
  // fields, is turned away here.
  if (std::memcmp(h, "8BPS", 4) != 0 || be16(4) != 1) return false;
  const uint32_t channels = be16(12), height = be32(14), width = be32(18), depth = be16(22), mode = be16(24);
  if (channels < 1 || channels > kMaxChannels) return false;
  if (height < 1 || height > kMaxSide || width < 1 || width > kMaxSide) return false;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return false;
  return mode <= 4 || mode == 7 || mode == 8 || mode == 9;
}

PSDFile::~PSDFile() {
  if (file && ownsFile_) std::fclose(file);
}

int PSDFile::open(const char* fileName) {
  file = TUtils::uniFopen(fileName, "rb");
  if (!file) return kPSDCannotOpen;
  // Set before the size is checked, so the destructor closes the file even when this method
  // reports a failure.
  ownsFile_ = true;
  fileSize = streamFileSize(file);
  return fileSize < 0 ? kPSDBadStructure : kPSDOk;
}

// The caller keeps the stream and must leave it open while this object reads from it. A null
// stream is accepted here and reported by readStructure as kPSDCannotOpen.
void PSDFile::useStream(FILE* f) {
  file = f;
  ownsFile_ = false;
  fileSize = f ? streamFileSize(f) : 0;
}

// Walks the sections in file order: header, colour mode data, resources, layers and masks, merged
// image. Each step relies on the previous one having left the stream at its end, so they cannot be
// reordered. The first failing status is returned, and fields read up to then stay filled.
int PSDFile::readStructure(const UString& name1, const UString& name2) {
  (void)name2;
  if (!file) return kPSDCannotOpen;
  PSDReader in(file, fileSize);
  uint8_t header[26];
  if (!in.seek(0) || !in.read(header, sizeof header) || !isValidPSDHeader(header)) return kPSDBadFormat;
  version = uint16_t(header[4] << 8 | header[5]);
  channelCount = uint16_t(header[12] << 8 | header[13]);
  height = uint32_t(header[14]) << 24 | uint32_t(header[15]) << 16 | uint32_t(header[16]) << 8 | header[17];
  width = uint32_t(header[18]) << 24 | uint32_t(header[19]) << 16 | uint32_t(header[20]) << 8 | header[21];
  depth = uint16_t(header[22] << 8 | header[23]);
  colourMode = uint16_t(header[24] << 8 | header[25]);

  // The layer section is parsed only when a group or layer is asked for. With an empty name or
  // "Composite" it is skipped by its length, so layers stays empty and damage inside that section
  // does not stop the load.
  const bool wantsLayers = !name1.isEmpty() && !(name1 == "Composite");
  if (colourMode == kPSDMultichannel) return kPSDNotSupported;
  // These documents can still be loaded through their merged image; only a request for layers is
  // refused.
  if ((colourMode == kPSDDuotone || depth == 32) && wantsLayers) return kPSDNotSupported;

  uint32_t length;
  if (!in.u32(length) || length > in.left()) return kPSDBadStructure;
  if (colourMode == kPSDIndexed) {
    // An indexed document must carry exactly 256 colours of three bytes. Other modes may have
    // colour data of any length, which is skipped.
    if (length != kIndexedPaletteBytes) return kPSDBadFormat;
    palette.assign(kIndexedPaletteBytes, 0);
    if (!in.read(palette.data(), kIndexedPaletteBytes)) return kPSDBadStructure;
  } else if (!in.skip(length)) {
    return kPSDBadStructure;
  }
  if (int status = readResources()) return status;
  if (wantsLayers) {
    if (int status = readLayerAndMask()) return status;
  } else {
    if (!in.u32(length) || !in.skip(length)) return kPSDBadStructure;
  }
  return readMerged();
}

int PSDFile::readResources() {
  PSDReader in(file, fileSize);
  uint32_t length;
  if (!in.u32(length) || length > in.left()) return kPSDBadStructure;
  const int64_t end = in.tell() + length;
  // Fewer than five remaining bytes cannot hold another resource, so they are passed over by the
  // final seek to end.
  while (in.tell() < end - 4) {
    uint32_t signature, size;
    uint16_t id;
    uint8_t nameLength;
    if (!in.u32(signature) || !matchesKey(signature, "8BIM")) return kPSDBadStructure;
    if (!in.u16(id) || !in.u8(nameLength)) return kPSDBadStructure;
    // The name with its length byte is padded to an even total.
    if (!in.skip(nameLength + ((nameLength + 1) & 1))) return kPSDBadStructure;
    if (!in.u32(size)) return kPSDBadStructure;
    // Data of odd size is followed by a padding byte that the size does not count. The next
    // position is fixed before the data is read, so a branch may stop anywhere inside its
    // resource.
    const int64_t start = in.tell(), next = start + int64_t(size) + (size & 1);
    if (int64_t(size) > end - start) return kPSDBadStructure;
    if (id == kAlphaNamesResource) {
      std::vector<uint8_t> block;
      if (!sizeBuffer(block, size)) return kPSDNoMemory;
      if (!in.read(block.data(), size)) return kPSDBadStructure;
      // Entries of a count of 16-bit units and the units, the last of them a terminating zero.
      std::vector<std::pair<size_t, uint32_t>> entries;
      for (size_t p = 0; p + 4 <= block.size();) {
        const uint32_t n =
            uint32_t(block[p]) << 24 | uint32_t(block[p + 1]) << 16 | uint32_t(block[p + 2]) << 8 | block[p + 3];
        // A count that overruns the block ends the list but keeps the names found before it. The
        // product is taken in 64 bits, as a large n doubled would wrap in 32.
        if (uint64_t(n) * 2 > block.size() - p - 4) break;
        entries.emplace_back(p + 4, n);
        p += 4 + size_t(n) * 2;
      }
      alphaNames.assign(entries.size(), UString());
      for (size_t e = 0; e < entries.size(); ++e) {
        // Drops the terminating zero: a stored count of 3 gives a name of 2 characters. A count of
        // 0 gives an empty name, which still takes its place so that the later names keep their
        // index.
        const int units = entries[e].second > 0 ? int(entries[e].second) - 1 : 0;
        alphaNames[e].resize(units);
        for (int u = 0; u < units; ++u) {
          const size_t at = entries[e].first + size_t(u) * 2;
          alphaNames[e].chars()[u] = int32_t(block[at] << 8 | block[at + 1]);
        }
      }
    } else if (id == kDuotoneColoursResource) {
      palette.assign(kIndexedPaletteBytes, 0);
      uint16_t v, c1, c2;
      if (!in.u16(v) || v != 1) return kPSDBadStructure;
      // Each entry of the first list takes 10 bytes. The 4 covers the version word and the count
      // word already read, so the list must fit inside the resource before it is skipped.
      if (!in.u16(c1) || int64_t(c1) * 10 + 4 > int64_t(size) || !in.skip(int64_t(c1) * 10)) return kPSDBadStructure;
      if (!in.u16(c2)) return kPSDBadStructure;
      const int64_t room = (start + int64_t(size) - in.tell()) / 3;
      // The smallest of the stored count, the 256 places of the palette and the whole 3-byte
      // colours left in the resource. Palette entries past it stay 0.
      const int count = int(std::min<int64_t>({c2, 256, room > 0 ? room : 0}));
      for (int i = 0; i < count; ++i) {
        uint8_t lab[3];
        if (!in.read(lab, 3)) return kPSDBadStructure;
        float r, g, b;
        // Lightness is scaled from a byte to 0 to 100 in whole numbers, so 255 gives 25500 / 256 =
        // 99. The other two components are stored with an offset of 128, so byte 128 means 0.
        labToSRGB(float(lab[0] * 100 / 256), float(lab[1]) - 128.0f, float(lab[2]) - 128.0f, r, g, b);
        palette[size_t(i)] = uint8_t(255.0f * r);
        palette[256 + size_t(i)] = uint8_t(255.0f * g);
        palette[512 + size_t(i)] = uint8_t(255.0f * b);
      }
    }
    // The padding byte of the last resource may lie beyond the section, hence the limit at end.
    if (!in.seek(std::min(next, end))) return kPSDBadStructure;
  }
  return in.seek(end) ? kPSDOk : kPSDBadStructure;
}

// Layers can be in the layer info at the front or in an "Lr16" or "Lr32" block behind the mask
// data, and both go through readLayerInfo. The later one that holds a layer count replaces the
// earlier list.
int PSDFile::readLayerAndMask() {
  PSDReader in(file, fileSize);
  uint32_t length;
  if (!in.u32(length) || length > in.left()) return kPSDBadStructure;
  const int64_t end = in.tell() + length;
  uint32_t layerLength;
  if (length >= 4) {
    if (!in.u32(layerLength) || layerLength > end - in.tell()) return kPSDBadFormat;
    // The layer info's length is rounded up to a multiple of 4.
    const int64_t limit = std::min<int64_t>(in.tell() + ((int64_t(layerLength) + 3) & ~int64_t(3)), end);
    if (int status = readLayerInfo(limit)) return status;
  }
  uint32_t maskLength;
  if (end - in.tell() >= 4) {
    if (!in.u32(maskLength) || maskLength > end - in.tell() || !in.skip(maskLength)) return kPSDBadStructure;
  }
  while (end - in.tell() > 12) {
    uint32_t signature, key, size;
    // An unknown signature ends the search without an error, and the seek to end below still puts
    // the stream at the merged image.
    if (!in.u32(signature) || !matchesKey(signature, "8BIM")) break;
    if (!in.u32(key) || !in.u32(size)) return kPSDBadStructure;
    const int64_t start = in.tell();
    if (int64_t(size) > end - start) return kPSDBadFormat;
    int64_t next;
    if (matchesKey(key, "Lr16") || matchesKey(key, "Lr32")) {
      if (int status = readLayerInfo(start + size)) return status;
      next = start + ((int64_t(size) + 1) & ~int64_t(1));
    } else if (matchesKey(key, "LMsk") || matchesKey(key, "Layr") || matchesKey(key, "Mt16") ||
               matchesKey(key, "Mtrn") || matchesKey(key, "Alph")) {
      // These keys are padded to a multiple of 4 and the others to an even size: 13 bytes of data
      // take 16 here and 14 otherwise. The wrong rounding would put the next signature out of step
      // and end the loop early.
      next = start + ((int64_t(size) + 3) & ~int64_t(3));
    } else {
      next = start + ((int64_t(size) + 1) & ~int64_t(1));
    }
    if (!in.seek(std::min(next, end))) return kPSDBadStructure;
  }
  return in.seek(end) ? kPSDOk : kPSDBadStructure;
}

// A layer info whose bytes run from the current position to limit (its length already read).
int PSDFile::readLayerInfo(int64_t limit) {
  PSDReader in(file, fileSize);
  // Returns before layers is touched, so an empty block does not erase layers read from another
  // one.
  if (in.tell() >= limit) return kPSDOk;  // no layers
  const int64_t end = limit;
  int16_t count;
  if (!in.i16(count)) return kPSDBadStructure;
  // The count may be stored negative, and its magnitude is the number of layers. Widening to int
  // first lets -32768 become 32768 without overflow.
  const int n = count < 0 ? -int(count) : int(count);
  // Checked before the vector is made, so a small damaged file cannot ask for thousands of layers
  // it has no bytes for.
  if (int64_t(n) * kMinLayerRecordBytes > end - in.tell()) return kPSDBadFormat;
  // Parsed in two passes, since all the layer records come first and then the channel data of all
  // layers in the same order. The result stays in this local list until both passes succeed, so a
  // failure leaves layers as it was.
  std::vector<PSDLayer> read(static_cast<size_t>(n));
  for (PSDLayer& layer : read) {
    if (!in.rect(layer.rect)) return kPSDBadStructure;
    if (!saneRect(layer.rect)) return kPSDBadFormat;
    uint16_t channels;
    if (!in.u16(channels) || int64_t(channels) * 6 > end - in.tell()) return kPSDBadFormat;
    layer.channels.resize(channels);
    for (PSDChannel& c : layer.channels) {
      uint32_t len;
      if (!in.i16(c.id) || !in.u32(len)) return kPSDBadStructure;
      // The stored length includes the two-byte compression word, which the second pass reads
      // separately.
      c.length = len >= 2 ? len - 2 : 0;
    }
    uint32_t signature;
    if (!in.u32(signature) || !matchesKey(signature, "8BIM")) return kPSDBadFormat;
    uint8_t flags, filler;
    if (!in.read(layer.blendKey, 4) || !in.u8(layer.opacity) || !in.u8(layer.clipping) || !in.u8(flags) ||
        !in.u8(filler))
      return kPSDBadStructure;
    // The bit is set for hidden layers, so its sense is turned round here.
    layer.visible = (flags & 2) == 0;
    uint32_t extraLength;
    if (!in.u32(extraLength) || int64_t(extraLength) > end - in.tell()) return kPSDBadFormat;
    const int64_t extraEnd = in.tell() + extraLength;
    uint32_t maskLength;
    if (!in.u32(maskLength)) return kPSDBadStructure;
    // 20 and 36 bytes are the classic layouts; later versions append mask parameters (28, 48
    // and more bytes), read past by the length.
    if (maskLength != 0 && maskLength < 20) return kPSDBadFormat;
    if (maskLength) {
      const int64_t maskStart = in.tell();
      auto mask = std::make_unique<PSDLayerMask>();
      uint8_t maskFlags;
      if (!in.rect(mask->rect) || !in.u8(mask->defaultColour) || !in.u8(maskFlags)) return kPSDBadStructure;
      if (!saneRect(mask->rect)) return kPSDBadFormat;
      if (mask->defaultColour != 0 && mask->defaultColour != 255) return kPSDBadFormat;
      mask->disabled = (maskFlags & 2) != 0;
      mask->invert = (maskFlags & 4) != 0;
      layer.mask = std::move(mask);
      // Only 18 bytes of the mask have been read by now; the seek passes the rest of the stated
      // length, whichever layout it has.
      if (maskStart + maskLength > extraEnd || !in.seek(maskStart + maskLength)) return kPSDBadFormat;
    }
    uint32_t rangesLength;
    if (!in.u32(rangesLength) || int64_t(rangesLength) > extraEnd - in.tell() || !in.skip(rangesLength))
      return kPSDBadFormat;
    uint8_t nameLength;
    if (!in.u8(nameLength)) return kPSDBadStructure;
    // The length byte and the name together fill a multiple of 4, and the length byte is already
    // read. A name of 5 characters skips 7 bytes, an empty one 3. This name is not kept;
    // layer.name is filled only from the "luni" block.
    const int64_t padded = ((int64_t(nameLength) + 1 + 3) & ~int64_t(3)) - 1;
    if (padded > extraEnd - in.tell() || !in.skip(padded)) return kPSDBadFormat;
    // A block header takes 12 bytes, so the loop asks for at least one byte more.
    while (extraEnd - in.tell() >= 13) {
      uint32_t sig, key, size;
      if (!in.u32(sig) || !matchesKey(sig, "8BIM")) break;
      if (!in.u32(key) || !in.u32(size)) return kPSDBadStructure;
      const int64_t blockEnd = in.tell() + int64_t(size);
      // A block that overruns the record ends the parsing of this layer's extra data, not of the
      // document; the seek to extraEnd below goes on to the next layer.
      if (blockEnd > extraEnd) break;
      if (matchesKey(key, "luni")) {
        uint32_t units;
        if (in.u32(units) && uint64_t(units) * 2 + 4 <= size) {
          layer.name.resize(int(units));
          for (uint32_t u = 0; u < units; ++u) {
            uint16_t cu;
            if (!in.u16(cu)) return kPSDBadStructure;
            layer.name.chars()[u] = cu;
          }
        }
      } else if (matchesKey(key, "iOpa")) {
        uint8_t fill;
        // Fill opacity is folded into the layer opacity, read earlier in the record, and the
        // fraction is dropped: fill 128 with opacity 200 gives 100.39, stored as 100. The two
        // cannot be told apart afterwards.
        if (size >= 1 && in.u8(fill)) layer.opacity = uint8_t(float(fill) / 255.0f * float(layer.opacity));
      } else if (matchesKey(key, "lsct")) {
        uint32_t type;
        if (size >= 4 && in.u32(type)) {
          // Types 1 and 2 both open a group and 3 is the marker at its other end. Other values
          // leave the layer an ordinary one.
          if (type == 1 || type == 2) layer.sectionType = kPSDGroupStart;
          if (type == 3) layer.sectionType = kPSDGroupEnd;
          // The longer form holds the type, a signature and a blend key, 4 bytes each. Its key
          // replaces the one from the layer record.
          if (size == 12) {
            uint32_t s2;
            if (!in.u32(s2) || !matchesKey(s2, "8BIM")) return kPSDBadFormat;
            if (!in.read(layer.blendKey, 4)) return kPSDBadStructure;
          }
        }
      }
      if (!in.seek(blockEnd)) return kPSDBadStructure;
    }
    if (!in.seek(extraEnd)) return kPSDBadStructure;
  }
  for (PSDLayer& layer : read) {
    for (size_t i = 0; i < layer.channels.size(); ++i) {
      PSDChannel& c = layer.channels[i];
      // The user mask covers its own rectangle and not the layer's. A channel with id -3 gets no
      // rectangle, so its area is 0 and readPSDLayerChannel decodes nothing for it.
      if (c.id >= 0 || c.id == kPSDTransparency) {
        c.rect = layer.rect;
      } else if (c.id == kPSDUserMask && layer.mask) {
        c.rect = layer.mask->rect;
        layer.mask->channel = int(i);
      }
      if (!in.u16(c.compression)) return kPSDBadStructure;
      // Pixel data is only located here and skipped. readPSDLayerChannel comes back to this offset
      // later, so the stream must stay open until the layers needed have been decoded.
      c.fileOffset = in.tell();
      if (int64_t(c.length) > end - in.tell() || !in.skip(c.length)) return kPSDBadFormat;
    }
  }
  layers = std::move(read);
  return in.seek(end) ? kPSDOk : kPSDBadStructure;
}

// Reads the flattened image, the last section, with every size tested before its planes are
// allocated. The samples keep the document's depth and colour mode here.
int PSDFile::readMerged() {
  PSDReader in(file, fileSize);
  merged = PSDLayer();
  merged.rect = {0, 0, int32_t(height), int32_t(width)};
  merged.bounds = merged.rect;
  // One-bit rows are padded to whole bytes, so a width of 10 takes 2 bytes a row.
  const int64_t perChannel =
      depth == 1 ? int64_t((width + 7) / 8) * height : int64_t(depth / 8) * int64_t(width) * int64_t(height);
  // The cap is applied to all channels together, not only to each buffer.
  if (perChannel * channelCount > psdMemoryCap) return kPSDNoMemory;
  uint16_t compression;
  if (!in.u16(compression)) return kPSDBadStructure;
  if (compression == kPSDZip || compression == kPSDZipPredicted) return kPSDNotSupported;
  if (compression == kPSDRaw && perChannel * channelCount > in.left()) return kPSDBadStructure;
  std::vector<uint16_t> rowCounts;
  // The row lengths of all channels come before any pixel data, with channel k, row y at k *
  // height + y.
  if (compression == kPSDPackBits) {
    const int64_t rows = int64_t(channelCount) * height;
    if (rows * 2 > in.left()) return kPSDBadStructure;
    rowCounts.resize(size_t(rows));
    int64_t total = 0;
    for (uint16_t& r : rowCounts) {
      if (!in.u16(r)) return kPSDBadStructure;
      total += r;
    }
    // Each stored byte decodes to at most 128: rows that cannot fill the image are damage.
    if (total > in.left() || total * 128 < perChannel * channelCount) return kPSDBadStructure;
  }
  merged.channels.resize(channelCount);
  for (int k = 0; k < channelCount; ++k) {
    PSDChannel& c = merged.channels[size_t(k)];
    // From the fourth channel on, all ids are -1, including the black of a CMYK image. Merged
    // channels must therefore be picked by index and not by id.
    c.id = int16_t(k < 3 ? k : -1);
    c.rect = merged.rect;
    c.compression = compression;
    if (!sizeBuffer(c.data, perChannel)) return kPSDNoMemory;
  }
  if (compression == kPSDRaw) {
    for (PSDChannel& c : merged.channels)
      if (!in.read(c.data.data(), c.data.size())) return kPSDBadStructure;
  } else if (compression == kPSDPackBits) {
    std::vector<uint8_t> row, decoded;
    for (int k = 0; k < channelCount; ++k) {
      PSDChannel& c = merged.channels[size_t(k)];
      decoded.clear();
      for (uint32_t y = 0; y < height; ++y) {
        row.resize(rowCounts[size_t(k) * height + y]);
        if (!in.read(row.data(), row.size())) return kPSDBadStructure;
        // Rows are appended to one buffer for the whole channel, and the last argument stops it at
        // the size of the plane so that the copy below cannot overrun.
        decodePackBits(row.data(), row.size(), decoded, c.data.size());
      }
      std::copy(decoded.begin(), decoded.end(), c.data.begin());
    }
  }
  return kPSDOk;
}

void PSDFile::getPixel(int y, int x, float rgba[4]) const {
  const int64_t w = canvas.rect.width();
  // Coordinates are those of the document, so the canvas origin is taken off first. With the
  // canvas at left 10, top 5 and 20 wide, x 12, y 6 gives 2 + 1 x 20 = 22. A plane that is not
  // there reads as 0.
  const int64_t i = (int64_t(x) - canvas.rect.left) + (int64_t(y) - canvas.rect.top) * w;
  for (int c = 0; c < 4; ++c) {
    const PSDPlane& p = canvas.planes[c];
    rgba[c] = i >= 0 && size_t(i) < p.size() ? float(p[size_t(i)]) / 255.0f : 0.0f;
  }
}

void decodePackBits(const uint8_t* in, size_t inLength, std::vector<uint8_t>& out, size_t outLimit) {
  // The output of one call never exceeds 128 times its input.
  const size_t limit = std::min(outLimit, out.size() + inLength * 128);
  size_t i = 0;
  while (i < inLength && out.size() < limit) {
    // The control byte is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the
    // next byte 1 - n times (-2 gives 3 copies), and -128 does nothing.
    const int n = int8_t(in[i++]);
    const size_t room = limit - out.size();
    if (n >= 0) {
      // A literal run that claims more than the input holds is cut to what is left.
      const size_t count = std::min(size_t(n) + 1, inLength - i);
      out.insert(out.end(), in + i, in + i + std::min(count, room));
      i += count;
    } else if (n != -128) {
      if (i >= inLength) break;
      const uint8_t v = in[i++];
      out.insert(out.end(), std::min(size_t(1 - n), room), v);
    }
  }
}

std::vector<uint8_t> encodePackBits(const uint8_t* in, size_t length) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < length) {
    size_t run = 1;
    while (i + run < length && run < 127 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(int8_t(1 - int(run))));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    // The literal ends just before two equal bytes, which start a run on the next turn. For a, b,
    // b, b this writes 0, a and then -2, b.
    while (i + literal < length && literal < 127 &&
           !(i + literal + 1 < length && in[i + literal] == in[i + literal + 1]))
      ++literal;
    out.push_back(uint8_t(literal - 1));
    out.insert(out.end(), in + i, in + i + literal);
    i += literal;
  }
  return out;
}

void readPSDLayerChannel(PSDChannel& channel, FILE* file, int depth) {
  // Saved so that a layer can be decoded at any moment without disturbing whoever else is reading
  // the stream. Each way out puts it back.
  const long saved = std::ftell(file);
  const int64_t fileSize = streamFileSize(file);
  PSDReader in(file, fileSize);
  // The size follows from the rectangle and depth, not from the stored length, so on success the
  // data has exactly this many bytes whatever the file holds.
  const int64_t decodedSize = channelBytes(channel.rect, depth);
  channel.data.clear();
  if (decodedSize <= 0 || decodedSize > psdMemoryCap || !in.seek(channel.fileOffset)) {
    std::fseek(file, saved, SEEK_SET);
    return;
  }
  // Limits the buffers sized from it to bytes that are really in the file.
  const int64_t length = std::min<int64_t>(channel.length, in.left());
  switch (channel.compression) {
    case kPSDRaw:
      channel.data.resize(size_t(length));
      if (!in.read(channel.data.data(), channel.data.size())) channel.data.clear();
      break;
    case kPSDPackBits: {
      const int64_t rows = channel.rect.height();
      // Two bytes for each row length must fit in the stored data; otherwise nothing is decoded
      // and the plane becomes zeros.
      if (rows * 2 > length) break;
      std::vector<uint16_t> counts(static_cast<size_t>(rows));
      for (uint16_t& c : counts)
        if (!in.u16(c)) break;
      std::vector<uint8_t> row;
      channel.data.reserve(size_t(decodedSize));
      for (uint16_t c : counts) {
        row.resize(c);
        if (!in.read(row.data(), row.size())) break;
        decodePackBits(row.data(), row.size(), channel.data, size_t(decodedSize));
      }
      break;
    }
    case kPSDZip:
    case kPSDZipPredicted: {
      std::vector<uint8_t> packed(static_cast<size_t>(length));
      if (!in.read(packed.data(), packed.size())) break;
      bool complete;
      inflateInto(packed, channel.data, size_t(decodedSize), complete);
      if (channel.compression != kPSDZipPredicted || !complete) break;
      const int64_t w = channel.rect.width();
      uint8_t* d = channel.data.data();
      for (int64_t y = 0; y < channel.rect.height(); ++y) {
        if (depth == 8) {
          uint8_t* r = d + y * w;
          // Each byte is stored as the difference from its left neighbour, modulo 256, and each
          // row starts afresh: 10, 5, 250 becomes 10, 15, 9. The loop must run left to right
          // because it adds to values already restored.
          for (int64_t x = 1; x < w; ++x) r[x] = uint8_t(r[x] + r[x - 1]);
        } else if (depth == 16) {
          uint8_t* r = d + y * w * 2;
          for (int64_t x = 1; x < w; ++x) {
            // Sixteen-bit differences are added as whole big-endian samples so that the carry
            // reaches the high byte: 0x01FF plus 0x0002 gives 0x0201.
            const uint16_t v = uint16_t((r[2 * x] << 8 | r[2 * x + 1]) + (r[2 * x - 2] << 8 | r[2 * x - 1]));
            r[2 * x] = uint8_t(v >> 8);
            r[2 * x + 1] = uint8_t(v);
          }
        }
      }
      break;
    }
    default: break;
  }
  // What decoding did not fill reads as zero; what passes the rectangle is dropped.
  channel.data.resize(size_t(decodedSize), 0);
  std::fseek(file, saved, SEEK_SET);
}

void reduceTo8Bit(std::vector<uint8_t>& data, int depth) {
  if (depth == 16) {
    const size_t n = data.size() / 2;
    // Keeps the high byte of each big-endian sample. Working in place is possible because the
    // write index does not pass the read index.
    for (size_t i = 0; i < n; ++i) data[i] = data[2 * i];
    data.resize(n);
  } else if (depth == 32) {
    const size_t n = data.size() / 4;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t bits = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
                            uint32_t(data[4 * i + 2]) << 8 | data[4 * i + 3];
      float v;
      std::memcpy(&v, &bits, sizeof v);
      v *= 255.0f;
      // Written as a negated comparison so that NaN, for which v > 0 is false, becomes 0 along
      // with the negatives. Values from 1.0 up become 255 before the conversion, which would be
      // undefined out of range.
      data[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uint8_t(v);
    }
    data.resize(n);
  }
}

void reduceChannelTo8Bit(PSDChannel& channel, int depth) { reduceTo8Bit(channel.data, depth); }

void copyCanvasToRGBA8(const PSDFile& psd, std::vector<uint8_t>& buffer) {
  const int w = int(psd.width), h = int(psd.height);
  // An empty buffer is made and cleared to transparent black. A buffer supplied by the caller
  // keeps its contents where the canvas does not reach, and one that is too small is left
  // untouched.
  if (buffer.empty()) buffer.assign(size_t(w) * size_t(h) * 4, 0);
  if (buffer.size() < size_t(w) * size_t(h) * 4) return;
  float rgba[4];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // getPixel tests only the flat index, so without this an x beyond the canvas edge would read
      // from a neighbouring row.
      if (!psd.canvas.rect.contains(x, y)) continue;
      psd.getPixel(y, x, rgba);
      // Turns the image upside down: document row 0 goes to row h - 1 of the buffer.
      uint8_t* out = &buffer[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
      // The half rounds to nearest, so a byte divided by 255 in getPixel comes back as the same
      // byte.
      for (int c = 0; c < 4; ++c) out[c] = uint8_t(rgba[c] * 255.0f + 0.5f);
    }
}

float getCanvasChannel(const PSDFile& psd, int y, int x, int channel) {
  float rgba[4];
  psd.getPixel(y, x, rgba);
  return channel >= 0 && channel < 4 ? rgba[channel] : 0.0f;
}

void LoadPSDHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info) {
  readImageFile(result, fileName, "LoadPSDHeader", [&](FILE* f) {
    uint8_t header[26];
    if (std::fread(header, 1, sizeof header, f) != sizeof header || !isValidPSDHeader(header)) {
      result = TUtils::makeImgError("LoadPSDHeader", TUtils::IMG_ERROR_FORMAT, "not a Photoshop document");
      return;
    }
    // Without info the call still checks the header and reports a bad one.
    if (!info) return;
    *info = IMGINFO();
    info->height =
        int32_t(uint32_t(header[14]) << 24 | uint32_t(header[15]) << 16 | uint32_t(header[16]) << 8 | header[17]);
    info->width =
        int32_t(uint32_t(header[18]) << 24 | uint32_t(header[19]) << 16 | uint32_t(header[20]) << 8 | header[21]);
    // Describes the RGBA image that a load delivers, so these values do not depend on the depth,
    // mode or channel count stored in the document.
    info->bitsPerPixel = 32;
    info->numChannels = 4;
    info->bytesPerPixel = 4;
  });
}
