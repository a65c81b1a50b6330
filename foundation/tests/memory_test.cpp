// Allocation operators, the out-of-memory report, heap statistics and check, aligned objects,
// pools and events.
#include "foundation/memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/debugapi.h"

// Under AddressSanitizer a refused malloc must answer null, as the C runtime does, rather than
// end the process: the out-of-memory paths are what these tests exercise.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A size no allocator grants; its low 32 bits are 12345.
const size_t kImpossible = (size_t(1) << 62) + 12345;

std::vector<std::string> linesOf(const win32::DebugOutputCapture& c) { return c.texts(); }

}  // namespace

TEST(Memory, OutOfMemoryThrowsTheHeapReport) {
  // The table stands in for the heap walk: 100 bytes in use and 50 free make the 150 bytes
  // "already in heap" of the message, and only the second block counts as free.
  unsigned char used[100], freed[50];
  win32::HeapWalkTable heap({{used, sizeof used, true}, {freed, sizeof freed, false}});
  win32::DebugOutputCapture capture;
  // Volatile hides the value from the compiler, so the impossible request is really made at run
  // time. The report prints only its low 32 bits, hence 12345.
  volatile size_t size = kImpossible;
  try {
    void* p = ::operator new(size);
    ::operator delete(p);
    FAIL() << "operator new returned";
  } catch (const TUtils::ExceptionMsg& e) {
    EXPECT_STREQ(e.getMessage(),
                 "Memory allocation failure; 12345 bytes requested; 150 bytes already in heap; 50 bytes free "
                 "heap space.");
  }
  // The failure is logged before the heap is walked for the report. The walk that sums the free
  // bytes logs its three lines; the 150-byte total adds none, just as getHeapSize logs nothing in
  // the statistics test. A status of -5 is _HEAPEND, the normal end of a walk.
  EXPECT_EQ(linesOf(capture),
            (std::vector<std::string>{
                "[operator new] failed (size is 12345)\n", "[getFreeHeapMemory] Getting free heap memory.\n",
                "[getFreeHeapMemory] heapstatus=-5\n", "[getFreeHeapMemory] Number of blocks visited: 2\n"}));
}

TEST(Memory, OutOfMemoryOnADamagedHeap) {
  unsigned char used[10];
  // The walk itself still ends normally with _HEAPEND; the third argument is a separate verdict on
  // the heap, and it alone replaces the figures with the damage text.
  win32::HeapWalkTable heap({{used, sizeof used, true}}, _HEAPEND, _HEAPBADNODE);
  volatile size_t size = kImpossible;
  try {
    void* p = ::operator new[](size);
    ::operator delete[](p);
    FAIL() << "operator new[] returned";
  } catch (const TUtils::ExceptionMsg& e) {
    EXPECT_STREQ(e.getMessage(), " Heap is reported damaged.\n");
  }
  // The real heap: the text begins with the request, whatever the totals are.
  win32::HeapWalkTable healthy({{used, sizeof used, true}});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // on a match, npos otherwise. The text is copied into a string while the temporary exception
  // still exists.
  EXPECT_EQ(std::string(TUtils::outOfMemoryException(7).getMessage())
                .rfind("Memory allocation failure; 7 bytes requested; ", 0),
            0u);
}

TEST(Memory, NothrowFormsAnswerNull) {
  win32::DebugOutputCapture capture;
  volatile size_t size = kImpossible;
  EXPECT_EQ(::operator new(size, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](size, std::nothrow), nullptr);
  // One line for each refused call. The forms that answer null do not build the heap report, so
  // the walk's three lines from the throwing form are absent here.
  EXPECT_EQ(linesOf(capture).size(), 2u);
  EXPECT_EQ(linesOf(capture)[0], "[operator new] failed (size is 12345)\n");
  // C++ requires a non-null pointer even for a request of zero bytes, so the operator cannot
  // simply pass on a null that the C allocator may give for size 0.
  void* p = ::operator new(0);
  EXPECT_NE(p, nullptr);
  ::operator delete(p);
}

TEST(Memory, BlocksFromNewAndMallocAreInterchangeable) {
  // The platform libraries free what the program allocated and the other way round.
  // Called through pointers, as the other library's code is out of the compiler's sight.
  void* (*volatile allocate)(size_t) = &::operator new;
  // The pointer types also pick the overloads: the plain size_t form of operator new above and,
  // below, the one-argument operator delete. Freeing with std::free works only while operator new
  // returns the C block itself, with no header in front.
  void (*volatile release)(void*) = &std::free;
  release(allocate(64));
  void* (*volatile cAllocate)(size_t) = &std::malloc;
  void (*volatile cppRelease)(void*) noexcept = &::operator delete;
  cppRelease(cAllocate(64));
  // An alignment of 64 is above what plain operator new promises on common 64-bit platforms, so
  // the new-expression calls the overload taking std::align_val_t, and delete its counterpart.
  // These are separate functions and need their own check of the refusal paths.
  struct alignas(64) Wide {
    char c[64];
  };
  Wide* w = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
  delete w;
  volatile size_t huge = kImpossible;
  EXPECT_THROW((void)::operator new(huge, std::align_val_t(64)), TUtils::ExceptionMsg);
  EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
}

TEST(Memory, HeapStatisticsWalkTheHeap) {
  unsigned char a[40], b[24], c[16];
  // The sums expected below come from these three blocks: 40 + 16 = 56 bytes in use, 24 free and
  // 80 in total.
  win32::HeapWalkTable heap({{a, sizeof a, true}, {b, sizeof b, false}, {c, sizeof c, true}});
  win32::DebugOutputCapture capture;
  EXPECT_EQ(getAllocatedMemory(), 56u);
  EXPECT_EQ(linesOf(capture), (std::vector<std::string>{"[getAllocatedMemory] Getting allocated memory.\n",
                                                        "[getAllocatedMemory] heapstatus=-5\n",
                                                        "[getAllocatedMemory] Number of blocks visited: 3\n"}));
  // The capture accumulates, so it is emptied before the next call; otherwise its three lines
  // would add to those of the previous walk.
  capture.clear();
  EXPECT_EQ(getFreeHeapMemory(), 24u);
  EXPECT_EQ(linesOf(capture).size(), 3u);
  capture.clear();
  EXPECT_EQ(getHeapSize(), 80u);
  // The highest address is the greatest start of a block, not the end of that block. Where the
  // compiler puts the arrays is not fixed, so the expected value is computed.
  uintptr_t highest = std::max({uintptr_t(a), uintptr_t(b), uintptr_t(c)});
  EXPECT_EQ(getHighestHeapAddress(), size_t(highest));
  EXPECT_TRUE(linesOf(capture).empty());
}

TEST(Memory, HeapStatisticsWhenTheFirstStepFails) {
  // With no blocks and a bad status at once, the sums are 0 rather than an error value, and the
  // three log lines still appear. Only the logged status (-3) and checkHeap's result tell a failed
  // walk from an empty heap.
  win32::HeapWalkTable heap({}, _HEAPBADBEGIN);
  win32::DebugOutputCapture capture;
  EXPECT_EQ(getAllocatedMemory(), 0u);
  EXPECT_EQ(linesOf(capture)[1], "[getAllocatedMemory] heapstatus=-3\n");
  EXPECT_EQ(linesOf(capture)[2], "[getAllocatedMemory] Number of blocks visited: 0\n");
  EXPECT_EQ(getHeapSize(), 0u);
  EXPECT_EQ(TUtils::checkHeap(), _HEAPBADBEGIN);
}

TEST(Memory, CheckHeapFindsFreedBlocksThatWereWritten) {
  unsigned char used[8], clean1[32], clean2[7];
  std::memset(used, 0x11, sizeof used);  // in use: not checked
  // 0xFA is the fill that checkHeap expects in every byte of a free block. The used block holds
  // other bytes and must not be reported.
  std::memset(clean1, 0xFA, sizeof clean1);
  std::memset(clean2, 0xFA, sizeof clean2);
  {
    win32::HeapWalkTable heap({{used, 8, true}, {clean1, 32, false}, {clean2, 7, false}});
    win32::DebugOutputCapture capture;
    EXPECT_EQ(TUtils::checkHeap(), _HEAPEND);
    EXPECT_TRUE(linesOf(capture).empty());
  }
  // The changes hit the last byte of one block and the first byte of the other, so a check that
  // stops short or starts late would miss one.
  clean1[31] = 0;
  clean2[0] = 0xFB;
  {
    win32::HeapWalkTable heap({{used, 8, true}, {clean1, 32, false}, {clean2, 7, false}});
    win32::DebugOutputCapture capture;
    // The status is that of the walk, so it stays _HEAPEND although two blocks were altered.
    // Modified blocks show only in the debug output.
    EXPECT_EQ(TUtils::checkHeap(), _HEAPEND);
    char l1[80], l2[80];
    // The address is printed as 32 bits, so on a 64-bit platform the expected text must drop the
    // upper half of the pointer in the same way.
    std::snprintf(l1, sizeof l1, "[TUtils::checkHeap] Block %x modified after it was freed.\n",
                  unsigned(uintptr_t(clean1)));
    std::snprintf(l2, sizeof l2, "[TUtils::checkHeap] Block %x modified after it was freed.\n",
                  unsigned(uintptr_t(clean2)));
    // One line per altered block, in the order of the walk, however many of its bytes differ.
    EXPECT_EQ(linesOf(capture), (std::vector<std::string>{l1, l2}));
  }
}

TEST(Memory, PlainWrappers) {
  auto* p = static_cast<unsigned char*>(TUtils::memAlloc(10));
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 14);  // four bytes of slack
  TUtils::memFree(p);
  p = static_cast<unsigned char*>(TUtils::memAllocArray(3, 5));
  ASSERT_NE(p, nullptr);
  // The slack is added once to the product, not per element: 3 * 5 + 4 = 19 bytes can be written.
  std::memset(p, 1, 19);
  TUtils::memFree(p);
  // SIZE_MAX / 2 is 2^63 - 1 with a 64-bit size_t; times 4 it wraps to 2^64 - 4, and the four
  // bytes of slack would bring that to 0. Without the overflow check a tiny block could be
  // returned for a huge request.
  EXPECT_EQ(TUtils::memAllocArray(SIZE_MAX / 2, 4), nullptr);  // the product overflows
  // Here the slack alone overflows: 2^64 - 2 + 4 wraps to 2. These wrappers answer null, where
  // operator new throws.
  EXPECT_EQ(TUtils::memAlloc(SIZE_MAX - 1), nullptr);
  EXPECT_EQ(TUtils::memAlloc(kImpossible), nullptr);
  TUtils::memFree(nullptr);
}

namespace {

// Inherits the aligned allocation operators. The counter of living objects shows that constructors
// and destructors still run once per object around them.
struct Region : CacheLineAligned {
  int values[7];
  static int alive;
  Region() { ++alive; }
  ~Region() { --alive; }
};
int Region::alive = 0;

// The 8 bytes in front of an aligned object hold the address of the underlying block, which delete
// needs to free it. memcpy reads them without treating that memory as a pointer object.
void* storedBlock(void* p) {
  void* block;
  std::memcpy(&block, static_cast<char*>(p) - 8, sizeof block);
  return block;
}

}  // namespace

TEST(Memory, CacheLineAlignedObjectsStartOn128Bytes) {
  std::mt19937 rng(7);
  std::vector<void*> held;
  for (int i = 0; i < 10000; ++i) {
    size_t size = rng() % 3000;
    // Single and array forms alternate, and the blocks are released below through either delete
    // whatever form made them, so both pairs must share one layout.
    void* p = i % 2 ? CacheLineAligned::operator new(size) : CacheLineAligned::operator new[](size);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    uintptr_t block = reinterpret_cast<uintptr_t>(storedBlock(p));
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // At least 8 bytes must lie in front for the stored address, and rounding up to 128 moves the
    // start by at most 127 more, giving 135. A block that itself starts on a multiple of 128 can
    // only yield block + 128.
    ASSERT_GE(at, block + 8);
    ASSERT_LE(at, block + 135);
    std::memset(p, 0x5A, size);  // the whole request is usable
    held.push_back(p);
    // About 50 blocks stay alive at a time, so new ones are carved out between others in use, and
    // a write beyond a block's end could hit a neighbour.
    if (held.size() > 50) {
      CacheLineAligned::operator delete(held.front());
      held.erase(held.begin());
    }
  }
  for (void* p : held) CacheLineAligned::operator delete[](p);
  CacheLineAligned::operator delete(nullptr);
  CacheLineAligned::operator delete[](nullptr);
  // The room for the stored address and the rounding must not wrap: SIZE_MAX - 100 plus 135 would
  // come out as 34. The class operator answers null here instead of throwing.
  EXPECT_EQ(CacheLineAligned::operator new(SIZE_MAX - 100), nullptr);

  Region* r = new Region;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 128, 0u);
  EXPECT_EQ(Region::alive, 1);
  delete r;
  Region* many = new Region[5];
  for (int i = 0; i < 5; ++i) many[i].values[0] = i;
  EXPECT_EQ(Region::alive, 5);
  delete[] many;
  EXPECT_EQ(Region::alive, 0);
  alignas(128) unsigned char storage[sizeof(Region)];
  // The class's own operator new hides the global placement form, so the class has to supply one
  // too. It must return the given storage unchanged, and the destructor is called by hand because
  // delete would try to free that storage.
  Region* placed = new (storage) Region;
  EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(storage));
  placed->~Region();
}

TEST(Memory, AutoArrayOwnsOneArray) {
  TUtils::AutoArray<int> a;
  EXPECT_EQ(a.get(), nullptr);
  int* first = new int[4];
  a.reset(first);
  // Without the check for the same pointer, this call would free the array and keep a dangling
  // pointer, and the write below would land in freed memory.
  a.reset(first);  // the same array: kept
  a[3] = 9;
  EXPECT_EQ(first[3], 9);
  // The new array is allocated before reset runs, while the first one is still alive, so the two
  // addresses are sure to differ.
  a.reset(new int[8]);  // frees the first
  EXPECT_NE(a.get(), first);
}

TEST(Memory, PoolHandsOutInOrderAcrossBlocks) {
  TUtils::SequenceBlockPool<int> pool(10);
  EXPECT_EQ(pool.newElement() != nullptr, true);
  // Drops the block of the trial element, so the count and the memory figures below start from
  // zero.
  pool.freeMem();
  std::vector<int*> handed;
  for (int i = 0; i < 35; ++i) {
    int* e = pool.newElement();
    *e = i;
    handed.push_back(e);
  }
  EXPECT_EQ(pool.count(), 35);
  const uint64_t perBlock = 10 * sizeof(int) + sizeof(TUtils::_SequenceBlock<int>);
  // 35 elements need four blocks of 10. The last is charged in full although only 5 of its
  // elements are handed out.
  EXPECT_EQ(pool.memoryBytes(), 4 * perBlock);
  // Within a block the elements are contiguous.
  EXPECT_EQ(handed[9] - handed[0], 9);
  pool.beginIteration();
  // Iteration follows the order of handing out and gives the same addresses, not copies. It ends
  // after 35 elements, not at the 40 that the blocks could hold, and further calls keep answering
  // null.
  for (int i = 0; i < 35; ++i) {
    int* e = pool.nextElement();
    ASSERT_EQ(e, handed[size_t(i)]);
    EXPECT_EQ(*e, i);
  }
  EXPECT_EQ(pool.nextElement(), nullptr);
  EXPECT_EQ(pool.nextElement(), nullptr);
  pool.freeMem();
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.memoryBytes(), 0u);
  // freeMem drops the blocks but not the block size, so the pool can be filled again without being
  // set up anew.
  EXPECT_EQ(pool.elementsPerBlock(), 10);
  pool.beginIteration();
  EXPECT_EQ(pool.nextElement(), nullptr);
  *pool.newElement() = 5;  // usable again
  pool.beginIteration();
  EXPECT_EQ(*pool.nextElement(), 5);
  EXPECT_EQ(pool.memoryBytes(), perBlock);

  TUtils::SequenceBlockPool<int> odd(0);  // a block holds at least one element
  EXPECT_EQ(odd.elementsPerBlock(), 1);
  *odd.newElement() = 1;
  *odd.newElement() = 2;
  EXPECT_EQ(odd.count(), 2);
}

namespace {

// Points to a vector local to the test, so it must be set before the first Record dies and stay
// valid until the pool is gone.
std::vector<int>* g_destroyed = nullptr;
struct Record {
  static int made;
  int id;
  Record() : id(made++) {}
  ~Record() { g_destroyed->push_back(id); }
};
int Record::made = 0;

struct Huge {
  char bytes[1 << 20];
};

}  // namespace

TEST(Memory, PoolConstructsWithTheBlockAndDestroysLastFirst) {
  std::vector<int> destroyed;
  g_destroyed = &destroyed;
  Record::made = 0;
  {
    TUtils::SequenceBlockPool<Record> pool(3);
    pool.newElement();
    EXPECT_EQ(Record::made, 3);  // the whole block
    pool.newElement();
    pool.newElement();
    pool.newElement();
    // The fourth element no longer fits the first block of 3, so a second block is built, with ids
    // 3 to 5.
    EXPECT_EQ(Record::made, 6);
    pool.freeMem();
    // Blocks are freed from the first to the last, but inside a block the elements die in reverse,
    // as with delete[]: 2, 1, 0 and then 5, 4, 3. Elements never handed out (4 and 5) are
    // destroyed as well.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0, 5, 4, 3}));
    destroyed.clear();
    pool.newElement();
  }
  EXPECT_EQ(destroyed, (std::vector<int>{8, 7, 6}));  // the destructor frees what is left
  g_destroyed = nullptr;
}

TEST(Memory, PoolBlockThatCannotBeAllocatedThrows) {
  // 2^30 elements of 2^20 bytes make 2^50 bytes for one block. The constructor allocates nothing
  // yet, so the failure appears only at the first newElement, and a refused block must leave count
  // and memory at 0.
  TUtils::SequenceBlockPool<Huge> pool(1 << 30);
  try {
    pool.newElement();
    FAIL() << "no exception";
  } catch (const TUtils::ExceptionMsg& e) {
    EXPECT_STREQ(e.getMessage(), "[_SequenceBlock] Could not allocate memory");
  }
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.memoryBytes(), 0u);
}

TEST(Memory, LockedPoolFromManyThreads) {
  TUtils::LockedBlockPool<int> pool(100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 1000; ++i) {
        // The pool does not lock by itself: the caller holds the lock over newElement and, here,
        // over the write to the element. Two threads in newElement at once could be given the same
        // element.
        TUtils::CriticalSectionLock lock(&pool.lock);
        *pool.newElement() = t;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(pool.count(), 4000);
  int perThread[4] = {};
  // All threads have been joined, so the pool is read without the lock. A lost or doubly handed
  // out element would show as a tally other than 1000.
  pool.beginIteration();
  while (int* e = pool.nextElement()) ++perThread[*e];
  for (int n : perThread) EXPECT_EQ(n, 1000);
}

TEST(Memory, EventsWrapWin32Events) {
  TUtils::Event manual(true);
  ASSERT_NE(manual.handle(), nullptr);
  SetEvent(manual.handle());
  EXPECT_EQ(WaitForSingleObject(manual.handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual.handle(), 0), WAIT_OBJECT_0);  // stays signalled
  TUtils::Event automatic(false);
  SetEvent(automatic.handle());
  EXPECT_EQ(WaitForSingleObject(automatic.handle(), 0), WAIT_OBJECT_0);
  // The successful wait above reset the event, so this one finds it unsignalled. A timeout of 0
  // only polls and never blocks.
  EXPECT_EQ(WaitForSingleObject(automatic.handle(), 0), WAIT_TIMEOUT);
}

TEST(Memory, ValueEventWakesOneWaiterWithTheValue) {
  ValueEvent ve;
  ve.signal(5);  // before create: nothing
  EXPECT_EQ(ve.event, nullptr);
  EXPECT_EQ(ve.value, 0);
  ve.create();
  ASSERT_NE(ve.event, nullptr);
  std::atomic<int> woken{0};
  std::atomic<int> seen{-1};
  auto waiter = [&] {
    // The timeout lets the waiter that is not woken end by itself; with an endless wait the join
    // below would hang.
    if (WaitForSingleObject(ve.event, 300) == WAIT_OBJECT_0) {
      ++woken;
      // Read straight after waking, so signal must store the value before it sets the event.
      seen = ve.value;
    }
  };
  std::thread w1(waiter), w2(waiter);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ve.signal(1);
  w1.join();
  w2.join();
  // One signal releases exactly one of the two waiters, so the event must be an auto-reset one;
  // with a manual-reset event both would count.
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(seen.load(), 1);
  ve.close();
  EXPECT_EQ(ve.event, nullptr);
  ve.signal(2);  // after close: nothing
  EXPECT_EQ(ve.value, 1);
  ve.close();
}

namespace {

// Runs in a process of its own (the dump is written once per process): two threads fault at
// once through the translator. Returns what went wrong, or "" when all is as it should be.
std::string crashDumpScenario() {
  char dir[] = "/tmp/tk_dump_XXXXXX";
  if (!mkdtemp(dir)) return "no folder";
  // The dump goes to the folder named by TMP, so this must be set before the first fault.
  setenv("TMP", dir, 1);
  const std::string dump = std::string(dir) + "/Tesk.dmp", victim = std::string(dir) + "/victim";
  if (FILE* f = std::fopen(victim.c_str(), "w")) {
    std::fputs("keep", f);
    std::fclose(f);
  }
  if (symlink(victim.c_str(), dump.c_str()) != 0) return "no link";  // planted by someone else

  // Started before the threads, so that whatever either of them prints is in the captured text.
  testing::internal::CaptureStdout();
  std::string messages[2];
  std::thread threads[2];
  const DWORD codes[2] = {EXCEPTION_ACCESS_VIOLATION, EXCEPTION_INT_DIVIDE_BY_ZERO};
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      EXCEPTION_RECORD record = {};
      record.ExceptionCode = codes[i];
      CONTEXT context = {};
      EXCEPTION_POINTERS pointers = {&record, &context};
      // The exception must be caught inside the thread: one that leaves a thread's function ends
      // the process.
      try {
        translateStructuredException(codes[i], &pointers);
      } catch (const TUtils::ExceptionMsg& e) {
        messages[i] = e.getMessage();
      }
    });
  for (auto& t : threads) t.join();
  std::string out = testing::internal::GetCapturedStdout();

  std::string windowsDir = dir;
  for (char& c : windowsDir)
    if (c == '/') c = '\\';
  // Two faults, yet exactly one announcement: only one thread writes the dump and the other just
  // throws. The path is shown with backslashes, hence the converted copy.
  if (out != "Writing crash dump to \"" + windowsDir + "\\Tesk.dmp\"\n") return "printed: " + out;
  // Messages are stored by thread, not by order of arrival, so this holds whichever thread got to
  // write the dump.
  if (messages[0] != "Unhandled exception c0000005") return "first: " + messages[0];
  if (messages[1] != "Unhandled exception c0000094") return "second: " + messages[1];
  struct stat st;
  // lstat does not follow links: had the link been left in place it would be seen here as a link,
  // not as a regular file.
  if (lstat(dump.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "the dump is not a file of its own";
  FILE* f = std::fopen(dump.c_str(), "rb");
  char head[4] = {};
  size_t got = f ? std::fread(head, 1, 4, f) : 0;
  if (f) std::fclose(f);
  if (got != 4 || std::memcmp(head, "MDMP", 4) != 0) return "no dump header";
  f = std::fopen(victim.c_str(), "r");
  char kept[8] = {};
  got = f ? std::fread(kept, 1, sizeof kept - 1, f) : 0;
  if (f) std::fclose(f);
  if (std::string(kept) != "keep") return "wrote through the link";
  // A later fault dumps nothing more but still throws.
  testing::internal::CaptureStdout();
  // Removed first, so that a file found at this path afterwards can only come from a second dump.
  unlink(dump.c_str());
  try {
    translateStructuredException(0xE06D7363u, nullptr);
    return "no throw";
  } catch (const TUtils::ExceptionMsg& e) {
    if (std::string(e.getMessage()) != "Unhandled exception e06d7363") return e.getMessage();
  }
  if (!testing::internal::GetCapturedStdout().empty()) return "second dump announced";
  if (access(dump.c_str(), F_OK) == 0) return "second dump written";
  unlink(victim.c_str());
  rmdir(dir);
  return "";
}

}  // namespace

TEST(MemoryDeathTest, OneCrashDumpPerProcessAndTranslatedExceptions) {
  // In this style the test program is started again for the death test, so the scenario runs in a
  // fresh process where no dump has been written yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problem = crashDumpScenario();
        std::fprintf(stderr, "%s\n", problem.empty() ? "dump ok" : problem.c_str());
        std::exit(problem.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "dump ok");
}
