// The OpenEXR file objects the program opens, each built on a stream of exrstreams.h. The
// stream holder is the first base of every file class, so its stream is made before the
// OpenEXR object and outlives it: OpenEXR's last writes (the offset tables it writes when an
// output file is destroyed) still reach an open stream. Output files are finished with
// closeEXRFile, which reports a failed close; destroying one without it closes silently.
#pragma once

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledInputFile.h>
#include <ImfTiledOutputFile.h>
#include <ImfTiledRgbaFile.h>

#include <memory>

#include "imageio/exrstreams.h"

class EXRIStreamHolder {
 protected:
  EXRIStreamHolder(const char* fileName, int bufferSize)
      : stream_(std::make_unique<EXRInputStream>(fileName, bufferSize)) {
    stream_->checkAttributeSizes();
  }
  EXRInputStream& stream() { return *stream_; }

 private:
  std::unique_ptr<EXRInputStream> stream_;
};

class EXROStreamHolder {
 public:
  // Hands the stream to the caller, who closes it once the file object is gone.
  std::unique_ptr<EXROutputStream> releaseStream() { return std::move(stream_); }

 protected:
  explicit EXROStreamHolder(const char* fileName) : stream_(std::make_unique<EXROutputStream>(fileName)) {}
  EXROutputStream& stream() { return *stream_; }

 private:
  std::unique_ptr<EXROutputStream> stream_;
};

class EXRInputFile : public EXRIStreamHolder, public Imf::InputFile {
 public:
  EXRInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, kEXRSequentialBuffer), Imf::InputFile(stream(), threads) {}
  virtual ~EXRInputFile() = default;
};

class EXRRgbaInputFile : public EXRIStreamHolder, public Imf::RgbaInputFile {
 public:
  EXRRgbaInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, kEXRSequentialBuffer), Imf::RgbaInputFile(stream(), threads) {}
  virtual ~EXRRgbaInputFile() = default;
};

class EXRTiledInputFile : public EXRIStreamHolder, public Imf::TiledInputFile {
 public:
  EXRTiledInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, kEXRTiledBuffer), Imf::TiledInputFile(stream(), threads) {}
  virtual ~EXRTiledInputFile() = default;
};

class EXRTiledRgbaInputFile : public EXRIStreamHolder, public Imf::TiledRgbaInputFile {
 public:
  EXRTiledRgbaInputFile(const char* fileName, int threads)
      : EXRIStreamHolder(fileName, kEXRTiledBuffer), Imf::TiledRgbaInputFile(stream(), threads) {}
  virtual ~EXRTiledRgbaInputFile() = default;
};

// The tile loaders' pooled file: opened with OpenEXR's global thread count, with a mark that
// the pool sets while a tile load uses it.
class CachedTiledInputFile : public EXRTiledInputFile {
 public:
  CachedTiledInputFile(void* unused, const char* fileName);
  int inUse = 0;
};

class EXROutputFile : public EXROStreamHolder, public Imf::OutputFile {
 public:
  EXROutputFile(const char* fileName, const Imf::Header& header, int threads)
      : EXROStreamHolder(fileName), Imf::OutputFile(stream(), header, threads) {}
  virtual ~EXROutputFile() = default;
};

class EXRRgbaOutputFile : public EXROStreamHolder, public Imf::RgbaOutputFile {
 public:
  EXRRgbaOutputFile(const char* fileName, const Imf::Header& header, Imf::RgbaChannels channels, int threads)
      : EXROStreamHolder(fileName), Imf::RgbaOutputFile(stream(), header, channels, threads) {}
  virtual ~EXRRgbaOutputFile() = default;
};

class EXRTiledOutputFile : public EXROStreamHolder, public Imf::TiledOutputFile {
 public:
  EXRTiledOutputFile(const char* fileName, const Imf::Header& header, int threads)
      : EXROStreamHolder(fileName), Imf::TiledOutputFile(stream(), header, threads) {}
  virtual ~EXRTiledOutputFile() = default;
};

class EXRMultiPartOutputFile : public EXROStreamHolder, public Imf::MultiPartOutputFile {
 public:
  EXRMultiPartOutputFile(const char* fileName, const Imf::Header* headers, int parts, bool overrideSharedAttributes,
                         int threads)
      : EXROStreamHolder(fileName),
        Imf::MultiPartOutputFile(stream(), headers, parts, overrideSharedAttributes, threads) {}
  virtual ~EXRMultiPartOutputFile() = default;
};

// Destroys the output file (OpenEXR writes its last parts into the still open stream), then
// closes the stream: throws Iex::IoExc "Close output EXR file failed (e)" when that fails.
// file is empty afterwards, whatever happened.
template <class File>
void closeEXRFile(std::unique_ptr<File>& file) {
  if (!file) return;
  std::unique_ptr<EXROutputStream> stream = file->releaseStream();
  file.reset();
  if (stream) stream->close();
}
