// The parameter registry: registration, the sweep that deletes every parameter once, and
// the parameters it makes for the renderer core.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"

namespace {

// Counts its deletions.
struct CountedParam : TUtils::DefIntParam {
  explicit CountedParam(int* deletions) : DefIntParam("counted", 0, 0), deletions_(deletions) {}
  ~CountedParam() override { (*deletions_)++; }
  int* deletions_;
};

// Parameters made in any order and added again in any order are each held once, and once
// emptied the registry takes the same addresses anew.
TEST(ParamRegistry, AddsInAnyAddressOrderKeepOneElementEach) {
  int deletions = 0;
  ParamRegistry r;
  std::vector<CountedParam*> made;
  for (int i = 0; i < 300; i++) made.push_back(new CountedParam(&deletions));
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = 0; i < made.size(); i += 2) r.insert(made[i]);
    for (size_t i = made.size(); i-- > 0;) r.insert(made[i]);
  }
  EXPECT_EQ(r.count(), 300);
  for (CountedParam* p : made) EXPECT_TRUE(r.contains(p));
  r.deleteAllParams();
  EXPECT_EQ(deletions, 300);
  // The freed memory comes back for new parameters: they are registered as new.
  for (int i = 0; i < 300; i++) r.insert(new CountedParam(&deletions));
  EXPECT_EQ(r.count(), 300);
  r.deleteAllParams();
  EXPECT_EQ(deletions, 600);
}

TEST(ParamRegistry, SecondAddOfAPointerKeepsOneElementDeletedOnce) {
  int deletions = 0;
  ParamRegistry r;
  EXPECT_EQ(r.bucketCount(), 13);
  auto* p = new CountedParam(&deletions);
  EXPECT_EQ(r.insert(p), p);
  EXPECT_EQ(r.insert(p), p);
  EXPECT_EQ(r.insert(nullptr), nullptr);
  EXPECT_EQ(r.count(), 1);
  EXPECT_TRUE(r.contains(p));
  r.deleteAllParams();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(r.count(), 0);
  EXPECT_EQ(r.bucketCount(), 13);
  r.deleteAllParams();
  EXPECT_EQ(deletions, 1);
}

TEST(ParamRegistry, SweepOfAGrownSetDeletesEveryParameterAndShrinksBack) {
  int deletions = 0;
  ParamRegistry r;
  for (int i = 0; i < 5000; i++) r.insert(new CountedParam(&deletions));
  EXPECT_EQ(r.count(), 5000);
  EXPECT_GT(r.bucketCount(), 5000);
  r.deleteAllParams();
  EXPECT_EQ(deletions, 5000);
  EXPECT_EQ(r.bucketCount(), 13);
  // The registry is usable again, and its destruction deletes what it still holds.
  {
    ParamRegistry r2;
    r2.insert(new CountedParam(&deletions));
  }
  EXPECT_EQ(deletions, 5001);
}

TEST(ParamRegistry, ProcessWideAddHandsBackTheTypedPointer) {
  int deletions = 0;
  ParamRegistry::deleteAll();
  CountedParam* p = ParamRegistry::add(new CountedParam(&deletions));
  EXPECT_EQ(p->getInt(0, 0.0), 0);
  EXPECT_TRUE(ParamRegistry::global().contains(p));
  ParamRegistry::deleteAll();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(ParamRegistry::global().count(), 0);
}

TEST(ParamRegistry, CoreParametersAreRegisteredWithTheirOwnNames) {
  ParamRegistry r;
  TUtils::TeskParamFactory& f = r;
  char name[] = "gamma";
  TUtils::TeskPluginParameter* g = f.newFloatParam(name, 2.2f);
  TUtils::TeskPluginParameter* i = f.newIntParam("filter_type", 3);
  char text[] = "C:/maps/wood.png";
  TUtils::TeskPluginParameter* s = f.newStringParam("file", text);
  std::memset(name, 'x', 5);
  std::memset(text, 'x', 5);
  EXPECT_STREQ(g->getName(), "gamma");
  EXPECT_FLOAT_EQ(g->getFloat(0, 0.0), 2.2f);
  EXPECT_EQ(i->getInt(0, 0.0), 3);
  EXPECT_STREQ(s->getString(0, 0.0), "C:/maps/wood.png");
  EXPECT_EQ(r.count(), 3);
  EXPECT_TRUE(r.contains(g) && r.contains(i) && r.contains(s));
}

}  // namespace
