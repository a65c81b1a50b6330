// The interfaces of the image-writer plugin: writing an image (per channel, tkimg or
// multichannel OpenEXR), the formats' save settings, the file-name format, the description of
// a multichannel image and the render information saved with it. The declaration order of
// each interface's operations is part of the interface.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "imageio/camerainfo.h"
#include "imageio/imagetypes.h"
#include "plugins/contract/paraminterfaces.h"
#include "plugins/contract/pluginbase.h"

class TeskInfoMap;

namespace TUtils {

class PixelBufferInterface;
class RegionChannelCallback;
class TkRegionData;

// writeImage flags.
enum ImageWriterFlags : int {
  kWriteFrameNumbered = 0x4,       // the file name gets the frame number
  kWriteNoAlphaIndex = 0x8,        // per-channel files get no alpha channel
  kWriteSkipAlpha = 0x2,           // per-channel files: alpha channels are not saved
  kWriteSkipColor = 0x20,          // per-channel files: the render colour is not saved
  kWriteMultichannelExr = 0x100,   // an .exr name writes one multichannel file
  kWriteColorCorrections = 0x200,  // colour corrections are applied
};

class ImageWriterInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2005120902u, "EXT_IMAGE_WRITER_INTERFACE")
  virtual void writeImage(ErrorCode& error, const char* fileName, int filterIndex, PixelBufferInterface* source,
                          int flags, int frame) = 0;
  virtual void makeFileName(const char* fileName, void* unused, int flags, int frame, char* out, int outSize) = 0;
  virtual int getNumFormats() = 0;
  virtual bool getFormatInfo(int index, ImageFilterEntry* out) = 0;
};

// The camera as the OpenEXR writer keeps it: whether it is present, and the record.
struct ExrCameraSetting {
  int present;
  CameraInfo info;
};
static_assert(sizeof(ExrCameraSetting) == 108, "camera setting layout");

class ExrSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2007020801u, "EXT_EXRSETTINGS")
  virtual void setCompression(int value) = 0;
  virtual void setBitsPerChannel(int value) = 0;
  virtual void setExtraAttributes(const CharString& text) = 0;
  virtual void setCamera(const ExrCameraSetting& camera) = 0;
  virtual int getCompression() = 0;
  virtual int getBitsPerChannel() = 0;
  virtual CharString getExtraAttributes() = 0;
  virtual void getCamera(ExrCameraSetting& out) = 0;
};

class FileNameFormatInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2007101701u, "EXT_IMAGE_WRITER_FILENAME_FORMAT")
  virtual void setSeparator(char separator) = 0;
  virtual void setDigits(int digits) = 0;
  // Per-channel files go into a folder named after their channel.
  virtual void setSubFolders(int on) = 0;
  // The colour channel goes into a folder of its own as well.
  virtual void setColorInSubFolder(int on) = 0;
};

class PngSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2007111501u, "EXT_PNGSETTINGS")
  virtual void setCompressionLevel(int value) = 0;
  virtual void setBitsPerChannel(int value) = 0;
  virtual int getCompressionLevel() = 0;
  virtual int getBitsPerChannel() = 0;
};

class JpegSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2007111505u, "EXT_JPEGSETTINGS")
  virtual void setQuality(int value) = 0;
  virtual int getQuality() = 0;
};

class TiffSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2008012306u, "EXT_TIFFSETTINGS")
  virtual void setBitsPerChannel(int value) = 0;
  virtual int getBitsPerChannel() = 0;
  virtual void setContiguous(int value) = 0;
  virtual int getContiguous() = 0;
};

class SgiSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2010050702u, "EXT_SGISETTINGS")
  virtual void setBitsPerChannel(int value) = 0;
  virtual int getBitsPerChannel() = 0;
};

// The scene information saved with an image.
struct SceneInfoSetting {
  int value;
  const char* text;
};

class RawImageSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2010081801u, "EXT_RAW_IMAGE_SETTINGS")
  virtual void setHeaderFlags(int flags) = 0;
  virtual void setWidth(int width) = 0;
  virtual void setHeight(int height) = 0;
  virtual void setPixelAspect(float aspect) = 0;
  virtual void setRegion(const int region[5]) = 0;
  virtual void setTileInfo0(int value) = 0;
  virtual void setTileInfo1(int value) = 0;
  virtual void setTileInfo2(int value) = 0;
  // Copies count and pointers; a null list empties it.
  virtual void setChannelList(int count, RegionChannelCallback* const* channels) = 0;
  virtual void setCameraInfo(const CameraInfo* info) = 0;
  virtual void setRegionData(TkRegionData* region) = 0;
  virtual int getHeaderFlags() = 0;
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  virtual float getPixelAspect() = 0;
  virtual const int* getRegion() = 0;
  virtual int getTileInfo0() = 0;
  virtual int getTileInfo1() = 0;
  virtual int getTileInfo2() = 0;
  virtual int getChannelList(RegionChannelCallback* const** channels) = 0;
  virtual const CameraInfo* getCameraInfo() = 0;
  virtual TkRegionData* getRegionData() = 0;
  // The text is copied; null clears it.
  virtual void setSceneInfo(int value, const char* text) = 0;
  virtual SceneInfoSetting getSceneInfo() = 0;
};

class TgaSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2010110901u, "EXT_TGASETTINGS")
  virtual void setImageType(int value) = 0;
};

class ColorCorrectionSettingsInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2014100901u, "EXT_COLOR_CORRECTION_SETTINGS")
  virtual void setWriteColorCorrections(int on) = 0;
};

class TeskInfoInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(2015111116u, "EXT_TESK_INFO")
  // Copies map into the process-wide render-information map.
  virtual void setTeskInfo(const TeskInfoMap& map) = 0;
  // Fills out with a copy of it.
  virtual void getTeskInfo(TeskInfoMap& out) = 0;
};

}  // namespace TUtils
