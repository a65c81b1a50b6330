// Places of the build tree that tests and benchmarks load from.
#pragma once

namespace testsupport {

// The folder the core's plugin libraries (tesk_*.dll) are built into.
const char* corePluginFolder();

}  // namespace testsupport
