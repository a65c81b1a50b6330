// Reading channels back in ordinary pixel formats: the format codes and their sizes, the
// pixel-row filters a caller may hand in, the pixel-buffer interfaces of the region data,
// and the conversion of one channel's rectangle into a pixel buffer.
#pragma once

#include <cstdint>

#include "foundation/valuehelpers.h"
#include "plugins/contract/paraminterfaces.h"
#include "plugins/contract/pluginbase.h"
#include "plugins/contract/valuetypes.h"

namespace TUtils {

struct RegionChannel;
struct ChannelInfo;

// Pixel format codes. Components are stored in native (little-endian) byte order; alpha is
// always last. 103, 202 and 302 have sizes but no conversion; other codes are refused.
enum PixelFormat {
  kPixelGrey8 = 100,
  kPixelGrey16 = 101,
  kPixelGreyInt32 = 102,  // integer channels only
  kPixelGreyReserved = 103,
  kPixelGreyFloat = 104,
  kPixelRGB8 = 200,
  kPixelRGB16 = 201,
  kPixelRGBReserved = 202,
  kPixelRGBFloat = 203,  // always R, G, B
  kPixelRGBA8 = 300,
  kPixelRGBA16 = 301,
  kPixelRGBAReserved = 302,
  kPixelRGBAFloat = 303,  // always R, G, B, A
};

// Bytes per pixel of a format code; 0 for codes not in the table.
int getPixelFormatSize(int format);

// The order argument of getPixels that selects B, G, R (and A last).
inline constexpr int kPixelOrderBlueFirst = 1;
// The mode of getPixels that reads vector channels raw; every other mode maps their
// components from -1..1 to 0..1 for display.
inline constexpr int kPixelModeRawVectors = 2;

// A caller's per-row processing of colour channels (types 2 and 6) during getPixels. The
// declaration order of the virtual operations is part of the interface.
class PixelRowFilter {
 public:
  virtual ~PixelRowFilter() = default;
  // May change count colours, and their alphas when alphas is not null, in place. (x, y) is
  // the image position of the first pixel; flag is (mode != 0).
  virtual void process(Color* colors, Color* alphas, int count, int x, int y, bool flag) = 0;
  // Called once before the first row (with 1, 0) and once after the last (with 1).
  virtual void begin(int a, int b) = 0;
  virtual void end(int a) = 0;
};

// The pixel-buffer face of a region of rendered pixels. The declaration order of the
// virtual operations is part of the interface (callers outside the program use it).
class PixelBufferInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2005120901u, "EXT_PIXEL_BUFFER_INTERFACE")

  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // Writes the rectangle of colorChannel (with alphaChannel as its alpha, below 0 for none)
  // into buffer (bufferSize bytes) in format; 1 on success, 0 on rejection. order 1 selects
  // blue-first order. As the form with mode, with mode 1.
  virtual int getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize,
                        void* buffer, int order, int numFilters, PixelRowFilter** filters) = 0;
  virtual int getNumChannels() = 0;
  // 1 and out filled for an index in range; 0 otherwise, out untouched.
  virtual int getChannelInfo(int index, ChannelInfo* out) = 0;
  // The highest index with that alias, -1 when none.
  virtual int findChannelByAlias(int alias) = 0;
};

class PixelBufferInterface2 : public PixelBufferInterface {
 public:
  TK_INTERFACE_IDENTITY(2010111001u, "EXT_PIXEL_BUFFER_INTERFACE2")

  using PixelBufferInterface::getPixels;
  // mode 2 reads vector channels raw; filters receive flag = (mode != 0).
  virtual int getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize,
                        void* buffer, int order, int numFilters, PixelRowFilter** filters, int mode) = 0;
};

class PixelBufferInterface3 : public PixelBufferInterface2 {
 public:
  TK_INTERFACE_IDENTITY(2016060856u, "EXT_PIXEL_BUFFER_INTERFACE3")

  // The channel's flags; 0 for an index out of range.
  virtual int getChannelFlags(int index) = 0;
  // The highest index with exactly that name; -1 when none or name is null.
  virtual int findChannelByName(const char* name) = 0;
};

// Where getPixels reads from: the colour channel, the alpha channel or null, and the pixel
// grid (width x height) that both channels' buffers hold in row order.
struct PixelSource {
  const RegionChannel* color;
  const RegionChannel* alpha;
  int gridWidth;
  int gridHeight;
};

// The body of getPixels: checks the request against the grid, the format table, the buffer
// and the channels' buffers, then writes region of source.color into buffer. An alpha
// channel whose buffer cannot be read as alpha counts as none. filters may be null; null
// entries are skipped. Returns 1 on success, 0 on rejection (nothing written, no filter
// called). The reserved codes 103, 202 and 302, and 102 for channels that are not integer,
// succeed and write nothing.
int readChannelPixels(const PixelSource& source, const ImageRegion* region, int format, int bufferSize, void* buffer,
                      int order, int numFilters, PixelRowFilter** filters, int mode);

}  // namespace TUtils
