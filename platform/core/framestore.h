// The frame buffer's store of finished frames: each production frame's image with its time
// and number, kept so that earlier frames of a sequence can be shown again. The store holds
// the newest frames up to a limit; a frame stored under a number it holds replaces it.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "foundation/vector.h"

namespace TUtils {

struct StoredFrame {
  int time = 0;                  // ticks
  int frame = 0;                 // the number the frame was stored under
  int coreFrame = -1;            // the number of the frame the core rendered it as; -1 when unknown
  float scale = 1.0f;            // the multiplier the frame is shown with
  const void* target = nullptr;  // the host image it was copied to: a tag, never read
  int width = 0, height = 0;
  std::vector<AColor> pixels;  // rows top down
};

class TFBFrameStore {
 public:
  // Frames kept: a long sequence must not keep every image it rendered.
  static constexpr size_t kMaxFrames = 16;

  // Adds a frame (its pixels copied); the oldest goes past the limit.
  void store(StoredFrame frame);
  const std::deque<StoredFrame>& frames() const { return frames_; }
  // The frame stored under number frame; null when none is.
  const StoredFrame* find(int frame) const;
  void clear() { frames_.clear(); }

 private:
  std::deque<StoredFrame> frames_;
};

}  // namespace TUtils
