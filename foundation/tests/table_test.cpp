// Tables, pointer arrays and counted handles: the growth rule, slot reuse, element lifetimes,
// sharing and the checked accesses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "foundation/table.h"

using TUtils::CharString;
using TUtils::PtrArray;
using TUtils::Table;

namespace {

// Exercises the containers of foundation/table.h by driving them through growth, copying and
// release, then reading the effects from outside. Three probes make lifetimes visible: the
// reference count of a string buffer, a static tally of live Tracked objects and a static tally of
// Snapshot deletions. These tallies are shared by the tests, so a test that uses Tracked has to
// bring its count back to zero and leave the failure switch at -1. Scopes inside the tests let
// destructors run before the closing checks.
int refcount(const CharString& s) { return s.buffer() ? s.buffer()->refcount : 0; }

// Counts live instances; construction can be made to fail after a number of instances.
struct Tracked {
  // Goes up after a construction succeeds and down in the destructor. C++ runs no destructor for
  // an object whose constructor threw, so make() must throw before it counts, or the tally would
  // stay one too high.
  static int live;
  static int failAfter;  // constructions left before one throws; -1: never
  int v = 0;
  Tracked() { make(); }
  Tracked(const Tracked& o) : v(o.v) { make(); }
  Tracked& operator=(const Tracked& o) = default;
  ~Tracked() { live--; }
  void make() {
    if (failAfter == 0) throw std::runtime_error("construction refused");
    if (failAfter > 0) failAfter--;
    live++;
  }
};
int Tracked::live = 0;
int Tracked::failAfter = -1;

// A record holding a table and a string, as the composite elements of the library do.
struct Channel {
  int index = 0;
  Table<int> faces;
  CharString name;
};

}  // namespace

// With a positive step the inexact capacity is n + step - n % step, so a multiple of the step gets
// a whole extra step: n = 100 gives 200, n = 150 gives 200, n = 5 with step 1 gives 6. A step of
// zero or below doubles the old capacity when that is enough: 3 grows to 12 for 10 elements, and 7
// to 14 for 8.
TEST(TableGrowth, CapacityRule) {
  struct Case {
    int step, before, n;
    bool exact;
    int capacity;
  } cases[] = {
      {100, 0, 1, false, 100},     {100, 0, 100, false, 200},   {100, 0, 150, false, 200}, {100, 0, 100, true, 100},
      {100, 0, 0, false, 0},       {1, 0, 5, false, 6},         {1000, 0, 13, true, 13},   {1000, 0, 1, false, 1000},
      {0, 3, 10, false, 12},       {0, 3, 6, false, 6},         {0, 0, 5, false, 5},       {-4, 7, 8, false, 14},
      {100, 200, 200, false, 200}, {100, 200, 201, false, 300},
  };
  for (const Case& c : cases) {
    Table<int> t(c.step);
    // An exact first call pins the starting capacity to the before value, so the doubling cases
    // start from 3 or 7 and not from a rounded size.
    if (c.before) t.setCount(c.before, true);
    t.setCount(c.n, c.exact);
    EXPECT_EQ(t.capacity(), c.capacity) << "step " << c.step << " from " << c.before << " to " << c.n;
    EXPECT_EQ(t.count(), c.n);
    EXPECT_EQ(t.growStep(), c.step);
    t.setCount(c.n / 2);  // never shrinks
    EXPECT_EQ(t.capacity(), c.capacity);
  }
  Table<int, 1000> buckets;
  EXPECT_EQ(buckets.growStep(), 1000);
}

// The refused call must leave the count as it was, here 0.
TEST(TableGrowth, NegativeCountIsRefused) {
  Table<char> t(100);
  EXPECT_THROW(t.setCount(-1), TUtils::ExceptionMsg);
  EXPECT_EQ(t.count(), 0);
}

TEST(TableGrowth, PlainElementsSurviveGrowthAndShrinkingKeepsSlots) {
  Table<int> t;
  for (int i = 0; i < 1000; i++) t.append(i * 3);
  EXPECT_EQ(t.capacity(), 1000);  // 999 + 100 - 99, filled exactly
  t.append(3000);
  EXPECT_EQ(t.count(), 1001);
  EXPECT_EQ(t.capacity(), 1100);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(t[i], i * 3);
  // Shrinking moves the count alone; slots 2 to 9 keep their values, so growing back to 10 shows 9
  // * 3 = 27 again. Code that reuses a table can't expect zeroed elements.
  t.setCount(2);
  t.setCount(10);
  EXPECT_EQ(t[9], 27);  // nothing was cleared in between
  t.freeMem();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(t.data(), nullptr);
  EXPECT_EQ(t.growStep(), 100);
}

TEST(TableClassElements, ShrunkSlotsKeepTheirTextsAndCopiesShareBuffers) {
  Table<CharString> t;
  t.setCount(5);
  for (int i = 0; i < 5; i++) t[i] = ("item" + std::to_string(i)).c_str();
  t.setCount(0);
  t.setCount(5);
  for (int i = 0; i < 5; i++) EXPECT_STREQ(t[i].ptr(), ("item" + std::to_string(i)).c_str());
  // One reference means that shrinking and regrowing left no second holder of the buffer behind.
  EXPECT_EQ(refcount(t[0]), 1);
  Table<CharString> copy;
  copy = t;
  EXPECT_EQ(copy.count(), 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(copy[i].buffer(), t[i].buffer());
    EXPECT_EQ(refcount(t[i]), 2);
  }
  // Growth assigns the old elements into the new storage: still shared, old slots released.
  t.setCount(150);
  EXPECT_EQ(refcount(t[4]), 2);
  EXPECT_EQ(t[149].ptr(), nullptr);
  Table<CharString>& alias = t;
  t = alias;  // self-assignment keeps the contents
  EXPECT_EQ(t.count(), 150);
  EXPECT_STREQ(t[3].ptr(), "item3");
  t.freeMem();
  EXPECT_EQ(refcount(copy[0]), 1);
}

// Growth has to build the new block completely before it gives up the old one. Otherwise a
// constructor that throws halfway would lose elements or leave half a block alive.
TEST(TableClassElements, EveryElementIsDestroyedAndAFailedGrowthChangesNothing) {
  {
    Table<Tracked> t(10);
    t.setCount(3);
    EXPECT_EQ(Tracked::live, 10);  // the whole block is constructed
    t[2].v = 42;
    // Going to 11 elements with step 10 asks for 11 + 10 - 1 = 20 slots. Five are built, the sixth
    // throws, and the five are destroyed again, which brings live back to 10.
    Tracked::failAfter = 5;  // the 20-slot block cannot be made
    EXPECT_THROW(t.setCount(11), std::runtime_error);
    // The counter has run down to 0, where each further construction throws, so it must be
    // switched off before the next growth.
    Tracked::failAfter = -1;
    EXPECT_EQ(Tracked::live, 10);
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t.capacity(), 10);
    EXPECT_EQ(t[2].v, 42);
    t.setCount(11);
    EXPECT_EQ(Tracked::live, 20);
    EXPECT_EQ(t[2].v, 42);
  }
  EXPECT_EQ(Tracked::live, 0);
}

// Nine appends with step 2 move the records several times, so nested tables and names have to
// survive repeated copying between blocks. Record i holds the faces 0 to i, which makes its last
// face equal to i.
TEST(TableClassElements, RecordsWithNestedTablesAndStrings) {
  Table<Channel> t(2);
  for (int i = 0; i < 9; i++) {
    Channel c;
    c.index = i;
    for (int k = 0; k <= i; k++) c.faces.append(k);
    c.name = ("ch" + std::to_string(i)).c_str();
    t.append(c);
  }
  ASSERT_EQ(t.count(), 9);
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(t[i].index, i);
    ASSERT_EQ(t[i].faces.count(), i + 1);
    EXPECT_EQ(t[i].faces[i], i);
    EXPECT_STREQ(t[i].name.ptr(), ("ch" + std::to_string(i)).c_str());
  }
  Table<Channel> copy(t);
  EXPECT_NE(copy[5].faces.data(), t[5].faces.data());  // nested tables are refilled
  // Unlike the nested table, the string is shared: copying a record copies the handle of its text
  // buffer.
  EXPECT_EQ(copy[5].name.buffer(), t[5].name.buffer());
}

TEST(TableEditing, AppendInsertEraseAndAliasing) {
  Table<CharString> t(1);
  t.append("b");
  t.insert(0, "a");
  // An index equal to the count is accepted and appends; the order then becomes a, b, d and, after
  // the next insert, a, b, c, d. One index further is refused below.
  t.insert(2, "d");
  t.insert(2, "c");
  ASSERT_EQ(t.count(), 4);
  EXPECT_STREQ(t[0].ptr(), "a");
  EXPECT_STREQ(t[3].ptr(), "d");
  // Appending an element of the table itself while the storage moves.
  while (t.count() < t.capacity()) t.append("x");
  // No spare slot is left, so this append must grow while its argument refers to an element of the
  // old block.
  t.append(t[0]);
  EXPECT_STREQ(t[t.count() - 1].ptr(), "a");
  t.erase(1, 2);
  EXPECT_STREQ(t[1].ptr(), "d");
  EXPECT_THROW(t.insert(t.count() + 1, "y"), TUtils::ExceptionMsg);
  // The start is valid but the range of two runs one past the last element, so the whole range is
  // checked and not just its first index.
  EXPECT_THROW(t.erase(t.count() - 1, 2), TUtils::ExceptionMsg);
  EXPECT_THROW(t.erase(-1), TUtils::ExceptionMsg);
}

TEST(TableEditing, IndexOutsideTheCountThrows) {
  Table<int> t;
  t.setCount(3);
  t.setCount(1);
  EXPECT_NO_THROW(t[0]);
  EXPECT_THROW(t[1], TUtils::ExceptionMsg);  // a kept slot past the count is not an element
  EXPECT_THROW(t[-1], TUtils::ExceptionMsg);
  const Table<int>& c = t;
  EXPECT_THROW(c[5], TUtils::ExceptionMsg);
  try {
    t[7];
  } catch (const TUtils::ExceptionMsg& e) {
    // The message has to contain the rejected index.
    EXPECT_NE(std::string(e.getMessage()).find("7"), std::string::npos) << e.getMessage();
  }
}

TEST(PtrArraySharing, LastHandleFreesTheStorage) {
  {
    PtrArray<Tracked> a(4);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(a.shareCount(), 1);
    PtrArray<Tracked> b;
    b = a;
    EXPECT_EQ(a.shareCount(), 2);
    b[3].v = 9;
    // Releasing one handle empties that handle only; the four objects live on through b, and the
    // write made through b is still there.
    a.freeMem();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(b[3].v, 9);
    EXPECT_EQ(b.shareCount(), 1);
    b.freeMem();
    EXPECT_EQ(Tracked::live, 0);
    PtrArray<Tracked> c(2);
    PtrArray<Tracked> d(c);
    EXPECT_EQ(c.shareCount(), 2);
  }
  EXPECT_EQ(Tracked::live, 0);  // destructors released c and d
}

TEST(PtrArraySharing, SelfAssignmentAndReinitKeepOrReleaseCorrectly) {
  PtrArray<int> a(3);
  a[0] = 5;
  PtrArray<int>& same = a;
  a = same;
  EXPECT_FALSE(a.isNull());
  EXPECT_EQ(a.shareCount(), 1);
  EXPECT_EQ(a[0], 5);
  PtrArray<int> b(a);
  // Both sides already share the storage, so the count must stay 2: neither a share gained nor one
  // lost.
  b = a;  // another handle of the same storage
  EXPECT_EQ(a.shareCount(), 2);
  a.init(10);  // releases its share of the old storage first
  EXPECT_EQ(a.count(), 10);
  EXPECT_EQ(b.shareCount(), 1);
  EXPECT_EQ(b[0], 5);
}

// A view has no counter, and neither does a copy of it. Releasing one just forgets the pointer,
// which matters here because the array is on the stack and must not be deleted.
TEST(PtrArraySharing, ViewsNeverFree) {
  int local[4] = {1, 2, 3, 4};
  PtrArray<int> v(local, 4);
  EXPECT_EQ(v.counter(), nullptr);
  EXPECT_EQ(v.shareCount(), 0);
  PtrArray<int> w = v;
  EXPECT_EQ(w[2], 3);
  v.freeMem();
  w.freeMem();
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(local[3], 4);
  EXPECT_TRUE(PtrArray<float>().isNull());
  EXPECT_THROW(PtrArray<int>(local, -1), TUtils::ExceptionMsg);
}

TEST(PtrArraySharing, ClassElementsAndNestedHandles) {
  PtrArray<CharString> names(3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(names[i].ptr(), nullptr);
  names[1] = "path";
  CharString keep = names[1];
  EXPECT_EQ(refcount(keep), 2);
  // Destroying the array destroys its strings, so keep becomes the sole holder of the buffer.
  names.freeMem();
  EXPECT_EQ(refcount(keep), 1);

  PtrArray<PtrArray<int>> lists(2);
  EXPECT_TRUE(lists[0].isNull());
  lists[0].init(5);
  lists[1] = lists[0];
  EXPECT_EQ(lists[0].shareCount(), 2);
  lists.freeMem();  // releases both inner handles (ASan: nothing leaks)
}

TEST(PtrArraySharing, IndexOutsideTheCountThrows) {
  PtrArray<int> a(2);
  EXPECT_THROW(a[2], TUtils::ExceptionMsg);
  EXPECT_THROW(a[-1], TUtils::ExceptionMsg);
  // A null array has a count of 0, so even index 0 is out of range.
  EXPECT_THROW(PtrArray<int>()[0], TUtils::ExceptionMsg);
  EXPECT_THROW(PtrArray<int>(-3), TUtils::ExceptionMsg);
  auto* heap = new PtrArray<int>(a);  // a heap handle, as a time sample keeps one
  EXPECT_EQ(a.shareCount(), 2);
  delete heap;
  EXPECT_EQ(a.shareCount(), 1);
}

namespace {
struct Snapshot {
  static int deleted;
  virtual ~Snapshot() { deleted++; }
};
// The vector owns heap memory, so a delete that skipped this destructor would leak it.
struct MeshSnapshot : Snapshot {
  std::vector<int> data = std::vector<int>(100);
};
int Snapshot::deleted = 0;
}  // namespace

TEST(CountedPtrHandles, LastOwnerDeletesThroughTheVirtualDestructor) {
  {
    TUtils::CountedPtr<Snapshot> a(new MeshSnapshot);
    TUtils::CountedPtr<Snapshot> b = a, c;
    c = b;
    EXPECT_EQ(a.useCount(), 3);
    a.release();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.useCount(), 2);
    TUtils::CountedPtr<Snapshot>& alias = c;
    // Assigning a handle to itself must not drop its share, so b and c still make 2.
    c = alias;
    EXPECT_EQ(c.useCount(), 2);
    b.release();
    // After this point c is the last owner, and the object dies when c leaves the inner scope.
    EXPECT_EQ(Snapshot::deleted, 0);
  }
  EXPECT_EQ(Snapshot::deleted, 1);
  MeshSnapshot local;
  {
    auto view = TUtils::CountedPtr<Snapshot>::unowned(&local);
    EXPECT_EQ(view.useCount(), 0);
    EXPECT_EQ(view.get(), &local);
  }
  // The view left its scope without deleting local, whose own destructor runs only when the test
  // returns, after this check.
  EXPECT_EQ(Snapshot::deleted, 1);
}
