// The texture cache with its limit, its users and HDRI handles.
#include "platform/prodrender/texturecache.h"

#include <list>
#include <mutex>
#include <string>

#include "platform/prodrender/rendprog.h"

namespace {

// Keeps one process-wide record of cached textures: owner, file name and size, not the pixels
// themselves. The list runs from least to most recently used: adding or looking up puts an entry
// at the back, and trimming takes from the front. The byte total must equal the sum of the
// entries' sizes, so removal goes through drop or resets both together. The helpers inside Cache
// do not lock; their callers hold the mutex first, and progress messages are sent after it is
// released.
struct Entry {
  const void* owner;
  std::string file;
  size_t bytes;
};

struct Cache {
  std::mutex lock;
  std::list<Entry> entries;  // oldest first
  size_t bytes = 0;
  int limitMB = 0;
  int renders = 0;

  // The size is subtracted first because erasing invalidates the iterator.
  void drop(std::list<Entry>::iterator it) {
    bytes -= it->bytes;
    entries.erase(it);
  }
  std::list<Entry>::iterator find(const void* owner) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->owner == owner) return it;
    return entries.end();
  }
  // Drops the oldest entries until the cache fits its limit; returns how many went.
  int trim() {
    if (limitMB <= 0) return 0;
    // Widening before multiplying matters: in 32 bits, 4096 MB would wrap to 0.
    const size_t limit = size_t(limitMB) * 1024u * 1024u;
    int n = 0;
    while (bytes > limit && !entries.empty()) {
      drop(entries.begin());
      ++n;
    }
    return n;
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

void setTextureCacheMemLimit(int limitMB, TkMAXRendProg* progress) {
  Cache& c = cache();
  int dropped;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    // Negative limits are stored as 0, which trim takes as no limit.
    c.limitMB = limitMB > 0 ? limitMB : 0;
    dropped = c.trim();
  }
  if (progress) {
    if (limitMB > 0)
      progress->debug("Texture cache memory limit %i MB (%i textures dropped)", limitMB, dropped);
    else
      progress->debug("Texture cache memory is not limited");
  }
}

void clearTextureCache(TkMAXRendProg* progress) {
  Cache& c = cache();
  int n;
  size_t bytes;
  {
    std::lock_guard<std::mutex> hold(c.lock);
    // Count and size are read before clearing so that the message can report them.
    n = int(c.entries.size());
    bytes = c.bytes;
    c.entries.clear();
    c.bytes = 0;
  }
  if (progress) progress->debug("Texture cache cleared: %i textures, %.1f MB", n, double(bytes) / (1024.0 * 1024.0));
}

void releaseHDRIMapBitmapHandle(Texmap* map) {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  auto it = c.find(map);
  if (it != c.entries.end()) c.drop(it);
}

void textureCacheAdd(const void* owner, const char* file, size_t bytes) {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  auto it = c.find(owner);
  // The old image goes first, so its bytes are not counted beside the new one's.
  if (it != c.entries.end()) c.drop(it);
  c.entries.push_back({owner, file ? file : "", bytes});
  c.bytes += bytes;
  // The new entry is last in line but not exempt: a 3 MB image under a 2 MB limit empties the
  // cache, itself included.
  c.trim();
}

bool textureCacheLookup(const void* owner) {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  auto it = c.find(owner);
  if (it == c.entries.end()) return false;
  // Splicing relinks the node without copying it, so the byte total stays as it is.
  c.entries.splice(c.entries.end(), c.entries, it);
  return true;
}

TextureCacheStats textureCacheStats() {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return {int(c.entries.size()), c.bytes, c.limitMB, c.renders};
}

namespace TUtils {

int SetupForTextureCaching::setup() {
  if (!renderer) return 0;
  // A repeated setup succeeds without counting again, so a single remove balances it.
  if (active) return 1;
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  ++c.renders;
  active = true;
  return 1;
}

void SetupForTextureCaching::remove() {
  if (!active) return;
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  --c.renders;
  active = false;
}

}  // namespace TUtils
