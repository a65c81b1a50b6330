// The pixels of the core's "BitmapBuffer" plugins: read, through the image library, from the
// file that the plugin's "file" parameter names, when they are first asked for.
#pragma once

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class BitmapBufferInterface : public PluginInterface {
 public:
  TK_INTERFACE_IDENTITY(0x7E000121u, "EXT_BITMAP_BUFFER")

  // A part of its plugin: there is nothing to hand back.
  void release() override {}

  // Reads the file (again when the name changed since the last read): 0 once the pixels are
  // there, else the image error code of the read.
  virtual int load() = 0;
  // 0 without pixels.
  virtual int getWidth() = 0;
  virtual int getHeight() = 0;
  // The linear colour of a pixel, (0, 0) at the top left; transparent black outside the image
  // or without pixels.
  virtual AColor getPixel(int x, int y) = 0;
  // The mean colour of the image; transparent black without pixels.
  virtual AColor getMeanColor() = 0;
  // What the last failed read reported; empty after a good one.
  virtual const char* getLoadError() = 0;
};

}  // namespace TUtils
