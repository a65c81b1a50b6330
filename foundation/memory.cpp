// Global allocation operators, heap statistics and check, aligned allocation and events.
#include "foundation/memory.h"

#include <cstdlib>
#include <cstring>

#include "foundation/debugprint.h"

namespace {

struct HeapWalk {
  size_t inUse = 0;
  size_t free = 0;
  size_t highest = 0;
  unsigned visited = 0;
  int status = _HEAPOK;
};

HeapWalk walkHeap() {
  HeapWalk w;
  _HEAPINFO info = {};
  while ((w.status = _heapwalk(&info)) == _HEAPOK) {
    ++w.visited;
    (info._useflag == _USEDENTRY ? w.inUse : w.free) += info._size;
    size_t address = size_t(reinterpret_cast<uintptr_t>(info._pentry));
    if (address > w.highest) w.highest = address;
  }
  return w;
}

// Walks the heap with the three debugger lines of the statistics under prefix.
HeapWalk reportedWalk(const char* prefix, const char* what) {
  TUtils::debugPrintf("[%s] Getting %s.\n", prefix, what);
  HeapWalk w = walkHeap();
  TUtils::debugPrintf("[%s] heapstatus=%i\n", prefix, w.status);
  TUtils::debugPrintf("[%s] Number of blocks visited: %u\n", prefix, w.visited);
  return w;
}

}  // namespace

size_t getAllocatedMemory() { return reportedWalk("getAllocatedMemory", "allocated memory").inUse; }

size_t getFreeHeapMemory() { return reportedWalk("getFreeHeapMemory", "free heap memory").free; }

size_t getHeapSize() {
  HeapWalk w = walkHeap();
  return w.inUse + w.free;
}

size_t getHighestHeapAddress() { return walkHeap().highest; }

namespace TUtils {

ExceptionMsg outOfMemoryException(size_t size) {
  debugPrintf("[operator new] failed (size is %i)\n", int(size));
  size_t total = getHeapSize();
  size_t free = getFreeHeapMemory();
  if (_heapchk() != _HEAPOK) return ExceptionMsg(" Heap is reported damaged.\n");
  return ExceptionMsg(
      "Memory allocation failure; %u bytes requested; %u bytes already in heap; %u bytes free heap space.",
      unsigned(size), unsigned(total), unsigned(free));
}

void* allocateOrThrow(size_t size) {
  // malloc (0) may answer null; operator new must still hand out a unique block.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw outOfMemoryException(size);
}

int checkHeap() {
  _HEAPINFO info = {};
  int status;
  while ((status = _heapwalk(&info)) == _HEAPOK) {
    if (info._useflag == _USEDENTRY) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(info._pentry);
    for (size_t i = 0; i < info._size; ++i)
      if (bytes[i] != 0xFA) {
        debugPrintf("[TUtils::checkHeap] Block %x modified after it was freed.\n",
                    unsigned(reinterpret_cast<uintptr_t>(info._pentry)));
        break;
      }
  }
  return status;
}

void* memAlloc(size_t n) { return n > SIZE_MAX - 4 ? nullptr : std::malloc(n + 4); }

void* memAllocArray(size_t count, size_t size) {
  if (size && count > (SIZE_MAX - 4) / size) return nullptr;
  return std::malloc(count * size + 4);
}

void memFree(void* p) { std::free(p); }

Event::Event(bool manualReset) : event_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}

Event::~Event() {
  if (event_) CloseHandle(event_);
  event_ = nullptr;
}

}  // namespace TUtils

namespace {

// The block holds size + 256 bytes; the result is the next 128-byte boundary at least 8
// bytes in, and the block's own address sits in the 8 bytes right before it.
void* alignedAllocate(size_t size) {
  if (size > SIZE_MAX - 256) return nullptr;
  void* block = std::malloc(size + 256);
  if (!block) return nullptr;
  uintptr_t a = reinterpret_cast<uintptr_t>(block);
  uintptr_t r = a % 128;
  uintptr_t base = r > 120 ? a - r + 128 : a - r;
  auto* result = reinterpret_cast<unsigned char*>(block) + (base + 128 - a);
  std::memcpy(result - 8, &block, sizeof block);
  return result;
}

void alignedFree(void* p) {
  if (!p) return;
  void* block;
  std::memcpy(&block, static_cast<unsigned char*>(p) - 8, sizeof block);
  std::free(block);
}

}  // namespace

void* CacheLineAligned::operator new(size_t size) noexcept { return alignedAllocate(size); }
void* CacheLineAligned::operator new[](size_t size) noexcept { return alignedAllocate(size); }
void CacheLineAligned::operator delete(void* p) noexcept { alignedFree(p); }
void CacheLineAligned::operator delete[](void* p) noexcept { alignedFree(p); }

void ValueEvent::create() {
  value = 0;
  event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void ValueEvent::signal(int v) {
  if (!event) return;
  value = v;
  SetEvent(event);
}

void ValueEvent::close() {
  if (!event) return;
  CloseHandle(event);
  event = nullptr;
}

// ---------------------------------------------------------------------------------------
// The global allocation operators. They sit on malloc and free, so a block from new may be
// released with free and the other way round, as the platform libraries do with strings and
// error records; under a sanitizer its malloc still sees every block.

namespace {

void* allocateOrNull(size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (!p) TUtils::debugPrintf("[operator new] failed (size is %i)\n", int(size));
  return p;
}

void* alignedOrThrow(size_t size, std::align_val_t align) {
  void* p = nullptr;
  if (posix_memalign(&p, size_t(align) < sizeof(void*) ? sizeof(void*) : size_t(align), size ? size : 1) == 0) return p;
  throw TUtils::outOfMemoryException(size);
}

}  // namespace

// ThreadSanitizer's runtime defines the global operators itself and cannot share them;
// under it the out-of-memory report is not made for plain new.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TK_NO_GLOBAL_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TK_NO_GLOBAL_NEW 1
#endif

#ifndef TK_NO_GLOBAL_NEW
void* operator new(size_t size) { return TUtils::allocateOrThrow(size); }
void* operator new[](size_t size) { return TUtils::allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(size_t size, std::align_val_t align) { return alignedOrThrow(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return alignedOrThrow(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  try {
    return alignedOrThrow(size, align);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  return operator new(size, align, tag);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif  // TK_NO_GLOBAL_NEW
