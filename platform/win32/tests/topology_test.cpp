// Processor topology, affinity and kernel32 lookup of the Win32 stand-in.
#include <sched.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/windows.h"
#include "testsupport/shell.h"

namespace {

// Entry points to and from FARPROC, through void(*)() so that the casts are plain.
template <class F>
F procAs(FARPROC p) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}
template <class F>
FARPROC asProc(F* fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}

// A pseudo handle stands for whichever thread uses it, so one constant serves every test here.
const HANDLE kThisThread = GetCurrentThread();

// Output of a shell command, for cross-checks against coreutils.
using testsupport::commandOutput;

// The NUMA records of GetLogicalProcessorInformationEx, read back as (group, mask) pairs
// by their byte offsets.
std::vector<std::pair<WORD, KAFFINITY>> numaRecords() {
  // Asking with no buffer is expected to fail but to store the needed size in len, which then
  // sizes the vector.
  DWORD len = 0;
  EXPECT_FALSE(GetLogicalProcessorInformationEx(RelationNumaNode, nullptr, &len));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buf(len);
  DWORD got = len;
  EXPECT_TRUE(GetLogicalProcessorInformationEx(
      RelationNumaNode, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buf.data()), &got));
  EXPECT_EQ(got, len);
  std::vector<std::pair<WORD, KAFFINITY>> out;
  // The group at offset 40 is the last field read and ends at byte 42, so a shorter remainder is
  // not touched. With two records of 80 bytes, the loop visits offsets 0 and 80.
  for (DWORD off = 0; off + 42 <= len;) {
    DWORD relationship, size;
    KAFFINITY mask;
    WORD group;
    // Copying from fixed offsets checks the binary layout itself, which reading through the struct
    // would not do. The fields are the relationship at 0, the size at 4, the mask at 32 and the
    // group at 40.
    std::memcpy(&relationship, &buf[off], 4);
    std::memcpy(&size, &buf[off + 4], 4);
    std::memcpy(&mask, &buf[off + 32], 8);
    std::memcpy(&group, &buf[off + 40], 2);
    EXPECT_EQ(relationship, DWORD(RelationNumaNode));
    EXPECT_EQ(size, 80u);
    // A size of zero would leave the offset where it is and loop forever.
    if (size == 0) break;
    out.emplace_back(group, mask);
    off += size;
  }
  return out;
}

// Gives each test the default topology and an empty call record. Tests may move the real thread to
// other processors, so its affinity is saved first and put back at the end; otherwise one test's
// placement would leak into the next.
class TopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sched_getaffinity(0, sizeof saved_, &saved_);
    win32::resetTopology();
    win32::clearAffinityCalls();
  }
  void TearDown() override {
    win32::resetTopology();
    win32::clearAffinityCalls();
    sched_setaffinity(0, sizeof saved_, &saved_);  // undo real placements of this thread
  }
  cpu_set_t saved_;
};

TEST_F(TopologyTest, DefaultIsTheRealMachineAsOneGroupAndNode) {
  int online = std::stoi(commandOutput("getconf _NPROCESSORS_ONLN"));
  // A group holds at most 64 processors, so a larger machine cannot appear as the single group
  // this test expects.
  if (online > 64) GTEST_SKIP() << "machine has more than one processor group";
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.dwNumberOfProcessors, DWORD(online));
  EXPECT_EQ(si.dwAllocationGranularity, 65536u);
  EXPECT_EQ(si.dwPageSize, DWORD(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(std::popcount(si.dwActiveProcessorMask), online);

  // The process mask holds the processors this process may use, as nproc counts them.
  DWORD_PTR process = 0, system = 0;
  // INVALID_HANDLE_VALUE has the same value as the current-process pseudo handle, -1, and is
  // accepted here as this process.
  ASSERT_TRUE(GetProcessAffinityMask(INVALID_HANDLE_VALUE, &process, &system));
  EXPECT_EQ(std::popcount(process), std::stoi(commandOutput("nproc")));
  EXPECT_EQ(system, si.dwActiveProcessorMask);
  // A process may be limited to part of the machine, but its mask must not name a processor
  // outside the system mask.
  EXPECT_EQ(process & ~system, 0u);

  auto records = numaRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, 0);
  EXPECT_EQ(records[0].second, si.dwActiveProcessorMask);
  // Starts at a value the query cannot leave by accident, so the 0 below must have been written by
  // the call.
  ULONG highest = 99;
  EXPECT_TRUE(GetNumaHighestNodeNumber(&highest));
  EXPECT_EQ(highest, 0u);
}

TEST_F(TopologyTest, TwoGroupsOf36ListBothNodes) {
  // Two groups of 36 processors with one node each: every mask has bits 0 to 35 set, and together
  // they count 72.
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 36, 1)));
  auto records = numaRecords();
  ASSERT_EQ(records.size(), 2u);
  int total = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].first, WORD(i));
    EXPECT_EQ(records[i].second, (KAFFINITY(1) << 36) - 1);
    total += std::popcount(records[i].second);
  }
  EXPECT_EQ(total, 72);
  // GetSystemInfo, like Windows, reports only the calling thread's group.
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.dwNumberOfProcessors, 36u);
  EXPECT_EQ(GetActiveProcessorGroupCount(), 2);
  // 0xFFFF asks for all groups together, unlike GetSystemInfo above.
  EXPECT_EQ(GetActiveProcessorCount(0xFFFF), 72u);

  // The legacy node query sees the caller's group only.
  ULONGLONG mask = 1;
  EXPECT_TRUE(GetNumaNodeProcessorMask(0, &mask));
  EXPECT_EQ(mask, (KAFFINITY(1) << 36) - 1);
  // Node 1 exists but lies in the other group, so the call succeeds with an empty mask. Node 2
  // does not exist, so that call fails.
  EXPECT_TRUE(GetNumaNodeProcessorMask(1, &mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(GetNumaNodeProcessorMask(2, &mask));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(TopologyTest, RecordQueryNeedsRoomForEveryRecord) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 8, 2)));
  // Two nodes give two records of 80 bytes, so 160 bytes are needed.
  std::vector<BYTE> buf(160);
  auto* p = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buf.data());
  // One byte short must fail as a whole. The call also raises len to 160, so the same variable
  // works for the retry.
  DWORD len = 159;
  EXPECT_FALSE(GetLogicalProcessorInformationEx(RelationNumaNode, p, &len));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(len, 160u);
  EXPECT_TRUE(GetLogicalProcessorInformationEx(RelationNumaNode, p, &len));
  // Eight processors over two nodes make four each: bits 0 to 3 in the first record and bits 4 to
  // 7 in the second, which starts at byte 80.
  EXPECT_EQ(p->u.NumaNode.GroupMask.Mask, 0x0Fu);
  EXPECT_EQ(reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(&buf[80])->u.NumaNode.GroupMask.Mask, 0xF0u);
  EXPECT_FALSE(GetLogicalProcessorInformationEx(RelationCache, p, &len));
  EXPECT_FALSE(GetLogicalProcessorInformationEx(RelationNumaNode, p, nullptr));
}

TEST_F(TopologyTest, InconsistentTopologiesAreRefused) {
  win32::Topology none;
  EXPECT_FALSE(win32::setTopology(none));
  // A group must hold between 1 and 64 processors, since its mask has 64 bits; 65 and 0 lie just
  // outside.
  EXPECT_FALSE(win32::setTopology({{65}, {}}));
  EXPECT_FALSE(win32::setTopology({{0}, {}}));
  EXPECT_FALSE(win32::setTopology({{4}, {{1, 0x3}}}));   // node in a group that does not exist
  EXPECT_FALSE(win32::setTopology({{4}, {{0, 0x30}}}));  // processors beyond the group
  // A full group of 64 needs ~0 as its mask, because shifting a 64-bit 1 by 64 is undefined.
  EXPECT_TRUE(win32::setTopology({{64, 8}, {{0, ~KAFFINITY(0)}, {1, 0xFF}}}));
  EXPECT_EQ(win32::topology().groupProcessors.size(), 2u);
}

TEST_F(TopologyTest, UniformSplitsGroupsIntoNodes) {
  // Six processors over three nodes make two per node: 0x03, 0x0C and 0x30. Node 3 is the first of
  // group 1, and its bits start again at 0 because masks count within a group.
  win32::Topology t = win32::Topology::uniform(2, 6, 3);
  ASSERT_EQ(t.nodes.size(), 6u);
  EXPECT_EQ(t.nodes[0].mask, 0x03u);
  EXPECT_EQ(t.nodes[1].mask, 0x0Cu);
  EXPECT_EQ(t.nodes[2].mask, 0x30u);
  EXPECT_EQ(t.nodes[3].group, 1);
  EXPECT_EQ(t.nodes[3].mask, 0x03u);
}

TEST_F(TopologyTest, ThreadMaskIsRecordedCheckedAndApplied) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 8, 2)));
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(INVALID_HANDLE_VALUE, &process, &system));
  EXPECT_EQ(process, 0xFFu);
  EXPECT_EQ(SetThreadAffinityMask(kThisThread, 0x0F), 0xFFu);  // the previous mask
  EXPECT_EQ(SetThreadAffinityMask(kThisThread, 0x100), 0u);    // beyond the group
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An empty mask is refused too, so a return of 0 can stand for failure without being mistaken
  // for a previous mask.
  EXPECT_EQ(SetThreadAffinityMask(kThisThread, 0), 0u);
  EXPECT_EQ(SetThreadAffinityMask(nullptr, 1), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  auto calls = win32::affinityCalls();
  // Refused calls are recorded as well: one that worked, then one beyond the group, one with an
  // empty mask and one with a null handle.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, win32::AffinityCall::ThreadMask);
  EXPECT_EQ(calls[0].mask, 0x0Fu);
  EXPECT_TRUE(calls[0].succeeded);
  EXPECT_FALSE(calls[1].succeeded);
  EXPECT_FALSE(calls[3].succeeded);

  // The fake processors 0-3 are real CPUs 0-3 when the machine has them.
  cpu_set_t real;
  sched_getaffinity(0, sizeof real, &real);
  bool fits = true;
  // Uses the affinity saved before the test, since the call above may already have narrowed the
  // current one.
  for (int cpu = 0; cpu < 4; ++cpu) fits = fits && CPU_ISSET(cpu, &saved_);
  EXPECT_EQ(calls[0].appliedToRealThread, fits);
  if (fits) {
    EXPECT_EQ(CPU_COUNT(&real), 4);
    for (int cpu = 0; cpu < 4; ++cpu) EXPECT_TRUE(CPU_ISSET(cpu, &real));
  }
}

TEST_F(TopologyTest, GroupAffinityMovesThreadBetweenGroups) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 36, 1)));
  // The fields are the mask, the group and the reserved words: processors 0 to 3 of group 1.
  GROUP_AFFINITY ga{0xF, 1, {0, 0, 0}};
  GROUP_AFFINITY previous{};
  EXPECT_TRUE(SetThreadGroupAffinity(kThisThread, &ga, &previous));
  EXPECT_EQ(previous.Group, 0);
  EXPECT_EQ(previous.Mask, (KAFFINITY(1) << 36) - 1);
  GROUP_AFFINITY now{};
  EXPECT_TRUE(GetThreadGroupAffinity(kThisThread, &now));
  EXPECT_EQ(now.Group, 1);
  EXPECT_EQ(now.Mask, 0xFu);
  // Now in group 1: GetSystemInfo and the legacy node query answer for that group.
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  EXPECT_EQ(si.dwNumberOfProcessors, 36u);
  ULONGLONG mask = 0;
  // Both groups have 36 processors, so the count above cannot tell them apart. This mask can: for
  // a caller in group 0, node 1 answered zero.
  EXPECT_TRUE(GetNumaNodeProcessorMask(1, &mask));
  EXPECT_NE(mask, 0u);
  // A thread mask now applies within group 1.
  EXPECT_EQ(SetThreadAffinityMask(kThisThread, 0x3), 0xFu);

  // Only groups 0 and 1 exist, so group 2 is refused.
  GROUP_AFFINITY bad{0xF, 2, {0, 0, 0}};
  EXPECT_FALSE(SetThreadGroupAffinity(kThisThread, &bad, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  auto calls = win32::affinityCalls();
  // Three calls tried to change the placement; the read in between is not recorded.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, win32::AffinityCall::GroupAffinity);
  EXPECT_EQ(calls[0].group, 1);
  EXPECT_EQ(calls[1].kind, win32::AffinityCall::ThreadMask);
  EXPECT_EQ(calls[1].group, 1);
  // Group 1 starts at processor 36: applied only on a machine that large.
  bool fits = CPU_ISSET(36, &saved_) && CPU_ISSET(39, &saved_) && sysconf(_SC_NPROCESSORS_ONLN) >= 40;
  EXPECT_EQ(calls[0].appliedToRealThread, fits);
  EXPECT_FALSE(calls[2].succeeded);
}

TEST_F(TopologyTest, ProcessAffinityCanBeNarrowedOrFail) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 16, 1)));
  // Leaves processors 4 to 7. A thread mask of 0x01 lies inside the system mask but outside this
  // one, so it is refused below.
  EXPECT_TRUE(SetProcessAffinityMask(INVALID_HANDLE_VALUE, 0xF0));
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(INVALID_HANDLE_VALUE, &process, &system));
  EXPECT_EQ(process, 0xF0u);
  EXPECT_EQ(system, 0xFFFFu);
  EXPECT_EQ(SetThreadAffinityMask(kThisThread, 0x01), 0u);  // outside the process mask
  // 0x10000 is bit 16, one past the last of the 16 processors.
  EXPECT_FALSE(SetProcessAffinityMask(INVALID_HANDLE_VALUE, 0x10000));
  EXPECT_FALSE(SetProcessAffinityMask(INVALID_HANDLE_VALUE, 0));
  win32::setProcessAffinityQueryFails(true);
  // Handle and masks are the same as in the query that worked above; only the switch makes this
  // one fail.
  EXPECT_FALSE(GetProcessAffinityMask(INVALID_HANDLE_VALUE, &process, &system));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Fails with an error code of its own. The real function answers a null buffer with
// ERROR_INSUFFICIENT_BUFFER, so ERROR_INVALID_FUNCTION proves that this replacement was called.
BOOL WINAPI failingQuery(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

TEST_F(TopologyTest, Kernel32LookupFindsHidesAndReplacesEntryPoints) {
  // The module is found in any letter case and with or without the extension, under one and the
  // same handle.
  HMODULE k = GetModuleHandleA("KERNEL32.DLL");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(GetModuleHandleA("kernel32"), k);
  EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  const char* names[] = {"GetNumaHighestNodeNumber", "GetNumaNodeProcessorMask", "GetLogicalProcessorInformationEx",
                         "SetThreadGroupAffinity"};
  for (const char* name : names) EXPECT_NE(GetProcAddress(k, name), nullptr) << name;
  EXPECT_EQ(procAs<PFN_GetLogicalProcessorInformationEx>(GetProcAddress(k, "GetLogicalProcessorInformationEx")),
            &GetLogicalProcessorInformationEx);
  EXPECT_EQ(GetProcAddress(k, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(nullptr, "GetSystemInfo"), nullptr);

  win32::setKernel32ProcMissing("SetThreadGroupAffinity", true);
  EXPECT_EQ(GetProcAddress(k, "SetThreadGroupAffinity"), nullptr);
  // Hiding an entry point must affect both ways of looking it up, the Win32 call and the direct
  // one.
  EXPECT_EQ(win32::kernel32Proc("SetThreadGroupAffinity"), nullptr);
  win32::setKernel32ProcMissing("SetThreadGroupAffinity", false);
  EXPECT_NE(GetProcAddress(k, "SetThreadGroupAffinity"), nullptr);

  win32::setKernel32ProcOverride("GetLogicalProcessorInformationEx", asProc(&failingQuery));
  auto fn = procAs<PFN_GetLogicalProcessorInformationEx>(win32::kernel32Proc("GetLogicalProcessorInformationEx"));
  DWORD len = 0;
  EXPECT_FALSE(fn(RelationNumaNode, nullptr, &len));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

  // Leaves one entry hidden and one replaced, so the reset below has to undo both kinds of change.
  win32::setKernel32ProcMissing("GetNumaHighestNodeNumber", true);
  win32::resetTopology();  // every entry point is back
  EXPECT_EQ(win32::kernel32Proc("GetLogicalProcessorInformationEx"), asProc(&GetLogicalProcessorInformationEx));
  EXPECT_NE(win32::kernel32Proc("GetNumaHighestNodeNumber"), nullptr);
}

// Tests are grouped under the name of their fixture class, so this gives the threaded test a suite
// of its own with the same set-up and clean-up.
class ThreadsTopology : public TopologyTest {};

// Shared between the test and its thread: the test fills in the event, and the thread writes the
// other two fields. They may be read only after the wait for the thread, and the struct must
// outlive it.
struct Placed {
  HANDLE go;
  GROUP_AFFINITY seen;
  cpu_set_t real;
};

DWORD WINAPI reportPlacement(LPVOID arg) {
  auto* p = static_cast<Placed*>(arg);
  // Waits until the test has placed this thread, so that what it reads next is the new placement
  // and not the inherited one.
  WaitForSingleObject(p->go, INFINITE);
  GetThreadGroupAffinity(GetCurrentThread(), &p->seen);
  sched_getaffinity(0, sizeof p->real, &p->real);
  return 0;
}

// A thread placed through its handle by another thread sees the placement itself, in
// the stand-in's record and on the real processors.
TEST_F(ThreadsTopology, OtherThreadIsPlacedThroughItsHandle) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(1, 4, 2)));
  Placed p{CreateEventA(nullptr, TRUE, FALSE, nullptr), {}, {}};
  HANDLE t = CreateThread(nullptr, 0, &reportPlacement, &p, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // Four processors over two nodes put processors 2 and 3 in the second node, which is mask 0xC.
  GROUP_AFFINITY node1{0xC, 0, {0, 0, 0}};
  EXPECT_TRUE(SetThreadGroupAffinity(t, &node1, nullptr));
  // The event is set only after the placement; set earlier, it would let the thread report its old
  // mask.
  SetEvent(p.go);
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(p.seen.Mask, 0xCu);
  auto calls = win32::affinityCalls();
  // The thread only read its placement, so the single recorded call is the one made here through
  // its handle.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, t);
  if (calls[0].appliedToRealThread) {
    EXPECT_EQ(CPU_COUNT(&p.real), 2);
    EXPECT_TRUE(CPU_ISSET(2, &p.real) && CPU_ISSET(3, &p.real));
  } else {
    EXPECT_FALSE(CPU_ISSET(2, &saved_) && CPU_ISSET(3, &saved_));  // only when they are not ours
  }
  CloseHandle(t);
  CloseHandle(p.go);
  // A closed handle names no thread any more.
  EXPECT_EQ(SetThreadAffinityMask(t, 1), 0u);
}

}  // namespace
