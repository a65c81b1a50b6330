// The table-driven BRDF translators: every class against its expected dump.
#include <gtest/gtest.h>

#include "export/materials/tests/tablebrdf_fixture.h"

namespace {

using tablebrdftest::TableBrdfTest;
using tablebrdftest::TableClass;
using tablebrdftest::tableClasses;
using TUtils::TeskPlugin;

struct GoldenCase {
  size_t classIndex;
  bool withMaps;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << tableClasses()[c.classIndex].what << (c.withMaps ? " with maps" : " without maps");
}

class TableBrdfGolden : public TableBrdfTest, public ::testing::WithParamInterface<GoldenCase> {};

// Every host parameter of the class with its own value, without and with maps in every slot,
// through the BRDF dispatcher. Each expected dump was written from the parameter tables of the
// material's description, so the tables are checked against those rather than against
// themselves. No warning, and every parameter is one its type declares (the fixture's end).
TEST_P(TableBrdfGolden, EveryHostParameterReachesItsPluginParameter) {
  const TableClass& c = tableClasses()[GetParam().classIndex];
  TableMtl* m = tableMtl(*c.host);
  giveDistinctValues(m, GetParam().withMaps);
  // The scanned material's UV generator has a test of its own.
  if (c.host == &kScannedMtlClass) m->DeleteReference(kScannedMtlClass.uvGenRef);
  TeskPlugin* brdf = exportThrough(m, flags);
  ASSERT_NE(brdf, nullptr);
  expectGolden(dump(), std::string("brdf_") + c.what + (GetParam().withMaps ? "_maps.txt" : "_nomaps.txt"));
  EXPECT_TRUE(warnings().empty()) << ::testing::PrintToString(warnings());
}

std::vector<GoldenCase> goldenCases() {
  std::vector<GoldenCase> cases;
  for (size_t i = 0; i < tableClasses().size(); i++)
    for (bool withMaps : {false, true}) cases.push_back({i, withMaps});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Classes, TableBrdfGolden, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(tableClasses()[info.param.classIndex].what) +
                                  (info.param.withMaps ? "_maps" : "_nomaps");
                         });

}  // namespace
