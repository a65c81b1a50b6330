// Processor topology of the stand-in: processor groups, NUMA nodes, affinity masks,
// and the kernel32 lookup through which callers find the newer topology entry points.
//
// The topology is a settable fake. By default it is the real machine as one group and
// one node (groups of 64 when the machine is larger); tests replace it with any layout of
// groups and nodes. Every affinity call is recorded, and a mask that maps onto processors
// the real process may use is also applied to the real thread.
#pragma once

#include <vector>

#include "platform/win32/win32types.h"

typedef INT_PTR(WINAPI* FARPROC)();
typedef DWORD_PTR* PDWORD_PTR;
typedef ULONG* PULONG;
typedef ULONGLONG* PULONGLONG;
typedef WORD* PWORD;
typedef DWORD* PDWORD;

#define PROCESSOR_ARCHITECTURE_AMD64 9u

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

typedef struct _GROUP_AFFINITY {
  KAFFINITY Mask;
  WORD Group;
  WORD Reserved[3];
} GROUP_AFFINITY, *PGROUP_AFFINITY;

typedef enum _LOGICAL_PROCESSOR_RELATIONSHIP {
  RelationProcessorCore = 0,
  RelationNumaNode = 1,
  RelationCache = 2,
  RelationProcessorPackage = 3,
  RelationGroup = 4,
  RelationAll = 0xffff
} LOGICAL_PROCESSOR_RELATIONSHIP;

typedef struct _NUMA_NODE_RELATIONSHIP {
  DWORD NodeNumber;
  BYTE Reserved[20];
  GROUP_AFFINITY GroupMask;
} NUMA_NODE_RELATIONSHIP;

// One record of GetLogicalProcessorInformationEx. Size holds the record's byte size
// (the Windows size of the full union); a NUMA node's group mask lies at byte 32 and
// its group number at byte 40.
typedef struct _SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX {
  LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
  DWORD Size;
  union {
    NUMA_NODE_RELATIONSHIP NumaNode;
    BYTE Raw[72];
  } u;
} SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, *PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX;

static_assert(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) == 80, "Windows record size");
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, u.NumaNode.GroupMask.Mask) == 32, "mask at byte 32");
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, u.NumaNode.GroupMask.Group) == 40, "group at byte 40");

// Signatures of the entry points that callers look up at run time.
typedef BOOL(WINAPI* PFN_GetNumaHighestNodeNumber)(PULONG highestNodeNumber);
typedef BOOL(WINAPI* PFN_GetNumaNodeProcessorMask)(UCHAR node, PULONGLONG processorMask);
typedef BOOL(WINAPI* PFN_GetLogicalProcessorInformationEx)(LOGICAL_PROCESSOR_RELATIONSHIP relationship,
                                                           PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer,
                                                           PDWORD returnedLength);
typedef BOOL(WINAPI* PFN_SetThreadGroupAffinity)(HANDLE thread, const GROUP_AFFINITY* groupAffinity,
                                                 PGROUP_AFFINITY previousGroupAffinity);

void GetSystemInfo(LPSYSTEM_INFO info);
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processAffinityMask, PDWORD_PTR systemAffinityMask);
BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR processAffinityMask);
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
BOOL GetThreadGroupAffinity(HANDLE thread, PGROUP_AFFINITY groupAffinity);
BOOL SetThreadGroupAffinity(HANDLE thread, const GROUP_AFFINITY* groupAffinity, PGROUP_AFFINITY previousGroupAffinity);
WORD GetActiveProcessorGroupCount();
DWORD GetActiveProcessorCount(WORD groupNumber);
BOOL GetNumaHighestNodeNumber(PULONG highestNodeNumber);
BOOL GetNumaNodeProcessorMask(UCHAR node, PULONGLONG processorMask);
BOOL GetLogicalProcessorInformationEx(LOGICAL_PROCESSOR_RELATIONSHIP relationship,
                                      PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer, PDWORD returnedLength);

// Module lookup of kernel32 until the stand-in has a general loader: "kernel32.dll"
// (any case, with or without the extension) and the named in-process modules are the only
// modules GetModuleHandleA knows, and GetProcAddress answers for kernel32 through
// win32::kernel32Proc.
HMODULE GetModuleHandleA(LPCSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

namespace win32 {

struct NumaNode {
  WORD group;
  KAFFINITY mask;  // processors of the node within its group
};

struct Topology {
  std::vector<DWORD> groupProcessors;  // active processors of each group, 1..64
  std::vector<NumaNode> nodes;         // node numbers are indices

  // groups × processorsPerGroup processors, each group split evenly into nodesPerGroup nodes.
  static Topology uniform(int groups, int processorsPerGroup, int nodesPerGroup);
  // The machine this runs on: one node per group of at most 64 processors.
  static Topology realMachine();
};

// Replaces the topology; false (and nothing changed) when it is inconsistent (no group,
// a group of 0 or more than 64 processors, a node outside its group or without a valid
// group). The process affinity becomes every processor of group 0 (of the allowed real
// processors when the topology is the real machine), and the threads' recorded
// affinities are forgotten.
bool setTopology(const Topology& topology);
// Back to the real machine, with every kernel32 entry point present and no injected failure.
void resetTopology();
Topology topology();

// The module handle GetModuleHandleA gives for kernel32.
HMODULE kernel32Module();
// The kernel32 entry point of that name, or null when it is unknown or made missing.
FARPROC kernel32Proc(const char* name);
// Makes an entry point missing (as on an older system) or present again.
void setKernel32ProcMissing(const char* name, bool missing);
// Lets the lookup answer with fn instead of the stand-in's own function; null restores it.
void setKernel32ProcOverride(const char* name, FARPROC fn);

// Makes GetProcessAffinityMask fail with ERROR_ACCESS_DENIED.
void setProcessAffinityQueryFails(bool fails);

// One recorded SetThreadAffinityMask or SetThreadGroupAffinity call.
struct AffinityCall {
  enum Kind { ThreadMask, GroupAffinity } kind;
  HANDLE thread;  // as passed
  WORD group;     // the thread's group for ThreadMask
  KAFFINITY mask;
  bool succeeded;
  bool appliedToRealThread;  // the mask fitted the real machine and the thread was placed
};
std::vector<AffinityCall> affinityCalls();
void clearAffinityCalls();

}  // namespace win32
