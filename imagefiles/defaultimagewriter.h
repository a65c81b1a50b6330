// DefaultImageWriter: the image library's writer plugin. Through its eleven interfaces a
// client sets the process-wide save settings, describes a multichannel image and has it
// written as per-channel image files, one tkimg file or one multichannel OpenEXR file.
#pragma once

#include <vector>

#include "imagefiles/imagewriterinterfaces.h"

namespace TUtils {

// The process-wide description of the multichannel image the savers write.
struct RawImageSettings {
  int headerFlags = 0;
  int width = 0;
  int height = 0;
  float pixelAspect = 0.0f;
  int region[5] = {};
  int tileInfo[3] = {};
  std::vector<RegionChannelCallback*> channels;
  CameraInfo camera{};
  int sceneValue = 0;
  CharString sceneText;
  TkRegionData* regionData = nullptr;
};
RawImageSettings& rawImageSettings();

// The ExrFile kind a multichannel .exr is written as (single-part unless set otherwise).
extern int exrMultichannelKind;

// The settings interfaces share operation names (bits per channel, for one), so each is
// implemented by a face of its own; the settings are process-wide, the faces hold nothing.
namespace writerfaces {

class ExrSettings : public ExrSettingsInterface {
 public:
  void setCompression(int value) override;
  void setBitsPerChannel(int value) override;
  void setExtraAttributes(const CharString& text) override;
  void setCamera(const ExrCameraSetting& camera) override;
  int getCompression() override;
  int getBitsPerChannel() override;
  CharString getExtraAttributes() override;
  void getCamera(ExrCameraSetting& out) override;
};

class PngSettings : public PngSettingsInterface {
 public:
  void setCompressionLevel(int value) override;
  void setBitsPerChannel(int value) override;
  int getCompressionLevel() override;
  int getBitsPerChannel() override;
};

class JpegSettings : public JpegSettingsInterface {
 public:
  void setQuality(int value) override;
  int getQuality() override;
};

class TiffSettings : public TiffSettingsInterface {
 public:
  void setBitsPerChannel(int value) override;
  int getBitsPerChannel() override;
  void setContiguous(int value) override;
  int getContiguous() override;
};

class SgiSettings : public SgiSettingsInterface {
 public:
  void setBitsPerChannel(int value) override;
  int getBitsPerChannel() override;
};

class TgaSettings : public TgaSettingsInterface {
 public:
  void setImageType(int value) override;
};

}  // namespace writerfaces

class DefaultImageWriter : public PluginBase,
                           public ImageWriterInterface,
                           public writerfaces::ExrSettings,
                           public FileNameFormatInterface,
                           public writerfaces::PngSettings,
                           public writerfaces::JpegSettings,
                           public writerfaces::TiffSettings,
                           public writerfaces::SgiSettings,
                           public RawImageSettingsInterface,
                           public writerfaces::TgaSettings,
                           public ColorCorrectionSettingsInterface,
                           public TeskInfoInterface {
 public:
  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  // Image writing.
  void writeImage(ErrorCode& error, const char* fileName, int filterIndex, PixelBufferInterface* source, int flags,
                  int frame) override;
  void makeFileName(const char* fileName, void* unused, int flags, int frame, char* out, int outSize) override;
  int getNumFormats() override { return kImageFilterCount; }
  bool getFormatInfo(int index, ImageFilterEntry* out) override;

  // File names.
  void setSeparator(char separator) override { separator_ = separator; }
  void setDigits(int digits) override { digits_ = digits; }
  void setSubFolders(int on) override { subFolders_ = on; }
  void setColorInSubFolder(int on) override { colorInSubFolder_ = on; }

  // The raw image.
  void setHeaderFlags(int flags) override { rawImageSettings().headerFlags = flags; }
  void setWidth(int width) override { rawImageSettings().width = width; }
  void setHeight(int height) override { rawImageSettings().height = height; }
  void setPixelAspect(float aspect) override { rawImageSettings().pixelAspect = aspect; }
  void setRegion(const int region[5]) override;
  void setTileInfo0(int value) override { rawImageSettings().tileInfo[0] = value; }
  void setTileInfo1(int value) override { rawImageSettings().tileInfo[1] = value; }
  void setTileInfo2(int value) override { rawImageSettings().tileInfo[2] = value; }
  void setChannelList(int count, RegionChannelCallback* const* channels) override;
  void setCameraInfo(const CameraInfo* info) override;
  void setRegionData(TkRegionData* region) override { rawImageSettings().regionData = region; }
  int getHeaderFlags() override { return rawImageSettings().headerFlags; }
  int getWidth() override { return rawImageSettings().width; }
  int getHeight() override { return rawImageSettings().height; }
  float getPixelAspect() override { return rawImageSettings().pixelAspect; }
  const int* getRegion() override { return rawImageSettings().region; }
  int getTileInfo0() override { return rawImageSettings().tileInfo[0]; }
  int getTileInfo1() override { return rawImageSettings().tileInfo[1]; }
  int getTileInfo2() override { return rawImageSettings().tileInfo[2]; }
  int getChannelList(RegionChannelCallback* const** channels) override;
  const CameraInfo* getCameraInfo() override { return &rawImageSettings().camera; }
  TkRegionData* getRegionData() override { return rawImageSettings().regionData; }
  void setSceneInfo(int value, const char* text) override;
  SceneInfoSetting getSceneInfo() override;

  // Colour corrections and render information.
  void setWriteColorCorrections(int on) override { colorCorrection_ = on; }
  void setTeskInfo(const TeskInfoMap& map) override;
  void getTeskInfo(TeskInfoMap& out) override;

 private:
  char separator_ = '.';
  int digits_ = 4;
  int subFolders_ = 0;
  int colorInSubFolder_ = 0;
  int colorCorrection_ = 1;
};

// The writer's image-writing interface; release with releaseDefaultImageWriter.
ImageWriterInterface* createDefaultImageWriter();
// Deletes the writer of that interface; null is ignored.
void releaseDefaultImageWriter(ImageWriterInterface* writer);

}  // namespace TUtils
