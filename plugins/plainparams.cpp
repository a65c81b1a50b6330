// Out-of-line members of the single-value parameters.
#include "plugins/plainparams.h"

#include <cmath>
#include <cstring>

namespace TUtils {

namespace {
// Values of smaller magnitude read as false; the double class compares against the same
// single-precision constant widened.
constexpr float kBoolThreshold = 1e-12f;
}  // namespace

bool DefFloatParam::getBool(int, double) { return std::fabs(value) >= kBoolThreshold; }

bool DefDoubleParam::getBool(int, double) { return std::fabs(value) >= static_cast<double>(kBoolThreshold); }

PluginInterface* DefMatrixParam::newInterface(uint64_t id) {
  if (id == TeskSettableParamInterface::kInterfaceID) return static_cast<TeskSettableParamInterface*>(this);
  if (id == TextureMatrixInterface::kInterfaceID) return static_cast<TextureMatrixInterface*>(this);
  if (id == TeskCloneableParamInterface::kInterfaceID) return static_cast<TeskCloneableParamInterface*>(this);
  return DefParamBase::newInterface(id);
}

char* DefStringParam::copyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

DefStringParam::DefStringParam(const char* name, const char* text, int copyName)
    : DefSettableParam(name, copyName), text_(copyText(text)) {}

DefStringParam::DefStringParam(const DefStringParam& other) : DefSettableParam(other), text_(copyText(other.text_)) {}

DefStringParam::~DefStringParam() { delete[] text_; }

void DefStringParam::setString(const char* text, int, double) {
  char* copy = copyText(text);  // before the old text goes: text may be it
  delete[] text_;
  text_ = copy;
}

}  // namespace TUtils
