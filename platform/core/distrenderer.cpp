// The scene-changes sender's bookkeeping and its parameter records.
#include "platform/core/distrenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TUtils {

// Keeps the three pointers as given; nothing here deletes them, so the caller must keep them alive
// until freeMem drops them.
void SceneChangesSender::init(CommandQueue* queue, TeskSequenceData* sequence, TeskFrameData* frame) {
  queue_ = queue;
  sequence_ = sequence;
  frame_ = frame;
}

void SceneChangesSender::frameEnd() { framesEnded_++; }

void SceneChangesSender::sequenceEnd() { sequencesEnded_++; }

void SceneChangesSender::freeMem() {
  queue_ = nullptr;
  sequence_ = nullptr;
  frame_ = nullptr;
}

int SceneChangesSender::getDRSequenceParams(void* buffer, int size) {
  const int need = getSequenceParamsSize();
  if (!buffer || need <= 0 || size < need) return -1;
  // Built in whole ints, rounded up, so the fill gets aligned room: a need of 10 bytes gives (10 +
  // 3) / 4 = 3 ints, of which the first 10 bytes are copied. A failed fill leaves buffer
  // untouched.
  std::vector<int> record(static_cast<size_t>(need + 3) / 4, 0);
  if (fillSequenceParams(record.data()) != 0) return -1;
  std::memcpy(buffer, record.data(), static_cast<size_t>(need));
  return need;
}

int SceneChangesSender::getDRFrameParams(void* buffer, int size) {
  if (!buffer || size <= 0) return -1;
  // A short buffer shortens the frame record instead of failing, unlike the sequence record.
  const int n = std::min(size, getFrameParamsSize());
  std::vector<int> record(static_cast<size_t>(n + 3) / 4, 0);
  fillFrameParams(record.data(), n);
  std::memcpy(buffer, record.data(), static_cast<size_t>(n));
  return n;
}

}  // namespace TUtils
