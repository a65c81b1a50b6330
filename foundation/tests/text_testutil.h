// Helpers of the text, path and file tests: outside commands, scratch folders, variables.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace texttest {

// The standard output of a shell command, without trailing newlines.
using testsupport::commandOutput;

// The output of command run with the name of a temporary file holding bytes appended.
inline std::string runOnBytes(const std::string& command, const void* bytes, size_t size) {
  char name[] = "/tmp/tk_text_bytes_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "wb");
  size_t written = f ? fwrite(bytes, 1, size, f) : 0;
  if (f) fclose(f);
  std::string out = written == size ? commandOutput(command + " " + name) : std::string();
  unlink(name);
  return out;
}

// A fresh folder under the temporary folder, removed with its contents at the end of the test.
class TempFolder : public testsupport::TempFolder {
 public:
  TempFolder() : testsupport::TempFolder("tk_text") {}

  std::string host(const std::string& name) const { return file(name); }
  // The Windows form of a name in the folder ("\tmp\tk_text_x\name").
  std::string win(const std::string& name) const {
    std::string p = host(name);
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  }
};

// Sets an environment variable for the lifetime of the object (children see it too).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_;
};

}  // namespace texttest
