// Default thread count: the environment read at load (in child processes), the
// topology it is counted from, and the limit of the process affinity.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/threadcount.h"
#include "threads_child.h"

namespace {

// Compares the default thread count with what the environment, the processor topology and the
// affinity mask allow. Values fixed at load can't be changed inside a running process, so those
// cases start a child that runs the disabled report test, prints three numbers and has them parsed
// by runChild. The topology cases stay in this process: they install a simulated machine, call
// countDefaultThreads afresh, and have the fixture restore the state afterwards. The handle value
// -1 is the Windows pseudo handle of the calling process.
const HANDLE kProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// The -1 defaults show which values were not read when a report could not be parsed.
struct ChildReport {
  int numThreads = -1;
  int inAffinity = -1;
  int useAffinity = -1;
};

// Runs the report test below in a fresh process with the given extra variables (the
// parent's TESK_* variables removed) and parses its line.
ChildReport runChild(const std::vector<std::string>& vars) {
  std::string line = threads_test::childReport(
      threads_test::runChildTest("ThreadCountChild.DISABLED_Report", vars, {"TESK_", "TK_CHILD_"}));
  ChildReport r;
  if (std::sscanf(line.c_str(), "%d %d %d", &r.numThreads, &r.inAffinity, &r.useAffinity) != 3)
    ADD_FAILURE() << "bad report: " << line;
  return r;
}

// Child side: what the module fixed at load. TK_CHILD_PROCESS_MASK narrows the process
// affinity before the limited count is asked for.
TEST(ThreadCountChild, DISABLED_Report) {
  // Base 0 lets strtoull accept the 0xF form that the parent passes.
  if (const char* m = std::getenv("TK_CHILD_PROCESS_MASK")) {
    ASSERT_TRUE(SetProcessAffinityMask(kProcess, std::strtoull(m, nullptr, 0)));
  }
  // The order of the three numbers must match the sscanf call in runChild.
  std::printf("@@report %d %d %d\n", TUtils::getNumThreads(), TUtils::getNumThreadsInAffinity(),
              TUtils::useThreadAffinity() ? 1 : 0);
}

int onlineProcessors() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return static_cast<int>(si.dwNumberOfProcessors);
}

TEST(ThreadCount, NumThreadsVariableAtLoad) {
  const int automatic = runChild({}).numThreads;
  EXPECT_EQ(automatic, onlineProcessors());
  struct Case {
    // Leading digits are enough, so 12abc gives 12. Zero, negative, non-numeric and empty values
    // fall back to the automatic count.
    const char* value;
    int expected;  // -1: the automatic count
  } cases[] = {{"12", 12}, {"1", 1}, {"12abc", 12}, {"0", -1}, {"-3", -1}, {"abc", -1}, {"", -1}};
  for (const Case& c : cases) {
    ChildReport r = runChild({std::string("TESK_NUM_THREADS=") + c.value});
    EXPECT_EQ(r.numThreads, c.expected < 0 ? automatic : c.expected) << "TESK_NUM_THREADS=" << c.value;
  }
}

TEST(ThreadCount, UseAffinityVariable) {
  EXPECT_EQ(runChild({}).useAffinity, 1);
  struct Case {
    const char* value;
    // Text without a number reads as 0 and turns affinity off; nonzero values turn it on.
    // 4294967296 is 2^32, whose low 32 bits are all zero, and it must still count as on.
    int expected;
  } cases[] = {{"0", 0}, {"abc", 0}, {"1", 1}, {"7", 1}, {"-1", 1}, {"4294967296", 1}};
  for (const Case& c : cases) {
    ChildReport r = runChild({std::string("TESK_USE_THREAD_AFFINITY=") + c.value});
    EXPECT_EQ(r.useAffinity, c.expected) << "TESK_USE_THREAD_AFFINITY=" << c.value;
    // On a one-group machine both ways of counting give every processor.
    EXPECT_EQ(r.numThreads, onlineProcessors());
  }
}

TEST(ThreadCount, InAffinityIsLimitedByTheProcessMask) {
  if (onlineProcessors() < 4) GTEST_SKIP() << "needs 4 processors";
  // The smaller of the two limits wins: 16 threads on the four processors of mask 0xF give 4,
  // while 2 threads stay 2.
  EXPECT_EQ(runChild({"TESK_NUM_THREADS=16", "TK_CHILD_PROCESS_MASK=0xF"}).inAffinity, 4);
  EXPECT_EQ(runChild({"TESK_NUM_THREADS=2", "TK_CHILD_PROCESS_MASK=0xF"}).inAffinity, 2);
  ChildReport whole = runChild({"TESK_NUM_THREADS=1000"});
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(kProcess, &process, &system));
  // The child inherits the affinity of this process, so a request for 1000 threads is cut to the
  // processors in the parent's own mask.
  EXPECT_EQ(whole.inAffinity, TUtils::countProcessors(process));
}

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied because setenv may invalidate the
  // pointer from getenv, but the name is kept as a bare pointer and must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The two variable members are built before SetUp and destroyed after TearDown, so a test body
// starts without either variable whatever the caller had set. Resetting the topology on both sides
// keeps a simulated machine from leaking into another test.
class ThreadCountTopology : public ::testing::Test {
 protected:
  void SetUp() override { win32::resetTopology(); }
  void TearDown() override { win32::resetTopology(); }
  ScopedEnv num_{"TESK_NUM_THREADS", nullptr};
  ScopedEnv affinity_{"TESK_USE_THREAD_AFFINITY", nullptr};
};

TEST_F(ThreadCountTopology, LoadTimeCountDoesNotFollowTheEnvironment) {
  int atLoad = TUtils::getNumThreads();
  ScopedEnv env("TESK_NUM_THREADS", "3");
  EXPECT_EQ(TUtils::countDefaultThreads(), 3);
  EXPECT_EQ(TUtils::getNumThreads(), atLoad);
}

TEST_F(ThreadCountTopology, AllGroupsCountWithAffinity) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 36, 1)));
  // Two groups of 36 give 72. The next topology gives 2 * 8 = 16, so its third argument does not
  // multiply the count.
  EXPECT_EQ(TUtils::countDefaultThreads(), 72);
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 8, 2)));
  EXPECT_EQ(TUtils::countDefaultThreads(), 16);
  {
    // Without affinity the count is GetSystemInfo's: the calling group only.
    ScopedEnv off("TESK_USE_THREAD_AFFINITY", "0");
    EXPECT_EQ(TUtils::countDefaultThreads(), 8);
  }
  // The variable is unset again here, so the drop to 8 comes from the missing function alone.
  win32::setKernel32ProcMissing("GetLogicalProcessorInformationEx", true);
  EXPECT_EQ(TUtils::countDefaultThreads(), 8);
}

// Record buffers a broken system might hand back.
enum class Fault { FillFails, SizeZero, SizeTooSmall, NoProcessors };
// Selects the damage for faultyQuery, whose signature is fixed by the Windows function it replaces
// and has no room for another argument.
Fault g_fault;

BOOL WINAPI faultyQuery(LOGICAL_PROCESSOR_RELATIONSHIP rel, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buf, PDWORD len) {
  // A first call that only asks for the buffer size fails with the real error and passes through
  // untouched; damage is done only after a successful fill.
  if (!GetLogicalProcessorInformationEx(rel, buf, len)) return FALSE;
  auto* bytes = reinterpret_cast<BYTE*>(buf);
  switch (g_fault) {
    case Fault::FillFails: SetLastError(ERROR_INVALID_FUNCTION); return FALSE;
    // The Size field follows the 4-byte Relationship at the start of a record. A size of 0 would
    // never advance a loop that steps by it.
    case Fault::SizeZero: std::memset(bytes + 4, 0, 4); break;
    case Fault::SizeTooSmall: {
      // The mask takes bytes 32 to 39, so a 40-byte record ends before the group number that
      // follows it.
      DWORD size = 40;
      std::memcpy(bytes + 4, &size, 4);
      break;
    }
    case Fault::NoProcessors:
      // Clears the 8-byte mask in each 80-byte record, so the records look well formed but add up
      // to no processors.
      for (DWORD off = 0; off < *len; off += 80) std::memset(bytes + off + 32, 0, 8);
      break;
  }
  return TRUE;
}

TEST_F(ThreadCountTopology, BrokenRecordsFallBackToTheProcessorCount) {
  ASSERT_TRUE(win32::setTopology(win32::Topology::uniform(2, 36, 1)));
  win32::setKernel32ProcOverride("GetLogicalProcessorInformationEx",
                                 reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&faultyQuery)));
  for (Fault f : {Fault::FillFails, Fault::SizeZero, Fault::SizeTooSmall, Fault::NoProcessors}) {
    g_fault = f;
    // The fallback is 36, the calling group's count, and not the 72 of both groups.
    EXPECT_EQ(TUtils::countDefaultThreads(), 36) << static_cast<int>(f);
  }
}

TEST_F(ThreadCountTopology, RecordsAreReadByTheFirstRecordsSize) {
  // The four records hold 16, 16, 2 and 0 processors, together the 34 expected below. The one with
  // an empty mask still counts as a record.
  ASSERT_TRUE(win32::setTopology({{64, 8}, {{0, 0xFFFF}, {0, 0xFFFF0000}, {1, 0x3}, {1, 0}}}));
  TUtils::NumaNodeRecords records;
  ASSERT_TRUE(records.query(&GetLogicalProcessorInformationEx));
  ASSERT_EQ(records.count(), 4);
  EXPECT_EQ(records.group(2), 1);
  EXPECT_EQ(records.mask(1), 0xFFFF0000u);
  EXPECT_EQ(records.mask(3), 0u);
  EXPECT_EQ(TUtils::countDefaultThreads(), 34);
  EXPECT_EQ(TUtils::countProcessors(~0ull), 64);
  // Bits 63 and 0 are set, so the count has to cover the full 64-bit mask.
  EXPECT_EQ(TUtils::countProcessors(0x8000000000000001ull), 2);
}

}  // namespace
