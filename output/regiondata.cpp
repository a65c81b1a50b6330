// The region data's channel table, buffers, alias index and pixel-buffer queries.
#include "output/regiondata.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/sysinfo.h"

namespace TUtils {

// Keeps a table of channel records together with their pixel buffers, the layout of per-fragment
// data and an index from alias to channel. Callbacks describe the channels: setChannels or
// syncChannels turns a list of them into records, setRegion sets the rectangle, and initBuffers
// then creates the buffers, the default fragment data and the alias index. Code that changes
// records has to keep three things in step: who owns a buffer (flag 0x80), the data offsets, and
// the alias lists, which refer to channels by index. Pixel queries pass the records on to
// readChannelPixels.
int getChannelElementSize(int type) {
  switch (type) {
    case kChannelFloat: return 4;
    case kChannelColor: return 12;
    case kChannelVector2: return 8;
    case kChannelInt: return 4;
    case kChannelVector: return 12;
    case kChannelAColor: return 16;
    default: return 0;
  }
}

namespace {

// dst must have room for 64 bytes. A 70-character name keeps its first 63 characters, with the
// terminator at index 63; a null src is stored as an empty name.
void copyName(char* dst, const char* src) {
  if (!src) src = "";
  size_t n = strnlen(src, RegionChannel::kMaxNameLength);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

const char* nameOf(RegionChannelCallback* cb) {
  const char* name = cb->getName();
  return name ? name : "";
}

// Whether record ch carries cb's name as a record stores it (cut to 63 characters).
bool sameName(const RegionChannel& ch, RegionChannelCallback* cb) {
  char cut[RegionChannel::kMaxNameLength + 1];
  copyName(cut, cb->getName());
  return std::strcmp(ch.name, cut) == 0;
}

// Pixels of a width x height region, or -1 when no buffer can hold them.
int64_t regionPixels(int width, int height) {
  // Tested before multiplying, because two negative sides would give a positive product.
  if (width < 0 || height < 0) return -1;
  const int64_t n = static_cast<int64_t>(width) * height;
  // Element counts are passed to ChunkedArray as int, so 65536 x 32768 (2^31) is refused while
  // 65536 x 32767 still fits. An empty region gives 0, which differs from the refusal value -1.
  return n > INT_MAX ? -1 : n;
}

// Gives count elements from index first on their initial value, chunk by chunk.
void initElements(ChunkedArray& a, RegionChannelCallback* cb, int count) {
  for (int c = 0; c < a.chunkCount() && count > 0; c++) {
    const int n = std::min(count, a.elementsInChunk(c));
    if (n <= 0) break;
    // Without a callback, as for records set up by setChannel, the elements start as zero bytes.
    if (cb)
      cb->initPixels(a.getChunk(c), n);
    else
      std::memset(a.getChunk(c), 0, static_cast<size_t>(n) * a.elementSize());
    count -= n;
  }
}

}  // namespace

void* TkRegionData::operator new(size_t size) {
  void* p = CacheLineAligned::operator new(size);
  if (!p) throw outOfMemoryException(size);
  return p;
}

void TkRegionData::operator delete(void* p) noexcept { CacheLineAligned::operator delete(p); }

TkRegionData::TkRegionData()
    : pixelCapacity_(0),
      channels_(kChannelGrowStep),
      fragmentDataSize_(0),
      hostName_{},
      aliasHeads_(kChannelGrowStep),
      aliasEntries_(kChannelGrowStep),
      defaultFragmentData_{nullptr, nullptr, nullptr},
      fragmentSlotSize_(0),
      x0_(0),
      x1_(0),
      y0_(0),
      y1_(0),
      width_(0),
      height_(0),
      blendMask_(nullptr),
      compareRenderIDs_(0),
      compareNormals_(0),
      compareDepths_(0),
      normalThreshold_(0.1f),
      depthThreshold_(10.0f),
      thirdThreshold_(0.15f),
      weightedDepthSelection_(0) {
  // hostName_ stays empty when the call returns nonzero or reports a size that does not fit the
  // array.
  DWORD size = sizeof(hostName_);
  if (getComputerName(hostName_, &size) != 0 || size >= sizeof(hostName_)) hostName_[0] = 0;
  hostName_[sizeof(hostName_) - 1] = 0;
}

TkRegionData::~TkRegionData() {
  // Has to run while channels_ still holds its records: they are plain data, so destroying the
  // table would not free the buffers they point to.
  deleteOwnedBuffers();
  freeAliasIndex();
  fragmentPool_.freeMem();
  fragmentDataPool_.freeMem();
  for (unsigned char*& d : defaultFragmentData_) {
    delete[] d;
    d = nullptr;
  }
  pixelCapacity_ = 0;
}

PluginInterface* TkRegionData::newInterface(uint64_t id) {
  // PixelBufferInterface3 derives from both of these in a single line, so the same pointer serves
  // either id. Other ids are left to PluginBase.
  if (id == PixelBufferInterface::kInterfaceID || id == PixelBufferInterface2::kInterfaceID)
    return static_cast<PixelBufferInterface3*>(this);
  return PluginBase::newInterface(id);
}

void TkRegionData::getRegion(int out[6]) {
  out[0] = x0_;
  out[1] = y0_;
  out[2] = x1_;
  out[3] = y1_;
  out[4] = width_;
  out[5] = height_;
}

// x1 and y1 are exclusive: x from 10 to 20 gives width 10. Buffers are not touched here, so after
// a change of size they can be too small until initBuffers runs.
void TkRegionData::setRegion(const int in[4]) {
  x0_ = in[0];
  y0_ = in[1];
  x1_ = in[2];
  y1_ = in[3];
  // Wrapping arithmetic: an absurd rectangle gives a negative size, which no buffer holds.
  width_ = static_cast<int>(static_cast<unsigned>(x1_) - static_cast<unsigned>(x0_));
  height_ = static_cast<int>(static_cast<unsigned>(y1_) - static_cast<unsigned>(y0_));
}

// ---- Pixel-buffer queries ----

int TkRegionData::getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize,
                            void* buffer, int order, int numFilters, PixelRowFilter** filters) {
  return getPixels(colorChannel, alphaChannel, region, format, bufferSize, buffer, order, numFilters, filters, 1);
}

int TkRegionData::getPixels(int colorChannel, int alphaChannel, const ImageRegion* region, int format, int bufferSize,
                            void* buffer, int order, int numFilters, PixelRowFilter** filters, int mode) {
  // getChannel gives null for an index out of range, so an alpha index below 0 becomes "no alpha".
  const PixelSource source{getChannel(colorChannel), getChannel(alphaChannel), width_, height_};
  return readChannelPixels(source, region, format, bufferSize, buffer, order, numFilters, filters, mode);
}

int TkRegionData::getChannelInfo(int index, ChannelInfo* out) {
  const RegionChannel* ch = getChannel(index);
  if (!ch || !out) return 0;
  out->type = ch->type;
  out->name = ch->name;
  out->alias = ch->alias;
  return 1;
}

int TkRegionData::findChannelByAlias(int alias) {
  // Searching from the end makes the highest index win when several channels share an alias.
  for (int i = channels_.count() - 1; i >= 0; i--)
    if (channels_.data()[i].alias == alias) return i;
  return -1;
}

int TkRegionData::getChannelFlags(int index) {
  const RegionChannel* ch = getChannel(index);
  return ch ? ch->flags : 0;
}

int TkRegionData::findChannelByName(const char* name) { return findChannelByNameFrom(name, channels_.count() - 1); }

// Looks at index start and below. A start past the end is cut to the last record, so
// reorderChannels can limit the search to positions it has not settled yet.
int TkRegionData::findChannelByNameFrom(const char* name, int start) {
  if (!name || start < 0) return -1;
  for (int i = std::min(start, channels_.count() - 1); i >= 0; i--)
    if (std::strcmp(channels_.data()[i].name, name) == 0) return i;
  return -1;
}

RegionChannel* TkRegionData::getChannel(int index) {
  return index >= 0 && index < channels_.count() ? &channels_.data()[index] : nullptr;
}

const RegionChannel* TkRegionData::getChannel(int index) const {
  return const_cast<TkRegionData*>(this)->getChannel(index);
}

// ---- Channel records ----

int TkRegionData::addChannel(RegionChannelCallback* cb) {
  if (!cb) return -1;
  const int index = channels_.count();
  // Growing the table may move the records, so pointers and references to records taken before
  // this call must not be used after it. The alias index is not updated here either; syncChannels
  // and initBuffers rebuild it later.
  channels_.setCount(index + 1);
  RegionChannel& ch = channels_.data()[index];
  ch.type = cb->getType();
  copyName(ch.name, cb->getName());
  ch.alias = cb->getAlias();
  ch.flags = cb->getFlags();
  ch.callback = cb;
  ch.buffer = nullptr;
  // A channel computed from built-in fragment values takes no room in the fragment data, and its
  // size of 0 also keeps it out of the alias lists.
  ch.dataSize = (ch.flags & kChannelNoFragmentData) ? 0 : getChannelElementSize(ch.type);
  if (index == 0) {
    ch.dataOffset = 0;
  } else {
    const RegionChannel& prev = channels_.data()[index - 1];
    ch.dataOffset = prev.dataOffset + prev.dataSize;
  }
  fragmentDataSize_ = ch.dataOffset + ch.dataSize;
  return index;
}

// Gives each record the sum of the sizes before it. Color, float and Vector channels (12, 4 and 12
// bytes) get offsets 0, 12 and 16, for a total of 28.
void TkRegionData::layoutFragmentData() {
  int offset = 0;
  for (RegionChannel& ch : channels_) {
    ch.dataOffset = offset;
    offset += ch.dataSize;
  }
  fragmentDataSize_ = offset;
}

void TkRegionData::setChannels(const CallbackList& list) {
  // Buffers go first, since freeing the table drops the pointers to them. pixelCapacity_ is kept,
  // so a later allocation still uses the old capacity unless initBuffers finds that the region
  // needs more.
  deleteOwnedBuffers();
  freeAliasIndex();
  channels_.freeMem();
  fragmentDataSize_ = 0;
  for (RegionChannelCallback* cb : list)
    if (cb) addChannel(cb);
}

void TkRegionData::setNumChannels(int count) {
  // Must precede setCount, which may shrink the table and lose records that still own buffers.
  deleteOwnedBuffers();
  freeAliasIndex();
  pixelCapacity_ = 0;
  channels_.setCount(std::max(count, 0));
  for (RegionChannel& ch : channels_) {
    ch.type = kChannelFloat;
    ch.name[0] = 0;
    ch.alias = -1;
    ch.buffer = nullptr;
    ch.callback = nullptr;
    ch.dataOffset = 0;
    ch.dataSize = 0;
    ch.flags = 0;
  }
  fragmentDataSize_ = 0;
}

void TkRegionData::setChannel(int index, int type, int alias, const char* name) {
  RegionChannel* ch = getChannel(index);
  if (!ch) return;
  ch->type = type;
  ch->alias = alias;
  copyName(ch->name, name);
  // Relies on the old flags to tell whether the buffer is owned, so flags may be cleared only
  // afterwards. An external buffer is not deleted, merely detached by the next line.
  deleteOwnedBuffer(*ch);
  ch->buffer = nullptr;
  ch->callback = nullptr;
  ch->dataOffset = 0;
  ch->dataSize = 0;
  ch->flags = 0;
  // The later records' fragment data moves up over this record's old part.
  layoutFragmentData();
  refreshAliasIndex();
}

void TkRegionData::setChannelCallbacks(const CallbackList& list) {
  // When the lengths differ, only the common part is assigned; surplus records keep the callbacks
  // they had.
  const int n = std::min(list.count(), channels_.count());
  for (int i = 0; i < n; i++) channels_.data()[i].callback = list.data()[i];
}

void TkRegionData::clearChannelCallbacks() {
  for (RegionChannel& ch : channels_) ch.callback = nullptr;
}

void TkRegionData::removeChannel(int index) {
  RegionChannel* ch = getChannel(index);
  if (!ch) return;
  deleteOwnedBuffer(*ch);
  channels_.erase(index);
  // Keep the fragment layout packed and the alias lists naming the records they meant.
  layoutFragmentData();
  refreshAliasIndex();
}

void TkRegionData::updateChannelNames(const CallbackList& list) {
  if (list.count() != channels_.count()) return;
  for (int i = 0; i < list.count(); i++) {
    RegionChannelCallback* cb = list.data()[i];
    copyName(channels_.data()[i].name, cb ? cb->getName() : "Unknown channel");
  }
}

// Returns 1 when the table matches list position by position in stored name, type and flag bits
// 0x10 and 0x02. Other flag differences are ignored, and a null entry matches whatever record is
// there.
int TkRegionData::sameChannels(const CallbackList& list) {
  if (list.count() != channels_.count()) return 0;
  constexpr int kCompared = kChannelReadBack | kChannelNoBuffer;
  for (int i = 0; i < list.count(); i++) {
    RegionChannelCallback* cb = list.data()[i];
    if (!cb) continue;
    const RegionChannel& ch = channels_.data()[i];
    if (!sameName(ch, cb) || ch.type != cb->getType() || (ch.flags & kCompared) != (cb->getFlags() & kCompared))
      return 0;
  }
  return 1;
}

// Fills positions from the last down, swapping in the record with the wanted name from position i
// or below. With records A, B, C and list C, A, B, the first swap gives A, C, B and the second C,
// A, B. Names not found are passed over, so a result of 0 does not prove a full match;
// syncChannels checks that with sameChannels. A result of 1 means the lengths differ.
int TkRegionData::reorderChannels(const CallbackList& list) {
  if (list.count() != channels_.count()) return 1;
  for (int i = list.count() - 1; i >= 0; i--) {
    RegionChannelCallback* cb = list.data()[i];
    if (!cb) continue;
    char cut[RegionChannel::kMaxNameLength + 1];
    copyName(cut, cb->getName());
    const int j = findChannelByNameFrom(cut, i);
    // Whole records are exchanged, so buffer, data offset and callback travel with the name.
    if (j >= 0 && j != i) std::swap(channels_.data()[i], channels_.data()[j]);
  }
  refreshAliasIndex();
  return 0;
}

void TkRegionData::addMissingChannels(const CallbackList& list) {
  for (int i = list.count() - 1; i >= 0; i--) {
    RegionChannelCallback* cb = list.data()[i];
    if (!cb) continue;
    const char* name = nameOf(cb);
    int inList = 0, inTable = 0;
    for (RegionChannelCallback* other : list)
      if (other && std::strcmp(nameOf(other), name) == 0) inList++;
    for (const RegionChannel& ch : channels_)
      if (sameName(ch, cb)) inTable++;
    // The counts handle repeated names: listed twice but present once, a name gains one record,
    // and the next pass counts two in the table and adds none. New records are appended in reverse
    // list order, which reorderChannels puts right afterwards.
    if (inTable == 0 || inList > inTable) allocChannelBuffer(addChannel(cb));
  }
}

void TkRegionData::removeUnlistedChannels(const CallbackList& list) {
  // The callbacks' names, reordered as records are matched.
  Table<RegionChannelCallback*> pending(list);
  // Records 0 and 1 are kept whatever the list says, and list entries 0 and 1 are not offered as
  // matches to the others.
  for (int i = 2; i < channels_.count();) {
    int found = -1;
    for (int k = i; k < pending.count() && found < 0; k++)
      if (pending.data()[k] && sameName(channels_.data()[i], pending.data()[k])) found = k;
    if (found < 0) {
      // i stays put, because the next record has moved into this position.
      removeChannel(i);
    } else {
      // Moves the matched entry out of the range later searches cover, so one list entry cannot
      // keep two records of the same name.
      std::swap(pending.data()[found], pending.data()[i]);
      i++;
    }
  }
}

// Returns 0 when the table matches list and has taken over its callbacks. On 1 channels may
// already have been removed, added or moved, so the caller cannot count on the former table.
int TkRegionData::syncChannels(const CallbackList& list) {
  removeUnlistedChannels(list);
  addMissingChannels(list);
  if (list.count() != channels_.count()) return 1;
  reorderChannels(list);
  // Catches what matching by name misses, such as a record with the right name but another type.
  if (!sameChannels(list)) return 1;
  setChannelCallbacks(list);
  buildAliasIndex();
  return 0;
}

// ---- Buffers ----

void TkRegionData::deleteOwnedBuffer(RegionChannel& ch) {
  if (ch.flags & kChannelExternalBuffer) return;
  delete ch.buffer;
  ch.buffer = nullptr;
}

void TkRegionData::deleteOwnedBuffers() {
  for (RegionChannel& ch : channels_) deleteOwnedBuffer(ch);
}

void TkRegionData::freeChannelBuffers() {
  deleteOwnedBuffers();
  freeAliasIndex();
  pixelCapacity_ = 0;
}

void TkRegionData::allocChannelBuffer(int index) {
  RegionChannel* ch = getChannel(index);
  if (!ch) return;
  // The capacity is shared by the owned buffers. Once set it is reused even if the region has
  // changed; raising it is left to initBuffers.
  if (pixelCapacity_ == 0) {
    const int64_t pixels = regionPixels(width_, height_);
    pixelCapacity_ = pixels > 0 ? static_cast<unsigned>(pixels) : 0;
  }
  if (ch->flags & kChannelExternalBuffer) return;
  if (ch->flags & kChannelNoBuffer) {
    deleteOwnedBuffer(*ch);
    return;
  }
  const int size = getChannelElementSize(ch->type);
  // An existing buffer is kept with its contents, which lets initBuffers call this for every
  // channel.
  if (ch->buffer || size <= 0 || pixelCapacity_ == 0) return;
  auto* buffer = new ChunkedArray(size, ChunkedArray::kDefaultChunkBytes);
  try {
    const int count = static_cast<int>(pixelCapacity_);
    if (!buffer->resize(count, size, ChunkedArray::kDefaultChunkBytes, width_)) {
      delete buffer;
      return;
    }
    initElements(*buffer, ch->callback, count);
  } catch (...) {
    delete buffer;
    throw;
  }
  // Stored only after initialisation succeeded, so the record never points to a buffer that the
  // failure paths above have deleted.
  ch->buffer = buffer;
}

bool TkRegionData::initBuffers() {
  const int64_t pixels = regionPixels(width_, height_);
  if (pixels < 0) {
    freeChannelBuffers();
    return false;
  }
  // Only growth discards the buffers. Going from 100 x 100 to 50 x 50 keeps the capacity of 10000;
  // going to 200 x 100 frees the owned buffers and allocates for 20000.
  if (static_cast<uint64_t>(pixels) > pixelCapacity_) {
    deleteOwnedBuffers();
    freeAliasIndex();
    pixelCapacity_ = static_cast<unsigned>(pixels);
  }
  // Every channel without a buffer gets one; a region that shrank keeps its larger buffers.
  for (int i = channels_.count() - 1; i >= 0; i--) allocChannelBuffer(i);

  // Fragment data slots: every channel's part, at least the free-list link. Fragments handed
  // out before hold slots of the old layout, so both pools start again.
  int slot = FragmentDataPool::kMinSlotSize;
  // Takes the maximum over all records instead of the end of the last one, because reorderChannels
  // can leave offsets out of table order.
  for (const RegionChannel& ch : channels_) slot = std::max(slot, ch.dataOffset + ch.dataSize);
  fragmentPool_.rewind();
  fragmentDataPool_.configure(slot, FragmentDataPool::kSlotsPerBlock);

  const bool slotChanged = slot != fragmentSlotSize_;
  fragmentSlotSize_ = slot;
  for (int state = 0; state < 3; state++) {
    unsigned char*& data = defaultFragmentData_[state];
    if (!data || slotChanged) {
      delete[] data;
      // Cleared before allocating, so that if new throws the destructor does not delete the old
      // block a second time.
      data = nullptr;
      data = new unsigned char[static_cast<size_t>(slot)];
    }
    // Channels without a callback keep these zeros as their default data.
    std::memset(data, 0, static_cast<size_t>(slot));
    for (const RegionChannel& ch : channels_)
      if (ch.dataSize > 0 && ch.callback) ch.callback->initFragmentData(data + ch.dataOffset, state);
  }

  buildAliasIndex();
  return true;
}

void TkRegionData::clearChannels() {
  // Resets the current region's pixels, not the whole capacity; a region that no buffer can hold
  // counts as 0.
  const int64_t pixels = std::max<int64_t>(regionPixels(width_, height_), 0);
  for (int i = channels_.count() - 1; i >= 0; i--) {
    RegionChannel& ch = channels_.data()[i];
    if (ch.buffer) initElements(*ch.buffer, ch.callback, static_cast<int>(pixels));
  }
  resetFragments();
}

void TkRegionData::copyChannelRect(int index, const ChunkedArray& src, int x, int y, int w, int h) {
  if (!getChannel(index)) return;
  // May create the buffer, in which case pixels outside the copied rectangle hold their initial
  // value.
  allocChannelBuffer(index);
  RegionChannel& ch = channels_.data()[index];
  if (!ch.buffer || ch.buffer->elementSize() != src.elementSize() || w <= 0 || h <= 0) return;
  // Neither array may be read or written past what it holds.
  if (static_cast<int64_t>(w) * h > src.elementCount()) return;
  // The buffer may date from before a setRegion call, so its size is checked against the current
  // region.
  const int64_t pixels = regionPixels(width_, height_);
  if (pixels < 0 || pixels > ch.buffer->elementCount()) return;

  // Clips the rectangle to the region, in 64 bits so that x + w cannot overflow. With a region
  // from x 10 to 20 and a rectangle at x = 8 of width 4, columns 10 and 11 are copied.
  const int64_t cx0 = std::max<int64_t>(x, x0_), cx1 = std::min<int64_t>(static_cast<int64_t>(x) + w, x1_);
  const int64_t cy0 = std::max<int64_t>(y, y0_), cy1 = std::min<int64_t>(static_cast<int64_t>(y) + h, y1_);
  if (cx0 >= cx1) return;
  for (int64_t row = cy0; row < cy1; row++) {
    // The source index counts in rows of w, the destination index in rows of width_. In the
    // example above the first row starts at source element 2 and destination element 0.
    const int64_t s = (cx0 - x) + (row - y) * w;
    const int64_t d = (cx0 - x0_) + (row - y0_) * width_;
    ChunkedArray::copyRun(*ch.buffer, static_cast<int>(d), src, static_cast<int>(s), static_cast<int>(cx1 - cx0));
  }
}

// ---- Alias index ----

void TkRegionData::freeAliasIndex() {
  aliasHeads_.freeMem();
  aliasEntries_.freeMem();
}

void TkRegionData::buildAliasIndex() {
  aliasHeads_.setCount(kAliasListCount, true);
  for (ChannelAliasEntry*& head : aliasHeads_) head = nullptr;
  // Sized for the worst case before the loop, because the lists hold pointers into this table and
  // a later reallocation would leave them dangling.
  aliasEntries_.setCount(channels_.count());
  int used = 0;
  for (int i = 0; i < channels_.count(); i++) {
    const RegionChannel& ch = channels_.data()[i];
    if (ch.dataSize == 0) continue;
    const int list = ch.alias >= 1 && ch.alias < kAliasListCount ? ch.alias : 0;
    ChannelAliasEntry& e = aliasEntries_.data()[used++];
    e.channelIndex = i;
    // Putting each entry at the front orders a list from highest to lowest channel index: channels
    // 2 and 5 with the same alias are listed as 5, 2.
    e.next = aliasHeads_.data()[list];
    aliasHeads_.data()[list] = &e;
  }
}

void TkRegionData::refreshAliasIndex() {
  // Rebuilds only an index that exists; after freeAliasIndex there is none until buildAliasIndex
  // runs again.
  if (aliasHeads_.count() > 0) buildAliasIndex();
}

const ChannelAliasEntry* TkRegionData::aliasList(int alias) const {
  // Before the index is built there are no heads to read, so every alias yields an empty list.
  if (aliasHeads_.count() < kAliasListCount) return nullptr;
  return aliasHeads_.data()[alias >= 1 && alias < kAliasListCount ? alias : 0];
}

// Gives the highest index in the list, among channels that have fragment data. Aliases outside 1
// to 157 share list 0, so for those the result may be a channel with a different alias.
int TkRegionData::firstChannelOfAlias(int alias) const {
  const ChannelAliasEntry* e = aliasList(alias);
  return e ? e->channelIndex : -1;
}

// The block belongs to this object and is refilled, possibly reallocated, by initBuffers, so the
// pointer should not be kept across that call. It is null before the first successful initBuffers.
const unsigned char* TkRegionData::defaultFragmentData(int state) const {
  return state >= 0 && state < 3 ? defaultFragmentData_[state] : nullptr;
}

}  // namespace TUtils
