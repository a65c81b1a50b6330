// The render-information map and its layout-preserving copy.
#include "imageio/teskinfomap.h"

#include <cstring>
#include <utility>
#include <vector>

#ifndef TK_REVISION_TEXT
#define TK_REVISION_TEXT ""
#endif

using TUtils::CharString;

const char* teskRevisionText() { return TK_REVISION_TEXT; }

TeskInfoMap::TeskInfoMap() : TeskInfoMap(teskRevisionText()) {}

TeskInfoMap::TeskInfoMap(const char* revisionText) {
  if (!revisionText || !*revisionText) return;
  CharString text(revisionText);
  text.append(" " __DATE__ " " __TIME__);
  set(kRevisionKey, text);
}

TeskInfoMap::TeskInfoMap(const TeskInfoMap& other) { copyFrom(other); }

TeskInfoMap& TeskInfoMap::operator=(const TeskInfoMap& other) {
  if (this != &other) {
    map_.clear();
    copyFrom(other);
  }
  return *this;
}

void TeskInfoMap::set(const char* key, const char* value) { set(key, CharString(value)); }

void TeskInfoMap::set(const char* key, const CharString& value) {
  if (!key) return;
  *map_[key] = value;
}

const CharString* TeskInfoMap::find(const char* key) const { return key ? map_.findValue(key) : nullptr; }

// The bucket count of a map that is only ever added to follows from its entry count, so
// adding the same keys gives the same buckets holding the same keys; only the order inside a
// chain depends on the history of insertions. That order is then restored by exchanging the
// entries of this map's nodes, chain position by chain position.
void TeskInfoMap::copyFrom(const TeskInfoMap& other) {
  for (Iterator it = other.begin(); it != other.end(); ++it) *map_[it.key()] = *it.value();
  if (map_.bucketCount() != other.map_.bucketCount()) return;  // entries kept, order as built
  using Node = TUtils::HashMapNode<const char*, CharString>;
  std::vector<Node*> mine, theirs;
  for (Iterator it = begin(); it != end(); ++it) mine.push_back(it.node());
  for (Iterator it = other.begin(); it != other.end(); ++it) theirs.push_back(it.node());
  for (size_t i = 0; i < mine.size(); i++) {
    for (size_t j = i; j < mine.size(); j++) {
      if (std::strcmp(mine[j]->key, theirs[i]->key) != 0) continue;
      if (j != i) {
        std::swap(mine[i]->key, mine[j]->key);
        std::swap(mine[i]->value, mine[j]->value);
      }
      break;
    }
  }
}

TeskInfoMap& globalTeskInfoMap() {
  static TeskInfoMap map;
  return map;
}
