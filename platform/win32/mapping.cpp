// File mappings and views of the Win32 stand-in: a mapping holds a duplicate of the file's
// descriptor, and every view is an mmap region recorded so that it can be flushed and unmapped
// by address.
#include "platform/win32/mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win32/topology.h"

namespace {

// Implements file mappings as owned descriptors and views as mmap regions. CreateFileMappingA
// settles the size and wraps its own descriptor in a FileMapping; MapViewOfFile checks a request
// against that size and protection, maps it and records its base, length and sharing in views().
// UnmapViewOfFile and FlushViewOfFile are given an address but no mapping, so they depend on that
// record, which viewLock guards.
struct View {
  size_t length;
  bool shared;  // false for copy-on-write views, whose changes never reach the file
};

std::mutex& viewLock() {
  static std::mutex m;
  return m;
}
std::map<uintptr_t, View>& views() {
  static auto* v = new std::map<uintptr_t, View>;  // never destroyed: views may outlive statics
  return *v;
}

HANDLE fail(DWORD code) {
  SetLastError(code);
  return nullptr;  // CreateFileMapping and MapViewOfFile fail with null, not INVALID_HANDLE_VALUE
}

BOOL failBool(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

namespace win32 {

DWORD mappingGranularity() {
  static const DWORD granularity = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
  }();
  return granularity;
}

// Views made from the mapping stay valid after this, since an mmap region does not need its
// descriptor to stay open.
FileMapping::~FileMapping() { ::close(fd_); }

}  // namespace win32

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxSizeHigh, DWORD maxSizeLow,
                          LPCSTR name) {
  if (name) return fail(ERROR_NOT_SUPPORTED);
  DWORD page = protect & 0xFFu;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY) return fail(ERROR_INVALID_PARAMETER);
  ULONGLONG size = (ULONGLONG(maxSizeHigh) << 32) | maxSizeLow;

  int fd;
  if (file == INVALID_HANDLE_VALUE) {
    // Memory backed by the paging file: an anonymous file of the given size.
    if (size == 0) return fail(ERROR_INVALID_PARAMETER);
    fd = memfd_create("win32-mapping", MFD_CLOEXEC);
    if (fd < 0) return fail(win32ErrorFromErrno(errno));
    if (ftruncate(fd, off_t(size)) != 0) {
      // The error is read before close, which may overwrite errno.
      DWORD e = win32ErrorFromErrno(errno);
      ::close(fd);
      return fail(e);
    }
  } else {
    win32::FileHandle* f = win32::fileHandle(file);
    if (!f) return nullptr;
    // PAGE_WRITECOPY needs read access only, because changes to private pages do not go back to
    // the file.
    if (!f->canRead() || (page == PAGE_READWRITE && !f->canWrite())) return fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (fstat(f->fd(), &st) != 0) return fail(win32ErrorFromErrno(errno));
    ULONGLONG fileSize = ULONGLONG(st.st_size);
    if (size == 0) size = fileSize;
    if (size == 0) return fail(ERROR_FILE_INVALID);  // an empty file cannot be mapped
    if (size > fileSize) {
      if (page != PAGE_READWRITE) return fail(ERROR_NOT_ENOUGH_MEMORY);
      if (ftruncate(f->fd(), off_t(size)) != 0) return fail(win32ErrorFromErrno(errno));
    }
    fd = fcntl(f->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(win32ErrorFromErrno(errno));
  }
  SetLastError(ERROR_SUCCESS);
  return new win32::FileMapping(fd, size, page);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto* m = dynamic_cast<win32::FileMapping*>(win32::handleObject(mapping));
  if (!m) return fail(ERROR_INVALID_HANDLE);
  ULONGLONG offset = (ULONGLONG(offsetHigh) << 32) | offsetLow;
  if (offset % win32::mappingGranularity() != 0) return fail(ERROR_MAPPED_ALIGNMENT);
  if (offset >= m->size()) return fail(ERROR_ACCESS_DENIED);
  // The offset is below the size by now, so the subtraction cannot wrap; the next check relies on
  // this too.
  if (bytes == 0) bytes = SIZE_T(m->size() - offset);
  if (bytes > m->size() - offset) return fail(ERROR_ACCESS_DENIED);

  int prot, flags;
  if (access & FILE_MAP_COPY) {
    prot = PROT_READ | PROT_WRITE;
    flags = MAP_PRIVATE;
  } else if (access & FILE_MAP_WRITE) {
    if (m->protect() != PAGE_READWRITE) return fail(ERROR_ACCESS_DENIED);
    prot = PROT_READ | PROT_WRITE;
    flags = MAP_SHARED;
  } else if (access & FILE_MAP_READ) {
    prot = PROT_READ;
    flags = MAP_SHARED;
  } else {
    return fail(ERROR_INVALID_PARAMETER);
  }
  void* p = mmap(nullptr, bytes, prot, flags, m->fd(), off_t(offset));
  if (p == MAP_FAILED) return fail(win32ErrorFromErrno(errno));
  std::lock_guard<std::mutex> g(viewLock());
  views()[reinterpret_cast<uintptr_t>(p)] = View{bytes, flags == MAP_SHARED};
  return p;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  std::lock_guard<std::mutex> g(viewLock());
  // Only the exact base of a view is found here, unlike in FlushViewOfFile. The lock covers both
  // munmap and erase: once the region is gone, another thread's mmap may get the same address, and
  // its new record must not be the one erased.
  auto it = views().find(reinterpret_cast<uintptr_t>(base));
  if (it == views().end()) return failBool(ERROR_INVALID_ADDRESS);
  if (munmap(const_cast<void*>(base), it->second.length) != 0) return failBool(win32ErrorFromErrno(errno));
  views().erase(it);
  return TRUE;
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes) {
  std::lock_guard<std::mutex> g(viewLock());
  uintptr_t a = reinterpret_cast<uintptr_t>(base);
  // Finds the view that contains the address: the first base above it, then one step back. With
  // views at 0x10000 and 0x30000, address 0x11000 finds 0x30000 and steps back to 0x10000; the
  // check against end then rejects addresses in the gap after a view.
  auto it = views().upper_bound(a);
  if (it == views().begin()) return failBool(ERROR_INVALID_ADDRESS);
  --it;
  uintptr_t start = it->first, end = it->first + it->second.length;
  if (a >= end) return failBool(ERROR_INVALID_ADDRESS);
  if (!it->second.shared) return TRUE;  // a copy-on-write view has nothing to write back
  // Comparing with end - a rather than adding first keeps a huge byte count from overflowing.
  uintptr_t stop = bytes == 0 || bytes > end - a ? end : a + bytes;
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // msync wants a page-aligned start. With 4096-byte pages, an address 5000 bytes into the view
  // moves back by 904 to offset 4096.
  uintptr_t from = a - (a - start) % page;
  if (msync(reinterpret_cast<void*>(from), stop - from, MS_SYNC) != 0) return failBool(win32ErrorFromErrno(errno));
  return TRUE;
}
