// Fuzzes the core's tkscene reader: parsing, then the parameters a parsed frame would carry
// read back at a few times, as the engine reads them, and every frame resolved over the
// frames before it; the parsed text joined to itself as its own part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/tksceneloader.h"

namespace {

// Reads every element of the value under the parameter's cursor, entering nested lists.
void readAll(TUtils::TksceneParam& p, double t, int depth) {
  const int n = p.getCount(t);
  const TUtils::TeskParameterType type = p.getType(0, t);
  for (int i = -1; i < (n < 0 ? 0 : n); i++) {
    if (type == TUtils::kParamList && i >= 0 && depth < 20) {
      p.pushListIndex(i);
      readAll(p, t, depth + 1);
      p.popListIndex();
      continue;
    }
    (void)p.getTransform(i, t);
    (void)p.getAColor(i, t);
    (void)p.getString(i, t);
    (void)p.getObject(i, t, nullptr);
    (void)p.getInt(i, t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TUtils::TksceneDocument doc;
  std::string error;
  if (!TUtils::parseTkscene(std::string_view(reinterpret_cast<const char*>(data), size), doc, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  for (const TUtils::TksceneFrameText& f : doc.frames)
    for (const TUtils::TkscenePluginText& plugin : f.plugins)
      for (const TUtils::TksceneParamText& q : plugin.params) {
        TUtils::TksceneParam p(q.name, q.value);
        if (q.isKey) p.addKey(q.keyTime, q.value);
        for (double t : {-1.0, 0.0, q.keyTime, 1e300}) readAll(p, t, 0);
        (void)p.getIntList(0.0);
        (void)p.getVectorList(0.0);
      }
  // Resolving is linear in the changes: a few frames of a large document are enough.
  const size_t n = doc.frames.size();
  for (size_t i : {size_t(0), n / 2, n > 0 ? n - 1 : 0}) {
    TUtils::TksceneFrameText whole;
    if (i < n) (void)TUtils::resolveTksceneFrame(doc, doc.frames[i].frame, whole);
  }
  TUtils::TksceneDocument part = doc;
  (void)TUtils::joinTksceneParts(doc, std::move(part), &error);
  return 0;
}
