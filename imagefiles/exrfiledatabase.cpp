// The OpenEXR render-image writers' common state and attribute writers.
#include "imagefiles/exrfiledatabase.h"

#include <ImfStringAttribute.h>
#include <half.h>

#include <cstring>
#include <exception>

#include "foundation/threadcount.h"
#include "imageio/camerainfo.h"
#include "imageio/exrcodec.h"
#include "imageio/exrfiles.h"
#include "imageio/teskinfomap.h"
#include "output/regionchannel.h"

using TUtils::ErrorCode;

namespace {

// Holds what the OpenEXR writers share: the rules that turn a channel's kind and flags into
// component names and pixel types, in-place pixel conversions, and setters for image settings and
// header attributes. The settings are only stored, for a derived writer to use when it builds its
// headers. The attribute setters write into the first header, so they report an error until a
// derived writer has made one. Reading goes through input_, which open replaces and closeInput
// releases.
constexpr const char* kTeskInfoPrefix = "teskInfo/";
constexpr const char* kSuffixRGB[] = {".R", ".G", ".B"};
constexpr const char* kSuffixXY[] = {".X", ".Y"};
constexpr const char* kSuffixXYZ[] = {".X", ".Y", ".Z"};
constexpr const char* kSuffixRGBA[] = {".R", ".G", ".B", ".A"};

ErrorCode noHeader(const char* name) { return ErrorCode(name, -3, "Header not created yet"); }

}  // namespace

// Setting 1 gives NO_COMPRESSION, 3 gives ZIPS and 10 gives DWAB; 0 or 11 falls back to ZIP.
Imf::Compression exrCompressionOfSetting(int setting) {
  return setting >= 1 && setting <= 10 ? Imf::Compression(setting - 1) : Imf::ZIP_COMPRESSION;
}

// The suffixes keep their leading dot so a caller can append them to a layer name or step past the
// dot for a bare name. The arrays are static, so the returned pointer stays valid.
int exrKindComponents(int kind, const char* const** suffixes) {
  switch (kind) {
    case TUtils::kChannelColor: *suffixes = kSuffixRGB; return 3;
    case TUtils::kChannelVector2: *suffixes = kSuffixXY; return 2;
    case TUtils::kChannelVector: *suffixes = kSuffixXYZ; return 3;
    case TUtils::kChannelAColor: *suffixes = kSuffixRGBA; return 4;
    default: *suffixes = nullptr; return 0;
  }
}

Imf::PixelType exrChannelPixelType(int kind, int flags, int filePixelType) {
  // Integers are tested first, so neither the file's type nor the keep-float flag affects them.
  if (kind == TUtils::kChannelInt) return Imf::UINT;
  if (filePixelType == kExrPixelHalf) return (flags & kChannelKeepFloat) ? Imf::FLOAT : Imf::HALF;
  return Imf::FLOAT;
}

void exrFloatsToHalvesInPlace(float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t bits = half(values[i]).bits();
    // Only the first two bytes of each slot change, and each float is read before it is
    // overwritten. The 4-byte spacing stays, so callers keep their strides.
    std::memcpy(&values[i], &bits, sizeof bits);
  }
}

// Pixels must be tightly packed triples. For example, (0.2, 0.4, 0.9) becomes 0.5 in all three
// places.
void exrAverageTriples(float* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float* p = pixels + 3 * i;
    const float mean = (p[0] + p[1] + p[2]) * 0.33333334f;
    p[0] = p[1] = p[2] = mean;
  }
}

void insertTeskInfoAttributes(Imf::Header& header, const TeskInfoMap& map) {
  for (TeskInfoMap::Iterator it = map.begin(); it != map.end(); ++it) {
    const TUtils::CharString* value = it.value();
    // A key with no value is still written, as an empty string.
    header.insert(std::string(kTeskInfoPrefix) + it.key(),
                  Imf::StringAttribute(value && value->ptr() ? value->ptr() : ""));
  }
}

void insertExtraAttributes(ErrorCode& result, Imf::Header& header, const char* text, const char* caller) {
  result.clear();
  if (!text || !*text) return;
  std::string copy(text);  // the parser writes terminators into its text
  try {
    writeEXRExtraAttributes(result, header, copy.data());
  } catch (const std::exception& e) {
    result = ErrorCode(caller, -1, "Error inserting OpenExr attributes: %s", e.what());
  }
}

ExrFileDataBase::ExrFileDataBase() = default;
ExrFileDataBase::~ExrFileDataBase() = default;

// Writes straight into the first header, so it has to run after the headers are made. Null info
// with a header present is a successful no-op.
void ExrFileDataBase::setCameraInfo(ErrorCode& result, const CameraInfo* info) {
  Imf::Header* header = firstHeader();
  if (!header) {
    result = noHeader("ExrFileDataBase::setCameraInfo");
    return;
  }
  result.clear();
  if (info) writeEXRCameraAttributes(*header, *info);
}

void ExrFileDataBase::setTeskInfo(ErrorCode& result, const TeskInfoMap& map) {
  Imf::Header* header = firstHeader();
  if (!header) {
    result = noHeader("ExrFileDataBase::setTeskInfo");
    return;
  }
  result.clear();
  insertTeskInfoAttributes(*header, map);
}

void ExrFileDataBase::setBitsPerChannel(int bits) { pixelType_ = bits < 17 ? kExrPixelHalf : kExrPixelFloat; }

// Kept as given, even out of range; exrCompressionOfSetting maps it when it is turned into an
// OpenEXR value.
void ExrFileDataBase::setCompression(int setting) { compression_ = setting; }

// Ignored by default; a writer that can crop overrides it.
void ExrFileDataBase::setAutoCrop(int) {}

void ExrFileDataBase::setFileName(const char* name) { fileName_ = name ? name : ""; }

void ExrFileDataBase::setExtraAttributes(ErrorCode& result, const char* text) {
  Imf::Header* header = firstHeader();
  if (!header) {
    result = noHeader("ExrFileDataBase::setExtraAttributes");
    return;
  }
  insertExtraAttributes(result, *header, text, "ExrFileDataBase::setExtraAttributes");
}

void ExrFileDataBase::setStampText(ErrorCode& result, const char* text) {
  Imf::Header* header = firstHeader();
  if (!header) {
    result = noHeader("ExrFileDataBase::setStampText");
    return;
  }
  result.clear();
  if (text && *text) header->insert("stampText", Imf::StringAttribute(text));
}

// Uses the stored file name, so setFileName must come first. On failure input_ is null, and
// inputFile then returns null.
void ExrFileDataBase::open(ErrorCode& result) {
  result.clear();
  try {
    // Drops the previous input before the new one is constructed, so two are not held open at
    // once.
    input_.reset();
    input_ = std::make_unique<EXRInputFile>(fileName_.c_str(), TUtils::getNumThreads());
  } catch (const std::exception& e) {
    input_.reset();
    result = ErrorCode("ExrFileDataBase::open", -1, "Error opening OpenExr file: %s", e.what());
  }
}

void ExrFileDataBase::closeInput() { input_.reset(); }

// Null keeps the current values; otherwise the caller must supply all kRenderRegionValues
// integers.
void ExrFileDataBase::setRenderRegion(const int region[kRenderRegionValues]) {
  if (region) std::memcpy(renderRegion_, region, sizeof renderRegion_);
}

// Frees the memory but keeps the vector's length, so buffer indices still match the channel
// records.
void ExrFileDataBase::freeBuffers() {
  for (auto& b : buffers_) b.reset();
}
