// OpenEXR streams over PFileStream and PBufferedStream, and the PStream adapters.
#include "imageio/exrstreams.h"

#include <Iex.h>

#include <new>
#include <sstream>
#include <string>

#include "imageio/imagetypes.h"

namespace {

// "<text><number><end>" with the number as the standard stream insertion writes it.
std::string message(const char* text, int64_t number, const char* end = ")") {
  std::ostringstream s;
  s << text << number << end;
  return s.str();
}

}  // namespace

// ---- EXRInputStream -------------------------------------------------------------------

EXRInputStream::EXRInputStream(const char* fileName, int bufferSize) : Imf::IStream(fileName), active_(&file_) {
  const int e = file_.openFile(fileName, GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  if (e != 0) throw Iex::IoExc(message("Failed to open EXR file (", e));
  // With bufferSize 0 or less, active_ stays on file_ and reads go straight to the file. Otherwise
  // later reads and seeks must go through active_, since the buffer reads ahead and file_ has a
  // position of its own.
  if (bufferSize > 0) {
    buffered_.init(PBufferedStream::kRead, &file_, unsigned(bufferSize));
    active_ = &buffered_;
  }
}

EXRInputStream::~EXRInputStream() = default;

bool EXRInputStream::read(char c[], int n) {
  uint32_t got = 0;
  // A count of 0 or less reads nothing and succeeds; the test also keeps a negative n from turning
  // into a huge unsigned size.
  const int e = n > 0 ? active_->read(c, uint32_t(n), &got) : 0;
  if (e != 0) throw Iex::IoExc(message("EXR file read failed (", e));
  if (n > 0 && got < uint32_t(n)) {
    std::ostringstream s;
    s << "EXR file read : unexpected EOF (read" << got << " from " << n << ")";
    throw Iex::LogicExc(s.str());
  }
  // The result speaks of what follows, not of this read: a call that delivered its n bytes can
  // still return false when they were the last.
  return active_->eof() == 0;
}

uint64_t EXRInputStream::tellg() { return uint64_t(active_->tell()); }

void EXRInputStream::seekg(uint64_t pos) {
  const int e = active_->seek(int64_t(pos));
  if (e != 0) throw Iex::IoExc(message("Seek input  EXR file failed (", e));
}

namespace {

// Bytes that OpenEXR reads for a value of a fixed-size attribute type, whatever size the file
// gives it; -1 for types whose value it reads as the given size says.
int fixedValueSize(const std::string& type) {
  // Sizes are those of the stored values: a box2i is four 4-byte integers, 16; a keycode seven
  // integers, 28; a tiledesc two integers and a mode byte, 9.
  static const struct {
    const char* type;
    int size;
  } kSizes[] = {
      {"box2i", 16}, {"box2f", 16},   {"compression", 1}, {"lineOrder", 1}, {"envmap", 1},   {"deepImageState", 1},
      {"int", 4},    {"float", 4},    {"double", 8},      {"v2i", 8},       {"v2f", 8},      {"v2d", 16},
      {"v3i", 12},   {"v3f", 12},     {"v3d", 24},        {"m33f", 36},     {"m33d", 72},    {"m44f", 64},
      {"m44d", 128}, {"rational", 8}, {"timecode", 8},    {"keycode", 28},  {"tiledesc", 9}, {"chromaticities", 32},
  };
  for (const auto& k : kSizes)
    if (type == k.type) return k.size;
  return -1;
}

}  // namespace

void EXRInputStream::checkAttributeSizes() {
  const int64_t fileSize = file_.size();
  auto readBytes = [&](void* out, uint32_t n) {
    uint32_t got = 0;
    return active_->read(out, n, &got) == 0 && got == n;
  };
  auto readInt = [&](int32_t& v) {
    uint8_t b[4];
    if (!readBytes(b, 4)) return false;
    // Put together byte by byte, so the result is the same on a machine of either byte order: the
    // hex bytes 10 01 00 00 give 0x110, 272.
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
  };
  // A text of at most 255 characters and its terminator; false when there is none.
  auto readText = [&](std::string& text) {
    text.clear();
    for (char c; readBytes(&c, 1);) {
      if (c == 0) return true;
      if (text.size() >= 255) return false;
      text += c;
    }
    return false;
  };
  auto refuse = [&](const std::string& name, int64_t size) {
    // Back to the start before throwing, so that the caller finds the stream there on this path
    // too.
    active_->seek(0);
    std::ostringstream text;
    text << "EXR header attribute \"" << name << "\" claims " << size << " bytes, more than the file holds";
    throw Iex::InputExc(text.str());
  };
  constexpr uint32_t kMultiPartFlag = 0x1000;
  // The magic number is OpenEXR's to judge; the walk starts after it and the version field.
  uint8_t start[8];
  if (fileSize < 8 || active_->seek(0) != 0 || !readBytes(start, 8)) return;
  // The version field is little-endian, so start[5] holds its bits 8 to 15: a byte of 0x10 there
  // becomes 0x1000, the multi-part flag.
  const bool multiPart = (start[5] << 8 & kMultiPartFlag) != 0;
  std::string name, type, channel;
  // The attributes are walked as OpenEXR reads them: a channel list by its entries, values of
  // fixed-size types by their type, a preview by its own width and height, others by their size.
  for (bool more = true; more;) {
    // One pass walks one header, which ends at an empty attribute name. walked turns false when a
    // read or seek fails, and the walk then stops without an exception.
    bool attributes = false, walked = true;
    while (walked && readText(name) && !name.empty() && readText(type)) {
      attributes = true;
      int32_t size = 0;
      walked = readInt(size);
      if (!walked) break;
      if (size < 0) refuse(name, size);
      // Where the value begins. Lengths are counted from here, so it does not matter how much of
      // the value the checks below have read.
      const int64_t at = active_->tell();
      // Here size is not used beyond its sign: after each channel name come 16 bytes, namely pixel
      // type, linear flag with padding and two sampling rates, and an empty name ends the list.
      // The stream then stands at the next attribute, hence the continue.
      if (type == "chlist") {
        while (walked && (walked = readText(channel)) && !channel.empty()) walked = active_->seekRelative(16) == 0;
        continue;
      }
      if (name == "dataWindow" && type == "box2i") {
        int32_t box[4];
        walked = readInt(box[0]) && readInt(box[1]) && readInt(box[2]) && readInt(box[3]);
        // The corners are inclusive, hence the + 1: 0 to 1919 is 1920 wide. Widening first keeps
        // the difference of two 32-bit corners from overflowing. An empty or reversed window is
        // not judged here.
        const int64_t w = int64_t(box[2]) - box[0] + 1, h = int64_t(box[3]) - box[1] + 1;
        // The sides are compared before the product is formed; two spans near 2^32 would overflow
        // 64 bits when multiplied.
        if (walked && w > 0 && h > 0 && (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)) {
          active_->seek(0);
          std::ostringstream text;
          text << "EXR data window of " << w << " x " << h << " pixels is larger than the library reads";
          throw Iex::InputExc(text.str());
        }
      }
      // The type's own size wins over the claimed one: an int said to hold 1000 bytes is stepped
      // over as 4.
      int64_t length = fixedValueSize(type);
      if (type == "preview") {
        int32_t w = 0, h = 0;
        walked = readInt(w) && readInt(h);
        // Two 32-bit sizes: their product fits in 64 bits unsigned, four bytes each may not.
        const uint64_t pixels = uint64_t(uint32_t(w)) * uint64_t(uint32_t(h));
        // A 100 x 50 preview takes 8 + 5000 * 4 = 20008 bytes. A product too big is replaced by
        // INT64_MAX / 2, which is beyond a real file's size yet leaves room to add at below.
        length = pixels > (uint64_t(INT64_MAX) - 8) / 4 / 2 ? INT64_MAX / 2 : 8 + int64_t(pixels) * 4;
      } else if (length < 0) {
        length = size;
      }
      if (at + length > fileSize) refuse(name, length);
      walked = walked && active_->seek(at + length) == 0;
    }
    // Only a multi-part file has further headers, and a header without attributes closes their
    // list. At the end of the file name is empty too; the next pass then finds no attribute and
    // stops.
    more = walked && multiPart && attributes && name.empty();
  }
  active_->seek(0);
}

// ---- EXROutputStream ------------------------------------------------------------------

EXROutputStream::EXROutputStream(const char* fileName) : Imf::OStream(fileName) {
  const int e = file_.openFile(fileName, GENERIC_WRITE, FILE_SHARE_READ, kFileModeCreateAlways);
  if (e != 0) throw Iex::IoExc(message("Failed to create EXR file (", e));
  buffered_.init(PBufferedStream::kWrite, &file_, kEXRSequentialBuffer);
  open_ = true;
}

EXROutputStream::~EXROutputStream() {
  if (open_) buffered_.close();  // a failure here has no one to go to
}

void EXROutputStream::write(const char c[], int n) {
  uint32_t written = 0;
  const int e = n > 0 ? buffered_.write(c, uint32_t(n), &written) : 0;
  if (e != 0) {
    if (!firstError_) firstError_ = e;
    throw Iex::IoExc(message("Write to EXR file failed (", e));
  }
  if (n > 0 && written < uint32_t(n)) {
    // A short write comes without an error code; -1 makes it count as a failure in close(), where
    // 0 means none.
    if (!firstError_) firstError_ = -1;
    std::ostringstream s;
    s << "Write to EXR file failed (written " << written << " of " << n << ")";
    throw Iex::LogicExc(s.str());
  }
}

uint64_t EXROutputStream::tellp() { return uint64_t(buffered_.tell()); }

void EXROutputStream::seekp(uint64_t pos) {
  const int e = buffered_.seek(int64_t(pos));
  if (e != 0) {
    if (!firstError_) firstError_ = e;
    throw Iex::IoExc(message("Seek output EXR file failed (", e));
  }
}

void EXROutputStream::close() {
  if (!open_) return;
  // Cleared first, so that a throw below does not lead the destructor or a second call to close
  // again.
  open_ = false;
  int e = buffered_.close();
  if (e == 0) e = firstError_;
  if (e != 0) throw Iex::IoExc(message("Close output EXR file failed (", e));
}

// ---- Imf::StdIFStream_PStream ---------------------------------------------------------

namespace Imf {

// The stream is borrowed: it must outlive this object and is not closed here. With null, read,
// tellg and seekg throw Iex::LogicExc.
StdIFStream_PStream::StdIFStream_PStream(PStream* stream, const char* fileName)
    : IStream(fileName), stream_(stream), owned_(false) {}

StdIFStream_PStream::StdIFStream_PStream(const char* fileName) : IStream(fileName), stream_(nullptr), owned_(true) {
  auto* file = new (std::nothrow) PFileStream();
  auto* buffered = file ? new (std::nothrow) PBufferedStream() : nullptr;
  if (!buffered) {
    delete file;
    throw Iex::NullExc("StdIFStream/PStream - out of memory");
  }
  buffered->init(PBufferedStream::kRead, file, kEXRTiledBuffer);
  stream_ = buffered;
  const int e = file->openFile(fileName, GENERIC_READ, FILE_SHARE_READ, kFileModeOpenExisting);
  if (e != 0) {
    // The destructor does not run for a constructor that throws, so both streams are released
    // here, the buffer before the file it reads from.
    delete buffered;
    delete file;
    stream_ = nullptr;
    throw Iex::IoExc(message("StdIFStream/PStream - open error: ", e, ""));
  }
}

StdIFStream_PStream::~StdIFStream_PStream() {
  if (!owned_ || !stream_) return;
  // The cast holds because owned_ is set only by the constructor that stores a PBufferedStream.
  // The inner stream must be fetched before the buffer that knows it is deleted.
  auto* buffered = static_cast<PBufferedStream*>(stream_);
  PStream* inner = buffered->getStream();
  delete buffered;
  delete inner;
}

bool StdIFStream_PStream::read(char c[], int n) {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - read: no input stream");
  if (stream_->eof()) throw Iex::InputExc("StdIFStream/PStream - unexpected end of file.");
  uint32_t got = 0;
  const int e = n > 0 ? stream_->read(c, uint32_t(n), &got) : 0;
  if (e != 0) throw Iex::IoExc(message("StdIFStream/PStream - read error: ", e, ""));
  if (n > 0 && got < uint32_t(n)) {
    std::ostringstream s;
    s << "StdIFStream/PStream - early end of file: read " << got << " out of " << n << " requested bytes.";
    throw Iex::InputExc(s.str());
  }
  // Unlike EXRInputStream::read, this does not tell of the end in its result; the next read throws
  // instead.
  return true;
}

uint64_t StdIFStream_PStream::tellg() {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - tellg: no input stream");
  return uint64_t(stream_->tell());
}

void StdIFStream_PStream::seekg(uint64_t pos) {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - seekg: no input stream");
  const int e = stream_->seek(int64_t(pos));
  if (e != 0) throw Iex::IoExc(message("StdIFStream/PStream - seek error: ", e, ""));
}

// ---- Imf::StdOFStream_PStream ---------------------------------------------------------

StdOFStream_PStream::StdOFStream_PStream(PStream* stream, const char* fileName)
    : OStream(fileName), stream_(stream), owned_(false) {}

StdOFStream_PStream::StdOFStream_PStream(const char* fileName) : OStream(fileName), stream_(nullptr), owned_(true) {
  auto* file = new (std::nothrow) PFileStream();
  if (!file) throw Iex::NullExc("StdOFStream/PStream - out of memory");
  const int e = file->openFile(fileName, GENERIC_WRITE, FILE_SHARE_READ, kFileModeCreateAlways);
  if (e != 0) {
    delete file;
    throw Iex::IoExc(message("StdOFStream/PStream - open error: ", e, ""));
  }
  stream_ = file;
}

StdOFStream_PStream::~StdOFStream_PStream() {
  if (owned_) delete stream_;
}

void StdOFStream_PStream::write(const char c[], int n) {
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - write: no output stream");
  uint32_t written = 0;
  const int e = n > 0 ? stream_->write(c, uint32_t(n), &written) : 0;
  if (e != 0) throw Iex::IoExc(message("StdOFStream/PStream - write error: ", e, ""));
  if (n > 0 && written < uint32_t(n)) {
    std::ostringstream s;
    s << "StdOFStream/PStream - write error, written " << written << " out of " << n << " requested bytes.";
    throw Iex::IoExc(s.str());
  }
}

uint64_t StdOFStream_PStream::tellp() {
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - tellp: no output stream");
  return uint64_t(stream_->tell());
}

void StdOFStream_PStream::seekp(uint64_t pos) {
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - seekp: no output stream");
  const int e = stream_->seek(int64_t(pos));
  if (e != 0) throw Iex::InputExc(message("StdOFStream/PStream - seek error: ", e, ""));
}

}  // namespace Imf
