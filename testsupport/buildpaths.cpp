// Places of the build tree, as the build configured them.
#include "testsupport/buildpaths.h"

namespace testsupport {

const char* corePluginFolder() { return TK_CORE_PLUGIN_DIR; }

}  // namespace testsupport
