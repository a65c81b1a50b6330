// The default number of worker threads and the processor topology it is counted from.
#pragma once

#include "platform/win32/windows.h"

namespace TUtils {

// The default thread count, fixed when the module loads: "TESK_NUM_THREADS" when it is
// positive; else, with thread affinity allowed, the processors of all NUMA nodes (every
// processor group); else the processor count of GetSystemInfo.
int getNumThreads();

// The default count limited to the processors of the process affinity mask.
int getNumThreadsInAffinity();

// Whether threads may be placed on processor groups and NUMA nodes: true unless
// "TESK_USE_THREAD_AFFINITY" is set to a value that reads as 0 (so "0" or text).
// Read each time it is called.
bool useThreadAffinity();

// The count as the module computes it at load, from the current environment and topology.
int countDefaultThreads();

// Number of set bits of a 64-bit processor mask.
int countProcessors(ULONGLONG mask);

// Casts an entry point found with GetProcAddress to its signature.
template <class F>
F procAs(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// The NUMA-node records of GetLogicalProcessorInformationEx (relationship 1): a length
// query, a buffer from malloc and the second call. Records are walked by the size field
// of the first one; a size too small to hold a node's group affinity is refused, and
// bytes after the last whole record are not read.
class NumaNodeRecords {
 public:
  NumaNodeRecords() = default;
  NumaNodeRecords(const NumaNodeRecords&) = delete;
  NumaNodeRecords& operator=(const NumaNodeRecords&) = delete;
  ~NumaNodeRecords();

  // Queries the records; false (and no records) when the call fails.
  bool query(PFN_GetLogicalProcessorInformationEx fn);
  int count() const { return count_; }
  WORD group(int i) const;
  ULONGLONG mask(int i) const;

 private:
  BYTE* buffer_ = nullptr;
  DWORD recordSize_ = 0;
  int count_ = 0;
};

}  // namespace TUtils
