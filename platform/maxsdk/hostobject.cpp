// Descriptions of host classes made at run time.
#include "platform/maxsdk/hostobject.h"

#include <mutex>

ParamBlockDesc2* NewHostBlockDesc(BlockID id, const MCHAR* intName, USHORT flags) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<ParamBlockDesc2>> all;
  std::lock_guard<std::mutex> hold(lock);
  all.push_back(std::make_unique<ParamBlockDesc2>(id, intName, 0, nullptr, flags));
  return all.back().get();
}
