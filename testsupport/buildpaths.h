// Places of the build tree that tests and benchmarks load from.
#pragma once

#include <string>

namespace testsupport {

// The folder the core's plugin libraries (tesk_*.dll) are built into.
const char* corePluginFolder();

// The shared corpus of image files made by other programs (<format>/good, <format>/bad):
// $TK_IMAGE_CORPUS when set, else the "shared/corpus" folder beside the checkout, else
// /work/shared/corpus. Tests that need it skip when the folder is absent.
std::string imageCorpusFolder();

}  // namespace testsupport
