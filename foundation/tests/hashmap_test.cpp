// Hash sets and maps: lookup3, prime bucket sequence and load control, node recycling, value
// lifetimes, iteration order, and a differential run against std::unordered_map.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/hashmap.h"

using TUtils::hashlittle;
using TUtils::HashMap;
using TUtils::HashSet;

namespace {

// Checks the container invariants: bucket count from the prime table, every entry in the
// chain of its key's bucket, count equal to the chained nodes and to allocated - free nodes.
template <class C>
void expectConsistent(const C& c) {
  // ASSERT_ leaves only this helper, not the calling test. hashPrimeIndex gives -1 for a count
  // outside the table, as it does for 14.
  ASSERT_GE(TUtils::hashPrimeIndex(static_cast<uint32_t>(c.bucketCount())), 0) << c.bucketCount();
  using K = std::decay_t<decltype(c.begin().key())>;
  int n = 0;
  for (auto it = c.begin(); it != c.end(); ++it) {
    // The bucket is worked out afresh from the key, so an entry left in its old chain by a rehash
    // would show up here.
    uint32_t b = TUtils::HashKeyTraits<K>::hash(it.key()) % static_cast<uint32_t>(c.bucketCount());
    EXPECT_EQ(it.bucket(), static_cast<int>(b));
    n++;
  }
  EXPECT_EQ(n, c.count());
  // A node that is neither chained nor on the free list makes this difference larger than count().
  EXPECT_EQ(c.allocatedNodes() - c.freeNodes(), c.count());
}

// Counts live instances, to prove that erase, clear and destruction release every value.
struct Tracked {
  // Shared by all instances, so a test that reads it relies on no Tracked objects being left over
  // from earlier.
  static int live;
  int v = 0;
  Tracked() { live++; }
  Tracked(int x) : v(x) { live++; }
  // A compiler-made copy constructor would not count, while the copy's destructor would still
  // subtract, and live would sink below the true number.
  Tracked(const Tracked& o) : v(o.v) { live++; }
  // Assignment neither creates nor ends an object, so live stays as it is.
  Tracked& operator=(const Tracked& o) = default;
  ~Tracked() { live--; }
};
int Tracked::live = 0;

// Trial division up to the square root. For the largest table entry, 1104691373, the last divisor
// tried is 33236.
bool isPrime(uint32_t n) {
  if (n < 2) return false;
  // The product is taken in 64 bits because 65536 * 65536 would wrap to 0 in 32 bits and the loop
  // condition would hold wrongly for n near the top of the range.
  for (uint32_t d = 2; static_cast<uint64_t>(d) * d <= n; d++)
    if (n % d == 0) return false;
  return true;
}

}  // namespace

TEST(HashLookup3, PublishedValues) {
  const char* text = "Four score and seven years ago";
  // With no bytes to mix, lookup3 returns its start value, 0xdeadbeef + length + seed.
  EXPECT_EQ(hashlittle("", 0, 0), 0xdeadbeefu);
  // The same sum with the seed: 0xdeadbeef + 0xdeadbeef = 0x1bd5b7dde, cut to 32 bits.
  EXPECT_EQ(hashlittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
  // 30 is the text length without its terminator, which is not part of the key.
  EXPECT_EQ(hashlittle(text, 30, 0), 0x17770551u);
  EXPECT_EQ(hashlittle(text, 30, 1), 0xcd628161u);
}

TEST(HashLookup3, KeyHashesAreHashlittleOfTheKeyBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; i++) {
    uint32_t v = rng();
    // The expected value comes from the four bytes as they lie in memory, so it depends on the
    // machine's byte order.
    EXPECT_EQ(TUtils::hashUInt32(v), hashlittle(&v, 4, 0));
    // Two draws fill both halves of a 64-bit pointer. It serves as a bit pattern only and is not
    // dereferenced.
    void* p = reinterpret_cast<void*>((static_cast<uintptr_t>(rng()) << 32) | rng());
    EXPECT_EQ(TUtils::hashPointer(p), hashlittle(&p, 8, 0));
  }
  EXPECT_EQ(TUtils::hashText("Four score and seven years ago"), 0x17770551u);
  EXPECT_EQ(TUtils::hashText(""), 0xdeadbeefu);
  // Null has a hash of its own, different from that of the empty text.
  EXPECT_EQ(TUtils::hashText(nullptr), 0u);
}

TEST(HashLookup3, UnalignedKeysHashAsAligned) {
  // The byte-wise reads give one result wherever the key lies; ASan checks no byte past the
  // end is read (the key sits at the very end of a heap block).
  const char* text = "Four score and seven years ago";
  // Offsets 0 to 7 cover every position within an 8-byte word. The buffer grows with the offset,
  // so the key ends exactly at its last byte.
  for (int off = 0; off < 8; off++) {
    std::vector<char> buf(off + 30);
    std::memcpy(buf.data() + off, text, 30);
    EXPECT_EQ(hashlittle(buf.data() + off, 30, 0), 0x17770551u) << off;
  }
}

TEST(HashPrimes, TableIsIncreasingPrimes) {
  EXPECT_EQ(TUtils::kHashPrimes[0], 13u);
  EXPECT_EQ(TUtils::kHashPrimes[TUtils::kHashPrimeCount - 1], 1104691373u);
  for (int i = 0; i < TUtils::kHashPrimeCount; i++) {
    EXPECT_TRUE(isPrime(TUtils::kHashPrimes[i])) << TUtils::kHashPrimes[i];
    if (i) {
      // Each step more than doubles: 29 > 2 * 13 and 59 > 2 * 29. The first entry has no
      // predecessor to compare with.
      EXPECT_GT(TUtils::kHashPrimes[i], 2 * TUtils::kHashPrimes[i - 1]);
    }
    // The lookup must invert the table, since the load tests step to a neighbouring prime through
    // this index.
    EXPECT_EQ(TUtils::hashPrimeIndex(TUtils::kHashPrimes[i]), i);
  }
  EXPECT_EQ(TUtils::hashPrimeIndex(14), -1);
}

TEST(HashPrimes, BucketRemainderIsExactForEveryPrime) {
  std::mt19937 rng(5);
  for (int i = 0; i < TUtils::kHashPrimeCount; i++) {
    uint32_t n = TUtils::kHashPrimes[i];
    // The divisor is computed once per prime and then reused for each hash, so fastMod is only
    // valid with the n that d was made from.
    uint64_t d = TUtils::detail::modDivisor(n);
    // The edge cases: zero, both sides of the wrap at n, and the top of the 32-bit range, where a
    // rounding error in the remainder would matter most.
    for (uint32_t h : {0u, 1u, n - 1, n, n + 1, 0xffffffffu, 0xfffffffeu, 0x80000000u})
      ASSERT_EQ(TUtils::detail::fastMod(h, d, n), h % n) << h << " mod " << n;
    for (int k = 0; k < 20000; k++) {
      uint32_t h = rng();
      ASSERT_EQ(TUtils::detail::fastMod(h, d, n), h % n) << h << " mod " << n;
    }
  }
}

TEST(HashLoad, NewContainerHasThirteenBucketsAndEndEqualsNodelessIterators) {
  HashMap<uint32_t, int> m;
  EXPECT_EQ(m.bucketCount(), 13);
  EXPECT_EQ(m.count(), 0);
  EXPECT_TRUE(m.find(5) == m.end());
  EXPECT_TRUE(m.begin() == m.end());
  // An iterator with a bucket number but no node. It must equal a failed find whatever its bucket
  // is, so the null node alone decides.
  HashMap<uint32_t, int>::Iterator nodeless(&m, 3, nullptr);
  EXPECT_FALSE(m.find(5) != nodeless);
  // At the end, value() answers null while key() throws, so a caller may test the value pointer
  // but must not ask for the key.
  EXPECT_EQ(m.find(5).value(), nullptr);
  EXPECT_THROW(m.end().key(), TUtils::ExceptionMsg);
}

TEST(HashLoad, GrowsAtTheEleventhAndShrinksAtFiveEntries) {
  HashSet<void*> s;
  // Multiples of 16 look like aligned addresses. The set compares and hashes the pointers without
  // needing anything behind them.
  for (uintptr_t k = 1; k <= 10; k++) s.insert(reinterpret_cast<void*>(k * 16));
  EXPECT_EQ(s.bucketCount(), 13);  // load 76 % only counts at the next insertion
  // Insertion looks at the load before it adds: 10 * 100 / 13 = 76 is above 75, so the table moves
  // to 29 buckets first.
  s.insert(reinterpret_cast<void*>(11 * 16));
  EXPECT_EQ(s.bucketCount(), 29);
  for (uintptr_t k = 11; k > 6; k--) {
    ASSERT_TRUE(s.erase(reinterpret_cast<void*>(k * 16)));
    EXPECT_EQ(s.bucketCount(), 29) << s.count();  // 6 entries: load 20, kept
  }
  // Erase looks at the load after removal: 5 * 100 / 29 = 17 is below 20. In 13 buckets the same
  // five entries give 38, far from both limits, so the table does not flip back at once.
  ASSERT_TRUE(s.erase(reinterpret_cast<void*>(6 * 16)));
  EXPECT_EQ(s.count(), 5);
  EXPECT_EQ(s.bucketCount(), 13);  // load 17
  expectConsistent(s);
}

TEST(HashLoad, TwentyNineBucketsGrowBeforeTheTwentyFourthInsertion) {
  HashMap<uint32_t, int> m;
  // Before the 23rd insertion the load is 22 * 100 / 29 = 75 in whole numbers, although the exact
  // value is 75.86. The truncation is part of the rule.
  for (uint32_t k = 0; k < 23; k++) m.insert(k, 0);
  EXPECT_EQ(m.bucketCount(), 29);  // count 22 gave load 75, not above 75
  // Now 23 * 100 / 29 = 79, so the next prime is taken.
  m.insert(23, 0);
  EXPECT_EQ(m.bucketCount(), 59);
}

TEST(HashLoad, BucketCountsFollowThePrimeTableBothWays) {
  // Every insertion and erase is checked against the load rule, computed here independently.
  HashMap<uint32_t, int> m;
  std::vector<uint32_t> seen{13};
  uint32_t buckets = 13;
  const int n = 300000;
  for (int k = 0; k < n; k++) {
    int c = m.count();
    // The count is read before the insertion and the expected size moves by one prime at most,
    // which also checks that a single insertion never skips a size.
    if (c * 100 / buckets > 75) buckets = TUtils::kHashPrimes[TUtils::hashPrimeIndex(buckets) + 1];
    // Multiplying by an odd number is one-to-one modulo 2^32, so all keys differ while being
    // spread over the whole range.
    m.insert(static_cast<uint32_t>(k) * 2654435761u, k);
    ASSERT_EQ(static_cast<uint32_t>(m.bucketCount()), buckets) << "insert " << k;
    if (seen.back() != buckets) seen.push_back(buckets);
  }
  // 16 sizes are enough: 300000 entries in 539389 buckets give a load of 55.
  std::vector<uint32_t> expect(TUtils::kHashPrimes, TUtils::kHashPrimes + 16);
  EXPECT_EQ(seen, expect);  // 13, 29, ... 539389: every prime in turn, none skipped
  expectConsistent(m);
  for (int k = 0; k < n; k++) {
    ASSERT_TRUE(m.erase(static_cast<uint32_t>(k) * 2654435761u));
    int c = m.count();
    // The count is read after the erase. The bound of 14 keeps the smallest size, 13, from
    // stepping to index -1.
    if (c * 100 / buckets < 20 && buckets >= 14) buckets = TUtils::kHashPrimes[TUtils::hashPrimeIndex(buckets) - 1];
    ASSERT_EQ(static_cast<uint32_t>(m.bucketCount()), buckets) << "erase " << k;
  }
  EXPECT_EQ(m.bucketCount(), 13);
  EXPECT_EQ(m.count(), 0);
}

TEST(HashSetOps, UniqueAndRepeatedInsertion) {
  HashSet<void*> s;
  void* p = &s;
  EXPECT_TRUE(s.insert(p));
  // The second argument asks for uniqueness: true refuses a key that is already there, false on
  // the next insertion adds a second entry with the same key.
  EXPECT_FALSE(s.insert(p, true));
  EXPECT_EQ(s.count(), 1);
  EXPECT_TRUE(s.insert(p, false));
  EXPECT_EQ(s.count(), 2);
  int inChain = 0;
  for (auto it = s.begin(); it != s.end(); ++it) inChain += it.key() == p;
  EXPECT_EQ(inChain, 2);
  // Erase takes out one entry per call, so a key inserted twice is still contained after the first
  // erase.
  EXPECT_TRUE(s.erase(p));
  EXPECT_TRUE(s.contains(p));
  EXPECT_TRUE(s.erase(p));
  EXPECT_FALSE(s.contains(p));
  EXPECT_FALSE(s.erase(p));
}

TEST(HashMapOps, InsertKeepsTheExistingValue) {
  HashMap<const char*, int> m;
  auto first = m.insert("sphere", 1);
  // The second insertion returns the position of the entry already there and drops its own value,
  // so the caller must read value() to learn which one is stored.
  auto again = m.insert("sphere", 2);
  EXPECT_TRUE(first == again);
  EXPECT_EQ(*again.value(), 1);
  EXPECT_EQ(m.count(), 1);
}

TEST(HashMapOps, TextKeysAreCopiedAndNullIsAKey) {
  HashMap<const char*, int> m;
  char name[16] = "box01";
  m.insert(name, 5);
  EXPECT_NE(m.find("box01").key(), name);  // the node owns a copy
  // Changing the caller's buffer must not reach the stored key. A map that kept the pointer would
  // now find "box02".
  std::strcpy(name, "box02");
  EXPECT_EQ(*m.findValue("box01"), 5);
  EXPECT_EQ(m.findValue("box02"), nullptr);
  // Null is an ordinary key here: it can be stored, found, read back as null and erased, and it
  // counts as an entry.
  m.insert(nullptr, 9);
  EXPECT_EQ(*m.findValue(nullptr), 9);
  EXPECT_EQ(m.find(nullptr).key(), nullptr);
  EXPECT_EQ(m.count(), 2);
  EXPECT_TRUE(m.erase(nullptr));
  EXPECT_TRUE(m.erase("box01"));
  EXPECT_EQ(m.count(), 0);
}

TEST(HashMapOps, SubscriptAddsAClearedValue) {
  HashMap<uint32_t, int> m;
  // The subscript returns a pointer to the value, not a reference, so uses need a dereference.
  int* v = m[42];
  EXPECT_EQ(*v, 0);
  *v = 7;
  EXPECT_EQ(m[42], v);
  EXPECT_EQ(*m[42], 7);
  EXPECT_EQ(m.count(), 1);
  // Key 42 already holds 7 and becomes 8. The others start from 0 and become 1. The table grows on
  // the way, so values must survive the rehash.
  for (uint32_t k = 0; k < 100; k++) *m[k] += 1;
  EXPECT_EQ(*m[42], 8);
  EXPECT_EQ(*m[41], 1);
  expectConsistent(m);
}

TEST(HashMapOps, ValuesAreReleasedOnEraseClearAndDestruction) {
  {
    HashMap<void*, Tracked> m;
    // The elements only lend their addresses as keys. The vector is not resized, so the addresses
    // stay distinct and fixed.
    std::vector<int> keys(500);
    // The temporary dies at the end of the statement, so live counts only the values stored in the
    // map.
    for (int i = 0; i < 500; i++) m.insert(&keys[i], Tracked(i));
    EXPECT_EQ(Tracked::live, 500);
    for (int i = 0; i < 500; i += 2) m.erase(&keys[i]);
    // Erased nodes may stay allocated for reuse, but their values must already be destroyed.
    EXPECT_EQ(Tracked::live, 250);
    EXPECT_EQ(m.findValue(&keys[1])->v, 1);
    m.clear();
    EXPECT_EQ(Tracked::live, 0);
    // The subscript builds a default value in each new entry, so these 100 are counted although no
    // Tracked is passed in.
    for (int i = 0; i < 100; i++) m[&keys[i]]->v = i;
    EXPECT_EQ(Tracked::live, 100);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(HashMapOps, TableValuesAndTextKeysLeakNothing) {
  // Run under ASan: every owned key copy and every table value must be freed.
  HashMap<const char*, TUtils::Table<int>> m;
  for (int i = 0; i < 300; i++) {
    std::string k = "node" + std::to_string(i);
    TUtils::Table<int> t;
    t.append(i);
    // The map takes its own copy of t, and the append below changes that copy: "node7" holds 7 and
    // then 8.
    m.insert(k.c_str(), t);
    m[k.c_str()]->append(i + 1);
  }
  EXPECT_EQ(m.findValue("node7")->count(), 2);
  EXPECT_EQ((*m.findValue("node7"))[1], 8);
  // Erases the indices 0, 3, ... 297, which are 100 entries. 7 is not among them.
  for (int i = 0; i < 300; i += 3) m.erase(("node" + std::to_string(i)).c_str());
  EXPECT_EQ(m.count(), 200);
  expectConsistent(m);
}

TEST(HashRecycling, RefillAfterClearTakesEveryNodeFromTheFreeList) {
  HashMap<uint32_t, int> m;
  for (uint32_t k = 0; k < 5000; k++) m.insert(k, 1);
  EXPECT_EQ(m.allocatedNodes(), 5000);
  // Clear shrinks the buckets back to 13 but keeps all 5000 nodes on the free list.
  m.clear();
  EXPECT_EQ(m.bucketCount(), 13);
  EXPECT_EQ(m.freeNodes(), 5000);
  for (uint32_t k = 0; k < 5000; k++) m.insert(k + 100000, 1);
  EXPECT_EQ(m.allocatedNodes(), 5000);
  EXPECT_EQ(m.freeNodes(), 0);
  // Steady traffic (erase the oldest entry, insert a new one) reuses the same nodes.
  std::deque<uint32_t> live;
  for (uint32_t k = 0; k < 5000; k++) live.push_back(k + 100000);
  for (uint32_t k = 0; k < 20000; k++) {
    // The order matters: the free list is empty here, so inserting before erasing would need a
    // 5001st node.
    ASSERT_TRUE(m.erase(live.front()));
    live.pop_front();
    m.insert(k + 200000, 1);
    live.push_back(k + 200000);
  }
  EXPECT_EQ(m.allocatedNodes(), 5000);
  expectConsistent(m);
}

TEST(HashIteration, BucketOrderWithNewestFirstInEachChain) {
  HashMap<uint32_t, int> m;
  std::vector<uint32_t> keys;
  for (uint32_t k = 0; k < 10; k++) keys.push_back(k * 977 + 3);  // ten: no rehash
  // The tenth insertion sees a load of 9 * 100 / 13 = 69, so the chains keep the order in which
  // the entries were added.
  for (int i = 0; i < 10; i++) m.insert(keys[i], i);
  std::vector<uint32_t> expect;
  // Builds the expected order without the iterator: buckets upwards, and within a bucket from the
  // last insertion to the first.
  for (uint32_t b = 0; b < 13; b++)
    for (int i = 9; i >= 0; i--)
      if (TUtils::hashUInt32(keys[i]) % 13 == b) expect.push_back(keys[i]);
  std::vector<uint32_t> got;
  for (auto it = m.begin(); it != m.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, expect);
  auto it = m.end();
  ++it;  // stepping past the end stays at the end
  EXPECT_TRUE(it == m.end());
}

TEST(HashRobustness, ContainerWithoutBucketsAfterFreeMem) {
  HashMap<uint32_t, int> m;
  for (uint32_t k = 0; k < 50; k++) m.insert(k, 1);
  m.freeMem();
  EXPECT_EQ(m.bucketCount(), 0);
  EXPECT_EQ(m.count(), 0);
  // With zero buckets there is no valid remainder of the hash, so find, erase and begin must
  // answer without computing one.
  EXPECT_TRUE(m.find(3) == m.end());
  EXPECT_FALSE(m.erase(3));
  EXPECT_TRUE(m.begin() == m.end());
  m.insert(3, 4);  // brings the 13 buckets back
  EXPECT_EQ(m.bucketCount(), 13);
  EXPECT_EQ(*m.findValue(3), 4);
  // resetBuckets on a filled container releases the entries instead of losing them.
  m.resetBuckets();
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(m.allocatedNodes() - m.freeNodes(), 0);
}

TEST(HashDifferential, AgreesWithUnorderedMap) {
  std::mt19937 rng(12345);
  HashMap<uint32_t, int> m;
  std::unordered_map<uint32_t, int> ref;
  for (int op = 0; op < 400000; op++) {
    // The key range moves so that the container grows and shrinks through several primes.
    uint32_t range = (op / 50000) % 2 ? 300 : 20000;
    uint32_t k = rng() % range;
    switch (rng() % 8) {
      case 0:
      case 1: {
        int v = static_cast<int>(rng());
        // Both containers keep the old value when the key exists, so the stored values are
        // comparable whether or not this call added an entry.
        auto it = m.insert(k, v);
        auto r = ref.emplace(k, v);
        ASSERT_EQ(*it.value(), r.first->second);
        break;
      }
      case 2:
        *m[k] += 3;
        // The standard map also starts a missing int at 0, so both sides hold 3 after adding a new
        // key.
        ref[k] += 3;
        break;
      case 3:
      case 4: {
        ASSERT_EQ(m.erase(k), ref.erase(k) == 1) << op;
        break;
      }
      default: {
        int* v = m.findValue(k);
        auto r = ref.find(k);
        // The two must agree on presence before either result is dereferenced.
        ASSERT_EQ(v != nullptr, r != ref.end()) << op;
        if (v) {
          ASSERT_EQ(*v, r->second);
        }
      }
    }
    ASSERT_EQ(m.count(), static_cast<int>(ref.size()));
    if (op % 50000 == 49999) {
      expectConsistent(m);
      // The containers iterate in different orders, so both are copied into sorted maps before
      // being compared.
      std::map<uint32_t, int> a(ref.begin(), ref.end()), b;
      for (auto it = m.begin(); it != m.end(); ++it) b.emplace(it.key(), *it.value());
      ASSERT_EQ(a, b);
    }
    // Empties both sides in mid-run, so the remaining operations work on recycled nodes.
    if (op == 300000) {
      m.clear();
      ref.clear();
    }
  }
}

TEST(HashDifferential, TextKeysAgreeWithUnorderedMap) {
  std::mt19937 rng(99);
  HashMap<const char*, int> m;
  std::unordered_map<std::string, int> ref;
  for (int op = 0; op < 100000; op++) {
    std::string k = "k" + std::to_string(rng() % 3000);
    if (rng() % 3 == 0) {
      ASSERT_EQ(m.erase(k.c_str()), ref.erase(k) == 1);
    } else {
      m.insert(k.c_str(), op);
      ref.emplace(k, op);
      // The key is certainly present in ref at this point, so its subscript adds nothing.
      ASSERT_EQ(*m.findValue(k.c_str()), ref[k]);
    }
  }
  ASSERT_EQ(m.count(), static_cast<int>(ref.size()));
  // With equal counts and unique keys, finding each reference entry shows that the contents are
  // the same.
  for (auto& [k, v] : ref) ASSERT_EQ(*m.findValue(k.c_str()), v);
  expectConsistent(m);
}

TEST(HashIdIndex, LooksUpElementsByIdOrNull) {
  TUtils::IdIndex<int> index;
  int a = 1, b = 2, c = 3;
  // The index stores the element's address, so find returns the very pointer that was added.
  index.add(100, &a);
  index.add(7, &b);
  EXPECT_EQ(index.find(100), &a);
  EXPECT_EQ(index.find(7), &b);
  EXPECT_EQ(index.find(8), nullptr);
  index.add(100, &c);  // same id: replaced in place
  EXPECT_EQ(index.find(100), &c);
  EXPECT_EQ(index.count(), 2);
  index.clear();
  EXPECT_EQ(index.find(7), nullptr);
}

TEST(HashPropertyKeys, TrimsWhiteSpaceWithinTheGivenLength) {
  TUtils::PropertyKeySet keys;
  keys.addKey(u"key", 3);
  EXPECT_EQ(keys.count(), 1);
  // Lengths are in UTF-16 units: two blanks, three letters and one blank make 6.
  EXPECT_TRUE(keys.containsKey(u"  key ", 6));
  EXPECT_TRUE(keys.containsKey(u"key", 3));
  EXPECT_FALSE(keys.containsKey(u"ke", 2));
  // White space alone, a zero length and a null pointer leave no key to look for, and each answers
  // false.
  EXPECT_FALSE(keys.containsKey(u"   ", 3));
  EXPECT_FALSE(keys.containsKey(u"key", 0));
  EXPECT_FALSE(keys.containsKey(nullptr, 3));
  // Only the given length is read: an exactly sized heap copy lets ASan catch overreads.
  std::u16string s = u"xx\tkey yy";
  // Units 2 to 6 of the text, five in all: the tab, the three letters and one blank.
  std::vector<char16_t> exact(s.begin() + 2, s.begin() + 7);  // "\tkey "
  EXPECT_TRUE(keys.containsKey(exact.data(), exact.size()));
  // The hash is lookup3 over the UTF-16 units' bytes.
  uint32_t h;
  // h has no value until keyHash succeeds, so a failure must end the test here.
  ASSERT_TRUE(TUtils::PropertyKeySet::keyHash(u" key", 4, h));
  // The trimmed key is three units, six bytes with the low byte first, and no terminator.
  const char bytes[] = {'k', 0, 'e', 0, 'y', 0};
  EXPECT_EQ(h, hashlittle(bytes, 6, 0));
}
