// Lookups in a declaration table, short (scanned) and long (indexed by hash): every name
// is found, the first of two equal names wins, and other names are not found.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/paramdecl.h"

namespace {

using TUtils::TeskParamDef;
using TUtils::TeskParamDefTable;

TEST(EperfParamDefTable, FindsEveryNameOfShortAndLongTables) {
  for (int count : {0, 1, 3, 12, 13, 40, 300}) {
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back("param_" + std::to_string(i));
    std::vector<TeskParamDef> defs;
    for (int i = 0; i < count; i++)
      defs.push_back({names[static_cast<size_t>(i)].c_str(), i % 2 ? TUtils::kValueFloat : TUtils::kValueColor});
    TeskParamDefTable table(nullptr, defs.data(), count);
    ASSERT_EQ(table.getNumParamDefs(), count);
    for (int i = 0; i < count; i++) {
      // A copy of the text: the lookup compares names, not addresses.
      std::string name = names[static_cast<size_t>(i)];
      EXPECT_EQ(table.findParamDef(name.c_str()), &defs[static_cast<size_t>(i)]) << count << " " << name;
    }
    for (const char* other : {"", "param_", "param_x", "Param_1", "param_1 ", "param_3000"})
      EXPECT_EQ(table.findParamDef(other), nullptr) << count << " " << other;
    EXPECT_EQ(table.findParamDef(nullptr), nullptr);
  }
}

TEST(EperfParamDefTable, FirstOfEqualNamesWins) {
  for (int fill : {0, 30}) {
    std::vector<std::string> names;
    for (int i = 0; i < fill; i++) names.push_back("p" + std::to_string(i));
    std::vector<TeskParamDef> defs;
    for (const std::string& n : names) defs.push_back({n.c_str(), TUtils::kValueInt});
    defs.push_back({"twice", TUtils::kValueFloat});
    defs.push_back({"twice", TUtils::kValueString});
    TeskParamDefTable table(nullptr, defs.data(), static_cast<int>(defs.size()));
    const TeskParamDef* def = table.findParamDef("twice");
    ASSERT_NE(def, nullptr) << fill;
    EXPECT_EQ(def->value, TUtils::kValueFloat) << fill;
    EXPECT_EQ(table.getParamDef(table.getNumParamDefs() - 1)->value, TUtils::kValueString) << fill;
  }
}

}  // namespace
