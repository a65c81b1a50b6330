// The image-writer plugin: its interfaces over the image library's process-wide settings, and
// the choice between per-channel files and one multichannel file.
#include "imagefiles/defaultimagewriter.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/framenames.h"
#include "imagefiles/multichannelsave.h"
#include "imageio/exrcodec.h"
#include "imageio/imagedetect.h"
#include "imageio/teskinfomap.h"

namespace TUtils {

namespace {
// The environment switch that can turn colour corrections off for every writer.
constexpr const char* kColorCorrectionsVariable = "TESK_WRITE_COLOR_CORRECTIONS";
}  // namespace

// Only the multichannel .exr branch of writeImage reads this here, handing it to SaveEXRFile on
// each call. It is process-wide, so a change applies to the later saves of every writer and not to
// one instance.
int exrMultichannelKind = kExrSinglePart;

// The settings are a function-local static, constructed on the first call, so static initialisers
// elsewhere can use them too. Every DefaultImageWriter works on this one object: what one instance
// sets, another returns and writes.
RawImageSettings& rawImageSettings() {
  static RawImageSettings settings;
  return settings;
}

namespace writerfaces {

void ExrSettings::setCompression(int value) { exrCompression = value; }
void ExrSettings::setBitsPerChannel(int value) { exrBitsPerChannel = value; }
void ExrSettings::setExtraAttributes(const CharString& text) { exrExtraAttributes = text; }
// The info is stored even when present is 0, so the flag alone tells whether it counts. Any
// nonzero present is reduced to true: a 5 set here comes back from getCamera as 1.
void ExrSettings::setCamera(const ExrCameraSetting& camera) {
  exrCameraInfoPresent = camera.present != 0;
  exrCameraInfo = camera.info;
}
int ExrSettings::getCompression() { return exrCompression; }
int ExrSettings::getBitsPerChannel() { return exrBitsPerChannel; }
CharString ExrSettings::getExtraAttributes() { return exrExtraAttributes; }
void ExrSettings::getCamera(ExrCameraSetting& out) {
  out.present = exrCameraInfoPresent ? 1 : 0;
  out.info = exrCameraInfo;
}

void PngSettings::setCompressionLevel(int value) { pngCompressionLevel = value; }
void PngSettings::setBitsPerChannel(int value) { pngBitsPerChannel = value; }
int PngSettings::getCompressionLevel() { return pngCompressionLevel; }
int PngSettings::getBitsPerChannel() { return pngBitsPerChannel; }

void JpegSettings::setQuality(int value) { jpegQuality = value; }
int JpegSettings::getQuality() { return jpegQuality; }

void TiffSettings::setBitsPerChannel(int value) { tiffBitsPerChannel = value; }
int TiffSettings::getBitsPerChannel() { return tiffBitsPerChannel; }
void TiffSettings::setContiguous(int value) { tiffContiguous = value; }
int TiffSettings::getContiguous() { return tiffContiguous; }

void SgiSettings::setBitsPerChannel(int value) { sgiBitsPerChannel = value; }
int SgiSettings::getBitsPerChannel() { return sgiBitsPerChannel; }

void TgaSettings::setImageType(int value) { tgaImageType = value; }

}  // namespace writerfaces

// Each interface is a separate base subobject with its own address, and a bare conversion of this
// to PluginInterface would be ambiguous. The cast therefore has to name the interface that belongs
// to the id. An id not listed goes on to PluginBase.
PluginInterface* DefaultImageWriter::newInterface(uint64_t id) {
  switch (id) {
    case ImageWriterInterface::kInterfaceID: return static_cast<ImageWriterInterface*>(this);
    case ExrSettingsInterface::kInterfaceID: return static_cast<ExrSettingsInterface*>(this);
    case FileNameFormatInterface::kInterfaceID: return static_cast<FileNameFormatInterface*>(this);
    case PngSettingsInterface::kInterfaceID: return static_cast<PngSettingsInterface*>(this);
    case JpegSettingsInterface::kInterfaceID: return static_cast<JpegSettingsInterface*>(this);
    case TiffSettingsInterface::kInterfaceID: return static_cast<TiffSettingsInterface*>(this);
    case SgiSettingsInterface::kInterfaceID: return static_cast<SgiSettingsInterface*>(this);
    case RawImageSettingsInterface::kInterfaceID: return static_cast<RawImageSettingsInterface*>(this);
    case TgaSettingsInterface::kInterfaceID: return static_cast<TgaSettingsInterface*>(this);
    case ColorCorrectionSettingsInterface::kInterfaceID: return static_cast<ColorCorrectionSettingsInterface*>(this);
    case TeskInfoInterface::kInterfaceID: return static_cast<TeskInfoInterface*>(this);
    default: return PluginBase::newInterface(id);
  }
}

// Settles the colour-correction flag first, then looks up the format from the file name. A tkimg
// file, or an .exr with kWriteMultichannelExr set, becomes one file; everything else goes to
// saveChannelFiles.
void DefaultImageWriter::writeImage(ErrorCode& error, const char* fileName, int filterIndex,
                                    PixelBufferInterface* source, int flags, int frame) {
  // The setting can only add the flag: with colorCorrection_ at 0 a flag passed by the caller
  // stays. The environment is applied last and so overrides both, but only when its first
  // character is '0'; a value such as "false" changes nothing.
  if (colorCorrection_) flags |= kWriteColorCorrections;
  const char* env = std::getenv(kColorCorrectionsVariable);
  if (env && env[0] == '0') flags &= ~kWriteColorCorrections;

  char format[64] = {};
  // A null name counts as unknown, which keeps both format comparisons false and sends the call to
  // saveChannelFiles.
  const bool known = fileName && findImageFilter(fileName, format, int(sizeof format)) >= 0;
  const bool tkimg = known && strcasecmp(format, "tkimg") == 0;
  const bool exr = known && strcasecmp(format, "exr") == 0 && (flags & kWriteMultichannelExr);
  if (!tkimg && !exr) {
    saveChannelFiles(error, fileName, source, filterIndex, frame, separator_, digits_, subFolders_ != 0, flags,
                     colorInSubFolder_ != 0, rawImageSettings().pixelAspect);
    return;
  }
  // The single-file savers get neither source nor filterIndex. They receive this writer as their
  // interface arguments instead, so the raw image settings must be filled in before writeImage is
  // called. The flags and frame matter on this path only for the name.
  char name[kSaveFileNameBytes];
  makeFileName(fileName, nullptr, flags, frame, name, kSaveFileNameBytes);
  if (tkimg)
    SaveTKIMGFile(error, name, this, this);
  else
    SaveEXRFile(error, name, this, this, exrMultichannelKind);
}

// The result is terminated and cut to outSize bytes. A null fileName is treated as an empty
// string, and without kWriteFrameNumbered the name is passed through as it is.
void DefaultImageWriter::makeFileName(const char* fileName, void*, int flags, int frame, char* out, int outSize) {
  if (!out || outSize < 1) return;
  std::snprintf(out, size_t(outSize), "%s", fileName ? fileName : "");
  if (flags & kWriteFrameNumbered) {
    // The numbered name is built in a buffer of its own because out is the input of
    // makeFrameFileName, then copied back under the caller's size limit.
    char numbered[kSaveFileNameBytes];
    makeFrameFileName(out, digits_, frame, numbered, kSaveFileNameBytes, true);
    std::snprintf(out, size_t(outSize), "%s", numbered);
  }
}

// Valid indexes run from 0 to kImageFilterCount - 1. On false, out has not been touched.
bool DefaultImageWriter::getFormatInfo(int index, ImageFilterEntry* out) {
  if (index < 0 || index >= kImageFilterCount || !out) return false;
  *out = imageFilterTable[index];
  return true;
}

void DefaultImageWriter::setRegion(const int region[5]) {
  // The size comes from the stored array because the parameter is really a pointer, whose sizeof
  // would not cover the five ints. A null region keeps the previous one.
  if (region) std::memcpy(rawImageSettings().region, region, sizeof rawImageSettings().region);
}

// Replaces the whole list; a null array or a count of 0 or less leaves it empty. Only the pointers
// are copied, so the callbacks must stay alive for as long as the list is used.
void DefaultImageWriter::setChannelList(int count, RegionChannelCallback* const* channels) {
  std::vector<RegionChannelCallback*>& list = rawImageSettings().channels;
  list.clear();
  if (channels && count > 0) list.assign(channels, channels + count);
}

// Hands out the vector's own storage, which holds good until the next setChannelList. Passing null
// asks for the count alone.
int DefaultImageWriter::getChannelList(RegionChannelCallback* const** channels) {
  std::vector<RegionChannelCallback*>& list = rawImageSettings().channels;
  if (channels) *channels = list.data();
  return int(list.size());
}

void DefaultImageWriter::setCameraInfo(const CameraInfo* info) {
  if (info) rawImageSettings().camera = *info;
}

void DefaultImageWriter::setSceneInfo(int value, const char* text) {
  rawImageSettings().sceneValue = value;
  rawImageSettings().sceneText = text ? CharString(text) : CharString();
}

SceneInfoSetting DefaultImageWriter::getSceneInfo() {
  return SceneInfoSetting{rawImageSettings().sceneValue, rawImageSettings().sceneText.ptr()};
}

void DefaultImageWriter::setTeskInfo(const TeskInfoMap& map) {
  // A client may pass the global map itself, in which case there is nothing to copy; getTeskInfo
  // makes the same test.
  if (&map != &globalTeskInfoMap()) globalTeskInfoMap() = map;
}

void DefaultImageWriter::getTeskInfo(TeskInfoMap& out) {
  if (&out != &globalTeskInfoMap()) out = globalTeskInfoMap();
}

ImageWriterInterface* createDefaultImageWriter() { return new DefaultImageWriter(); }

void releaseDefaultImageWriter(ImageWriterInterface* writer) {
  // ImageWriterInterface is not the first base, so its address differs from the object's. The
  // downcast restores the full object before deletion, and it is valid only for a writer that
  // really is a DefaultImageWriter.
  if (writer) delete static_cast<DefaultImageWriter*>(writer);
}

}  // namespace TUtils
