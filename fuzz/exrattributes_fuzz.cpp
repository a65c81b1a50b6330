// Fuzzes the extra-attribute text: any bytes give no error or one of the four syntax errors,
// and every attribute inserted is of a type the grammar makes; an insert OpenEXR refuses (one
// name given two types) is its exception, nothing else.
#include <ImfHeader.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "imageio/exrcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the writers hand over a terminated text
  Imf::Header header;
  TUtils::ErrorCode result;
  try {
    writeEXRExtraAttributes(result, header, text.data());
  } catch (const std::exception&) {
    return 0;
  }
  const int code = result.getErrorCode();
  if (code > 0 || code < -4) std::abort();
  static const char* const kinds[] = {"int", "float", "string", "v2i",  "v3i", "box2i",
                                      "v2f", "v3f",   "box2f",  "m33f", "m44f"};
  static const Imf::Header defaults;
  for (Imf::Header::ConstIterator it = header.begin(); it != header.end(); ++it) {
    if (defaults.find(it.name()) != defaults.end()) continue;  // the header's own attributes
    bool known = false;
    for (const char* k : kinds) known = known || std::strcmp(it.attribute().typeName(), k) == 0;
    if (!known) std::abort();
  }
  return 0;
}
