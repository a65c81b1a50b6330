// TeskInfoMap: the render-information texts saved with images (text keys, text values),
// such as the product revision or whatever a client of the image writer puts in. tkimg files
// keep them as one tag, OpenEXR files as string attributes named "teskInfo/" + key.
#pragma once

#include "foundation/charstring.h"
#include "foundation/hashmap.h"

class TeskInfoMap {
 public:
  using Map = TUtils::HashMap<const char*, TUtils::CharString>;
  using Iterator = Map::Iterator;

  // The key of the revision entry.
  static constexpr const char* kRevisionKey = "teskrevision";

  // An empty map, then the revision entry when the build's revision text is not empty.
  TeskInfoMap();
  // The same with the given revision text (null or empty: no entry): revision text, the
  // build date and the build time, separated by blanks ("Jul 27 2017", "19:18:14").
  explicit TeskInfoMap(const char* revisionText);
  // The same bucket count and entries in the same iteration order; keys are copied,
  // values shared.
  TeskInfoMap(const TeskInfoMap& other);
  TeskInfoMap& operator=(const TeskInfoMap& other);

  // Sets key to value (null: the null string), replacing the value of a present key. A null
  // key is not stored.
  void set(const char* key, const char* value);
  void set(const char* key, const TUtils::CharString& value);
  // The value of key, or null when there is none.
  const TUtils::CharString* find(const char* key) const;
  void clear() { map_.clear(); }

  int count() const { return map_.count(); }
  int bucketCount() const { return map_.bucketCount(); }
  bool empty() const { return map_.empty(); }
  // Bucket by bucket, each bucket's chain from its head: the order in which files list them.
  Iterator begin() const { return map_.begin(); }
  Iterator end() const { return map_.end(); }

 private:
  void copyFrom(const TeskInfoMap& other);

  Map map_;
};

// The build's revision text (empty unless the build sets one).
const char* teskRevisionText();

// The image library's process-wide map, made on first use.
TeskInfoMap& globalTeskInfoMap();
