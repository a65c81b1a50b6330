// Row reads from a render's pixel buffer for the writers.
#include "imageio/pixelbufferrows.h"

#include "output/pixelformats.h"

// Fetches rows from a render's pixel buffer, preferring the plugin's extended interface, which
// also takes the conversion mode, and falling back to the basic one when there is no plugin or no
// such interface. A null buffer gives width 0 and makes every row read fail.
PixelBufferRowReader::PixelBufferRowReader(TUtils::PixelBufferInterface* pb, int flags, bool plainOnly)
    : pb_(pb), mode_((flags & kPixelBufferRawConversion) ? 0 : 3), width_(pb ? pb->getWidth() : 0) {
  if (!pb_ || plainOnly) return;
  if (PluginBase* plugin = pb_->getPlugin()) {
    PluginInterface* i = plugin->newInterface(TUtils::PixelBufferInterface2::kInterfaceID);
    extended_ = static_cast<TUtils::PixelBufferInterface2*>(i);
  }
}

PixelBufferRowReader::~PixelBufferRowReader() {
  // The interface goes back to the plugin that handed it out, so the buffer must outlive this
  // reader.
  if (extended_)
    if (PluginBase* plugin = pb_->getPlugin()) plugin->releaseInterface(extended_);
}

bool PixelBufferRowReader::readRow(int colourChannel, int alphaChannel, int y, int format, void* buffer, int rowBytes,
                                   int order) {
  if (!pb_) return false;
  ImageRegion rect{};
  rect.set(0, y, width_, y + 1);
  if (extended_)
    return extended_->getPixels(colourChannel, alphaChannel, &rect, format, rowBytes, buffer, order, 0, nullptr,
                                mode_) != 0;
  return pb_->getPixels(colourChannel, alphaChannel, &rect, format, rowBytes, buffer, order, 0, nullptr) != 0;
}
