// ExrFileDataBase: what every OpenEXR render-image writer holds (the image description, the
// OpenEXR headers, the band or tile buffers) and the attribute writers they share; plus how a
// render channel becomes OpenEXR channels (element sizes, component suffixes, pixel types).
#pragma once

#include <ImfHeader.h>
#include <ImfPixelType.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "imagefiles/rifilebase.h"

class EXRInputFile;

namespace TUtils {
class RegionChannelCallback;
class TkRegionData;
}  // namespace TUtils

// Render-channel type ids the OpenEXR writers treat by name.
enum ExrRenderChannelId : int {
  kExrIdDepth = 117,
  kExrIdAlpha = 125,
  kExrIdColor = 126,
};

// Channel flag bit: a channel that stays FLOAT in a HALF file.
inline constexpr int kChannelKeepFloat = 0x40;

// The OpenEXR pixel type of the writers' bits-per-channel setting and the compression setting
// (OpenEXR's compression + 1; 1 to 10, anything else meaning ZIP).
inline constexpr int kExrPixelHalf = 1;
inline constexpr int kExrPixelFloat = 2;
inline constexpr int kExrDefaultCompression = 3;  // ZIPS
Imf::Compression exrCompressionOfSetting(int setting);

// The component suffixes of a channel kind: ".R", ".G", ".B" for colour and so on; none (and
// count 0) for single-valued kinds and unknown ones.
int exrKindComponents(int kind, const char* const** suffixes);
// The pixel type a channel is written as: UINT for integer channels, FLOAT for a HALF file's
// channel flagged to keep floats, else the file's type.
Imf::PixelType exrChannelPixelType(int kind, int flags, int filePixelType);
// Converts count floats in place to halves, each at the start of its own 4 bytes.
void exrFloatsToHalvesInPlace(float* values, size_t count);
// Replaces each of count three-float pixels' components by their mean (alpha from colour).
void exrAverageTriples(float* pixels, size_t count);

class ExrFileDataBase {
 public:
  ExrFileDataBase();
  ExrFileDataBase(const ExrFileDataBase&) = delete;
  ExrFileDataBase& operator=(const ExrFileDataBase&) = delete;
  virtual ~ExrFileDataBase();

  virtual void create(TUtils::ErrorCode& result) = 0;
  virtual void close(TUtils::ErrorCode& result) = 0;
  virtual void setCameraInfo(TUtils::ErrorCode& result, const CameraInfo* info);
  virtual void setTeskInfo(TUtils::ErrorCode& result, const TeskInfoMap& map);
  virtual void setChannels(TUtils::ErrorCode& result, const RIChannelList* list) = 0;
  // HALF for 16 bits and fewer, else FLOAT.
  virtual void setBitsPerChannel(int bits);
  virtual void setCompression(int setting);
  virtual void setAutoCrop(int on);
  // Null clears the name.
  virtual void setFileName(const char* name);
  virtual void setExtraAttributes(TUtils::ErrorCode& result, const char* text);
  virtual void writeRegion(TUtils::ErrorCode& result, TUtils::TkRegionData* region) = 0;
  virtual void setStampText(TUtils::ErrorCode& result, const char* text);

  // Opens the file name for reading with the program's thread count.
  void open(TUtils::ErrorCode& result);
  EXRInputFile* inputFile() const { return input_.get(); }
  void closeInput();

  void setResolution(int width, int height, float pixelAspect) {
    width_ = width;
    height_ = height;
    pixelAspect_ = pixelAspect;
  }
  void setTileInfo(int tileWidth, int tileHeight, int variableBuckets) {
    tileWidth_ = tileWidth;
    tileHeight_ = tileHeight;
    variableBuckets_ = variableBuckets;
  }
  void setRenderRegion(const int region[kRenderRegionValues]);
  void setExtraValue(int value) { extraValue_ = value; }

  int width() const { return width_; }
  int height() const { return height_; }
  int pixelType() const { return pixelType_; }
  int compression() const { return compression_; }
  bool multipleDepth() const { return multipleDepth_ != 0; }
  const std::string& fileName() const { return fileName_; }

 protected:
  // The header the attribute writers insert into; null before one is made.
  Imf::Header* firstHeader() { return headers_.empty() ? nullptr : &headers_[0]; }
  void freeBuffers();

  int width_ = 0, height_ = 0;
  float pixelAspect_ = 1.0f;
  int tileWidth_ = 0, tileHeight_ = 0, variableBuckets_ = 0;
  int multipleDepth_ = 0;
  int pixelType_ = kExrPixelHalf;
  int compression_ = kExrDefaultCompression;
  int renderRegion_[kRenderRegionValues] = {-1, 0, 0, 0, 0};
  int extraValue_ = 0;
  std::vector<Imf::Header> headers_;
  std::vector<std::unique_ptr<unsigned char[]>> buffers_;  // one per channel record
  std::unique_ptr<EXRInputFile> input_;
  std::string fileName_;
  int fileCreated_ = 0;
};

// Inserts the render-information map as string attributes "teskInfo/<key>".
void insertTeskInfoAttributes(Imf::Header& header, const TeskInfoMap& map);
// Parses the extra-attribute text into the header; the parser's result, or an OpenEXR
// refusal turned into an error named after the caller.
void insertExtraAttributes(TUtils::ErrorCode& result, Imf::Header& header, const char* text, const char* caller);
