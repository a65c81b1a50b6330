// The frame buffer's store of finished frames.
#include "platform/core/framestore.h"

#include <algorithm>
#include <utility>

namespace TUtils {

// Keeps finished frames in the order they were stored: store removes a frame of the same number,
// appends the new one as the newest and then trims from the front.
void TFBFrameStore::store(StoredFrame frame) {
  auto same =
      std::find_if(frames_.begin(), frames_.end(), [&](const StoredFrame& f) { return f.frame == frame.frame; });
  if (same != frames_.end()) frames_.erase(same);
  frames_.push_back(std::move(frame));
  while (frames_.size() > kMaxFrames) frames_.pop_front();
}

// The pointer leads into the deque, so don't keep it across a later store or clear.
const StoredFrame* TFBFrameStore::find(int frame) const {
  for (const StoredFrame& f : frames_)
    if (f.frame == frame) return &f;
  return nullptr;
}

}  // namespace TUtils
