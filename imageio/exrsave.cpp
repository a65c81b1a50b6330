// Writing OpenEXR files: RGBA images as halves, and render pixel buffers one line at a time
// with the writer settings, camera and render-information attributes.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfRgba.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "imageio/codecsupport.h"
#include "imageio/exrcodec.h"
#include "imageio/exrextraattributes.h"
#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"
#include "imageio/numericlocaleguard.h"
#include "imageio/teskinfomap.h"
#include "output/pixelformats.h"
#include "output/regionchannel.h"

// These four settings are read while SaveEXRFile_pb builds its header, so they must be in place
// before the call. The two RGBA writers ignore them.
int exrCompression = 0;
bool exrCameraInfoPresent = false;
// Used only while exrCameraInfoPresent is true.
CameraInfo exrCameraInfo = {};
TUtils::CharString exrExtraAttributes("");

namespace {

using TUtils::ErrorCode;
using TUtils::makeImgError;

// The prefix of the attributes that carry the render-information map.
constexpr const char* kTeskInfoPrefix = "teskInfo/";
// getPixels' conversion mode of the extended interface that the writer asks for.
constexpr int kWriterConversionMode = 3;

// Settings 1 to 10 are OpenEXR's compression values plus one: 1 means none, 4 means ZIP.
// Everything else, including the default 0, falls back to ZIP.
Imf::Compression compressionSetting() {
  return exrCompression >= 1 && exrCompression <= 10 ? Imf::Compression(exrCompression - 1) : Imf::ZIP_COMPRESSION;
}

// The RGBA writers' common part: the halves written as a ZIP file.
void writeHalves(ErrorCode& result, const char* name, const char* fileName, int width, int height,
                 const Imf::Rgba* pixels) {
  try {
    ensureEXRThreadPool();
    Imf::Header header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    // Held by pointer because closeEXRFile has to destroy the file object before it closes the
    // stream.
    auto file = std::make_unique<EXRRgbaOutputFile>(fileName, header, Imf::WRITE_RGBA, Imf::globalThreadCount());
    file->setFrameBuffer(pixels, 1, size_t(width));
    file->writePixels(height);
    // Must stay inside the try: a failed close throws, and the handler below turns that into the
    // write error. Leaving the object to its destructor would lose the failure.
    closeEXRFile(file);
  } catch (const std::exception& e) {
    result = makeImgError(name, TUtils::IMG_ERROR_WRITE, "OpenEXR error: %s", e.what() ? e.what() : "NULL");
  } catch (...) {
    result = makeImgError(name, TUtils::IMG_ERROR_WRITE, "unexpected exception");
  }
}

// The halves of width x height pixels made by convert(i, rgba), or null after reporting.
template <class Convert>
std::unique_ptr<Imf::Rgba[]> makeHalves(ErrorCode& result, const char* name, int width, int height, Convert&& convert) {
  // The product is formed in 64 bits, as width x height can exceed an int.
  std::unique_ptr<Imf::Rgba[]> rgba = allocBuffer<Imf::Rgba>(int64_t(width) * height);
  if (!rgba) {
    result = makeImgError(name, TUtils::IMG_ERROR_MEMORY, "no memory for %d x %d pixels", width, height);
    return nullptr;
  }
  const size_t n = size_t(width) * size_t(height);
  // i counts pixels row by row, so convert finds its source pixel at i times the source's
  // components per pixel.
  for (size_t i = 0; i < n; ++i) convert(i, rgba[i]);
  return rgba;
}

// Checks the RGBA writers' arguments; false after reporting.
bool checkRgbaArguments(ErrorCode& result, const char* name, const int size[2], const void* pixels) {
  if (!size || !pixels) {
    result = makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "no image");
    return false;
  }
  // Signs are tested first, so two negative sizes cannot pass as a positive product. The 64-bit
  // product matters too: 100000 x 100000 is 10000000000, beyond an int.
  if (size[0] <= 0 || size[1] <= 0 || int64_t(size[0]) * size[1] > kMaxImagePixels) {
    result = makeImgError(name, TUtils::IMG_ERROR_INTERNAL, "image size %d x %d", size[0], size[1]);
    return false;
  }
  return true;
}

// Reads row y of the pixel buffer, through the extended interface when there is one.
class PixelBufferLines {
 public:
  // extended_ stays null when the buffer has no plugin or the plugin returns no such interface,
  // and read then uses the plain one. pb must outlive this object, because the destructor asks it
  // for the plugin again.
  explicit PixelBufferLines(TUtils::PixelBufferInterface* pb) : pb_(pb) {
    if (PluginBase* plugin = pb_->getPlugin())
      extended_ = static_cast<TUtils::PixelBufferInterface2*>(
          plugin->newInterface(TUtils::PixelBufferInterface2::kInterfaceID));
  }
  ~PixelBufferLines() {
    if (extended_)
      if (PluginBase* plugin = pb_->getPlugin()) plugin->releaseInterface(extended_);
  }
  // A copy would release the same interface a second time.
  PixelBufferLines(const PixelBufferLines&) = delete;
  PixelBufferLines& operator=(const PixelBufferLines&) = delete;

  // Fetches the single line y into row, which must hold rowBytes bytes in the given format. False
  // means that getPixels returned 0.
  bool read(int colour, int alpha, int y, int width, int format, int rowBytes, void* row) {
    ImageRegion rect{};
    rect.set(0, y, width, y + 1);
    if (extended_)
      return extended_->getPixels(colour, alpha, &rect, format, rowBytes, row, 0, 0, nullptr, kWriterConversionMode) !=
             0;
    return pb_->getPixels(colour, alpha, &rect, format, rowBytes, row, 0, 0, nullptr) != 0;
  }

 private:
  TUtils::PixelBufferInterface* pb_;
  TUtils::PixelBufferInterface2* extended_ = nullptr;
};

// Every float of the row becomes a half at the start of its own four bytes.
void floatsToHalvesInPlace(float* row, size_t count) {
  // 1.0f turns into the two bytes of 0x3C00 at the front of its slot, and the other two bytes keep
  // old data that is not read. The spacing stays that of floats, so the same 16-byte pixel stride
  // serves both types. Values beyond the half range become infinity.
  for (size_t i = 0; i < count; ++i) {
    const half h(row[i]);
    const uint16_t bits = h.bits();
    std::memcpy(&row[i], &bits, sizeof bits);
  }
}

// Builds the complete header first, then opens the file and copies line by line. OpenEXR writes
// the header when the file object is made, so attributes and channels added after that would not
// reach the file.
void writePixelBuffer(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                      int alphaChannel, int flags, float pixelAspect) {
  const int width = pb->getWidth(), height = pb->getHeight();
  if (width <= 0 || height <= 0) {
    result = makeImgError("SaveEXRFile_pb", TUtils::IMG_ERROR_INTERNAL, "pixel buffer of %d x %d", width, height);
    return;
  }
  // Both rows are allocated before the format is known; only one of them is used, depending on the
  // channel choice below.
  std::unique_ptr<float[]> floatRow = allocBuffer<float>(int64_t(width) * 4);
  std::unique_ptr<uint32_t[]> intRow = allocBuffer<uint32_t>(width);
  if (!floatRow || !intRow) {
    result = makeImgError("SaveEXRFile_pb", TUtils::IMG_ERROR_MEMORY, "no memory for a line of %d pixels", width);
    return;
  }
  // A negative alpha channel number leaves "A" out of the file.
  const bool withAlpha = alphaChannel >= 0;
  ensureEXRThreadPool();
  Imf::Header header(width, height, pixelAspect, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compressionSetting());

  if (exrExtraAttributes.ptr() && *exrExtraAttributes.ptr()) {
    // The parser writes terminators into its text, so it works on this copy and the global setting
    // survives for the next save.
    std::string text(exrExtraAttributes.ptr());
    ErrorCode parsed;
    writeEXRExtraAttributes(parsed, header, text.data());
    // A syntax error does not stop the save: it is printed to stderr, and the attributes parsed
    // before it stay in the header. An exception from an insert does end the save, through the
    // handlers of SaveEXRFile_pb.
    if (parsed.error()) {
      char message[512];
      parsed.getErrorString(message, sizeof message);
      std::fprintf(stderr, "%s\n", message);
    }
  }
  // Goes in after the user's attributes, so a camera value replaces a user attribute of the same
  // name and type.
  if (exrCameraInfoPresent) writeEXRCameraAttributes(header, exrCameraInfo);
  for (TeskInfoMap::Iterator it = globalTeskInfoMap().begin(); it != globalTeskInfoMap().end(); ++it) {
    const TUtils::CharString* value = it.value();
    // A null text is stored as an empty string, so the key still shows up in the file.
    header.insert(std::string(kTeskInfoPrefix) + it.key(), Imf::StringAttribute(value->ptr() ? value->ptr() : ""));
  }

  const Imf::PixelType floatType = exrBitsPerChannel == 32 ? Imf::FLOAT : Imf::HALF;
  int format = TUtils::kPixelRGBAFloat;
  // Four floats of 4 bytes each per pixel: a line of 1920 pixels takes 30720 bytes.
  int rowBytes = width * 16;
  void* row = floatRow.get();
  Imf::FrameBuffer fb;
  TUtils::ChannelInfo channel{};
  // Every line is read into the same row: the slices' y stride is 0.
  if ((flags & kExrIntegerChannel) && pb->getChannelInfo(colourChannel, &channel) &&
      channel.type == TUtils::kChannelInt) {
    // Taken only when the caller set the flag and the channel itself holds ints; every other
    // combination is written as colour. The line then has one 4-byte value per pixel, stored as
    // UINT without conversion.
    format = TUtils::kPixelGreyInt32;
    rowBytes = width * 4;
    row = intRow.get();
    const char* name = channel.name ? channel.name : "";
    // The header and the frame buffer must use the same channel name, since OpenEXR pairs them by
    // name.
    header.channels().insert(name, Imf::Channel(Imf::UINT, 1, 1));
    fb.insert(name, Imf::Slice(Imf::UINT, reinterpret_cast<char*>(intRow.get()), 4, 0));
  } else {
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < (withAlpha ? 4 : 3); ++c) {
      header.channels().insert(names[c], Imf::Channel(floatType, 1, 1));
      // Channel c starts c floats into the row and repeats every 16 bytes. That holds for halves
      // too, because each lies at the start of its float's slot.
      fb.insert(names[c], Imf::Slice(floatType, reinterpret_cast<char*>(floatRow.get() + c), 16, 0));
    }
  }

  auto file = std::make_unique<EXROutputFile>(fileName, header, Imf::globalThreadCount());
  file->setFrameBuffer(fb);
  PixelBufferLines lines(pb);
  // Integer lines must not be converted; comparing the row pointer tells the two layouts apart.
  const bool halves = row == floatRow.get() && floatType == Imf::HALF;
  for (int y = 0; y < height; ++y) {
    // A refused line ends the loop but not the function: the file is still closed below, holding
    // the lines written so far, and the error stays in result.
    if (!lines.read(colourChannel, alphaChannel, y, width, format, rowBytes, row)) {
      result.addError("SaveEXRFile_pb", TUtils::IMG_ERROR_WRITE, "the pixel buffer refused line %d", y);
      break;
    }
    if (halves) floatsToHalvesInPlace(floatRow.get(), size_t(width) * 4);
    // Each call writes one line and moves OpenEXR on to the next, so reading, converting and
    // writing must alternate in this order for the shared row to be reused.
    file->writePixels(1);
  }
  closeEXRFile(file);
}

}  // namespace

// pixels holds four floats per pixel in the order R, G, B, A, with no gap between rows. Storing
// them as halves reduces their precision.
void writeRgbaEXR(ErrorCode& result, const char* fileName, const int size[2], const float* pixels) {
  result.clear();
  if (!checkRgbaArguments(result, "writeRgbaEXR", size, pixels)) return;
  std::unique_ptr<Imf::Rgba[]> rgba = makeHalves(result, "writeRgbaEXR", size[0], size[1], [&](size_t i, Imf::Rgba& p) {
    const float* s = pixels + 4 * i;
    p = Imf::Rgba(s[0], s[1], s[2], s[3]);
  });
  if (rgba) writeHalves(result, "writeRgbaEXR", fileName, size[0], size[1], rgba.get());
}

void writeRgba8EXR(ErrorCode& result, const char* fileName, const int size[2], const uint8_t* pixels) {
  result.clear();
  if (!checkRgbaArguments(result, "writeRgba8EXR", size, pixels)) return;
  std::unique_ptr<Imf::Rgba[]> rgba =
      makeHalves(result, "writeRgba8EXR", size[0], size[1], [&](size_t i, Imf::Rgba& p) {
        const uint8_t* s = pixels + 4 * i;
        // The bytes come in the order blue, green, red, alpha, so red is taken from s[2]. Dividing
        // by 255 maps 0 to 0.0 and 255 to exactly 1.0.
        p = Imf::Rgba(float(s[2] / 255.0), float(s[1] / 255.0), float(s[0] / 255.0), float(s[3] / 255.0));
      });
  if (rgba) writeHalves(result, "writeRgba8EXR", fileName, size[0], size[1], rgba.get());
}

void SaveEXRFile_pb(ErrorCode& result, const char* fileName, TUtils::PixelBufferInterface* pb, int colourChannel,
                    int alphaChannel, int flags, float pixelAspect) {
  result.clear();
  if (!checkPixelBuffer(result, "SaveEXRFile_pb", pb)) return;
  // When an exception passes through, the file object is destroyed without closeEXRFile, and the
  // handler's record replaces whatever result held.
  try {
    writePixelBuffer(result, fileName, pb, colourChannel, alphaChannel, flags, pixelAspect);
  } catch (const std::exception& e) {
    result = makeImgError("SaveEXRFile_pb", TUtils::IMG_ERROR_WRITE, "OpenEXR error: %s", e.what() ? e.what() : "NULL");
  } catch (const TUtils::ExceptionMsg& e) {
    result = makeImgError("SaveEXRFile_pb", TUtils::IMG_ERROR_WRITE, "%s", e.getMessage());
  } catch (...) {
    result = makeImgError("SaveEXRFile_pb", TUtils::IMG_ERROR_WRITE, "unexpected exception");
  }
}

void writeEXRExtraAttributes(ErrorCode& result, Imf::Header& header, char* text) {
  // Has to live until the parser returns: atof follows the locale, and under one with a decimal
  // comma "1.5" would be read as 1.
  NumericLocaleGuard numeric;
  ExrHeaderWrapper wrapper(header);
  // Syntax errors come back in result, while OpenEXR's exceptions pass through to the caller. text
  // is modified; a null text inserts nothing and gives no error.
  result = AttrParser<ExrHeaderWrapper>::WriteEXRExtraAttributes(wrapper, text);
}

void writeEXRCameraAttributes(Imf::Header& header, const CameraInfo& info) {
  Imath::M44f m;
  // The 16 floats are taken row by row: element 12 becomes row 3, column 0.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = info.cameraTransform[4 * r + c];
  header.insert("cameraTransform", Imf::M44fAttribute(m));
  header.insert("cameraProjection", Imf::IntAttribute(info.cameraProjection));
  // Each entry pairs an attribute name in the file with its value, so another float attribute
  // needs only one more entry here.
  const struct {
    const char* name;
    float value;
  } floats[] = {
      {"cameraAperture", info.cameraAperture},
      {"cameraFov", info.cameraFov},
      {"cameraTargetDistance", info.cameraTargetDistance},
      {"cameraNearRange", info.cameraNearRange},
      {"cameraFarRange", info.cameraFarRange},
      {"cameraNearClip", info.cameraNearClip},
      {"cameraFarClip", info.cameraFarClip},
      {"cameraFocalLength", info.cameraFocalLength},
      {"cameraFNumber", info.cameraFNumber},
  };
  for (const auto& f : floats) header.insert(f.name, Imf::FloatAttribute(f.value));
}
