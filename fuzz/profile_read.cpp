// Fuzzes the initialisation-file reader and writer: whatever the file holds, reads answer the
// default or a value, and a value written under a section reads back as written while another
// key of the file keeps its value.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/profile.h"
#include "platform/win32/text.h"

namespace {

// The file the inputs go to, one per run of the fuzzer.
const std::u16string& file() {
  static const std::u16string name = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tkfuzz-profile-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return win32::widenFileName(path);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = win32::narrowFileName(file().c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  WCHAR text[64];
  GetPrivateProfileStringW(u"DRSettingsPlacementJx", u"DRSettingsWidth", u"x", text, 64, file().c_str());
  const UINT before = GetPrivateProfileIntW(u"Other", u"Key", 7, file().c_str());
  (void)GetPrivateProfileIntW(u"DRSettingsPlacementJx", u"DRSettingsHeight", 300, file().c_str());

  if (!WritePrivateProfileStringW(u"DRSettingsPlacementJx", u"DRSettingsWidth", u"640", file().c_str())) return 0;
  if (GetPrivateProfileIntW(u"DRSettingsPlacementJx", u"DRSettingsWidth", 0, file().c_str()) != 640) std::abort();
  // A key of another section is not touched by the write.
  if (GetPrivateProfileIntW(u"Other", u"Key", 7, file().c_str()) != before) std::abort();
  return 0;
}
