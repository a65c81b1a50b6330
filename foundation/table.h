// Growable tables, shared pointer arrays and counted object handles.
//
// Table storage crosses to the platform libraries, so its layout (count, growStep, capacity,
// elements) and its growth rule are fixed, and the storage comes from operator new[], which
// draws on the C runtime heap that both sides share.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace TUtils {

// Element types kept in raw storage without construction (ints, floats, pointers, plain
// vectors and records). Every other type lives in a counted array: the element count in front
// of the elements, each element constructed with the block and destroyed with it.
template <class T>
inline constexpr bool isPlainElement = std::is_trivially_copyable_v<T>;

namespace detail {

// Out-of-line so that this header needs no exception header; both throw ExceptionMsg.
[[noreturn]] void throwIndexError(const char* where, long long index, int count);
[[noreturn]] void throwCountError(const char* where, long long count);

template <class T>
T* allocateElements(int n) {
  if constexpr (isPlainElement<T>) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned table element");
    // A byte count that does not fit asks for the largest size, which fails and throws.
    size_t bytes = static_cast<size_t>(n) > SIZE_MAX / sizeof(T) ? SIZE_MAX : static_cast<size_t>(n) * sizeof(T);
    return static_cast<T*>(::operator new[](bytes));
  } else {
    return new T[static_cast<size_t>(n)];
  }
}

template <class T>
void freeElements(T* p) {
  if constexpr (isPlainElement<T>) {
    ::operator delete[](p);
  } else {
    delete[] p;  // destroys the elements last first
  }
}

}  // namespace detail

// Growable array. Grows by its step (or by doubling when the step is below 1) and never
// shrinks: a smaller count keeps the storage, and the slots past the count keep their contents.
template <class T, int Step = 100>
class Table {
 public:
  Table() : Table(Step) {}
  explicit Table(int growStep) : count_(0), growStep_(growStep), capacity_(0), elements_(nullptr) {}
  Table(const Table& other) : Table(other.growStep_) { *this = other; }
  Table(Table&& other) noexcept
      : count_(other.count_), growStep_(other.growStep_), capacity_(other.capacity_), elements_(other.elements_) {
    other.count_ = other.capacity_ = 0;
    other.elements_ = nullptr;
  }
  ~Table() { freeMem(); }

  // Refills this table with copies of other's elements (class types by their assignment).
  Table& operator=(const Table& other) {
    if (this == &other) return *this;
    setCount(0);
    setCount(other.count_);
    if constexpr (isPlainElement<T>) {
      if (count_ > 0) std::memcpy(static_cast<void*>(elements_), other.elements_, sizeof(T) * count_);
    } else {
      for (int i = 0; i < count_; i++) elements_[i] = other.elements_[i];
    }
    return *this;
  }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      freeMem();
      swap(other);
    }
    return *this;
  }

  // Sets the count to n, growing the storage when n exceeds the capacity. With exact set the
  // new capacity is n itself. A failed growth throws and leaves the table unchanged.
  void setCount(int n, bool exact = false) {
    if (n < 0) detail::throwCountError("Table::setCount", n);
    if (n > capacity_) grow(n, exact);
    count_ = n;
  }

  // Frees the storage (destroying class elements); the grow step stays.
  void freeMem() {
    if (elements_) detail::freeElements(elements_);
    elements_ = nullptr;
    count_ = capacity_ = 0;
  }

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  int growStep() const { return growStep_; }
  T* data() { return elements_; }
  const T* data() const { return elements_; }
  T* begin() { return elements_; }
  T* end() { return elements_ + count_; }
  const T* begin() const { return elements_; }
  const T* end() const { return elements_ + count_; }

  // Checked element access: an index outside [0, count) throws ExceptionMsg.
  T& operator[](int i) {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(count_)) detail::throwIndexError("Table", i, count_);
    return elements_[i];
  }
  const T& operator[](int i) const { return const_cast<Table&>(*this)[i]; }

  // Appends a copy of v (v may be an element of this table) and returns its index.
  int append(const T& v) {
    if (count_ == INT_MAX) detail::throwCountError("Table::append", static_cast<long long>(count_) + 1);
    if (count_ < capacity_) {
      elements_[count_] = v;
      return count_++;
    }
    T copy(v);  // growth may free the storage v lives in
    setCount(count_ + 1);
    elements_[count_ - 1] = copy;
    return count_ - 1;
  }

  // Inserts a copy of v before position pos (0 <= pos <= count), moving later elements up.
  void insert(int pos, const T& v) {
    if (pos < 0 || pos > count_) detail::throwIndexError("Table::insert", pos, count_);
    T copy(v);
    append(copy);
    for (int i = count_ - 1; i > pos; i--) elements_[i] = elements_[i - 1];
    elements_[pos] = copy;
  }

  // Removes n elements from position pos, moving later elements down. Class elements left past
  // the new count keep their (duplicate) contents, as any shrinking setCount does.
  void erase(int pos, int n = 1) {
    if (pos < 0 || n < 0 || n > count_ - pos) detail::throwIndexError("Table::erase", pos, count_);
    for (int i = pos; i + n < count_; i++) elements_[i] = elements_[i + n];
    count_ -= n;
  }

  void swap(Table& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(growStep_, other.growStep_);
    std::swap(capacity_, other.capacity_);
    std::swap(elements_, other.elements_);
  }

 private:
  // New capacity by the growth rule, computed in 64 bits and kept within int.
  int newCapacity(int n, bool exact) const {
    long long cap;
    if (exact) {
      cap = n;
    } else if (growStep_ >= 1) {
      cap = static_cast<long long>(n) + growStep_ - n % growStep_;
    } else if (capacity_ < 1) {
      cap = n;
    } else {
      cap = capacity_;
      while (cap < n) cap *= 2;
    }
    return cap > INT_MAX ? INT_MAX : static_cast<int>(cap);
  }

  void grow(int n, bool exact) {
    int cap = newCapacity(n, exact);
    T* fresh = detail::allocateElements<T>(cap);
    if constexpr (isPlainElement<T>) {
      if (count_ > 0) std::memcpy(static_cast<void*>(fresh), elements_, sizeof(T) * count_);
    } else {
      try {
        for (int i = 0; i < count_; i++) fresh[i] = elements_[i];
      } catch (...) {
        detail::freeElements(fresh);
        throw;
      }
    }
    if (elements_) detail::freeElements(elements_);
    elements_ = fresh;
    capacity_ = cap;
  }

  int count_;
  int growStep_;
  int capacity_;
  T* elements_;
};

// Shared counter behind an owning PtrArray: counts the handles and allocates and frees the
// elements (plain types raw, class types as a counted array of default-constructed elements).
template <class T>
class RefCounter {
 public:
  RefCounter() : refcount(1) {}
  RefCounter(const RefCounter&) = delete;
  RefCounter& operator=(const RefCounter&) = delete;

  virtual T* allocate(int n) { return detail::allocateElements<T>(n); }
  virtual void freeElements(T* data) {
    if (data) detail::freeElements(data);
  }
  virtual void deleteThis() { delete this; }

  int refcount;  // plain integer: handles that share storage stay on one thread

 protected:
  virtual ~RefCounter() = default;
};

// Handle to an array whose storage may be shared between handles; the last owning handle
// frees it. A view (data, count) never frees its data.
template <class T>
class PtrArray {
 public:
  PtrArray() : data_(nullptr), counter_(nullptr), count_(0) {}
  PtrArray(T* data, int count) : data_(data), counter_(nullptr), count_(count) {
    if (count < 0) detail::throwCountError("PtrArray", count);
  }
  explicit PtrArray(int count) : PtrArray() { init(count); }
  PtrArray(const PtrArray& other) : data_(other.data_), counter_(other.counter_), count_(other.count_) {
    if (counter_) counter_->refcount++;
  }
  PtrArray(PtrArray&& other) noexcept : data_(other.data_), counter_(other.counter_), count_(other.count_) {
    other.data_ = nullptr;
    other.counter_ = nullptr;
    other.count_ = 0;
  }
  ~PtrArray() { freeMem(); }

  // Shares other's storage. The new reference is taken before the old one is dropped, so
  // assigning a handle to itself (or to a handle of the same storage) keeps the storage.
  PtrArray& operator=(const PtrArray& other) {
    if (counter_ && counter_ == other.counter_) {  // already shares that storage
      data_ = other.data_;
      count_ = other.count_;
      return *this;
    }
    if (other.counter_) other.counter_->refcount++;
    T* data = other.data_;
    RefCounter<T>* counter = other.counter_;
    int count = other.count_;
    freeMem();
    data_ = data;
    counter_ = counter;
    count_ = count;
    return *this;
  }
  PtrArray& operator=(PtrArray&& other) noexcept {
    if (this != &other) {
      freeMem();
      std::swap(data_, other.data_);
      std::swap(counter_, other.counter_);
      std::swap(count_, other.count_);
    }
    return *this;
  }

  // New owned storage for count elements; storage the handle held before is released first.
  void init(int count) {
    if (count < 0) detail::throwCountError("PtrArray::init", count);
    freeMem();
    RefCounter<T>* counter = new RefCounter<T>();
    try {
      data_ = counter->allocate(count);
    } catch (...) {
      counter->deleteThis();
      throw;
    }
    counter_ = counter;
    count_ = count;
  }

  // Drops this handle's reference; the last reference frees the elements and the counter.
  void freeMem() {
    if (counter_ && --counter_->refcount <= 0) {
      counter_->freeElements(data_);
      counter_->deleteThis();
    }
    data_ = nullptr;
    counter_ = nullptr;
    count_ = 0;
  }

  bool isNull() const { return data_ == nullptr; }
  int count() const { return count_; }
  T* data() const { return data_; }
  RefCounter<T>* counter() const { return counter_; }
  // Number of handles sharing the storage; 0 for an empty handle or a view.
  int shareCount() const { return counter_ ? counter_->refcount : 0; }

  // Checked element access: an index outside [0, count) throws ExceptionMsg.
  T& operator[](int i) const {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(count_)) detail::throwIndexError("PtrArray", i, count_);
    return data_[i];
  }

 private:
  T* data_;
  RefCounter<T>* counter_;
  int count_;
};

// Handle {object, count} to a heap object shared by counting, the count a separate heap int.
// A handle without a count refers to an object it does not own. The last owning handle deletes
// the object (through its virtual destructor where it has one) and the count.
template <class T>
class CountedPtr {
 public:
  CountedPtr() : object_(nullptr), count_(nullptr) {}
  // Takes ownership of object (count 1); a null object gives an empty handle.
  explicit CountedPtr(T* object) : object_(object), count_(nullptr) {
    if (object) {
      try {
        count_ = new int(1);
      } catch (...) {
        delete object;
        throw;
      }
    }
  }
  static CountedPtr unowned(T* object) {
    CountedPtr p;
    p.object_ = object;
    return p;
  }
  CountedPtr(const CountedPtr& other) : object_(other.object_), count_(other.count_) {
    if (count_) ++*count_;
  }
  CountedPtr& operator=(const CountedPtr& other) {
    if (count_ == other.count_) {  // the same object (or both unowned): nothing to count
      object_ = other.object_;
      return *this;
    }
    if (other.count_) ++*other.count_;
    T* object = other.object_;
    int* count = other.count_;
    release();
    object_ = object;
    count_ = count;
    return *this;
  }
  ~CountedPtr() { release(); }

  void release() {
    if (count_ && --*count_ <= 0) {
      delete object_;
      delete count_;
    }
    object_ = nullptr;
    count_ = nullptr;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  int useCount() const { return count_ ? *count_ : 0; }

 private:
  T* object_;
  int* count_;
};

}  // namespace TUtils
