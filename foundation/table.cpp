// Errors of the tables and pointer arrays.
#include "foundation/table.h"

#include "foundation/exceptions.h"

namespace TUtils::detail {

void throwIndexError(const char* where, long long index, int count) {
  throw ExceptionMsg("[%s] Index %lld out of range (count %i)", where, index, count);
}

void throwCountError(const char* where, long long count) {
  throw ExceptionMsg("[%s] Invalid element count %lld", where, count);
}

}  // namespace TUtils::detail
