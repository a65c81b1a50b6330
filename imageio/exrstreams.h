// OpenEXR's byte streams over the program's own file streams: OpenEXR never opens a file
// itself. EXRInputStream and EXROutputStream serve the file classes of exrfiles.h; the two
// adapters in Imf serve code that opens a file by name over any PStream. Every failure is an
// OpenEXR (Iex) exception whose text carries the stream's error code.
#pragma once

#include <ImfIO.h>

#include <cstdint>

#include "foundation/bufferedstream.h"
#include "foundation/filestream.h"

// Buffer sizes: whole-file scanline reading and all writing go through 512 KiB; tiled
// readers, which seek from tile to tile, through 4 KiB.
constexpr unsigned kEXRSequentialBuffer = 0x80000;
constexpr unsigned kEXRTiledBuffer = 4096;

// Reads an existing file (others may read it too), through a read buffer of bufferSize bytes
// when that is above 0, else directly.
class EXRInputStream : public Imf::IStream {
 public:
  // Throws Iex::IoExc "Failed to open EXR file (e)" with the system's error code e.
  EXRInputStream(const char* fileName, int bufferSize);
  ~EXRInputStream() override;

  // Throws Iex::IoExc on a read error and Iex::LogicExc when fewer than n bytes remain; true
  // while the stream is not at its end.
  bool read(char c[], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t pos) override;

  // Walks the file's headers and throws Iex::InputExc when an attribute claims more bytes than
  // the file holds, or the data window is larger than the image library's limits: OpenEXR
  // allocates an attribute's claimed size before it reads the bytes, and line buffers by the
  // data window when it opens the file, so a tiny file could otherwise make it ask for
  // gigabytes. A file too short or too strange
  // to walk is left to OpenEXR, which reports it. The stream is back at its start afterwards.
  void checkAttributeSizes();

 private:
  PFileStream file_;
  PBufferedStream buffered_;
  PStream* active_;
};

// Creates a file anew (an existing one is truncated; others may read it) and writes it
// through a 512 KiB buffer. close() writes out what the buffer holds and closes the file,
// reporting a failure by throwing; the destructor closes silently what is still open, so that
// it never throws, not even while another exception unwinds.
class EXROutputStream : public Imf::OStream {
 public:
  // Throws Iex::IoExc "Failed to create EXR file (e)".
  explicit EXROutputStream(const char* fileName);
  ~EXROutputStream() override;

  // Throws Iex::IoExc on a write error and Iex::LogicExc on a short write.
  void write(const char c[], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t pos) override;
  // Throws Iex::IoExc "Close output EXR file failed (e)" when the last write-out or the close
  // failed, or when an earlier write or seek failed (OpenEXR swallows failures of the writes
  // it makes while its file object is destroyed; the file is then incomplete).
  void close();

 private:
  PFileStream file_;
  PBufferedStream buffered_;
  bool open_ = false;
  int firstError_ = 0;  // the code of the first failed write or seek, 0 when none
};

namespace Imf {

// An OpenEXR input stream over any PStream, borrowed or (opened by file name) owned.
class StdIFStream_PStream : public IStream {
 public:
  StdIFStream_PStream(PStream* stream, const char* fileName);
  // Opens the file for reading through a 4 KiB read buffer; throws Iex::IoExc
  // "StdIFStream/PStream - open error: e" or Iex::NullExc when the streams cannot be had.
  explicit StdIFStream_PStream(const char* fileName);
  ~StdIFStream_PStream() override;

  bool read(char c[], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t pos) override;
  void clear() override {}

 private:
  PStream* stream_;
  bool owned_;
};

// An OpenEXR output stream over any PStream, borrowed or (opened by file name) owned.
class StdOFStream_PStream : public OStream {
 public:
  StdOFStream_PStream(PStream* stream, const char* fileName);
  // Creates the file (an existing one is truncated), unbuffered; throws Iex::IoExc
  // "StdOFStream/PStream - open error: e" or Iex::NullExc.
  explicit StdOFStream_PStream(const char* fileName);
  ~StdOFStream_PStream() override;

  void write(const char c[], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t pos) override;

 private:
  PStream* stream_;
  bool owned_;
};

}  // namespace Imf
