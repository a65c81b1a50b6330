// The render-information map: copies keep the order, a repeated key keeps its last value,
// the revision entry, and the map's way through a tkimg file.
#include "imageio/teskinfomap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "imagefiles/tests/tkimg_testutil.h"

namespace {

using namespace tkimgtest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const TeskInfoMap& m) {
  Pairs p;
  for (auto it = m.begin(); it != m.end(); ++it) p.emplace_back(it.key(), it.value()->ptr() ? it.value()->ptr() : "");
  return p;
}

TEST(TeskInfoMap, CopyListsTheEntriesInTheSameOrder) {
  for (int n : {1, 9, 10, 40, 300}) {  // below and across several growths of the buckets
    TeskInfoMap map(nullptr);
    for (int i = 0; i < n; i++) map.set(("key" + std::to_string((i * 37) % n)).c_str(), std::to_string(i).c_str());
    map.set("key0", "last");
    const TeskInfoMap copy(map);
    EXPECT_EQ(copy.bucketCount(), map.bucketCount()) << n;
    EXPECT_EQ(pairsOf(copy), pairsOf(map)) << n;
    // Values are shared with the original, keys are copies.
    for (auto it = map.begin(); it != map.end(); ++it) {
      const TUtils::CharString* v = copy.find(it.key());
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->ptr(), it.value()->ptr());
      EXPECT_NE(copy.find(it.key()), it.value());
    }
    TeskInfoMap assigned(nullptr);
    assigned.set("other", "x");
    assigned = map;
    EXPECT_EQ(pairsOf(assigned), pairsOf(map));
  }
}

TEST(TeskInfoMap, RepeatedKeyKeepsItsLastValue) {
  TeskInfoMap map(nullptr);
  map.set("k", "1");
  map.set("k", "2");
  map.set(nullptr, "ignored");
  EXPECT_EQ(map.count(), 1);
  EXPECT_STREQ(map.find("k")->ptr(), "2");
  EXPECT_EQ(map.find("missing"), nullptr);
}

TEST(TeskInfoMap, RevisionEntryOnlyWithARevisionText) {
  const TeskInfoMap withRevision("3.60.03");
  ASSERT_EQ(withRevision.count(), 1);
  const TUtils::CharString* v = withRevision.find(TeskInfoMap::kRevisionKey);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(std::regex_match(v->ptr(), std::regex(R"(3\.60\.03 [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)")))
      << v->ptr();
  EXPECT_TRUE(TeskInfoMap("").empty());
  // The build sets no revision: a fresh map, and the library's own, start empty.
  EXPECT_STREQ(teskRevisionText(), "");
  EXPECT_TRUE(TeskInfoMap().empty());
  EXPECT_TRUE(globalTeskInfoMap().empty());
}

TEST(TeskInfoMap, ReadBackFromATkimgFileHoldsTheSamePairs) {
  TeskInfoMap map(nullptr);
  for (int i = 0; i < 30; i++) map.set(("key" + std::to_string(i)).c_str(), i % 5 ? "value" : "");
  VectorStream stream;
  RIFile file;
  ASSERT_FALSE(file.Create("info.tkimg", &stream).error());
  ASSERT_FALSE(file.WriteHeader(0).error());
  ASSERT_FALSE(file.WTTeskInfo(&map).error());
  ASSERT_FALSE(file.Close().error());

  struct Keep : RecordingCallback {
    Pairs read;
    bool onTeskInfo(TeskInfoMap* m) override {
      read = pairsOf(*m);
      return true;
    }
  } cb;
  VectorStream in(stream.bytes);
  RIFile reader;
  ASSERT_FALSE(reader.Open("info.tkimg", &in).error());
  ASSERT_EQ(reader.ReadFile(&cb), 0);
  Pairs written = pairsOf(map);
  std::sort(written.begin(), written.end());
  std::sort(cb.read.begin(), cb.read.end());
  EXPECT_EQ(cb.read, written);
}

// A render saved without a source of render information carries no such tag.
TEST(TeskInfoMap, SavedWithoutInformationHasNoInformationTag) {
  FilledRegion r(0, 0, 2, 2);
  r.add(2, 126, "RGB color");
  r.fill();
  VectorStream stream;
  RIFile file;
  ASSERT_FALSE(file.Create("none.tkimg", &stream).error());
  writeSavedRender(file, r, nullptr, [&](RIFile& f) { return f.WTRegion(r.region.get(), -1, 0, 0); });
  std::set<uint32_t> ids;
  for (const WalkedTag& t : walkTags(stream.bytes)) ids.insert(t.header.id);
  EXPECT_EQ(ids.count(kTagTeskInfo), 0u);
  EXPECT_EQ(ids.count(kTagSceneInfo), 1u);
}

}  // namespace
