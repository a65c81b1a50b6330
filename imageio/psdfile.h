// The Photoshop document reader: the file's sections, layer records with their channels,
// masks and additional information, alpha-channel names, palettes and the merged image, and
// the decoding of channel data (raw, PackBits, ZIP with and without prediction) into planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/exceptions.h"
#include "imageio/imagetypes.h"

// A string of 32-bit characters.
class UString {
 public:
  UString() = default;
  // Each byte sign-extended.
  explicit UString(const char* s);
  static UString fromUTF8(const char* s);
  void resize(int n) { chars_.assign(size_t(n > 0 ? n : 0), 0); }
  void clear() { chars_.clear(); }
  bool isEmpty() const { return chars_.empty(); }
  int length() const { return int(chars_.size()); }
  int32_t* chars() { return chars_.data(); }
  const int32_t* chars() const { return chars_.data(); }
  bool operator==(const UString& o) const { return chars_ == o.chars_; }
  bool operator==(const char* s) const;

 private:
  std::vector<int32_t> chars_;
};

struct PSDRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int64_t width() const { return int64_t(right) - left; }
  int64_t height() const { return int64_t(bottom) - top; }
  int64_t area() const { return width() > 0 && height() > 0 ? width() * height() : 0; }
  bool contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  // The union; an empty rectangle counts as nothing.
  void merge(const PSDRect& o);
};

// Channel ids: colour channels 0 up in mode order, and these.
enum PSDChannelId : int16_t { kPSDTransparency = -1, kPSDUserMask = -2, kPSDRealUserMask = -3 };
enum PSDCompression : uint16_t { kPSDRaw = 0, kPSDPackBits = 1, kPSDZip = 2, kPSDZipPredicted = 3 };
enum PSDColourMode : uint16_t {
  kPSDBitmap = 0,
  kPSDGrayscale = 1,
  kPSDIndexed = 2,
  kPSDRGB = 3,
  kPSDCMYK = 4,
  kPSDMultichannel = 7,
  kPSDDuotone = 8,
  kPSDLab = 9,
};
enum PSDSectionType : int { kPSDNormalLayer = 0, kPSDGroupStart = 1, kPSDGroupEnd = 2 };

struct PSDChannel {
  int16_t id = 0;
  PSDRect rect;  // what the data covers
  uint16_t compression = 0;
  uint32_t length = 0;  // bytes in the file after the compression word
  std::vector<uint8_t> data;
  int64_t fileOffset = 0;
};

struct PSDLayerMask {
  PSDRect rect;
  uint8_t defaultColour = 0;
  bool disabled = false;
  bool invert = false;
  int channel = -1;  // index of the -2 channel holding the mask, or -1
};

// One plane of 8-bit values over a rectangle.
using PSDPlane = std::vector<uint8_t>;

struct PSDLayer {
  std::vector<PSDChannel> channels;
  PSDRect rect;
  PSDRect bounds;  // a group's contents; the area a compositing target is addressed through
  char blendKey[4] = {'n', 'o', 'r', 'm'};
  uint8_t opacity = 255;
  uint8_t visible = 1;
  uint8_t clipping = 0;
  UString name;
  int sectionType = kPSDNormalLayer;
  PSDLayer* parent = nullptr;
  std::vector<PSDLayer*> children;
  std::unique_ptr<PSDLayerMask> mask;
  // While compositing: red, green, blue, alpha over rect (or bounds), and the mask plane.
  PSDPlane planes[4];
  PSDPlane maskPlane;

  bool hasKey(const char* key) const;
  void setKey(const char* key);
};

// Reader status codes.
enum PSDStatus : int {
  kPSDOk = 0,
  kPSDCannotOpen = 1,
  kPSDBadStructure = 2,
  kPSDBadFormat = 4,
  kPSDNotSupported = 5,
  kPSDInternal = 6,
  kPSDNoMemory = 8,  // an allocation failed or a size passed the reader's memory cap
};
int psdStatusToImageError(int status);

// The bytes one buffer of the reader and compositor may take (1 GiB); a larger one is
// refused as memory the load cannot have. Lowered by the fuzz target.
extern int64_t psdMemoryCap;

// Channels of each colour mode (modes 5 and 6 have none).
extern const int channelsPerMode[10];

class PSDFile {
 public:
  PSDFile() = default;
  ~PSDFile();
  PSDFile(const PSDFile&) = delete;
  PSDFile& operator=(const PSDFile&) = delete;

  // uniFopen, one attempt.
  int open(const char* fileName);
  // Reads from a stream the reader does not own (for memory inputs).
  void useStream(FILE* f);
  int readStructure(const UString& name1, const UString& name2);
  void getPixel(int y, int x, float rgba[4]) const;

  // Header.
  uint16_t version = 0;
  uint16_t channelCount = 0;
  uint32_t height = 0, width = 0;
  uint16_t depth = 0;
  uint16_t colourMode = 0;

  std::vector<PSDLayer> layers;
  std::vector<uint8_t> palette;  // 768 bytes, or empty
  PSDLayer merged;
  std::vector<UString> alphaNames;
  PSDLayer canvas;
  FILE* file = nullptr;
  int64_t fileSize = 0;

 private:
  int readResources();
  int readLayerAndMask();
  int readLayerInfo(int64_t limit);
  int readMerged();
  bool ownsFile_ = false;
};

// The header rules shared by both entry points.
bool isValidPSDHeader(const uint8_t header[26]);

void LoadPSDHeader(TUtils::ErrorCode& result, const char* fileName, IMGINFO* info);

// Decodes the channel's data from the file (its position is restored), to (depth / 8) bytes
// a sample over its rectangle; problems leave what was decoded.
void readPSDLayerChannel(PSDChannel& channel, FILE* file, int depth);
// Appends the decoding of in to out; never more than outLimit bytes in total.
void decodePackBits(const uint8_t* in, size_t inLength, std::vector<uint8_t>& out, size_t outLimit);
// Encodes in: runs of 2 to 127 equal bytes, literal runs of up to 127.
std::vector<uint8_t> encodePackBits(const uint8_t* in, size_t length);
void reduceChannelTo8Bit(PSDChannel& channel, int depth);
void reduceTo8Bit(std::vector<uint8_t>& data, int depth);

// The canvas as RGBA bytes, rows bottom first; the buffer is made when empty.
void copyCanvasToRGBA8(const PSDFile& psd, std::vector<uint8_t>& buffer);
float getCanvasChannel(const PSDFile& psd, int y, int x, int channel);
