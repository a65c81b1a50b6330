// Default worker-thread count, computed once when the module is loaded.
#include "foundation/threadcount.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace TUtils {

namespace {

// Windows atoi: the decimal prefix of the text, saturated to the int range.
int textToInt(const char* s) {
  // strtoll saturates by itself on overflow, and the result is then narrowed to int: "12abc" gives
  // 12 and "abc" gives 0.
  long long v = std::strtoll(s, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A node's group affinity lies at bytes 32 (mask) and 40 (group) of its record.
constexpr DWORD kMaskOffset = 32;
constexpr DWORD kGroupOffset = 40;
constexpr DWORD kMinRecordSize = kGroupOffset + sizeof(WORD);

int processorsOfAllNodes() {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  auto fn = procAs<PFN_GetLogicalProcessorInformationEx>(
      kernel32 ? GetProcAddress(kernel32, "GetLogicalProcessorInformationEx") : nullptr);
  NumaNodeRecords records;
  // Returning 0 tells the caller to fall back on GetSystemInfo.
  if (!fn || !records.query(fn)) return 0;
  int sum = 0;
  for (int i = 0; i < records.count(); ++i) sum += countProcessors(records.mask(i));
  return sum;
}

// Set during static initialisation, so later changes of the environment don't affect it.
const int g_numThreads = countDefaultThreads();

}  // namespace

int countProcessors(ULONGLONG mask) { return std::popcount(mask); }

bool useThreadAffinity() {
  const char* v = std::getenv("TESK_USE_THREAD_AFFINITY");
  return !v || std::strtol(v, nullptr, 10) != 0;
}

int countDefaultThreads() {
  const char* v = std::getenv("TESK_NUM_THREADS");
  int n = v ? textToInt(v) : 0;
  // Zero, negative and unreadable values fall through to the detection.
  if (n > 0) return n;
  // Records that list no processor at all would give 0 threads: count the processors then.
  if (useThreadAffinity()) {
    n = processorsOfAllNodes();
    if (n > 0) return n;
  }
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwNumberOfProcessors > 0 ? static_cast<int>(si.dwNumberOfProcessors) : 1;
}

int getNumThreads() { return g_numThreads; }

int getNumThreadsInAffinity() {
  int n = getNumThreads();
  DWORD_PTR process = 0, system = 0;
  // A zero mask gives no usable limit, as for a process whose threads span several processor
  // groups. Otherwise a default of 32 with mask 0xFF becomes 8.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0 && system != 0) {
    int inMask = countProcessors(process);
    if (inMask < n) n = inMask;
  }
  return n;
}

NumaNodeRecords::~NumaNodeRecords() { std::free(buffer_); }

bool NumaNodeRecords::query(PFN_GetLogicalProcessorInformationEx fn) {
  std::free(buffer_);
  buffer_ = nullptr;
  count_ = 0;
  recordSize_ = 0;
  DWORD length = 0;
  // Called without a buffer only to learn the length; its result is ignored because this call is
  // expected to fail.
  fn(RelationNumaNode, nullptr, &length);
  if (length < kMinRecordSize) return false;
  auto* buffer = static_cast<BYTE*>(std::malloc(length));
  if (!buffer) return false;
  DWORD got = length;
  DWORD size = 0;
  if (fn(RelationNumaNode, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer), &got))
    std::memcpy(&size, buffer + 4, sizeof size);
  // A failed second call leaves size at 0 and is refused here, which also keeps the division below
  // from dividing by zero.
  if (got < kMinRecordSize || got > length || size < kMinRecordSize) {
    std::free(buffer);
    return false;
  }
  // The members are set only now, so a failed query leaves the object empty.
  buffer_ = buffer;
  recordSize_ = size;
  count_ = static_cast<int>(got / size);
  return true;
}

// The index is not checked; it must lie from 0 to count() - 1 after a successful query.
WORD NumaNodeRecords::group(int i) const {
  WORD g;
  std::memcpy(&g, buffer_ + static_cast<size_t>(i) * recordSize_ + kGroupOffset, sizeof g);
  return g;
}

ULONGLONG NumaNodeRecords::mask(int i) const {
  ULONGLONG m;
  std::memcpy(&m, buffer_ + static_cast<size_t>(i) * recordSize_ + kMaskOffset, sizeof m);
  return m;
}

}  // namespace TUtils
