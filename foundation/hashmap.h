// Chained hash sets and maps. Bucket counts come only from a fixed table of primes, the load
// stays between 20 % and 75 %, and nodes are recycled through a free list on top of a block
// pool, so that steady insert and erase traffic never calls the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/locks.h"
#include "foundation/memory.h"
#include "foundation/table.h"

namespace TUtils {

// Bob Jenkins' lookup3 hashlittle over length bytes.
uint32_t hashlittle(const void* key, size_t length, uint32_t initval);

namespace detail {
inline uint32_t rot32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
// lookup3's final mix of (a, b, c), giving c.
inline uint32_t lookup3Final(uint32_t a, uint32_t b, uint32_t c) {
  c ^= b;
  c -= rot32(b, 14);
  a ^= c;
  a -= rot32(c, 11);
  b ^= a;
  b -= rot32(a, 25);
  c ^= b;
  c -= rot32(b, 16);
  a ^= c;
  a -= rot32(c, 4);
  b ^= a;
  b -= rot32(a, 14);
  c ^= b;
  c -= rot32(b, 24);
  return c;
}
}  // namespace detail

// hashlittle of the 4 bytes of v (initial value 0), without the generic loop.
inline uint32_t hashUInt32(uint32_t v) {
  uint32_t init = 0xdeadbeefu + 4;
  return detail::lookup3Final(init + v, init, init);
}

// hashlittle of the 8 bytes of the pointer value (initial value 0).
inline uint32_t hashPointer(const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  uint32_t init = 0xdeadbeefu + 8;
  return detail::lookup3Final(init + static_cast<uint32_t>(v), init + static_cast<uint32_t>(v >> 32), init);
}

// hashlittle of a text's bytes without the terminator; a null text hashes to 0.
inline uint32_t hashText(const char* s) { return s ? hashlittle(s, std::strlen(s), 0) : 0; }

// The bucket counts, in order; a container starts at the first and never leaves the table.
inline constexpr int kHashPrimeCount = 27;
inline constexpr uint32_t kHashPrimes[kHashPrimeCount] = {
    13,      29,      59,       127,      257,      521,       1049,      2099,      4201,
    8419,    16843,   33703,    67409,    134837,   269683,    539389,    1078787,   2157587,
    4315183, 8630387, 17260781, 34521589, 69043189, 138086407, 276172823, 552345671, 1104691373};
inline constexpr int kHashMinBuckets = 13;

namespace detail {
// h mod n as a multiplication by n's precomputed inverse (Lemire's fastmod), which gives the
// remainder of the division for every 32-bit h and n > 0 without dividing by a runtime prime.
inline uint64_t modDivisor(uint32_t n) { return UINT64_MAX / n + 1; }
inline uint32_t fastMod(uint32_t h, uint64_t divisor, uint32_t n) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(divisor * h) * n) >> 64);
}
}  // namespace detail

// Index of n in the prime table, or -1.
inline int hashPrimeIndex(uint32_t n) {
  for (int i = 0; i < kHashPrimeCount; i++)
    if (kHashPrimes[i] == n) return i;
  return -1;
}

// How keys are hashed, compared and kept. Pointers and 32-bit values are kept as they are;
// a text key is copied into a heap block owned by its node (a null text is kept as null).
template <class K>
struct HashKeyTraits;

template <class T>
struct HashKeyTraits<T*> {
  static uint32_t hash(T* k) { return hashPointer(k); }
  static bool equal(T* a, T* b) { return a == b; }
  static T* store(T* k) { return k; }
  static void release(T*) {}
};

template <>
struct HashKeyTraits<uint32_t> {
  static uint32_t hash(uint32_t k) { return hashUInt32(k); }
  static bool equal(uint32_t a, uint32_t b) { return a == b; }
  static uint32_t store(uint32_t k) { return k; }
  static void release(uint32_t) {}
};

template <>
struct HashKeyTraits<const char*> {
  static uint32_t hash(const char* k) { return hashText(k); }
  // A null text equals only another null text.
  static bool equal(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
  static const char* store(const char* k) {
    if (!k) return nullptr;
    size_t n = std::strlen(k) + 1;
    char* copy = new char[n];
    std::memcpy(copy, k, n);
    return copy;
  }
  static void release(const char* k) { delete[] k; }
};

template <class K>
struct HashSetNode {
  K key;  // first, so that a spare node's first word can link the free list
  HashSetNode* next;
};

template <class K, class V>
struct HashMapNode {
  K key;
  V value;
  HashMapNode* next;
};

// Node pool, free list and the two critical sections every container carries. Nodes are raw
// slots in the pool; a live node's objects are constructed in place and destroyed before the
// slot goes back to the free list. Nodes return to the heap only with the container.
template <class Node>
class HashContainerBase {
 public:
  HashContainerBase(const HashContainerBase&) = delete;
  HashContainerBase& operator=(const HashContainerBase&) = delete;

  int allocatedNodes() const { return allocatedNodes_; }
  int freeNodes() const { return freeNodes_; }
  // Free for the owner's use: no container operation takes it.
  CriticalSection& lock() { return lock_; }

 protected:
  union Slot {
    Slot* nextFree;
    alignas(Node) unsigned char bytes[sizeof(Node)];
  };

  HashContainerBase() : allocatedNodes_(0), freeNodes_(0), nodePool_(1000), freeList_(nullptr) {}
  ~HashContainerBase() {
    nodePool_.freeMem();
    freeList_ = nullptr;
    allocatedNodes_ = freeNodes_ = 0;
  }

  // Storage for one node: the free list first, else a new slot from the pool.
  void* takeSlot() {
    if (freeList_) {
      Slot* s = freeList_;
      freeList_ = s->nextFree;
      freeNodes_--;
      return s;
    }
    if (allocatedNodes_ == INT_MAX) detail::throwCountError("HashContainer", static_cast<long long>(INT_MAX) + 1);
    void* s = nodePool_.newElement();
    allocatedNodes_++;
    return s;
  }

  // Puts storage whose objects are already destroyed on the free list.
  void recycleSlot(void* p) {
    Slot* s = ::new (p) Slot;
    s->nextFree = freeList_;
    freeList_ = s;
    freeNodes_++;
  }

  // With every node free, relinks the free list in pool order: a container emptied chain by
  // chain would otherwise hand its nodes out again in hash order, scattered over the pool,
  // and a large refill would miss the cache on nearly every node.
  void relinkFreeSlots() {
    if (freeNodes_ == 0 || freeNodes_ != allocatedNodes_) return;
    Slot* head = nullptr;
    Slot** tail = &head;
    nodePool_.beginIteration();
    while (Slot* s = nodePool_.nextElement()) {
      *tail = s;
      tail = &s->nextFree;
    }
    *tail = nullptr;
    freeList_ = head;
  }

 private:
  int allocatedNodes_;
  int freeNodes_;
  LockedBlockPool<Slot> nodePool_;
  Slot* freeList_;
  CriticalSection lock_;
};

// The chained table shared by sets and maps: buckets, count, load control and iteration.
template <class Node, class K>
class HashTable : public HashContainerBase<Node> {
  using Traits = HashKeyTraits<K>;

 public:
  // {container, bucket index, node}; the end iterator is {container, bucket count, null}.
  class Iterator {
   public:
    Iterator(const HashTable* c, int bucket, Node* node) : container_(c), bucket_(bucket), node_(node) {}

    // Next node of the chain, else the head of the next non-empty bucket, else the end.
    Iterator& operator++() {
      if (!node_) return *this;
      node_ = node_->next;
      if (!node_) *this = container_->firstFrom(bucket_ + 1);
      return *this;
    }
    // Iterators without a node are equal whatever their buckets.
    bool operator==(const Iterator& o) const {
      if (!node_ && !o.node_) return true;
      return bucket_ == o.bucket_ && node_ == o.node_;
    }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

    // The entry's key; throws ExceptionMsg on an iterator without a node.
    const K& key() const {
      if (!node_) detail::throwIndexError("HashTable::Iterator", bucket_, container_->bucketCount());
      return node_->key;
    }
    // The address of the entry's value (maps only); null on an iterator without a node.
    template <class N = Node>
    auto value() const -> decltype(&static_cast<N*>(nullptr)->value) {
      return node_ ? &node_->value : nullptr;
    }
    Node* node() const { return node_; }
    int bucket() const { return bucket_; }

   private:
    const HashTable* container_;
    int bucket_;
    Node* node_;
  };

  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  int count() const { return count_; }
  int bucketCount() const { return buckets_.count(); }
  bool empty() const { return count_ == 0; }

  Iterator begin() const { return firstFrom(0); }
  Iterator end() const { return Iterator(this, bucketCount(), nullptr); }
  bool contains(K key) const { return findNode(key) != nullptr; }
  Iterator find(K key) const {
    uint32_t b;
    Node* n = locate(key, b);
    return n ? Iterator(this, static_cast<int>(b), n) : end();
  }

  // Removes one entry of key; false when there is none.
  bool erase(K key) {
    if (buckets_.count() == 0) return false;
    Node** link = &buckets_.data()[bucketOf(Traits::hash(key))];
    for (Node* n = *link; n; link = &n->next, n = n->next) {
      if (Traits::equal(n->key, key)) {
        *link = n->next;
        destroyNode(n);
        count_--;
        checkLoad();
        return true;
      }
    }
    return false;
  }

  // Every entry released and its node put on the free list; the buckets are freed, so the
  // container holds no bucket until resetBuckets.
  void freeMem() {
    releaseChains();
    buckets_.freeMem();
    count_ = 0;
    divisor_ = 0;
  }

  // 13 empty buckets. Entries still chained are released first.
  void resetBuckets() {
    if (count_ > 0) releaseChains();
    count_ = 0;
    this->relinkFreeSlots();
    if (buckets_.capacity() < kHashMinBuckets) buckets_.freeMem();
    buckets_.setCount(kHashMinBuckets, true);
    std::memset(static_cast<void*>(buckets_.data()), 0, sizeof(Node*) * kHashMinBuckets);
    divisor_ = modDivisor(kHashMinBuckets);
  }

  void clear() {
    freeMem();
    resetBuckets();
  }

  // Grows to the next prime above 75 % load; shrinks to the previous one below 20 % load from
  // 14 buckets up. floor(c*100/b) > 75 is c*100 >= 76*b, and floor(c*100/b) < 20 is c*100 < 20*b.
  void checkLoad() {
    uint64_t b = static_cast<uint64_t>(buckets_.count());
    if (b == 0) {
      resetBuckets();
      return;
    }
    uint64_t c100 = static_cast<uint64_t>(count_) * 100;
    if (c100 >= 76 * b) {
      int i = hashPrimeIndex(static_cast<uint32_t>(b));
      if (i + 1 < kHashPrimeCount) rehash(kHashPrimes[i + 1]);
    } else if (c100 < 20 * b && b >= 14) {
      int i = hashPrimeIndex(static_cast<uint32_t>(b));
      if (i > 0) rehash(kHashPrimes[i - 1]);
    }
  }

 protected:
  HashTable() : buckets_(1000), count_(0), divisor_(0) { resetBuckets(); }
  ~HashTable() { freeMem(); }

  static uint64_t modDivisor(uint32_t n) { return detail::modDivisor(n); }
  static uint32_t fastMod(uint32_t h, uint64_t divisor, uint32_t n) { return detail::fastMod(h, divisor, n); }
  uint32_t bucketOf(uint32_t hash) const { return fastMod(hash, divisor_, static_cast<uint32_t>(buckets_.count())); }

  // The node of key, or null; bucket receives the key's bucket. No bucket: null.
  Node* locate(K key, uint32_t& bucket) const {
    bucket = 0;
    if (buckets_.count() == 0) return nullptr;
    bucket = bucketOf(Traits::hash(key));
    for (Node* n = buckets_.data()[bucket]; n; n = n->next)
      if (Traits::equal(n->key, key)) return n;
    return nullptr;
  }
  Node* findNode(K key) const {
    uint32_t b;
    return locate(key, b);
  }

  // A node for key at the front of the chain of bucket (the key's bucket, found by locate
  // after the last checkLoad); makeNode(void* slot, K storedKey) constructs it in the slot.
  // A failure returns the slot and the key copy and rethrows.
  template <class MakeNode>
  Node* addNode(uint32_t bucket, K key, MakeNode makeNode) {
    void* slot = this->takeSlot();
    K stored;
    try {
      stored = Traits::store(key);
    } catch (...) {
      this->recycleSlot(slot);
      throw;
    }
    Node* n;
    try {
      n = makeNode(slot, stored);
    } catch (...) {
      Traits::release(stored);
      this->recycleSlot(slot);
      throw;
    }
    Node*& head = buckets_.data()[bucket];
    n->next = head;
    head = n;
    count_++;
    return n;
  }

 private:
  Iterator firstFrom(int bucket) const {
    int nb = buckets_.count();
    for (int b = bucket; b < nb; b++)
      if (Node* n = buckets_.data()[b]) return Iterator(this, b, n);
    return end();
  }

  void destroyNode(Node* n) {
    Traits::release(n->key);
    n->~Node();
    this->recycleSlot(n);
  }

  void releaseChains() {
    Node** buckets = buckets_.data();
    for (int b = 0; b < buckets_.count(); b++) {
      for (Node* n = buckets[b]; n;) {
        Node* next = n->next;
        destroyNode(n);
        n = next;
      }
      buckets[b] = nullptr;
    }
    count_ = 0;
  }

  // Moves every node, in chain order, to the front of its chain in a new array of n buckets.
  void rehash(uint32_t n) {
    Table<Node*, 1000> fresh(1000);
    fresh.setCount(static_cast<int>(n), true);
    Node** to = fresh.data();
    std::memset(static_cast<void*>(to), 0, sizeof(Node*) * n);
    uint64_t divisor = modDivisor(n);
    Node** from = buckets_.data();
    const int nb = buckets_.count();
    for (int b = 0; b < nb; b++) {
      // The heads a few buckets ahead are fetched while this chain moves.
      if (b + 8 < nb && from[b + 8]) __builtin_prefetch(from[b + 8]);
      for (Node* p = from[b]; p;) {
        Node* next = p->next;
        Node*& head = to[fastMod(Traits::hash(p->key), divisor, n)];
        p->next = head;
        head = p;
        p = next;
      }
    }
    buckets_.swap(fresh);  // the old storage goes with fresh
    divisor_ = divisor;
  }

  Table<Node*, 1000> buckets_;
  int count_;
  uint64_t divisor_;  // modDivisor of the bucket count; 0 without buckets
};

// Set of keys; with unique off the same key may be present several times.
template <class K>
class HashSet : public HashTable<HashSetNode<K>, K> {
  using Node = HashSetNode<K>;

 public:
  HashSet() = default;

  // Adds key unless unique is set and it is present already; true when an entry was added.
  bool insert(K key, bool unique = true) {
    this->checkLoad();
    uint32_t bucket;
    Node* found = this->locate(key, bucket);
    if (unique && found) return false;
    this->addNode(bucket, key, [](void* slot, K stored) { return ::new (slot) Node{stored, nullptr}; });
    return true;
  }
  // Adds a key the caller knows is not present, without walking its bucket's chain.
  void insertAbsent(K key) {
    this->checkLoad();
    this->addNode(this->bucketOf(HashKeyTraits<K>::hash(key)), key, [](void* slot, K stored) {
      return ::new (slot) Node{stored, nullptr};
    });
  }
};

// Map from keys to values; at most one entry per key.
template <class K, class V>
class HashMap : public HashTable<HashMapNode<K, V>, K> {
  using Node = HashMapNode<K, V>;
  using Base = HashTable<Node, K>;

 public:
  using Iterator = typename Base::Iterator;
  HashMap() = default;

  // The entry of key; an existing entry is returned unchanged (its value is not replaced).
  Iterator insert(K key, const V& value) {
    this->checkLoad();
    uint32_t bucket;
    Node* n = this->locate(key, bucket);
    if (!n)
      n = this->addNode(bucket, key, [&value](void* slot, K stored) {
        return ::new (slot) Node{stored, value, nullptr};
      });
    return Iterator(this, static_cast<int>(bucket), n);
  }

  // The value of key's entry, made with a cleared value when there is none.
  V* operator[](K key) {
    if (V* v = findValue(key)) return v;
    this->checkLoad();
    uint32_t bucket;
    if (Node* n = this->locate(key, bucket)) return &n->value;
    Node* n = this->addNode(bucket, key, [](void* slot, K stored) { return ::new (slot) Node{stored, V(), nullptr}; });
    return &n->value;
  }

  // The value of key's entry, or null.
  V* findValue(K key) const {
    Node* n = this->findNode(key);
    return n ? &n->value : nullptr;
  }
};

// Elements kept in a table and found by id through a map from the id to the position.
template <class T>
class IdIndex {
 public:
  // Enters element under id; an id already present gets the new element at its old position.
  void add(uint32_t id, T* element) {
    if (int* pos = positions_.findValue(id)) {
      elements_[*pos] = element;
      return;
    }
    int pos = elements_.append(element);
    positions_.insert(id, pos);
  }
  // The element entered under id, or null.
  T* find(uint32_t id) const {
    const int* pos = positions_.findValue(id);
    return pos ? elements_[*pos] : nullptr;
  }
  void clear() {
    elements_.setCount(0);
    positions_.clear();
  }
  int count() const { return elements_.count(); }
  const Table<T*>& elements() const { return elements_; }

 private:
  Table<T*> elements_;
  HashMap<uint32_t, int> positions_;
};

// Set of property names held as the hashes of their UTF-16 text (2 bytes per unit).
class PropertyKeySet {
 public:
  // The hash of text[0, length) trimmed of white space at both ends; false when nothing is left.
  static bool keyHash(const char16_t* text, size_t length, uint32_t& hash);
  void addKey(const char16_t* text, size_t length);
  void addHash(uint32_t hash) { keys_.insert(hash, 0); }
  // Whether the trimmed text is a known key; a null or empty (or all white) text is not.
  bool containsKey(const char16_t* text, size_t length) const;
  int count() const { return keys_.count(); }

 private:
  HashMap<uint32_t, int> keys_;
};

}  // namespace TUtils
