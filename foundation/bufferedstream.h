// PBufferedStream: buffers the transfers of another stream through one block of memory.
#pragma once

#include <cstdint>

#include "foundation/pstream.h"

// In read mode (0) whole aligned blocks of the inner stream are loaded, and reads and seeks
// inside the loaded block cost no inner call. In write mode (1) writes are gathered and the
// inner stream receives whole buffers, the last one on flush, close, seek, seekFromEnd, size
// or destruction. The inner stream is not owned: its owner opens it, keeps it alive longer
// than this stream, and closes it.
class PBufferedStream : public PStream {
 public:
  enum Mode { kRead = 0, kWrite = 1 };

  // No buffer and no inner stream: init must follow before use.
  PBufferedStream();
  PBufferedStream(int mode, PStream* inner, unsigned bufferSize);
  // Writes a pending write-mode buffer out.
  ~PBufferedStream() override;
  PBufferedStream(const PBufferedStream&) = delete;
  PBufferedStream& operator=(const PBufferedStream&) = delete;

  // (Re)binds to inner; bytes still pending in the buffer are dropped, not written.
  void init(int mode, PStream* inner, unsigned bufferSize);
  PStream* getStream() const { return inner_; }

  int open() override;
  // close and flush report 1 when the write-out or the inner operation failed.
  int close() override;
  int flush() override;
  int write(const void* data, uint32_t count, uint32_t* written) override;
  int writeString(const char* text) override;
  int read(void* data, uint32_t count, uint32_t* bytesRead) override;
  int seek(int64_t position) override;
  int seekRelative(int64_t distance) override;
  int seekFromEnd(int64_t offset) override;
  // Writes a pending buffer out first; 0 without an inner stream.
  int64_t size() override;
  int64_t tell() override;
  // 1 without an inner stream (nothing to read).
  int eof() override;
  // 0 without an inner stream.
  int openCount() override;

 private:
  int writePending();
  int fillBuffer();
  bool usable() const { return inner_ && buffer_ && bufferSize_ > 0; }

  unsigned char* buffer_;
  uint32_t bufferSize_;
  PStream* inner_;
  uint64_t bufferStart_;
  uint32_t bufferPos_;
  uint32_t bufferFill_;
  bool loaded_;
  bool atEnd_;
  bool dirty_;
  int mode_;
};
