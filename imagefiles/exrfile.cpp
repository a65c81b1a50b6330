// The OpenEXR render-image file: delegation to its data object, and the reader.
#include "imagefiles/exrfile.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "imagefiles/exrchannelgroups.h"
#include "imagefiles/exrfiledata.h"
#include "imagefiles/exrregionchannelcallback.h"
#include "imagefiles/exrtiledfiledata.h"
#include "imagefiles/rifilecallback.h"
#include "imageio/exrfiles.h"
#include "imageio/imagetypes.h"
#include "output/chunkedarray.h"
#include "output/regiondata.h"

using TUtils::ErrorCode;

// A kind other than tiled or multi-part gives single-part data. A failed construction does not
// escape: data_ stays empty, and the other methods test it before use.
ExrFile::ExrFile(int kind) : kind_(kind) {
  try {
    if (kind == kExrTiled)
      data_ = std::make_unique<ExrTiledFileData>();
    else
      data_ = std::make_unique<ExrFileData>(kind == kExrMultiPart);
  } catch (...) {
    data_.reset();
  }
}

// Defined here, where the data classes are complete, because the smart pointer needs the full type
// to delete its object.
ExrFile::~ExrFile() = default;

// Records the name only. The output file is not created until WTRegion calls create on the data
// object, which leaves room for the WT setters in between.
ErrorCode ExrFile::Create(const char* fileName, PStream*) {
  if (!data_) return ErrorCode("ExrFile::Create", -1, "Cannot create exr file data");
  data_->setFileName(fileName);
  return ErrorCode();
}

// Unlike Create, this opens the file at once. It has to succeed before ReadFile, which takes its
// input file from the same data object.
ErrorCode ExrFile::Open(const char* fileName, PStream*) {
  if (!data_) return ErrorCode("ExrFile::Open", -1, "Cannot create exr file data");
  data_->setFileName(fileName);
  ErrorCode result;
  data_->open(result);
  return result;
}

ErrorCode ExrFile::Close() {
  ErrorCode result;
  if (data_) data_->close(result);
  return result;
}

// The flags argument is used as the number of bits per channel.
ErrorCode ExrFile::WriteHeader(int flags) {
  if (data_) data_->setBitsPerChannel(flags);
  return ErrorCode();
}

ErrorCode ExrFile::WTResolution(int width, int height, float pixelAspect) {
  if (data_) data_->setResolution(width, height, pixelAspect);
  return ErrorCode();
}

// Tile information reaches the data object only for the tiled kind; other kinds accept the call
// and report success.
ErrorCode ExrFile::WTTileInfo(int a, int b, int c) {
  if (data_ && kind_ == kExrTiled) data_->setTileInfo(a, b, c);
  return ErrorCode();
}

// A null region or missing data object returns success with nothing written. Otherwise create runs
// before every region, and an error from it is wrapped and returned before any pixel is written.
// Exceptions are turned into error codes, so none of the two caught types reaches the caller.
ErrorCode ExrFile::WTRegion(TUtils::TkRegionData* region, int, int, int) {
  ErrorCode result;
  if (!region || !data_) return result;
  try {
    data_->create(result);
    if (result.error()) return ErrorCode(result, "ExrFile::WTRegion", -1, "Error creating OpenExr file");
    data_->writeRegion(result, region);
  } catch (const std::exception& e) {
    result = kind_ == kExrTiled ? ErrorCode("ExrFile::WTRegion", -1, "Error writing tile to .exr file: %s", e.what())
                                : ErrorCode("ExrFile::WTRegion", -1, "Error writing .exr file: %s", e.what());
  } catch (const TUtils::ExceptionMsg& e) {  // the program's allocator running out
    result = ErrorCode("ExrFile::WTRegion", -1, "Error writing .exr file: %s", e.getMessage());
  }
  return result;
}

ErrorCode ExrFile::WTChannelInfo(const RIChannelList* list) {
  ErrorCode result;
  if (data_) data_->setChannels(result, list);
  return result;
}

// Describes the channels from the region itself by wrapping each in a temporary callback. Null
// channels are skipped, so the list can be shorter than channelCount().
ErrorCode ExrFile::WTChannelInfo(TUtils::TkRegionData* region) {
  if (!region) return ErrorCode("ExrFile::WTChannelInfo", -1, "No region data specified");
  if (!data_) return ErrorCode("ExrFile::WTChannelInfo", -1, "EXR data not created");
  // The callbacks are held by pointer so that their addresses stay fixed while this vector grows;
  // list keeps those raw addresses, and both live until setChannels has returned.
  std::vector<std::unique_ptr<ExrRegionChannelCallback>> owned;
  std::vector<TUtils::RegionChannelCallback*> list;
  for (int i = 0; i < region->channelCount(); ++i) {
    const TUtils::RegionChannel* ch = region->getChannel(i);
    if (!ch) continue;
    owned.push_back(std::make_unique<ExrRegionChannelCallback>(ch->type, ch->alias, ch->name));
    list.push_back(owned.back().get());
  }
  const RIChannelList channels{int(list.size()), list.data()};
  ErrorCode result;
  data_->setChannels(result, &channels);
  return result;
}

ErrorCode ExrFile::WTCameraInfo(const CameraInfo* info) {
  ErrorCode result;
  if (data_) data_->setCameraInfo(result, info);
  return result;
}

ErrorCode ExrFile::WTTeskInfo(const TeskInfoMap* map) {
  ErrorCode result;
  if (data_ && map) data_->setTeskInfo(result, *map);
  return result;
}

ErrorCode ExrFile::WTRenderRegion(const int region[kRenderRegionValues]) {
  if (data_ && kind_ == kExrTiled) data_->setRenderRegion(region);
  return ErrorCode();
}

// Null or empty text is ignored, so it does not clear attributes set earlier.
ErrorCode ExrFile::WTExtraAttributes(const char* text) {
  ErrorCode result;
  if (data_ && text && *text) data_->setExtraAttributes(result, text);
  return result;
}

// Scene information is accepted and dropped; callers still get success.
ErrorCode ExrFile::WTSceneInfo(const SceneInfoRecord*) { return ErrorCode(); }

ErrorCode ExrFile::WTStampText(const char* text) {
  ErrorCode result;
  if (data_ && text && *text) data_->setStampText(result, text);
  return result;
}

ErrorCode ExrFile::WTExtraValue(int value) {
  if (data_) data_->setExtraValue(value);
  return ErrorCode();
}

namespace {

// The band of the reader's arrays: one chunk of 32 MiB.
constexpr int kReadChunkBytes = 0x2000000;

// Reads the group's components into elements of the display window; pixels outside the data
// window stay 0.
void readGroup(Imf::InputFile& file, const ExrChannelGroup& group, int components, TUtils::ChunkedArray& array) {
  // Both windows have inclusive corners, hence the + 1 in every size: 0 to 159 is 160 pixels.
  const Imath::Box2i display = file.header().displayWindow();
  const Imath::Box2i data = file.header().dataWindow();
  const int width = display.max.x - display.min.x + 1, height = display.max.y - display.min.y + 1;
  const int es = components * 4;
  // The lines that fit one chunk. For width 1920 and 3 components a line takes 23040 bytes, so a
  // band has 33554432 / 23040 = 1456 lines. The product is 64-bit to avoid overflow, and the
  // minimum of 1 keeps the band loop advancing.
  const int bandLines = std::max(1, int(kReadChunkBytes / (int64_t(width) * es)));
  // Columns and lines of the display window that the data window covers.
  const int cx0 = std::max(display.min.x, data.min.x), cx1 = std::min(display.max.x, data.max.x);
  // The library writes whole data-window rows, including columns outside the display window, so
  // the line buffer must have the data window's width.
  const int dataWidth = data.max.x - data.min.x + 1;
  std::vector<float> lineBuffer;
  std::vector<unsigned char> zero(size_t(width) * size_t(es), 0);
  for (int b = 0; b < height; b += bandLines) {
    const int n = std::min(bandLines, height - b);
    // The band is zeroed before the overlap test, so that bands and margins without file data are
    // still defined.
    for (int line = 0; line < n; ++line) array.copyElementsFrom(zero.data(), (b + line) * width, width);
    const int y0 = std::max(display.min.y + b, data.min.y), y1 = std::min(display.min.y + b + n - 1, data.max.y);
    if (y0 > y1 || cx0 > cx1) continue;
    const int rows = y1 - y0 + 1;
    lineBuffer.assign(size_t(dataWidth) * size_t(rows) * size_t(components), 0.0f);
    // The named components fill the element's slots in order; a channel named twice (the
    // alpha group's "A") is read once and copied into its other slots.
    Imf::FrameBuffer fb;
    int readSlot[3] = {-1, -1, -1};  // per slot: the slot it copies, or -1 when read itself
    int slotOfComponent[3] = {-1, -1, -1};
    int slots = 0;
    for (int c = 0; c < 3 && slots < components; ++c) {
      if (group.components[c].empty()) continue;
      // Slots are packed: a group with only G and B puts G in slot 0 and B in slot 1.
      const int slot = slotOfComponent[c] = slots++;
      // Searching down to 0 leaves the lowest matching slot, which is one that is really read. For
      // alpha, slot 2 first finds slot 1 and then settles on slot 0.
      for (int k = c - 1; k >= 0; --k)
        if (slotOfComponent[k] >= 0 && group.components[k] == group.components[c]) readSlot[slot] = slotOfComponent[k];
      if (readSlot[slot] >= 0) continue;
      // A frame buffer holds one slice per name, so a second insert would replace the first;
      // repeated names are skipped above. The slice's origin is the data window's left column and
      // y0, because the library addresses pixels by file coordinates.
      fb.insert(group.components[c], Imf::Slice::Make(Imf::FLOAT, lineBuffer.data() + slot, Imath::V2i(data.min.x, y0),
                                                      dataWidth, rows, size_t(es), size_t(dataWidth) * size_t(es)));
    }
    // Set anew for each band, since the origin and the number of rows change with y0.
    file.setFrameBuffer(fb);
    file.readPixels(y0, y1);
    for (int slot = 0; slot < components; ++slot) {
      if (readSlot[slot] < 0) continue;
      for (size_t p = 0; p < size_t(dataWidth) * size_t(rows); ++p)
        lineBuffer[p * components + slot] = lineBuffer[p * components + size_t(readSlot[slot])];
    }
    for (int y = y0; y <= y1; ++y) {
      // The source is offset from the data window, the target from the display window. With
      // display columns 0 to 99 and data columns -10 to 49, cx0 is 0: copying starts at source
      // column 10 and puts 50 pixels at target column 0.
      const float* src = lineBuffer.data() + (size_t(y - y0) * dataWidth + size_t(cx0 - data.min.x)) * components;
      array.copyElementsFrom(src, (y - display.min.y) * width + (cx0 - display.min.x), cx1 - cx0 + 1);
    }
  }
}

}  // namespace

// Calls back in a fixed order: resolution, channel count, the info of every group, then the pixels
// group by group. A zero answer at any step ends the read with kExrReadRefused. It returns 0 when
// everything was delivered, including for a file with no groups.
int ExrFile::ReadFile(RIFileCallback* callback) {
  EXRInputFile* file = data_ ? data_->inputFile() : nullptr;
  if (!file || !callback) return kExrReadNoFile;
  try {
    const Imf::Header& header = file->header();
    const Imath::Box2i display = header.displayWindow();
    // Widened before subtracting, as corners far apart would overflow an int. The clamp to 1 hides
    // an inverted window, so the corners are also compared directly below.
    const int64_t w = std::max<int64_t>(int64_t(display.max.x) - display.min.x + 1, 1);
    const int64_t h = std::max<int64_t>(int64_t(display.max.y) - display.min.y + 1, 1);
    if (display.max.x < display.min.x || display.max.y < display.min.y || w > kMaxImageSide || h > kMaxImageSide ||
        w * h > kMaxImagePixels)
      return kExrReadTooLarge;
    const int width = int(w), height = int(h);
    if (!callback->onResolution(width, height, header.pixelAspectRatio())) return kExrReadRefused;
    const std::vector<ExrChannelGroup> groups = groupEXRChannels(header.channels());
    if (!callback->onChannelCount(int(groups.size()))) return kExrReadRefused;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (!callback->onChannelInfo(int(i), groups[i].kind(), exrChannelTypeOfName(groups[i].name.c_str()),
                                   groups[i].name.c_str()))
        return kExrReadRefused;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      const int kind = groups[i].kind();
      // Must agree with the number of filled components, since readGroup packs them into this many
      // slots: kind 1 takes one, kind 3 two, and kinds 2 and 5 three.
      const int components = kind == 1 ? 1 : (kind == 3 ? 2 : 3);
      // A fresh array for each group keeps one group's pixels in memory at a time. It is destroyed
      // at the end of the iteration, so the callback must take what it needs before returning.
      TUtils::ChunkedArray array(components * 4, kReadChunkBytes);
      if (!array.resize(width * height, components * 4, kReadChunkBytes, width)) return kExrReadTooLarge;
      readGroup(*file, groups[i], components, array);
      if (!callback->onChannelData(&array, width * height, int(i), 0, 0, width, height, 0, 0)) return kExrReadRefused;
    }
  } catch (const std::exception&) {
    return kExrReadFailed;
  } catch (const TUtils::ExceptionMsg&) {
    return kExrReadTooLarge;
  }
  return 0;
}
