// Win32 file mappings and mapped views over mmap.
#pragma once

#include "platform/win32/files.h"

// Page protection of a mapping (SEC_* bits are accepted and ignored).
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define SEC_COMMIT 0x08000000u

// View access.
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487u
#endif
#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006u
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132u
#endif

// file is an open file handle, or INVALID_HANDLE_VALUE for memory backed by no file (then the
// size must be given). Maximum size 0 maps the whole file; a larger size grows the file for
// PAGE_READWRITE. Named mappings are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCSTR name);
// The offset must be a multiple of the allocation granularity (ERROR_MAPPED_ALIGNMENT);
// bytes 0 maps to the end of the mapping.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);
// Writes the dirty pages of [base, base + bytes) of a view to its file (bytes 0: to the view's end).
BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes);

namespace win32 {

// The granularity of view offsets: GetSystemInfo's allocation granularity, read once.
DWORD mappingGranularity();

// A mapping object: its own descriptor of the file (the file handle may close first), its size
// and protection.
class FileMapping : public HandleObject {
 public:
  FileMapping(int fd, ULONGLONG size, DWORD protect) : fd_(fd), size_(size), protect_(protect) {}
  ~FileMapping() override;
  int fd() const { return fd_; }
  ULONGLONG size() const { return size_; }
  DWORD protect() const { return protect_; }

 private:
  int fd_;
  ULONGLONG size_;
  DWORD protect_;
};

}  // namespace win32
