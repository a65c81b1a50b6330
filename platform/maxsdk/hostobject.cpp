// Descriptions of host classes made at run time.
#include "platform/maxsdk/hostobject.h"

#include <mutex>

// Makes block descriptions at run time and fills them with table-described parameters.
// NewHostBlockDesc keeps each description in a static list that only grows, so its raw pointer
// stays good when the vector reallocates. The lock guards that list, not later AddHostTableParam
// calls on a description.
ParamBlockDesc2* NewHostBlockDesc(BlockID id, const MCHAR* intName, USHORT flags) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<ParamBlockDesc2>> all;
  std::lock_guard<std::mutex> hold(lock);
  all.push_back(std::make_unique<ParamBlockDesc2>(id, intName, 0, nullptr, flags));
  return all.back().get();
}

ParamDef& AddHostTableParam(ParamBlockDesc2* d, ParamID id, const MCHAR* name, ParamType2 type, const float def[3]) {
  const int flags = type == TYPE_FLOAT || type == TYPE_RGBA ? P_ANIMATABLE : 0;
  ParamDef& p = d->AddParam(id, name, type, flags);
  switch (base_type(type)) {
    case TYPE_INT:
    case TYPE_BOOL: p.Default(static_cast<int>(def[0])); break;
    case TYPE_FLOAT: p.Default(def[0]); break;
    case TYPE_RGBA: p.Default(Color(def[0], def[1], def[2])); break;
    default: break;
  }
  if (is_tab(type)) p.TabSize(0);
  return p;
}
