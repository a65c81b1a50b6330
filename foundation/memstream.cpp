// Memory streams: one fixed block, a chain of blocks, and a concatenation of streams.
#include "foundation/memstream.h"

#include <algorithm>
#include <cstring>

namespace {

// Three streams behind the PStream interface: two store bytes and one strings other streams
// together. PBufStream copies between the caller and one block and stops at its end, while
// PMemStream walks a chain of equal blocks and extends it as it writes. PMemStream keeps current_
// and position_ in step: current_ is the block numbered position_ / blockSize_, and its read and
// write rely on that. PConcatStream holds no data; its read turns one position into a seek and a
// read on each part it needs. Transfers and seeks report failure through a nonzero status, with
// byte counts passed back separately.
constexpr int64_t kDefaultBlockSize = 4096;
constexpr size_t kPartsGrowth = 16;  // the parts array grows by this many entries

// Sends the text without its terminating zero through the stream's own write, so that stream's
// limits apply. The text must not be null.
int writeText(PStream& s, const char* text) {
  uint32_t written = 0;
  return s.write(text, uint32_t(std::strlen(text)), &written);
}

}  // namespace

// ---- PBufStream -----------------------------------------------------------------------

PBufStream::PBufStream() : openCount_(0), position_(0), data_(nullptr), size_(0), owns_(1) {}

PBufStream::~PBufStream() { freeOwned(); }

// Deletes only a block that allocBuffer made; a borrowed one is just forgotten. size_ and owns_
// keep their old values, so a caller that goes on using the stream must set them.
void PBufStream::freeOwned() {
  if (data_ && owns_) delete[] data_;
  data_ = nullptr;
}

int PBufStream::setBuffer(void* data, int size) {
  freeOwned();
  data_ = static_cast<unsigned char*>(data);
  size_ = size;
  owns_ = 0;
  return 0;
}

void PBufStream::allocBuffer(int size) {
  freeOwned();
  if (size < 0) size = 0;
  // If this allocation throws, data_ is already null while size_ still has its old value; read and
  // write therefore test data_ before they copy.
  data_ = new unsigned char[size_t(size)];
  size_ = size;
  position_ = 0;
  owns_ = 1;
}

int PBufStream::open() {
  position_ = 0;
  ++openCount_;
  return 0;
}

int PBufStream::close() {
  --openCount_;
  return 0;
}

int PBufStream::flush() { return 0; }

int PBufStream::write(const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (position_ < 0) return -1;  // before the block (seekFromEnd of the size)
  // With size 10, position 8 and count 5, k is 2. It is negative when setBuffer brought in a block
  // shorter than the position, and then nothing is copied.
  int64_t k = std::min<int64_t>(size_ - position_, count);
  if (k < 1) return 0;
  if (!data_) return -1;
  std::memcpy(data_ + position_, data, size_t(k));
  position_ += k;
  if (written) *written = uint32_t(k);
  return 0;
}

int PBufStream::writeString(const char* text) { return writeText(*this, text); }

int PBufStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // Must come before the copy: past this test and the next, at least one byte is left, so k cannot
  // be negative. Position -1 does not count as the end and fails below.
  if (eof()) return 0;
  if (position_ < 0 || !data_) return -1;
  int64_t k = std::min<int64_t>(size_ - position_, count);
  std::memcpy(data, data_ + position_, size_t(k));
  position_ += k;
  if (bytesRead) *bytesRead = uint32_t(k);
  return 0;
}

int PBufStream::seek(int64_t position) {
  if (position > size_ || position < 0) return -1;
  position_ = position;
  return 0;
}

int PBufStream::seekRelative(int64_t distance) { return seek(position_ + distance); }

int PBufStream::seekFromEnd(int64_t offset) {
  if (offset > size_ || offset < 0) return -1;
  position_ = size_ - offset - 1;
  return 0;
}

int64_t PBufStream::size() { return size_; }

int64_t PBufStream::tell() { return position_; }

int PBufStream::eof() { return tell() >= size_ ? 1 : 0; }

int PBufStream::openCount() { return openCount_; }

// ---- PMemStream -----------------------------------------------------------------------

PMemStream::PMemStream(int blockSize)
    : head_(nullptr),
      size_(0),
      current_(nullptr),
      position_(0),
      open_(0),
      blockSize_(blockSize > 0 ? blockSize : kDefaultBlockSize) {}

PMemStream::~PMemStream() { freeChain(); }

PMemStream::Node* PMemStream::newNode() {
  auto* n = new Node;
  n->data = new unsigned char[size_t(blockSize_)];
  n->next = nullptr;
  return n;
}

void PMemStream::freeChain() {
  for (Node* n = head_; n;) {
    Node* next = n->next;
    delete[] n->data;
    delete n;
    n = next;
  }
  // These are reset together because a current_ or position_ left behind would refer to deleted
  // blocks. The next write starts a new chain.
  head_ = current_ = nullptr;
  size_ = position_ = 0;
}

int PMemStream::open() {
  if (open_) return -1;
  current_ = head_;
  position_ = 0;
  open_ = 1;
  return 0;
}

int PMemStream::close() {
  open_ = 0;
  return 0;
}

int PMemStream::flush() { return 0; }

int PMemStream::write(const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (count == 0) return 0;
  // The first block is made by the first write that has bytes, so an unused stream has a null
  // head_, which seek must allow for.
  if (!head_) head_ = current_ = newNode();
  if (!current_) return -1;  // only after a failed seek: the position has no block
  const auto* src = static_cast<const unsigned char*>(data);
  uint64_t bs = uint64_t(blockSize_), left = count, done = 0;
  while (left > 0) {
    uint64_t offset = position_ % bs;
    // Bytes up to the end of this block or of the request, whichever comes first. With 4096-byte
    // blocks, 200 bytes at position 4000 are split into 96 here and 104 in the next block.
    uint64_t k = std::min(position_ - offset + bs, position_ + left) - position_;
    std::memcpy(current_->data + offset, src + done, size_t(k));
    done += k;
    left -= k;
    // Also true when the data ends exactly on the boundary: filling the first 4096-byte block
    // moves current_ to a second, empty one. Without it, a later write or a seek to the end would
    // find no block. A block kept by clear is reused before a new one is made.
    if ((position_ + k) / bs > position_ / bs) {
      if (!current_->next) current_->next = newNode();
      current_ = current_->next;
    }
    position_ += k;
    // Overwriting bytes in the middle must not shorten the stream, so the size only grows here.
    size_ = std::max(size_, position_);
  }
  if (written) *written = uint32_t(done);
  return 0;
}

int PMemStream::writeString(const char* text) { return writeText(*this, text); }

int PMemStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (count == 0) return 0;
  uint64_t left = count;
  if (position_ + left > size_) left = size_ > position_ ? size_ - position_ : 0;
  if (left == 0) return 0;
  auto* dst = static_cast<unsigned char*>(data);
  uint64_t bs = uint64_t(blockSize_), done = 0;
  while (left > 0) {
    uint64_t offset = position_ % bs;
    uint64_t k = std::min(position_ - offset + bs, position_ + left) - position_;
    if (!current_) return -1;
    std::memcpy(dst + done, current_->data + offset, size_t(k));
    done += k;
    if (bytesRead) *bytesRead = uint32_t(done);
    left -= k;
    if ((position_ + k) / bs > position_ / bs) current_ = current_->next;
    position_ += k;
  }
  return 0;
}

int PMemStream::seek(int64_t position) {
  if (position < 0 || uint64_t(position) > size_) return -1;
  position_ = uint64_t(position);
  // The chain has links in one direction only, so each seek walks from the head. With 4096-byte
  // blocks, position 8192 takes two steps to the third block.
  current_ = head_;
  for (uint64_t steps = position_ / uint64_t(blockSize_); steps > 0; --steps) {
    if (!current_) return -2;
    current_ = current_->next;
  }
  // Without any block, position 0 is still valid and succeeds; with a chain, ending on null means
  // that it is too short.
  if (!current_ && head_) return -2;
  return 0;
}

int PMemStream::seekRelative(int64_t distance) { return seek(int64_t(position_) + distance); }

// The offset is added, unlike in PBufStream: for 10 bytes, -1 gives position 9 here, while
// PBufStream reaches 9 with offset 0.
int PMemStream::seekFromEnd(int64_t offset) { return seek(int64_t(size_) + offset); }

int64_t PMemStream::size() { return int64_t(size_); }

int64_t PMemStream::tell() { return int64_t(position_); }

int PMemStream::eof() { return position_ == size_ ? 1 : 0; }

// open_ is a flag, so this is 0 or 1, not a running count as in the other two streams.
int PMemStream::openCount() { return open_; }

int PMemStream::clear(bool freeBlocks) {
  if (freeBlocks) {
    freeChain();
  } else {
    // The old bytes stay in the blocks but are out of reach, since reads and writeTo stop at
    // size_. current_ must return to the head along with the position.
    size_ = position_ = 0;
    current_ = head_;
  }
  return 0;
}

// Walks the chain with its own node and offset, so the stream's read and write position is
// unchanged afterwards.
int PMemStream::writeTo(PStream* target) {
  uint64_t bs = uint64_t(blockSize_), remaining = size_, offset = 0;
  Node* node = head_;
  while (remaining > 0) {
    uint64_t k = std::min(bs - offset % bs, remaining);
    if (!node) return -1;
    uint32_t written = 0;
    int status = target->write(node->data + offset % bs, uint32_t(k), &written);
    if (status != 0) return status;
    if ((offset + k) / bs > offset / bs) node = node->next;
    offset += k;
    remaining -= k;
  }
  return 0;
}

int PMemStream::blockCount() const {
  int n = 0;
  for (Node* p = head_; p; p = p->next) ++n;
  return n;
}

// ---- PConcatStream --------------------------------------------------------------------

PConcatStream::PConcatStream() : openCount_(0), position_(0) {}

int PConcatStream::addStream(PStream* part) {
  // Room is added in fixed steps of 16 entries. The vector holds bare pointers, so each part must
  // outlive its use here.
  if (parts_.size() == parts_.capacity()) parts_.reserve(parts_.size() + kPartsGrowth);
  parts_.push_back(part);
  return 0;
}

int PConcatStream::open() {
  position_ = 0;
  for (size_t i = parts_.size(); i-- > 0;) {
    int status = parts_[i]->open();
    if (status != 0) return status;
  }
  // Counted only once every part has opened; a failing part returns earlier and leaves the count
  // as it was.
  ++openCount_;
  return 0;
}

int PConcatStream::close() {
  for (size_t i = parts_.size(); i-- > 0;) {
    int status = parts_[i]->close();
    if (status != 0) return status;
  }
  --openCount_;
  return 0;
}

int PConcatStream::flush() { return 0; }

int PConcatStream::write(const void*, uint32_t, uint32_t* written) {
  if (written) *written = 0;
  return 0;
}

int PConcatStream::writeString(const char*) { return 0; }

int PConcatStream::read(void* data, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (position_ < 0) return -1;  // before the first byte (seekFromEnd of the size)
  auto* dst = static_cast<unsigned char*>(data);
  uint32_t done = 0;
  int64_t partStart = 0;
  for (PStream* part : parts_) {
    if (done == count) break;
    int64_t partSize = std::max<int64_t>(part->size(), 0);
    // Position relative to this part. With parts of 10 and 20 bytes, a read of 5 at position 8
    // takes 2 bytes at offset 8 of the first part, then 3 at offset 0 of the second.
    int64_t inPart = position_ - partStart;
    partStart += partSize;
    if (inPart >= partSize) continue;
    // The part's own position may have been moved by others or by an earlier read, so it is set
    // before each read.
    int status = part->seek(inPart);
    if (status != 0) return status;
    uint32_t want = uint32_t(std::min<int64_t>(partSize - inPart, count - done));
    uint32_t got = 0;
    status = part->read(dst + done, want, &got);
    done += got;
    position_ += got;
    if (bytesRead) *bytesRead = done;
    if (status != 0) return status;
    // Going on to the next part would join bytes that are not adjacent, so the read ends with the
    // shorter count.
    if (got < want) break;  // the part held less than its size said
  }
  return 0;
}

int PConcatStream::seek(int64_t position) {
  // Any value is accepted here; read checks it later, failing on a negative position and giving 0
  // bytes beyond the last part.
  position_ = position;
  return 0;
}

int PConcatStream::seekRelative(int64_t distance) {
  position_ = std::max<int64_t>(position_ + distance, 0);
  return 0;
}

int PConcatStream::seekFromEnd(int64_t offset) {
  int64_t total = size();
  if (offset > total || offset < 0) return -1;
  position_ = total - offset - 1;
  return 0;
}

int PConcatStream::setEndOfFile() { return 0; }

int64_t PConcatStream::size() {
  int64_t total = 0;
  for (PStream* part : parts_) total += std::max<int64_t>(part->size(), 0);
  return total;
}

int64_t PConcatStream::tell() { return position_; }

int PConcatStream::eof() { return size() <= position_ ? 1 : 0; }

int PConcatStream::openCount() { return openCount_; }
