// The buffered stream: aligned block loads in read mode, whole-buffer writes in write mode.
#include "foundation/bufferedstream.h"

#include <algorithm>
#include <cstring>

// Presents another stream through one memory block, so that small transfers cost few inner calls.
// The logical position is always bufferStart_ + bufferPos_, and bufferFill_ counts the bytes of
// the block that hold data. Reads and writes loop over fillBuffer, which loads the next block or
// writes out a full one, and then copy what fits. In write mode the inner stream stands at
// bufferStart_ while a block is loaded, so pending bytes must go out before anything moves it.
PBufferedStream::PBufferedStream()
    : buffer_(nullptr),
      bufferSize_(0),
      inner_(nullptr),
      bufferStart_(0),
      bufferPos_(0),
      bufferFill_(0),
      loaded_(false),
      atEnd_(false),
      dirty_(false),
      mode_(kRead) {}

// Delegating first sets buffer_ to null, which init tests and deletes.
PBufferedStream::PBufferedStream(int mode, PStream* inner, unsigned bufferSize) : PBufferedStream() {
  init(mode, inner, bufferSize);
}

// A failure of this last write is not reported; flush or close beforehand if the result matters.
// The inner stream must still be alive here.
PBufferedStream::~PBufferedStream() {
  if (inner_ && mode_ == kWrite) writePending();
  delete[] buffer_;
}

void PBufferedStream::init(int mode, PStream* inner, unsigned bufferSize) {
  inner_ = inner;
  mode_ = mode;
  // A buffer of the same size is reused. Size 0 leaves no buffer, and then read and write return
  // -1.
  if (!buffer_ || bufferSize != bufferSize_) {
    delete[] buffer_;
    buffer_ = bufferSize ? new unsigned char[bufferSize] : nullptr;
    bufferSize_ = bufferSize;
  }
  // The position restarts at 0 without a seek, so in write mode the inner stream must be at its
  // start for tell to agree with it.
  bufferStart_ = 0;
  bufferPos_ = bufferFill_ = 0;
  loaded_ = atEnd_ = dirty_ = false;
}

int PBufferedStream::writePending() {
  if (!dirty_ || !loaded_) return 0;
  uint32_t written = 0;
  int status = inner_->write(buffer_, bufferFill_, &written);
  // Both flags drop even on failure, so the bytes are not tried again. Fill and position stay:
  // fillBuffer needs them to work out where the inner stream stands.
  dirty_ = loaded_ = false;
  if (status != 0) return status;
  return written < bufferFill_ ? -1 : 0;
}

int PBufferedStream::fillBuffer() {
  if (loaded_ && bufferPos_ < bufferFill_) return 0;
  if (mode_ == kRead) {
    // Load the block on a multiple of the buffer size that holds the current position.
    uint64_t at = bufferStart_ + bufferPos_;
    // With a 4096-byte buffer and position 10000, the block starts at 8192 and bufferPos_ becomes
    // 1808. If the load brings no more than 1808 bytes, the position is at the end of the data.
    uint64_t aligned = uint64_t(bufferSize_) * (at / bufferSize_);
    int status = inner_->seek(int64_t(aligned));
    if (status != 0) return status;
    uint32_t got = 0;
    status = inner_->read(buffer_, bufferSize_, &got);
    bufferFill_ = got;
    bufferPos_ = uint32_t(at - aligned);
    bufferStart_ = aligned;
    atEnd_ = inner_->eof() != 0;
    loaded_ = true;
    return status;
  }
  if (mode_ != kWrite) return 0;
  if (loaded_) {
    if (bufferFill_ < bufferSize_) return 0;  // room left
    bool wroteOut = false;
    if (dirty_) {
      uint32_t written = 0;
      int status = inner_->write(buffer_, bufferFill_, &written);
      dirty_ = loaded_ = false;
      if (status != 0) return status;
      if (written < bufferFill_) return -1;
      wroteOut = true;
    }
    // Position equals fill here, so the inner stream already stands at the new start and no seek
    // is needed.
    bufferStart_ += bufferFill_;
    bufferFill_ = bufferPos_ = 0;
    if (wroteOut) {
      atEnd_ = bufferStart_ + bufferSize_ >= uint64_t(inner_->size());
      loaded_ = true;
    }
    return 0;
  }
  // Not loaded (after a write-out or a seek): the inner stream is at buffer start + fill.
  int status = 0;
  bufferStart_ += bufferPos_;
  // After a write-out of 100 bytes with the position moved back to 40, the inner stream is at 100
  // and must return to 40. When the two are equal it is already in place.
  if (bufferFill_ != bufferPos_) status = inner_->seek(int64_t(bufferStart_));
  bufferFill_ = bufferPos_ = 0;
  atEnd_ = bufferStart_ + bufferSize_ >= uint64_t(inner_->size());
  loaded_ = true;
  return status;
}

int PBufferedStream::open() { return inner_ ? inner_->open() : -1; }

int PBufferedStream::close() {
  if (!inner_) return -1;
  // The pending bytes go out while the inner stream is still open, and it is closed even if that
  // write fails.
  int pending = (dirty_ && loaded_) ? writePending() : 0;
  int status = inner_->close();
  return pending != 0 || status != 0 ? 1 : 0;
}

int PBufferedStream::flush() {
  if (!inner_) return -1;
  int pending = (dirty_ && loaded_) ? writePending() : 0;
  // The position survives, but the next read loads its block anew from the inner stream.
  loaded_ = false;
  int status = inner_->flush();
  return pending != 0 || status != 0 ? 1 : 0;
}

int PBufferedStream::write(const void* data, uint32_t count, uint32_t* written) {
  if (!usable()) return -1;
  const auto* src = static_cast<const unsigned char*>(data);
  uint32_t total = 0, remaining = count;
  // A full buffer is written only when more room is needed: with 4 bytes of buffer, writing 10
  // sends two blocks of 4 and leaves 2 pending. On an error, written is not set.
  while (remaining > 0) {
    int status = fillBuffer();
    if (status != 0) return status;
    uint32_t k = std::min(bufferSize_ - bufferPos_, remaining);
    if (k == 0) break;
    std::memcpy(buffer_ + bufferPos_, src + total, k);
    bufferPos_ += k;
    total += k;
    remaining -= k;
    // Overwriting after a seek back must not shrink the data: fill 100, position 40 and 10 new
    // bytes leave fill at 100.
    bufferFill_ = std::max(bufferFill_, bufferPos_);
    dirty_ = true;
  }
  if (written) *written = total;
  return 0;
}

int PBufferedStream::writeString(const char* text) {
  uint32_t written = 0;
  return write(text, uint32_t(std::strlen(text)), &written);
}

int PBufferedStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  if (!usable()) return -1;
  auto* dst = static_cast<unsigned char*>(data);
  uint32_t total = 0, remaining = count;
  while (remaining > 0) {
    int status = fillBuffer();
    if (status != 0) return status;
    uint32_t k = bufferPos_ < bufferFill_ ? std::min(bufferFill_ - bufferPos_, remaining) : 0;
    // A short read still returns 0, so callers must compare bytesRead with count.
    if (k == 0) break;  // end of the data
    std::memcpy(dst + total, buffer_ + bufferPos_, k);
    bufferPos_ += k;
    total += k;
    remaining -= k;
  }
  if (bytesRead) *bytesRead = total;
  return 0;
}

int PBufferedStream::seek(int64_t position) {
  if (!inner_) return -1;
  // The end of the data is outside this range, so a seek to exactly start + fill writes pending
  // bytes out.
  if (loaded_ && int64_t(bufferStart_) <= position && position < int64_t(bufferStart_ + bufferFill_)) {
    bufferPos_ = uint32_t(position - int64_t(bufferStart_));
    return 0;
  }
  if (mode_ == kWrite) {
    int pending = (dirty_ && loaded_) ? writePending() : 0;
    int status = inner_->seek(position);
    loaded_ = false;
    bufferStart_ = uint64_t(position);
    bufferFill_ = bufferPos_ = 0;
    return pending != 0 ? pending : status;
  }
  loaded_ = false;
  bufferStart_ = uint64_t(position);
  bufferPos_ = 0;
  return inner_->seek(position);
}

// The distance counts from the logical position, not from the inner stream's, which may be a block
// ahead.
int PBufferedStream::seekRelative(int64_t distance) { return seek(tell() + distance); }

int PBufferedStream::seekFromEnd(int64_t offset) {
  if (!inner_) return -1;
  if (mode_ == kWrite) {
    // Written first so that the inner stream's end includes the buffered bytes.
    int pending = (dirty_ && loaded_) ? writePending() : 0;
    int status = inner_->seekFromEnd(offset);
    loaded_ = false;
    bufferStart_ = uint64_t(inner_->tell());
    bufferFill_ = bufferPos_ = 0;
    return pending != 0 ? pending : status;
  }
  loaded_ = false;
  int status = inner_->seekFromEnd(offset);
  // Only the inner stream knows where its end lies, so the position is asked back. It need not be
  // aligned; the next load aligns it.
  bufferStart_ = uint64_t(inner_->tell());
  bufferPos_ = 0;
  return status;
}

int64_t PBufferedStream::size() {
  if (!inner_) return 0;
  if (dirty_ && loaded_) writePending();  // the size must count the buffered bytes
  return inner_->size();
}

int64_t PBufferedStream::tell() { return int64_t(bufferStart_ + bufferPos_); }

int PBufferedStream::eof() {
  if (!inner_) return 1;
  if (!loaded_) return inner_->eof();
  // More data follows the loaded block, so its fill need not be looked at.
  if (!atEnd_) return 0;
  if (mode_ == kWrite) {
    if (inner_->eof()) return bufferPos_ >= bufferFill_ ? 1 : 0;
    return bufferStart_ + bufferPos_ >= uint64_t(inner_->size()) ? 1 : 0;
  }
  return bufferPos_ >= bufferFill_ ? 1 : 0;
}

int PBufferedStream::openCount() { return inner_ ? inner_->openCount() : 0; }
