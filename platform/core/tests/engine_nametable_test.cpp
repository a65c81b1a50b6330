// The fixed name lookup: every listed name found at its index, unlisted names answered -1,
// however many names the list holds (a table as full as its slots once made a missing name's
// lookup run forever).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine/nametable.h"

namespace TUtils {
namespace {

std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back("param_" + std::to_string(i));
  return names;
}

TEST(EngineNameTable, FindsEveryNameAndAnswersMissingOnesAtEverySize) {
  for (int count : {0, 1, 7, 8, 60, 63, 64, 65, 1000}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> texts = numberedNames(count);
    std::vector<const char*> names;
    for (const std::string& t : texts) names.push_back(t.c_str());
    const NameTable table(names.data(), count);
    EXPECT_GT(table.slotCount(), 2u * static_cast<size_t>(count));
    for (int i = 0; i < count; i++) EXPECT_EQ(table.find(names[static_cast<size_t>(i)]), i);
    for (const char* missing : {"", "param_", "param_1000", "visible", "param_00"}) EXPECT_EQ(table.find(missing), -1);
    EXPECT_EQ(table.find(nullptr), -1);
  }
}

TEST(EngineNameTable, KeepsTheFirstOfANameListedTwiceAndSkipsNullEntries) {
  const char* names[] = {"color", nullptr, "diffuse", "color", "brdf"};
  const NameTable table(names, 5);
  EXPECT_EQ(table.find("color"), 0);
  EXPECT_EQ(table.find("diffuse"), 2);
  EXPECT_EQ(table.find("brdf"), 4);
  EXPECT_EQ(table.find("colour"), -1);
}

}  // namespace
}  // namespace TUtils
