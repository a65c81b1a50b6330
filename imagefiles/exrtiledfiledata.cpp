// The tiled OpenEXR render-image writer: one tile per render bucket.
#include "imagefiles/exrtiledfiledata.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "imageio/exrfiles.h"
#include "imageio/exrthreadpool.h"
#include "output/regiondata.h"

using TUtils::ErrorCode;

// Writes a render image bucket by bucket into a tiled OpenEXR file. setChannels turns the channel
// list into a header and a table of component names, create opens the file from that header, and
// writeRegion checks a bucket against the table and the tile grid before writing it. The table
// keeps the list's order, so one index finds a channel in the list, the region data and its
// scratch buffer. The resolution has to be set before setChannels and the tile size before create.
// close drops the header, so the next file starts again with setChannels.
ExrTiledFileData::ExrTiledFileData() = default;

ExrTiledFileData::~ExrTiledFileData() {
  ErrorCode ignored;
  close(ignored);
}

void ExrTiledFileData::setChannels(ErrorCode& result, const RIChannelList* list) {
  result.clear();
  if (!list) {
    result = ErrorCode("ExrTiledFileData::setChannels", -1, "No channels specified");
    return;
  }
  if (width_ == 0 || height_ == 0) {
    result = ErrorCode("ExrTiledFileData::setChannels", -2, "No resolution specified yet");
    return;
  }
  headers_.clear();
  // A first element of -1 means no region was set. It stays -1 after the whole image is filled in,
  // so a later call with another resolution fills it in anew.
  if (renderRegion_[0] == -1) {
    renderRegion_[1] = 0, renderRegion_[2] = 0, renderRegion_[3] = width_, renderRegion_[4] = height_;
  }
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(width_ - 1, height_ - 1));
  // OpenEXR windows include their last pixel, hence the - 1: a region at x 10 that is 100 wide
  // spans 10 to 109.
  const Imath::Box2i data(Imath::V2i(renderRegion_[1], renderRegion_[2]),
                          Imath::V2i(renderRegion_[1] + renderRegion_[3] - 1, renderRegion_[2] + renderRegion_[4] - 1));
  headers_.emplace_back(display, data, pixelAspect_, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                        exrCompressionOfSetting(compression_));
  Imf::Header& header = headers_[0];

  multipleDepth_ = 0;
  int depths = 0;
  // Entries that are not written keep their default Channel instead of being left out, because
  // writeRegion and fillTileSlices look channels up by list index.
  channels_.assign(size_t(std::max(list->count, 0)), Channel());
  for (int i = 0; i < list->count; ++i) {
    TUtils::RegionChannelCallback* cb = list->channels ? list->channels[i] : nullptr;
    if (!cb || !isFileChannel(cb->getFlags())) continue;
    Channel& ch = channels_[size_t(i)];
    ch.kind = cb->getType();
    ch.typeId = cb->getAlias();
    ch.flags = cb->getFlags();
    ch.written = TUtils::getChannelElementSize(ch.kind) > 0;
    // Depth channels are counted in a pass of their own, since the naming below depends on whether
    // there is a second one.
    if (ch.written && ch.typeId == kExrIdDepth) ++depths;
  }
  if (depths > 1) multipleDepth_ = 1;
  buffers_.clear();
  buffers_.resize(channels_.size());

  for (int i = 0; i < list->count; ++i) {
    Channel& ch = channels_[size_t(i)];
    if (!ch.written) continue;
    const char* n = list->channels[i]->getName();
    const std::string name = n ? n : "";
    const char* const* suffixes = nullptr;
    const int count = exrKindComponents(ch.kind, &suffixes);
    if (ch.kind == TUtils::kChannelColor && ch.typeId == kExrIdColor) {
      ch.components[0] = "R", ch.components[1] = "G", ch.components[2] = "B";
      ch.componentCount = 3;
    } else if (ch.kind == TUtils::kChannelColor && ch.typeId == kExrIdAlpha) {
      ch.components[0] = "A";
      ch.componentCount = 1;
    } else if (count == 0) {
      // A lone float depth channel is called Z; with two or more, each keeps its own name, as they
      // cannot share one.
      ch.components[0] = ch.kind == TUtils::kChannelFloat && ch.typeId == kExrIdDepth && !multipleDepth_ ? "Z" : name;
      ch.componentCount = 1;
    } else {
      for (int c = 0; c < count; ++c) ch.components[c] = name + suffixes[c];
      ch.componentCount = count;
    }
    const Imf::PixelType type = exrChannelPixelType(ch.kind, ch.flags, pixelType_);
    // fillTileSlices derives the type from the same three values. Header and slices have to agree,
    // or OpenEXR rejects the frame buffer.
    for (int c = 0; c < ch.componentCount; ++c) header.channels().insert(ch.components[c], Imf::Channel(type));
  }
}

void ExrTiledFileData::create(ErrorCode& result) {
  result.clear();
  if (fileCreated_) return;
  output_.reset();
  if (variableBuckets_) {
    result = ErrorCode("ExrTiledFileData::create", -1, "Tiled OpenExr does not support variable bucket size");
    return;
  }
  if (headers_.empty()) {
    result = ErrorCode("ExrTiledFileData::create", -1, "Header not created yet");
    return;
  }
  try {
    // Opening the file writes the header, so the tile size has to be in it by now.
    headers_[0].setTileDescription(
        Imf::TileDescription(unsigned(tileWidth_), unsigned(tileHeight_), Imf::ONE_LEVEL, Imf::ROUND_DOWN));
    ensureEXRThreadPool();
    output_ = std::make_unique<EXRTiledOutputFile>(fileName_.c_str(), headers_[0], Imf::globalThreadCount());
    // Set only once the file is open, so a failed create can be tried again with the same header.
    fileCreated_ = 1;
  } catch (const std::exception& e) {
    output_.reset();
    result = ErrorCode("ExrTiledFileData::create", -1, "Error creating OpenExr file: %s", e.what());
  }
}

void ExrTiledFileData::fillTileSlices(Imf::FrameBuffer& fb, TUtils::TkRegionData* region) {
  int rect[6];
  region->getRegion(rect);
  const int x0 = rect[0], y0 = rect[1], w = rect[4], h = rect[5];
  const size_t pixels = size_t(w) * size_t(h);
  for (size_t i = 0; i < channels_.size(); ++i) {
    const Channel& ch = channels_[i];
    const TUtils::RegionChannel* rc = region->getChannel(int(i));
    if (!ch.written || !rc || !rc->buffer || !isFileChannel(rc->flags)) continue;
    const int es = TUtils::getChannelElementSize(ch.kind);
    // Allocated on first use for a full tile and then reused; smaller tiles at the edge fill only
    // the front of it.
    if (!buffers_[i]) buffers_[i].reset(new unsigned char[size_t(tileWidth_) * size_t(tileHeight_) * size_t(es)]);
    unsigned char* tile = buffers_[i].get();
    rc->buffer->copyElements(tile, 0, int(pixels));
    // Alpha arrives as three floats per pixel but is stored as the one component A, whose slice
    // reads the first float of each element.
    if (ch.kind == TUtils::kChannelColor && ch.typeId == kExrIdAlpha)
      exrAverageTriples(reinterpret_cast<float*>(tile), pixels);
    const Imf::PixelType type = exrChannelPixelType(ch.kind, ch.flags, pixelType_);
    // Halves stay in the 4-byte places of their floats, so the slices below step by the float
    // element size for both types: with three floats, es is 12 and component 2 starts at byte 8.
    if (type == Imf::HALF) exrFloatsToHalvesInPlace(reinterpret_cast<float*>(tile), pixels * size_t(es / 4));
    for (int c = 0; c < ch.componentCount; ++c)
      fb.insert(ch.components[c],
                Imf::Slice::Make(type, tile + 4 * c, Imath::V2i(x0, y0), w, h, size_t(es), size_t(w) * size_t(es)));
  }
}

void ExrTiledFileData::writeRegion(ErrorCode& result, TUtils::TkRegionData* region) {
  result.clear();
  if (!region || tileWidth_ == 0 || tileHeight_ == 0) return;
  if (!output_) {
    result = ErrorCode("ExrTiledFileData::writeRegion", -1, "File not created yet");
    return;
  }
  // The region's channels must be the list's, in order and layout, and its storage must hold
  // the bucket: anything else is refused rather than written.
  if (region->channelCount() != int(channels_.size())) {
    result = ErrorCode("ExrTiledFileData::writeRegion", -1, "Region data has %i channels, the file %i",
                       region->channelCount(), int(channels_.size()));
    return;
  }
  int rect[6];
  region->getRegion(rect);
  for (size_t i = 0; i < channels_.size(); ++i) {
    const TUtils::RegionChannel* rc = region->getChannel(int(i));
    if (!channels_[i].written || !rc->buffer || !isFileChannel(rc->flags)) continue;
    if (rc->type != channels_[i].kind || rc->buffer->elementSize() != TUtils::getChannelElementSize(rc->type) ||
        int64_t(rc->buffer->capacity()) < int64_t(rect[4]) * rect[5]) {
      result = ErrorCode("ExrTiledFileData::writeRegion", -1, "Region data channel %i does not match the file", int(i));
      return;
    }
  }
  // With the region at x 100 and 64-pixel tiles, a bucket at 164 gives (164 - 100) / 64 = column
  // 1. One at 170 gives column 1 too, and the comparison with the tile's window then refuses it.
  const int column = (rect[0] - renderRegion_[1]) / tileWidth_;
  const int row = (rect[1] - renderRegion_[2]) / tileHeight_;
  const Imath::Box2i box = output_->dataWindowForTile(column, row, 0);
  if (box.min.x != rect[0] || box.min.y != rect[1] || box.max.x + 1 != rect[2] || box.max.y + 1 != rect[3]) {
    result = ErrorCode("ExrTiledFileData::writeRegion", -1,
                       "Region data ((%i, %i)-(%i, %i)) and tile size ((%i, %i)-(%i, %i)) do not match", rect[0],
                       rect[1], rect[2], rect[3], box.min.x, box.min.y, box.max.x + 1, box.max.y + 1);
    return;
  }
  Imf::FrameBuffer fb;
  fillTileSlices(fb, region);
  // The slices point into buffers_, so the pixels have to stay there until writeTile has taken
  // them.
  output_->setFrameBuffer(fb);
  output_->writeTile(column, row, 0);
}

void ExrTiledFileData::close(ErrorCode& result) {
  result.clear();
  try {
    closeInput();
    closeEXRFile(output_);
  } catch (const std::exception& e) {
    result = ErrorCode("ExrTiledFileData::close", -1, "Error closing OpenExr file: %s", e.what());
  }
  // Reached after a failed close too, so the object still returns to its unopened state.
  output_.reset();
  headers_.clear();
  freeBuffers();
  fileCreated_ = 0;
}
