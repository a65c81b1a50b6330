// A test's own temporary folder.
#include "testsupport/tempfolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace testsupport {

// Creates a uniquely named folder with mkdtemp, which fills in the X's of pattern in place; path_
// stays empty on failure, and the destructor then removes nothing.
TempFolder::TempFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "_XXXXXX")).string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& name, const std::string& text) const {
  const std::string path = file(name);
  // The temporary stream closes here, flushing the text before the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace testsupport
