// Fuzzes the OpenVR path file's parser: any text (zero-terminated, as the loader reads it, at
// most 60001 bytes) gives no folder or a folder of fewer than 459 characters that holds no
// double quote and stands in the text right after the quoted key "runtime".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vrdisplay/openvrloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60001) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  std::string folder;
  if (!parseOpenVRPathFile(text.data(), &folder)) return 0;
  if (folder.size() >= 459 || folder.find('"') != std::string::npos) std::abort();
  const char* key = std::strstr(text.data(), "\"runtime\"");
  if (!key || !std::strstr(key, ("\"" + folder + "\"").c_str())) std::abort();
  return 0;
}
