// File streams over Win32 handles and mapped views, and the stream-to-stream copy.
#include "foundation/filestream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/utf.h"

namespace {

// UTF-8 to a terminated UTF-16 name for the wide Win32 calls (byte escapes kept).
std::vector<WCHAR> wideName(const char* name) {
  // The call without a buffer only measures. One extra element, zero from the start, leaves room
  // for the terminator, so even an empty name gives a valid pointer to a zero unit.
  int n = TUtils::utf8ToUtf16(name, nullptr, 0);
  std::vector<WCHAR> w(size_t(n) + 1, 0);
  TUtils::utf8ToUtf16(name, w.data(), n + 1);
  return w;
}

// The copy comes from new[], so its holder must release it with delete[]. A null s is not handled
// here; callers test for it first.
char* copyText(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* c = new char[n];
  std::memcpy(c, s, n);
  return c;
}

// Win32 reports a failed SetFilePointer or GetFileSize as a low half of all ones with a
// non-zero last error; all ones alone is a valid low half.
bool failedLow(DWORD low) { return low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS; }

// Splits the signed distance into the two halves SetFilePointer takes: 5 GiB (0x140000000) becomes
// high 1 and low 0x40000000, and -1 becomes all ones in both. Passing the high half makes the
// system treat the pair as one 64-bit number, so moves beyond 2 GiB work in both directions.
int moveFilePointer(HANDLE h, int64_t distance, DWORD method) {
  LONG high = LONG(uint32_t(uint64_t(distance) >> 32));
  DWORD low = SetFilePointer(h, LONG(uint32_t(uint64_t(distance) & 0xFFFFFFFFu)), &high, method);
  return failedLow(low) ? int(GetLastError()) : 0;
}

// Asked of the system once and kept for the life of the process. The fallback also keeps the
// result from being 0, because mapView divides by it.
DWORD allocationGranularity() {
  static const DWORD granularity = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536u;
  }();
  return granularity;
}

}  // namespace

// ---- PFileStream ----------------------------------------------------------------------

PFileStream::PFileStream()
    : openCount_(0),
      fileName_(nullptr),
      access_(GENERIC_READ | GENERIC_WRITE),
      share_(FILE_SHARE_READ),
      mode_(kFileModeOpenAlways),
      handle_(nullptr) {}

// A mapped stream never sets handle_, so for PMMFileStream this part closes nothing and the view
// is released by its own destructor.
PFileStream::~PFileStream() {
  if (handle_) CloseHandle(handle_);
  delete[] fileName_;
}

int PFileStream::open() {
  // Without a name there is nothing to open; a second open would lose the held handle.
  if (!fileName_ || handle_) return -1;
  // Only bits 0-1 take part here, so the flag bits can be added freely: mode 6 (2 + 4) opens or
  // creates the file with the sequential-scan hint.
  DWORD disposition = (mode_ & 3) == 2 ? OPEN_ALWAYS : (mode_ & 3) == 3 ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD flags = ((mode_ & kFileModeSequentialScan) ? FILE_FLAG_SEQUENTIAL_SCAN : 0) |
                ((mode_ & kFileModeWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0);
  std::vector<WCHAR> name = wideName(fileName_);
  HANDLE h = CreateFileW(name.data(), access_, share_, nullptr, disposition, flags, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. It is tested before handle_
  // is set, so that null remains the one sign of "no file" that open and the destructor look for.
  if (h == INVALID_HANDLE_VALUE) return int(GetLastError());
  handle_ = h;
  ++openCount_;
  return 0;
}

// openCount_ goes down only when the system really closed a handle, so a close without an open
// file leaves the count alone.
int PFileStream::close() {
  HANDLE h = handle_;
  handle_ = nullptr;
  if (!CloseHandle(h)) return int(GetLastError());
  --openCount_;
  return 0;
}

int PFileStream::flush() { return FlushFileBuffers(handle_) ? 0 : -1; }

// WriteFile needs somewhere to put its count in a synchronous call; the local n provides it and
// lets callers pass a null written.
int PFileStream::write(const void* data, uint32_t count, uint32_t* written) {
  DWORD n = 0;
  BOOL ok = WriteFile(handle_, data, count, &n, nullptr);
  if (written) *written = n;
  return ok ? 0 : int(GetLastError());
}

// Writes the characters without the terminating zero.
int PFileStream::writeString(const char* text) {
  uint32_t written = 0;
  return write(text, uint32_t(std::strlen(text)), &written);
}

// At the end of the file ReadFile succeeds with 0 bytes, so the result is 0 and only bytesRead
// tells the end. copyStream relies on this to stop.
int PFileStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  DWORD n = 0;
  BOOL ok = ReadFile(handle_, data, count, &n, nullptr);
  if (bytesRead) *bytesRead = n;
  return ok ? 0 : int(GetLastError());
}

int PFileStream::seek(int64_t position) { return moveFilePointer(handle_, position, FILE_BEGIN); }

int PFileStream::seekRelative(int64_t distance) { return moveFilePointer(handle_, distance, FILE_CURRENT); }

int PFileStream::seekFromEnd(int64_t offset) { return moveFilePointer(handle_, offset, FILE_END); }

int64_t PFileStream::size() {
  DWORD high = 0;
  DWORD low = GetFileSize(handle_, &high);
  if (failedLow(low)) return -1;
  return int64_t((uint64_t(high) << 32) | low);
}

int PFileStream::setEndOfFile() { return SetEndOfFile(handle_) ? 0 : int(GetLastError()); }

// A move by 0 from the current position changes nothing and returns where the pointer is. The high
// half goes through uint32_t so that its sign is not spread over the result.
int64_t PFileStream::tell() {
  LONG high = 0;
  DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
  if (failedLow(low)) return -1;
  return int64_t((uint64_t(uint32_t(high)) << 32) | low);
}

// A position past the end counts as the end too. When both queries fail, -1 >= -1 also gives 1, so
// a loop that runs until eof stops on a dead handle.
int PFileStream::eof() { return tell() >= size() ? 1 : 0; }

int PFileStream::openCount() { return openCount_; }

int PFileStream::openFile(const char* name, DWORD access, DWORD share, DWORD mode) {
  setFile(name, access, share, mode);
  return open();
}

// Takes the size from the directory entry the search finds, so neither the kept name nor a held
// handle is touched.
int64_t PFileStream::fileSize(const char* name) {
  if (!name) return -1;
  std::vector<WCHAR> w = wideName(name);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(w.data(), &found);
  if (find == INVALID_HANDLE_VALUE) return -1;
  FindClose(find);
  return int64_t((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}

// The new values count from the next open; a handle already held keeps the parameters it was
// opened with.
int PFileStream::setFile(const char* name, DWORD access, DWORD share, DWORD mode) {
  delete[] fileName_;
  fileName_ = name ? copyText(name) : nullptr;
  access_ = access;
  share_ = share;
  mode_ = mode;
  return 0;
}

// A name given here replaces the kept one, so a later call with null, or a plain open, uses it
// again.
int PFileStream::openForWrite(const char* name, DWORD flags) {
  if (name) {
    delete[] fileName_;
    fileName_ = copyText(name);
  }
  if (!fileName_ || handle_) return -1;
  bool append = (flags & 3) == kOpenForWriteAppend;
  std::vector<WCHAR> w = wideName(fileName_);
  HANDLE h = CreateFileW(w.data(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS,
                         (flags & kOpenForWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return int(GetLastError());
  // The pointer is moved to the end just once, at opening. After a seek, writes land at the new
  // position and can overwrite old data.
  if (append) SetFilePointer(h, 0, nullptr, FILE_END);
  handle_ = h;
  ++openCount_;
  return 0;
}

// ---- PMMFileStream --------------------------------------------------------------------

PMMFileStream::PMMFileStream() : view_(nullptr), position_(0), viewOffset_(0), length_(0), readOnly_(true) {}

// The base destructor knows only handle_, so the view has to be unmapped here.
PMMFileStream::~PMMFileStream() { close(); }

// A stream holds one view at a time: close must come before a second mapView. The fields are set
// only after the mapping succeeded, so a failed call leaves the stream without a view.
int PMMFileStream::mapView(HANDLE mapping, int64_t offset, int64_t length, bool readOnly) {
  if (length < 0 || offset < 0 || !mapping || mapping == INVALID_HANDLE_VALUE || view_) return -1;
  // Views must start on the allocation granularity: map from the granule below the offset.
  uint64_t viewOffset = uint64_t(offset) % allocationGranularity();
  // With a granularity of 65536, offset 70000 and length 100: viewOffset is 4464, start is 65536,
  // and 4564 bytes are mapped so that the wanted 100 still fit behind the lead-in.
  uint64_t start = uint64_t(offset) - viewOffset;
  void* v = MapViewOfFile(mapping, readOnly ? FILE_MAP_READ : FILE_MAP_WRITE, DWORD(start >> 32),
                          DWORD(start & 0xFFFFFFFFu), SIZE_T(uint64_t(length) + viewOffset));
  if (!v) return int(GetLastError());
  view_ = static_cast<unsigned char*>(v);
  viewOffset_ = viewOffset;
  length_ = length;
  position_ = 0;
  readOnly_ = readOnly;
  ++openCount_;
  return 0;
}

int PMMFileStream::open() { return view_ ? 0 : -1; }

// Unlike the handle stream, closing without a view succeeds, which lets the destructor call it at
// any time. If unmapping fails, view_ is kept and the call can be repeated.
int PMMFileStream::close() {
  if (!view_) return 0;
  flush();
  if (!UnmapViewOfFile(view_)) return int(GetLastError());
  view_ = nullptr;
  --openCount_;
  position_ = 0;
  return 0;
}

int PMMFileStream::flush() {
  if (!view_) return -1;
  // A size of 0 flushes from the start of the view to the end of the mapping.
  return FlushViewOfFile(view_, 0) ? 0 : int(GetLastError());
}

// The sum is formed in 64 bits, so a large count cannot wrap past the check. At position 90 of
// 100, a count of 10 is accepted and 11 is refused with the position unchanged.
int PMMFileStream::write(const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  // A view mapped for reading gives no write access: refuse instead of faulting.
  if (!view_ || readOnly_ || position_ + count > uint64_t(length_)) return -1;
  if (count) std::memcpy(view_ + viewOffset_ + position_, data, count);
  position_ += count;
  if (written) *written = count;
  return 0;
}

int PMMFileStream::writeString(const char* text) {
  uint32_t written = 0;
  return write(text, uint32_t(std::strlen(text)), &written);
}

// There are no short reads at the end. A copyStream from a mapped view therefore needs a count
// within the bytes left, or its read fails with -1.
int PMMFileStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!view_ || position_ + count > uint64_t(length_)) return -1;
  if (count) std::memcpy(data, view_ + viewOffset_ + position_, count);
  position_ += count;
  if (bytesRead) *bytesRead = count;
  return 0;
}

int PMMFileStream::seek(int64_t position) {
  if (!view_ || position < 0 || position >= length_) return -1;
  position_ = uint64_t(position);
  return 0;
}

// Goes through seek, so the same limits hold: a move that lands exactly on the end is refused.
int PMMFileStream::seekRelative(int64_t distance) { return seek(int64_t(position_) + distance); }

// The sign is the reverse of PFileStream's: with length 100, an offset of 10 gives position 90,
// where the handle stream would take -10.
int PMMFileStream::seekFromEnd(int64_t offset) {
  if (!view_ || offset > length_ || offset < 0) return -1;
  position_ = uint64_t(length_ - offset);
  return 0;
}

int64_t PMMFileStream::size() { return view_ ? length_ : -1; }

int PMMFileStream::setEndOfFile() { return -1; }

int64_t PMMFileStream::tell() { return view_ ? int64_t(position_) : -1; }

int PMMFileStream::eof() { return !view_ || position_ == uint64_t(length_) ? 1 : 0; }

// This and openForWrite override the base versions, which work on named files; the inherited
// openForWrite would put a file handle into a stream that reads from a view.
int64_t PMMFileStream::fileSize(const char*) { return -1; }

int PMMFileStream::openForWrite(const char*, DWORD) { return -1; }

// ---- PFileMapping ---------------------------------------------------------------------

PFileMapping::PFileMapping() : file_(nullptr), mapping_(nullptr), readOnly_(true) {}

PFileMapping::~PFileMapping() { close(); }

// Reports no status; callers must ask isOpen. Whatever was held before is released first, even
// when name is null.
void PFileMapping::open(const char* name, DWORD access, bool shared) {
  close();
  readOnly_ = !(access & GENERIC_WRITE);
  if (!name) return;
  DWORD share = 0;
  if (shared) {
    if (access & GENERIC_READ) share |= FILE_SHARE_READ;
    if (access & GENERIC_WRITE) share |= FILE_SHARE_WRITE;
  }
  std::vector<WCHAR> w = wideName(name);
  HANDLE f = CreateFileW(w.data(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  file_ = f;
  // Sizes of 0 map the file at its present length. Windows cannot map an empty file, so mapping_
  // stays null then and isOpen is false, though file_ is held until close.
  mapping_ = CreateFileMappingA(f, nullptr, access == GENERIC_READ ? PAGE_WRITECOPY : PAGE_READWRITE, 0, 0, nullptr);
}

bool PFileMapping::isOpen() const { return file_ && mapping_; }

PMMFileStream* PFileMapping::createStream(int64_t offset, int64_t length) {
  if (!isOpen()) return nullptr;
  auto* s = new PMMFileStream;
  if (s->mapView(mapping_, offset, length, readOnly_) != 0) {
    delete s;
    return nullptr;
  }
  return s;
}

void PFileMapping::destroyStream(PMMFileStream* stream) { delete stream; }

// Views already made stay valid, since the system keeps a mapping alive until its last view is
// unmapped. A stream may thus outlive this object.
void PFileMapping::close() {
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

// ---- copyStream -----------------------------------------------------------------------

int copyStream(PStream* dst, PStream* src, int64_t count, int64_t* totalRead, int64_t* totalWritten, int chunkSize) {
  // Callers may pass null totals; the locals take their place so that the loop needs no tests.
  int64_t readLocal = 0, writtenLocal = 0;
  if (!totalRead) totalRead = &readLocal;
  if (!totalWritten) totalWritten = &writtenLocal;
  *totalRead = *totalWritten = 0;
  if (count <= 0) return 0;
  if (!dst || !src) return -1;
  uint32_t chunk = chunkSize <= 0 ? 32768u : uint32_t(chunkSize);
  if (chunk > 33554432u) chunk = 33554432u;
  std::vector<unsigned char> scratch(chunk);
  int64_t remaining = count;
  int status = 0;
  bool last = false;
  while (remaining > 0 && !last) {
    uint32_t n = remaining < int64_t(chunk) ? uint32_t(remaining) : chunk;
    uint32_t got = 0;
    status = src->read(scratch.data(), n, &got);
    if (status != 0) break;
    *totalRead += got;
    // A short read marks the end, but its bytes are still written first. With 70000 bytes in a
    // file, count 100000 and chunks of 32768, the reads give 32768, 32768 and 4464, and the result
    // is 0 with totals of 70000. Callers who need the full count must compare the totals.
    last = got < n;
    uint32_t put = 0;
    status = dst->write(scratch.data(), got, &put);
    if (status != 0) break;
    remaining -= put;
    *totalWritten += put;
    // Bytes read but not written would be lost if the copy went on.
    if (put < got) {
      status = -1;
      break;
    }
  }
  return status;
}
