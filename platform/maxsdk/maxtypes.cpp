// The host heap: class allocations of host objects go to the C heap, which modules share.
#include "platform/maxsdk/maxtypes.h"

#include <cstdlib>
#include <new>

void* MaxHeapOperators::operator new(size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* MaxHeapOperators::operator new[](size_t size) { return operator new(size); }
void MaxHeapOperators::operator delete(void* p) noexcept { std::free(p); }
void MaxHeapOperators::operator delete[](void* p) noexcept { std::free(p); }
