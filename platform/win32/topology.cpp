// The settable processor topology, affinity calls and the kernel32 lookup.
#include "platform/win32/topology.h"

#include "platform/win32/inprocessmodules.h"

#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/thread.h"

namespace win32 {

namespace {

// Answers the Windows topology and affinity calls from one model of groups, nodes and masks, held
// in a single State behind its mutex. Both thread setters run through placeThread, which checks
// the mask, records the placement and the call, and then tries to move the real Linux thread.
// Queries read the recorded placements, so they give the model's answer even where the real thread
// could not follow. Replacing the topology discards those placements, which keeps recorded group
// numbers valid. The kernel32 lookup consults overrides before its fixed table.
constexpr int kGroupSize = 64;

// Shifting a 64-bit value by 64 is undefined, so a full group gets all ones directly. lowBits(4)
// is 0xF and lowBits(0) is 0.
KAFFINITY lowBits(DWORD n) { return n >= 64 ? ~KAFFINITY(0) : (KAFFINITY(1) << n) - 1; }

// The processors this process may run on when the program starts, as real CPU numbers.
struct RealMachine {
  int processors = 1;
  cpu_set_t allowed;
  RealMachine() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // The cap keeps processor numbers below this count valid as indices into a cpu_set_t.
    processors = n > 0 ? static_cast<int>(std::min<long>(n, CPU_SETSIZE)) : 1;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
      // If the kernel does not tell the mask, all counted processors are taken as allowed.
      for (int i = 0; i < processors; ++i) CPU_SET(i, &allowed);
    }
  }
};

const RealMachine& realMachine() {
  // Measured once, on the first call; later changes to the machine or the process's affinity are
  // not seen.
  static const RealMachine m;
  return m;
}

// Mask bits count from the start of the group, not of the machine: bit 0 in group 1 is that
// group's first processor.
struct ThreadAffinity {
  WORD group;
  KAFFINITY mask;
};

// A thread is known by its Linux thread id, through which the real thread is placed.
using ThreadKey = pid_t;

bool resolveThread(HANDLE h, ThreadKey* key) {
  // The calling thread needs no look-up (and works during static initialisation).
  *key = h == GetCurrentThread() ? gettid() : linuxThreadId(h);
  return *key > 0;
}

// Whether the thread id is one of this process's live threads: a handle can outlive
// its thread, and an id of another process must never be placed.
bool isOwnThread(pid_t tid) {
  char path[64];
  // Linux keeps one directory under /proc/self/task for each thread of the process, so its
  // presence settles both life and ownership.
  std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(tid));
  struct stat st;
  return stat(path, &st) == 0;
}

// The methods do not lock: callers hold the mutex while they use the state. Only the constructor
// runs without it, inside the initialisation of state().
struct State {
  std::mutex lock;
  Topology topo;
  // False after any setTopology, even one that repeats the real layout; the real allowed
  // processors then no longer narrow the process mask.
  bool isRealMachine = true;
  KAFFINITY processMask = 0;  // within group 0
  bool processQueryFails = false;
  std::map<std::string, FARPROC> overrides;  // entries with a null value are missing
  std::map<ThreadKey, ThreadAffinity> threads;
  std::vector<AffinityCall> calls;

  State() { reset(); }
  // The recorded affinity calls survive a reset; clearAffinityCalls empties them.
  void reset() {
    topo = Topology::realMachine();
    isRealMachine = true;
    overrides.clear();
    processQueryFails = false;
    // Must come after the topology and isRealMachine are set, as it derives the process mask from
    // both.
    resetAffinities();
  }
  void resetAffinities() {
    processMask = lowBits(topo.groupProcessors[0]);
    if (isRealMachine) {
      KAFFINITY allowed = 0;
      for (int i = 0; i < kGroupSize; ++i)
        if (CPU_ISSET(i, &realMachine().allowed)) allowed |= KAFFINITY(1) << i;
      // With 8 processors of which the first four are allowed, 0xFF becomes 0x0F. If no allowed
      // processor lies in group 0, the full group mask stays, so the process mask is never empty.
      if (processMask & allowed) processMask &= allowed;
    }
    // Old placements may name groups the new topology lacks, and GetSystemInfo indexes the group
    // list with them.
    threads.clear();
  }
  // An unknown group has mask 0, which makes placeThread reject every mask given for it.
  KAFFINITY groupMask(WORD g) const { return g < topo.groupProcessors.size() ? lowBits(topo.groupProcessors[g]) : 0; }
  // A thread that was never placed runs on the process mask of group 0.
  ThreadAffinity affinityOf(const ThreadKey& key) const {
    auto it = threads.find(key);
    return it != threads.end() ? it->second : ThreadAffinity{0, processMask};
  }
  // Processors are numbered across groups in order: group g starts after all processors
  // of the groups before it.
  int firstProcessorOf(WORD g) const {
    // Needs a valid group number, which placeThread has checked by then. With groups of 64 and 16
    // processors, group 1 starts at 64.
    int first = 0;
    for (WORD i = 0; i < g; ++i) first += static_cast<int>(topo.groupProcessors[i]);
    return first;
  }
};

State& state() {
  static State* s = new State;  // never destroyed: threads may place themselves during exit
  return *s;
}

// Applies the placement to the real thread when every processor of it exists and may be
// used here; a fake topology larger than the machine is then only recorded.
bool applyToRealThread(const State& s, const ThreadKey& key, WORD group, KAFFINITY mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int first = s.firstProcessorOf(group);
  for (int bit = 0; bit < kGroupSize; ++bit) {
    if (!(mask & (KAFFINITY(1) << bit))) continue;
    // With two groups of 4 processors, bit 2 of group 1 is CPU 6.
    int cpu = first + bit;
    // One unusable processor turns down the whole mask; the thread is never placed on just a part
    // of it. The count is tested first, so CPU_ISSET gets only numbers within the set.
    if (cpu >= realMachine().processors || !CPU_ISSET(cpu, &realMachine().allowed)) return false;
    CPU_SET(cpu, &set);
  }
  // False here also covers a thread that has ended and a refusal by the kernel; the recorded
  // placement stands in either case.
  return isOwnThread(key) && sched_setaffinity(key, sizeof set, &set) == 0;
}

// The count at which ended threads are swept out, not a hard limit: with more live threads than
// this the map keeps growing.
constexpr size_t kMaxThreadRecords = 1024;
// When the log is full its older half is dropped, 32768 calls at once, so the costly erase at the
// front is rare.
constexpr size_t kMaxCallRecords = 65536;

// Forgets the placements of threads that have ended, so that a new thread given a
// reused id does not inherit them.
void pruneEndedThreads(State& s) {
  for (auto it = s.threads.begin(); it != s.threads.end();)
    it = isOwnThread(it->first) ? std::next(it) : s.threads.erase(it);
}

// Common path of both setters; the caller holds the lock.
bool placeThread(State& s, AffinityCall::Kind kind, HANDLE thread, WORD group, KAFFINITY mask,
                 ThreadAffinity* previous) {
  // Both results start as false, and rejected calls are logged as well, with the handle and mask
  // as passed.
  AffinityCall call{kind, thread, group, mask, false, false};
  ThreadKey key;
  if (!resolveThread(thread, &key)) {
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (mask == 0 || (mask & ~s.groupMask(group)) != 0 || (group == 0 && (mask & ~s.processMask) != 0)) {
    // A mask must be non-empty and lie within its group, and in group 0 also within the process
    // mask. With a process mask of 0x0F, 0x10 is refused in group 0 even if the group has 8
    // processors.
    SetLastError(ERROR_INVALID_PARAMETER);
  } else {
    *previous = s.affinityOf(key);
    if (s.threads.size() >= kMaxThreadRecords) pruneEndedThreads(s);
    s.threads[key] = ThreadAffinity{group, mask};
    call.succeeded = true;
    // The call succeeds whether or not the real thread could be moved; this flag alone tells the
    // difference.
    call.appliedToRealThread = applyToRealThread(s, key, group, mask);
  }
  // The record keeps the latest calls of a long-running process.
  if (s.calls.size() >= kMaxCallRecords) s.calls.erase(s.calls.begin(), s.calls.begin() + kMaxCallRecords / 2);
  s.calls.push_back(call);
  return call.succeeded;
}

// Any entry point as the generic FARPROC (through void(*)() so that the cast is plain).
template <class F>
FARPROC asProc(F* fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

struct Proc {
  const char* name;
  FARPROC fn;
};

// Built on first use: callers look entry points up during static initialisation.
const std::vector<Proc>& procs() {
  // Names outside this table are found only through an override, so a new entry point needs a row
  // here to be visible to GetProcAddress.
  static const std::vector<Proc> table = {
      {"GetSystemInfo", asProc(&GetSystemInfo)},
      {"GetProcessAffinityMask", asProc(&GetProcessAffinityMask)},
      {"SetProcessAffinityMask", asProc(&SetProcessAffinityMask)},
      {"SetThreadAffinityMask", asProc(&SetThreadAffinityMask)},
      {"GetThreadGroupAffinity", asProc(&GetThreadGroupAffinity)},
      {"SetThreadGroupAffinity", asProc(&SetThreadGroupAffinity)},
      {"GetActiveProcessorGroupCount", asProc(&GetActiveProcessorGroupCount)},
      {"GetActiveProcessorCount", asProc(&GetActiveProcessorCount)},
      {"GetNumaHighestNodeNumber", asProc(&GetNumaHighestNodeNumber)},
      {"GetNumaNodeProcessorMask", asProc(&GetNumaNodeProcessorMask)},
      {"GetLogicalProcessorInformationEx", asProc(&GetLogicalProcessorInformationEx)},
  };
  return table;
}

// Carries no data: the address of its one instance serves as a unique, non-null module handle for
// kernel32.
struct ModuleTag {
  int unused;
};
ModuleTag g_kernel32;

bool isKernel32Name(const char* name) {
  return strcasecmp(name, "kernel32.dll") == 0 || strcasecmp(name, "kernel32") == 0;
}

}  // namespace

Topology Topology::uniform(int groups, int processorsPerGroup, int nodesPerGroup) {
  Topology t;
  for (int g = 0; g < groups; ++g) {
    t.groupProcessors.push_back(static_cast<DWORD>(processorsPerGroup));
    int first = 0;
    for (int n = 0; n < nodesPerGroup; ++n) {
      // Rounding the running end, not the node size, spreads the remainder and leaves no processor
      // out: 10 processors in 4 nodes end at 2, 5, 7 and 10, giving sizes 2, 3, 2 and 3.
      int end = processorsPerGroup * (n + 1) / nodesPerGroup;
      // For a node from 2 up to 5 this is 0x1F without 0x03, so 0x1C. With more nodes than
      // processors some masks are empty, which setTopology accepts.
      t.nodes.push_back({static_cast<WORD>(g), lowBits(static_cast<DWORD>(end)) & ~lowBits(first)});
      first = end;
    }
  }
  return t;
}

Topology Topology::realMachine() {
  Topology t;
  // A machine of 100 processors becomes groups of 64 and 36. The qualified name is needed because
  // this function hides the namespace's realMachine.
  for (int left = win32::realMachine().processors; left > 0; left -= kGroupSize) {
    DWORD n = static_cast<DWORD>(std::min(left, kGroupSize));
    // The node goes in before its group, while the size of the group list is still the new group's
    // index.
    t.nodes.push_back({static_cast<WORD>(t.groupProcessors.size()), lowBits(n)});
    t.groupProcessors.push_back(n);
  }
  return t;
}

bool setTopology(const Topology& topo) {
  // Group numbers are WORDs, and 0xFFFF itself stands for all groups in GetActiveProcessorCount,
  // so the highest usable group number is 0xFFFE.
  if (topo.groupProcessors.empty() || topo.groupProcessors.size() > 0xFFFF) return false;
  for (DWORD n : topo.groupProcessors)
    if (n == 0 || n > kGroupSize) return false;
  if (topo.nodes.size() > 256) return false;  // node numbers are UCHAR
  // The group is checked before it is used as an index. An empty node list passes.
  for (const NumaNode& node : topo.nodes)
    if (node.group >= topo.groupProcessors.size() || (node.mask & ~lowBits(topo.groupProcessors[node.group])) != 0)
      return false;
  // Everything is validated before the state is touched, so a refused topology leaves the old one
  // whole. Overrides and the injected query failure stay in force.
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.topo = topo;
  s.isRealMachine = false;
  s.resetAffinities();
  return true;
}

// Only the records are reset; real threads stay on the processors they were last placed on.
void resetTopology() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.reset();
}

Topology topology() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.topo;
}

HMODULE kernel32Module() { return reinterpret_cast<HMODULE>(&g_kernel32); }

FARPROC kernel32Proc(const char* name) {
  if (!name) return nullptr;
  State& s = state();
  {
    // The lock covers only the overrides; the table never changes once it is built.
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.overrides.find(name);
    // A null entry is returned as it is, which is how an entry point made missing hides the one in
    // the table.
    if (it != s.overrides.end()) return it->second;
  }
  for (const Proc& p : procs())
    if (std::strcmp(p.name, name) == 0) return p.fn;
  return nullptr;
}

// Missing marks and overrides share one map entry per name, so the later call wins, and making a
// name present again also removes its override. The name must not be null.
void setKernel32ProcMissing(const char* name, bool missing) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (missing)
    s.overrides[name] = nullptr;
  else
    s.overrides.erase(name);
}

void setKernel32ProcOverride(const char* name, FARPROC fn) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (fn)
    s.overrides[name] = fn;
  else
    s.overrides.erase(name);
}

void setProcessAffinityQueryFails(bool fails) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.processQueryFails = fails;
}

std::vector<AffinityCall> affinityCalls() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.calls;
}

void clearAffinityCalls() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.calls.clear();
}

}  // namespace win32

using win32::state;

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::memset(info, 0, sizeof *info);
  // As on Windows, the processors of the calling thread's group.
  win32::ThreadKey self;
  // The group is a valid index below, since placements are checked against the topology and
  // forgotten when it changes.
  WORD group = win32::resolveThread(GetCurrentThread(), &self) ? s.affinityOf(self).group : 0;
  info->u.s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096u;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFEFFFF));
  info->dwActiveProcessorMask = s.groupMask(group);
  info->dwNumberOfProcessors = s.topo.groupProcessors[group];
  info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

// The process handle is ignored, and both masks describe group 0 only, whatever group the calling
// thread is in.
BOOL GetProcessAffinityMask(HANDLE, PDWORD_PTR processAffinityMask, PDWORD_PTR systemAffinityMask) {
  if (!processAffinityMask || !systemAffinityMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.processQueryFails) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *processAffinityMask = s.processMask;
  *systemAffinityMask = s.groupMask(0);
  return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE, DWORD_PTR mask) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (mask == 0 || (mask & ~s.groupMask(0)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the recorded mask changes and no real thread moves. Threads without a placement report
  // the new mask at once; placed ones keep theirs.
  s.processMask = mask;
  return TRUE;
}

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The mask applies within the thread's current group.
  win32::ThreadKey key;
  // A bad handle falls back to group 0 merely to have something to log; placeThread resolves it
  // again and sets the error.
  WORD group = win32::resolveThread(thread, &key) ? s.affinityOf(key).group : 0;
  win32::ThreadAffinity previous{};
  if (!win32::placeThread(s, win32::AffinityCall::ThreadMask, thread, group, mask, &previous)) return 0;
  // Recorded masks and the process mask are never 0, so 0 clearly means failure.
  return previous.mask;
}

BOOL GetThreadGroupAffinity(HANDLE thread, PGROUP_AFFINITY groupAffinity) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  win32::ThreadKey key;
  if (!groupAffinity || !win32::resolveThread(thread, &key)) {
    // A null result pointer is reported ahead of a bad handle when both are wrong.
    SetLastError(groupAffinity ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::ThreadAffinity a = s.affinityOf(key);
  *groupAffinity = GROUP_AFFINITY{a.mask, a.group, {0, 0, 0}};
  return TRUE;
}

BOOL SetThreadGroupAffinity(HANDLE thread, const GROUP_AFFINITY* groupAffinity, PGROUP_AFFINITY previousGroupAffinity) {
  if (!groupAffinity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  win32::ThreadAffinity previous{};
  if (!win32::placeThread(s, win32::AffinityCall::GroupAffinity, thread, groupAffinity->Group, groupAffinity->Mask,
                          &previous))
    return FALSE;
  // Written only on success, and after the new affinity has been read, so both pointers may name
  // the same structure.
  if (previousGroupAffinity) *previousGroupAffinity = GROUP_AFFINITY{previous.mask, previous.group, {0, 0, 0}};
  return TRUE;
}

WORD GetActiveProcessorGroupCount() {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<WORD>(s.topo.groupProcessors.size());
}

DWORD GetActiveProcessorCount(WORD groupNumber) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (groupNumber == 0xFFFF) {  // ALL_PROCESSOR_GROUPS
    DWORD total = 0;
    for (DWORD n : s.topo.groupProcessors) total += n;
    return total;
  }
  if (groupNumber >= s.topo.groupProcessors.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return s.topo.groupProcessors[groupNumber];
}

// Gives the highest index, not the count: 2 for three nodes. No nodes and one node both give 0.
BOOL GetNumaHighestNodeNumber(PULONG highestNodeNumber) {
  if (!highestNodeNumber) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  *highestNodeNumber = s.topo.nodes.empty() ? 0 : static_cast<ULONG>(s.topo.nodes.size() - 1);
  return TRUE;
}

BOOL GetNumaNodeProcessorMask(UCHAR node, PULONGLONG processorMask) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!processorMask || node >= s.topo.nodes.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The legacy call sees only the calling thread's group: nodes elsewhere have no processors.
  win32::ThreadKey self;
  WORD group = win32::resolveThread(GetCurrentThread(), &self) ? s.affinityOf(self).group : 0;
  // A node in another group still succeeds, with a mask of 0.
  const win32::NumaNode& n = s.topo.nodes[node];
  *processorMask = n.group == group ? n.mask : 0;
  return TRUE;
}

BOOL GetLogicalProcessorInformationEx(LOGICAL_PROCESSOR_RELATIONSHIP relationship,
                                      PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer, PDWORD returnedLength) {
  if (!returnedLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (relationship != RelationNumaNode && relationship != RelationAll) {
    SetLastError(ERROR_NOT_SUPPORTED);  // only NUMA-node records are modelled
    return FALSE;
  }
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const DWORD recordSize = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX);
  const DWORD needed = static_cast<DWORD>(s.topo.nodes.size()) * recordSize;
  // The caller's room must be saved before the needed size overwrites it. The usual first call
  // passes a null buffer, fails with ERROR_INSUFFICIENT_BUFFER and learns the size: three nodes
  // need 3 × 80 = 240 bytes.
  DWORD room = *returnedLength;
  *returnedLength = needed;
  if (!buffer || room < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = reinterpret_cast<BYTE*>(buffer);
  for (size_t i = 0; i < s.topo.nodes.size(); ++i) {
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX rec;
    // Clears the reserved bytes and the rest of the union, so no stack contents reach the caller.
    std::memset(&rec, 0, sizeof rec);
    rec.Relationship = RelationNumaNode;
    rec.Size = recordSize;
    rec.u.NumaNode.NodeNumber = static_cast<DWORD>(i);
    rec.u.NumaNode.GroupMask.Mask = s.topo.nodes[i].mask;
    rec.u.NumaNode.GroupMask.Group = s.topo.nodes[i].group;
    // Copied as bytes, so the caller's buffer needs no particular alignment.
    std::memcpy(out + i * recordSize, &rec, recordSize);
  }
  return TRUE;
}

// Weak: the module loader defines the full versions, which route kernel32 here.
__attribute__((weak)) HMODULE GetModuleHandleA(LPCSTR moduleName) {
  // The null test must come first, as strcasecmp cannot take a null name.
  if (moduleName && win32::isKernel32Name(moduleName)) return win32::kernel32Module();
  if (HMODULE m = win32::FindInProcessModule(moduleName)) return m;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

__attribute__((weak)) FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  bool inProcess = false;
  if (FARPROC fn = win32::InProcessModuleProc(module, procName, &inProcess)) return fn;
  // In-process modules have had their turn, so only the kernel32 handle is left to recognise. An
  // unknown handle and an unknown name set different errors.
  if (module != win32::kernel32Module()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  FARPROC fn = win32::kernel32Proc(procName);
  if (!fn) SetLastError(ERROR_PROC_NOT_FOUND);
  return fn;
}
