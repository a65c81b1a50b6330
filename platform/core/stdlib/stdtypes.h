// The plugin types of the standard plugin library.
#pragma once

#include <cstdint>

namespace teskstd {

struct StdType {
  const char* name;
  uint64_t id;
};

extern const StdType kStdTypes[];
extern const int kStdTypeCount;

}  // namespace teskstd
