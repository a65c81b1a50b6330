// The Microsoft C runtime functions the program calls, with their Windows behaviour:
// bounded formatting, wide file opening and the heap walker.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "platform/win32/win32types.h"

// Formatting follows the Microsoft runtime where it differs from C99:
// - _vsnprintf/_snprintf write at most count characters. They return the length when it is
//   below count (terminated), count when the text fills the buffer exactly (NOT terminated),
//   and -1 when the text is longer or the format is invalid. (null, 0) measures.
// - %p prints the pointer as 16 upper-case hex digits without prefix (0000000012AB34CD).
// - 'l' is 32 bits as Windows' long ("%ld" of a LONG); "ll", "I64", 'I', 'z', 'j', 't' are 64.
// - %S, %ls, %ws take UTF-16 text (const WCHAR*), %C, %lc, %wc one UTF-16 unit; both are
//   written as UTF-8 (escaped bytes come back as the bytes they stand for).
// - %n is refused (an invalid format), as the Microsoft runtime does by default.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
// Length of the formatted text without the terminator; -1 for an invalid format.
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);

// Opens a file by UTF-16 name (Windows or Linux path form, see win32::hostPath) and UTF-16
// mode. The mode may carry the Microsoft-only letters t, N, S, R, T, D and ",ccs=...":
// they are accepted and have no effect here. Null on failure with errno set.
FILE* _wfopen(const WCHAR* name, const WCHAR* mode);

// Heap walker. Linux has no walkable heap, so the walk shows the C heap's totals as one
// entry in use; tests install a table of entries (and statuses) to walk instead.
#define _HEAPEMPTY (-1)
#define _HEAPOK (-2)
#define _HEAPBADBEGIN (-3)
#define _HEAPBADNODE (-4)
#define _HEAPEND (-5)
#define _HEAPBADPTR (-6)
#define _FREEENTRY 0
#define _USEDENTRY 1

typedef struct _heapinfo {
  int* _pentry;  // null to start a walk; the previous entry to continue
  size_t _size;
  int _useflag;  // _USEDENTRY or _FREEENTRY
} _HEAPINFO;

// Fills info with the entry after info->_pentry; _HEAPOK while entries remain, then the
// status that ends the walk (_HEAPEND after the last entry).
int _heapwalk(_HEAPINFO* info);
// _HEAPOK, or the damage status of an installed table.
int _heapchk();

namespace win32 {

struct HeapWalkEntry {
  void* address;
  size_t size;
  bool inUse;
};

// While alive, _heapwalk walks these entries and then returns endStatus, and _heapchk returns
// checkStatus. Scopes nest; the innermost one is in force.
class HeapWalkTable {
 public:
  explicit HeapWalkTable(std::vector<HeapWalkEntry> entries, int endStatus = _HEAPEND, int checkStatus = _HEAPOK);
  HeapWalkTable(const HeapWalkTable&) = delete;
  HeapWalkTable& operator=(const HeapWalkTable&) = delete;
  ~HeapWalkTable();

 private:
  HeapWalkTable* previous_;
  std::vector<HeapWalkEntry> entries_;
  int endStatus_;
  int checkStatus_;
  friend int ::_heapwalk(_HEAPINFO*);
  friend int ::_heapchk();
};

}  // namespace win32
