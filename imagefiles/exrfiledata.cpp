// The scanline and multi-part OpenEXR render-image writer.
#include "imagefiles/exrfiledata.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"
#include "output/regiondata.h"

using TUtils::ErrorCode;

namespace {

// The bytes a band aims at.
constexpr int64_t kBandBytes = 0x2000000;
// Pixels whose colour has a component above this count for the automatic crop.
constexpr float kCropThreshold = 1e-12f;
// The part of a single channel without a layer in multi-part mode.
constexpr const char* kOtherPart = "other";

}  // namespace

// The mode is fixed for the object's life; getPart reads it to choose between one shared header
// and one header per layer.
ExrFileData::ExrFileData(bool multiPart) : multiPart_(multiPart) {}

// Finishes a file that is still open. A destructor has no caller to report to, so the error from
// close is dropped.
ExrFileData::~ExrFileData() {
  ErrorCode ignored;
  close(ignored);
}

// Nothing is opened here: the headers depend on the channels and the crop window, so the file is
// made inside writeRegion.
void ExrFileData::create(ErrorCode& result) { result.clear(); }

// The state is reset after the try block, so a failed close still leaves the object empty. The
// channel records go too, so setChannels must run again before another write, while resolution,
// camera, map and attribute text are kept.
void ExrFileData::close(ErrorCode& result) {
  result.clear();
  try {
    closeInput();
    closeEXRFile(output_);
  } catch (const std::exception& e) {
    result = ErrorCode("ExrFileData::close", -1, "Error closing OpenExr file: %s", e.what());
  }
  output_.reset();
  headers_.clear();
  buffers_.clear();
  records_.clear();
  mainPart_ = -1;
  fileCreated_ = 0;
}

// Keeps a copy, because the headers do not exist until writeRegion; createHeaders inserts it then.
// Null leaves an earlier camera in place.
void ExrFileData::setCameraInfo(ErrorCode& result, const CameraInfo* info) {
  result.clear();
  if (!info) return;
  camera_ = *info;
  cameraSet_ = true;
}

void ExrFileData::setTeskInfo(ErrorCode& result, const TeskInfoMap& map) {
  result.clear();
  if (&map != &teskInfo_) teskInfo_ = map;
}

// Null or empty text keeps the earlier text instead of clearing it.
void ExrFileData::setExtraAttributes(ErrorCode& result, const char* text) {
  result.clear();
  if (text && *text) extraAttributes_ = text;
}

// Needs the resolution first, and replaces the records of any earlier list. Each record keeps its
// position in the full list, since the region data is addressed by that index even when channels
// before it were skipped.
void ExrFileData::setChannels(ErrorCode& result, const RIChannelList* list) {
  result.clear();
  if (!list) {
    result = ErrorCode("ExrFileData::setChannels", -1, "No channels specified");
    return;
  }
  if (width_ == 0 || height_ == 0) {
    result = ErrorCode("ExrFileData::setChannels", -2, "No resolution specified yet");
    return;
  }
  records_.clear();
  multipleDepth_ = 0;
  int depths = 0;
  for (int i = 0; i < list->count; ++i) {
    TUtils::RegionChannelCallback* cb = list->channels ? list->channels[i] : nullptr;
    if (!cb || !isFileChannel(cb->getFlags())) continue;
    if (cb->getAlias() == kExrIdDepth) ++depths;
    ChannelRecord r;
    r.index = i;
    r.kind = cb->getType();
    r.typeId = cb->getAlias();
    r.flags = cb->getFlags();
    r.name = cb->getName() ? cb->getName() : "";
    records_.push_back(std::move(r));
  }
  // With two or more depth channels none can claim the plain name "Z", so createHeaders places
  // them all by their own names.
  if (depths > 1) multipleDepth_ = 1;
  // buffers_ runs parallel to records_: writePart uses one index for both.
  buffers_.clear();
  buffers_.resize(records_.size());
}

int ExrFileData::linesPerChunk(Imf::Compression compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION: return 1;
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
  }
}

int ExrFileData::linesPerBand(int windowWidth, int windowHeight, Imf::Compression compression) {
  const int64_t lineBytes = std::max<int64_t>(int64_t(windowWidth) * 12, 1);
  int64_t lines = std::max<int64_t>(kBandBytes / lineBytes, 1);
  const int chunk = linesPerChunk(compression);
  // Rounds up to whole chunks so that a band does not end inside a compressed block. For a width
  // of 8192, a line is 98304 bytes, giving 341 lines; with ZIP's 16-line chunks that becomes 352,
  // if the window is that high.
  lines = (lines + chunk - 1) / chunk * chunk;
  return int(std::max<int64_t>(std::min<int64_t>(lines, windowHeight), 1));
}

// Sets the window as half-open bounds, the full image unless cropping is on and the alpha channel
// has storage for three floats at every pixel. Lit pixels at (10, 5) and (20, 8) give x 10 to 21
// and y 5 to 9.
void ExrFileData::computeDataWindow(TUtils::TkRegionData* region) {
  x0_ = 0, y0_ = 0, x1_ = region->getWidth(), y1_ = region->getHeight();
  if (!autoCrop_) return;
  const TUtils::RegionChannel* alpha = region->getChannel(region->findChannelByAlias(kExrIdAlpha));
  const int w = region->getWidth(), h = region->getHeight();
  if (!alpha || !alpha->buffer || alpha->buffer->elementSize() < 12 || alpha->buffer->capacity() < w * h) return;
  int minX = w, minY = h, maxX = -1, maxY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* p = static_cast<const float*>(alpha->buffer->getElement(y * w + x));
      if (std::fabs(p[0]) > kCropThreshold || std::fabs(p[1]) > kCropThreshold || std::fabs(p[2]) > kCropThreshold) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
  // When no pixel passes the threshold maxX stays -1 and the full window is kept, so the data
  // window does not come out empty.
  if (maxX >= 0) x0_ = minX, y0_ = minY, x1_ = maxX + 1, y1_ = maxY + 1;
}

// Finds or adds the header for a channel. In multi-part mode the name splits at its last dot:
// "light.diffuse" gives part "light" and layer "diffuse". Without a usable dot, a colour "diffuse"
// gets its own part and an empty layer, while a single-valued "mask" goes to the part "other" as
// layer "mask". In single-part mode the whole name is the layer.
int ExrFileData::getPart(const std::string& name, bool singleChannel, std::string& layer) {
  std::string partName;
  if (!multiPart_) {
    layer = name;
  } else {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
      partName = name.substr(0, dot);
      layer = name.substr(dot + 1);
    } else if (singleChannel) {
      partName = kOtherPart;
      layer = name;
    } else {
      partName = name;
      layer.clear();
    }
  }
  for (size_t i = 0; i < headers_.size(); ++i) {
    // Single-part mode has one header, so the first one found serves every channel.
    if (!multiPart_) return 0;
    if (headers_[i].name() == partName) return int(i);
  }
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(width_ - 1, height_ - 1));
  // OpenEXR windows include their last pixel, hence the -1 on the exclusive bounds.
  const Imath::Box2i data(Imath::V2i(x0_, y0_), Imath::V2i(x1_ - 1, y1_ - 1));
  Imf::Header header(display, data, pixelAspect_, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                     exrCompressionOfSetting(compression_));
  header.setType(Imf::SCANLINEIMAGE);
  if (multiPart_) header.setName(partName);
  headers_.push_back(std::move(header));
  return int(headers_.size()) - 1;
}

// Rebuilds the headers and gives each record its part and OpenEXR channel names. Depth (when there
// is just one), alpha and the main colour go to the main part under bare names; other channels go
// where getPart sends them. It must follow computeDataWindow, because getPart copies the window
// into each new header.
void ExrFileData::createHeaders() {
  headers_.clear();
  mainPart_ = -1;
  freeBuffers();
  std::string mainLayer;
  for (ChannelRecord& r : records_) {
    r.part = -1;
    r.componentCount = 0;
    std::string layer;
    bool toMain = false;
    const char* bare = nullptr;  // the one channel name of the main part's own channels
    if (r.kind == TUtils::kChannelFloat) {
      if (r.typeId == kExrIdDepth && !multipleDepth_)
        toMain = true, bare = "Z";
      else
        r.part = getPart(r.name, true, layer);
    } else if (r.kind == TUtils::kChannelColor) {
      if (r.typeId == kExrIdAlpha)
        toMain = true, bare = "A";
      else if (r.typeId == kExrIdColor)
        toMain = true;
      else
        r.part = getPart(r.name, false, layer);
    } else if (r.kind == TUtils::kChannelInt) {
      r.part = getPart(r.name, true, layer);
    } else if (r.kind == TUtils::kChannelVector2 || r.kind == TUtils::kChannelVector ||
               r.kind == TUtils::kChannelAColor) {
      r.part = getPart(r.name, false, layer);
    } else {
      continue;  // a kind without an element layout is not written
    }
    if (toMain) {
      // The main part is made when its first channel turns up, so in multi-part mode it may come
      // after layer parts; writeRegion allows for that.
      if (mainPart_ < 0) mainPart_ = getPart("", false, mainLayer);
      r.part = mainPart_;
      layer.clear();
    }
    const char* const* suffixes = nullptr;
    const int n = exrKindComponents(r.kind, &suffixes);
    if (bare) {
      r.components[0] = bare;
      r.componentCount = 1;
    } else if (n == 0) {
      r.components[0] = layer;
      r.componentCount = 1;
    } else {
      // Without a layer, the + 1 skips the suffix's dot: ".R" becomes "R", while layer "diffuse"
      // gives "diffuse.R".
      for (int c = 0; c < n; ++c) r.components[c] = layer.empty() ? suffixes[c] + 1 : layer + suffixes[c];
      r.componentCount = n;
    }
    const Imf::PixelType type = exrChannelPixelType(r.kind, r.flags, pixelType_);
    for (int c = 0; c < r.componentCount; ++c)
      headers_[size_t(r.part)].channels().insert(r.components[c], Imf::Channel(type));
  }
  if (headers_.empty()) return;
  Imf::Header& first = headers_[0];
  ErrorCode ignored;
  // The base version is named explicitly because this class's override only stores the camera; the
  // base one writes it into the first header, which exists by now.
  if (cameraSet_) ExrFileDataBase::setCameraInfo(ignored, &camera_);
  insertExtraAttributes(ignored, first, extraAttributes_.c_str(), "ExrFileData::createHeaders");
  insertTeskInfoAttributes(first, teskInfo_);
}

// Does nothing while a file is already created; close clears that flag. The headers must be
// complete, as the output file is constructed from them.
void ExrFileData::createFile(ErrorCode& result) {
  result.clear();
  if (fileCreated_) return;
  output_.reset();
  if (headers_.empty()) {
    result = ErrorCode("ExrFileData::createFile", -1, "Header not created yet");
    return;
  }
  try {
    ensureEXRThreadPool();
    output_ = std::make_unique<EXRMultiPartOutputFile>(fileName_.c_str(), headers_.data(), int(headers_.size()), false,
                                                       Imf::globalThreadCount());
    fileCreated_ = 1;
  } catch (const std::exception& e) {
    output_.reset();
    result = ErrorCode("ExrFileData::createFile", -1, "Error creating OpenExr file: %s", e.what());
  }
}

// Tells whether a record's storage can be copied in its expected layout. A record that fails gets
// no slice in writePart, though its channels stay declared in the header.
bool ExrFileData::recordWritten(const ChannelRecord& r, TUtils::TkRegionData* region) const {
  const TUtils::RegionChannel* ch = region->getChannel(r.index);
  if (!ch || !ch->buffer || !isFileChannel(ch->flags) || r.part < 0) return false;
  // The storage must hold the whole image in this record's element layout.
  const int es = TUtils::getChannelElementSize(r.kind);
  return es > 0 && ch->buffer->elementSize() == es &&
         int64_t(ch->buffer->capacity()) >= int64_t(region->getWidth()) * region->getHeight();
}

// Writes one part from top to bottom in bands. Each band is copied out of the region, converted in
// place and handed to OpenEXR as interleaved slices.
void ExrFileData::writePart(int part, int bandLines, TUtils::TkRegionData* region) {
  const int w = x1_ - x0_;
  const int imageWidth = region->getWidth();
  Imf::OutputPart out(*output_, part);
  for (int y = y0_; y < y1_; y += bandLines) {
    const int n = std::min(bandLines, y1_ - y);
    Imf::FrameBuffer fb;
    for (size_t i = 0; i < records_.size(); ++i) {
      const ChannelRecord& r = records_[i];
      if (r.part != part || !recordWritten(r, region)) {
        // Releases buffers left from the part written before, so band memory is held for one part
        // at a time.
        if (r.part != part) buffers_[i].reset();
        continue;
      }
      const int es = TUtils::getChannelElementSize(r.kind);
      const size_t lineBytes = size_t(w) * size_t(es);
      // Allocated at full band size on the first band and reused; the last band may fill less of
      // it.
      if (!buffers_[i]) buffers_[i].reset(new unsigned char[lineBytes * size_t(bandLines)]);
      unsigned char* band = buffers_[i].get();
      const TUtils::ChunkedArray* storage = region->getChannel(r.index)->buffer;
      for (int line = 0; line < n; ++line)
        storage->copyElements(band + size_t(line) * lineBytes, (y + line) * imageWidth + x0_, w);
      const size_t pixels = size_t(w) * size_t(n);
      // Averaging comes before the half conversion, since it reads the pixels as floats. Alpha is
      // then written from the first of the three equal components.
      if (r.kind == TUtils::kChannelColor && r.typeId == kExrIdAlpha)
        exrAverageTriples(reinterpret_cast<float*>(band), pixels);
      const Imf::PixelType type = exrChannelPixelType(r.kind, r.flags, pixelType_);
      if (type == Imf::HALF) exrFloatsToHalvesInPlace(reinterpret_cast<float*>(band), pixels * size_t(es / 4));
      for (int c = 0; c < r.componentCount; ++c)
        fb.insert(r.components[c],
                  Imf::Slice::Make(type, band + 4 * c, Imath::V2i(x0_, y), w, n, size_t(es), lineBytes));
    }
    out.setFrameBuffer(fb);
    // writePixels continues from the part's current scan line, so bands must go out in increasing
    // y without gaps.
    out.writePixels(n);
  }
}

// Runs the whole write in a fixed order: window, headers, file, then pixels. The size check comes
// first because the headers use the stored resolution while the copying uses the region's own
// width.
void ExrFileData::writeRegion(ErrorCode& result, TUtils::TkRegionData* region) {
  result.clear();
  if (!region) return;
  if (region->getWidth() != width_ || region->getHeight() != height_) {
    result = ErrorCode("ExrFileData::writeRegion", -1, "Region size (%i x %i) does not match the resolution (%i x %i)",
                       region->getWidth(), region->getHeight(), width_, height_);
    return;
  }
  computeDataWindow(region);
  createHeaders();
  createFile(result);
  // An empty header list ends here as an error from createFile, so headers_[0] below exists.
  if (result.error()) return;
  const int bandLines = linesPerBand(x1_ - x0_, y1_ - y0_, headers_[0].compression());
  const int parts = int(headers_.size());
  for (int i = 0; i < parts; ++i) {
    int part = i;
    // Swaps the main part with part 0 so its pixels are written first. With four parts and main
    // part 2, the order is 2, 1, 0, 3; the header order does not change.
    if (mainPart_ >= 1 && mainPart_ < parts) {
      if (i == 0) part = mainPart_;
      if (i == mainPart_) part = 0;
    }
    writePart(part, bandLines, region);
  }
  freeBuffers();
}
