// The plug-in's texture cache: the images its texture maps have loaded, held under a memory
// limit (the least recently used go first), cleared on request, and the renders that use it.
#pragma once

#include <cstddef>

#include "platform/prodrender/tkrenderapi.h"

class TkMAXRendProg;

// The limit in megabytes (0 or less: none); entries beyond it are dropped at once.
TK_PRODRENDER_API void setTextureCacheMemLimit(int limitMB, TkMAXRendProg* progress);
// Drops every entry; the progress object (may be null) hears what was freed.
TK_PRODRENDER_API void clearTextureCache(TkMAXRendProg* progress);
// Drops the image cached for an HDRI map, so that its next load reads the file again.
TK_PRODRENDER_API void releaseHDRIMapBitmapHandle(Texmap* map);

// What the cache holds, for the plug-in's maps (and tests): an image of owner (a map) named by
// its file, bytes large. Adding an owner's image again replaces it and makes it the newest.
TK_PRODRENDER_API void textureCacheAdd(const void* owner, const char* file, size_t bytes);
// Touches an entry (it becomes the newest); false when the owner has none.
TK_PRODRENDER_API bool textureCacheLookup(const void* owner);
struct TextureCacheStats {
  int entries;
  size_t bytes;
  int limitMB;
  int activeRenders;
};
TK_PRODRENDER_API TextureCacheStats textureCacheStats();

namespace TUtils {
// Texture caching around one render run: the core's renderer and its sequence data.
struct TK_PRODRENDER_API SetupForTextureCaching {
  void* renderer;
  void* sequence;
  int flags;
  // Registers the render as a user of the cache; 1 on success, 0 without a renderer.
  int setup();
  // Ends the registration (again: nothing).
  void remove();
  bool active = false;
};
}  // namespace TUtils
