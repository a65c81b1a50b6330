// The frame buffer's image writer: writes the frame buffer's image as OpenEXR (a name ending
// in ".exr": R, G, B and A in half or float), otherwise as a portable float map (32 bits per
// channel, ".pfm") or a 16-bit portable pixmap (".ppm"), colour only, as the bit depth set
// through its interface says.
#pragma once

#include <cstdint>

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class TeskTFB;

// The bit depth switch of the writer.
class TFBImageWriterDepth : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x77cf6a09u, "EXT_TFB_IMAGE_WRITER_DEPTH")
  // 16 or 32; other values are refused (false).
  virtual bool setBitsPerChannel(int bits) = 0;
  virtual int getBitsPerChannel() = 0;
};

class TFBImageWriter : public PluginBase, public TFBImageWriterDepth {
 public:
  PluginBase* getPlugin() override { return this; }
  PluginInterface* newInterface(uint64_t id) override;
  void release() override {}
  bool setBitsPerChannel(int bits) override;
  int getBitsPerChannel() override { return bits_; }

  // Writes the image, rows top down, clamped to 0..1 for 16 bits. 0 on success, -1 when
  // the file cannot be written or the image is empty; a failed write leaves the file that had
  // the name as it was.
  int write(TeskTFB* tfb, const char* fileName);

 private:
  int bits_ = 32;
};

TFBImageWriter* newDefaultTFBImageWriter();
void deleteDefaultTFBImageWriter(TFBImageWriter* writer);

}  // namespace TUtils
