// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the object goes.
#pragma once

#include <string>

namespace testsupport {

class TempFolder {
 public:
  // The folder's name starts with prefix and ends in random characters.
  explicit TempFolder(const std::string& prefix = "tk");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // False when no folder could be made; path() is empty then.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The path of name in the folder (name may hold subfolders).
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to name in the folder and gives its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace testsupport
