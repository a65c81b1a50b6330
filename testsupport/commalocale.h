// A locale whose decimal point is a comma, for tests of number texts read and written under
// the user's locale. Meant for a child process (testsupport::runInChild): it sets LOCPATH
// and the numeric locale of the process.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "testsupport/shell.h"
#include "testsupport/tempfolder.h"

namespace testsupport {

// Builds de_DE.UTF-8 into dir with localedef and switches LC_NUMERIC to it; the locale's name,
// or empty when the tool or the locale sources are not on the machine.
inline std::string makeCommaLocale(const TempFolder& dir) {
  if (!haveTool("localedef")) return "";
  const std::string out = dir.file("de_DE.UTF-8");
  runCommand("localedef -i de_DE -f UTF-8 " + shellQuote(out) + " >/dev/null 2>&1");
  setenv("LOCPATH", dir.path().c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") ? std::string("de_DE.UTF-8") : std::string();
}

}  // namespace testsupport
