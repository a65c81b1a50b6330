// Materials and maps: base answers.
#include "platform/maxsdk/mtl.h"

// Validity never ends and colour is stored; EvalMono averages the virtual EvalColor, which
// overrides replace.
Interval MtlBase::Validity(TimeValue) { return FOREVER; }

AColor Texmap::EvalColor(ShadeContext&) {
  ++evalCalls;
  return evalColor;
}

float Texmap::EvalMono(ShadeContext& sc) {
  AColor c = EvalColor(sc);
  return (c.r + c.g + c.b) / 3.0f;
}
