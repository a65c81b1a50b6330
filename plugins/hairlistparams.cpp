// Hair list readers: bring the shared storage to the host time, then copy one of its arrays.
#include "plugins/hairlistparams.h"

namespace {

// Refreshes the storage for the host's current time and copies the array that get picks;
// the validity is the storage's. A handle without a storage reads an empty list.
template <class T, class Get>
void readStorage(HairStoragePtr& storage, ListKeyFrame<T>& key, Interval& validity, Get get) {
  if (!storage) {
    key.values.freeMem();
    validity = NEVER;
    return;
  }
  storage->refresh(keyframes::hostNow());
  validity = storage->validity;
  const TUtils::PtrArray<T>& from = get(*storage);
  key.values.init(from.count());
  for (int i = 0; i < from.count(); i++) key.values.data()[i] = from.data()[i];
}

}  // namespace

AnimatedNumVertsListParam::AnimatedNumVertsListParam(const char* name, HairStoragePtr s)
    : DefInterpolatedIntListParam(name), storage(s) {}

void AnimatedNumVertsListParam::readHost(ListKeyFrame<int>& key, Interval& validity) {
  readStorage(
      storage, key, validity, [](HairDataCommonStorage & s) -> auto& { return s.strandVertexCounts(); });
}

AnimatedHairVertexListParam::AnimatedHairVertexListParam(const char* name, HairStoragePtr s)
    : DefInterpolatedVectorListParam(name), storage(s) {}

void AnimatedHairVertexListParam::readHost(ListKeyFrame<TUtils::Vector>& key, Interval& validity) {
  readStorage(
      storage, key, validity, [](HairDataCommonStorage & s) -> auto& { return s.vertices(); });
}

AnimatedWidthsListParam::AnimatedWidthsListParam(const char* name, HairStoragePtr s)
    : DefInterpolatedFloatListParam(name), storage(s) {}

void AnimatedWidthsListParam::readHost(ListKeyFrame<float>& key, Interval& validity) {
  readStorage(
      storage, key, validity, [](HairDataCommonStorage & s) -> auto& { return s.widths(); });
}
