// Places of the build tree, as the build configured them.
#include "testsupport/buildpaths.h"

#include <sys/stat.h>

#include <cstdlib>

namespace testsupport {

const char* corePluginFolder() { return TK_CORE_PLUGIN_DIR; }

std::string imageCorpusFolder() {
  if (const char* set = std::getenv("TK_IMAGE_CORPUS"); set && *set) return set;
  const std::string beside = std::string(TK_SOURCE_ROOT) + "/../shared/corpus";
  struct stat st;
  if (stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return beside;
  return "/work/shared/corpus";
}

}  // namespace testsupport
