// Golden-file comparison for the tests: text is compared with a file of the test's data
// folder (TK_TEST_DATA); with TK_UPDATE_GOLDEN set in the environment the file is written
// instead.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace golden {

inline void expectText(const std::string& text, const std::string& file) {
  const std::string path = std::string(TK_TEST_DATA) + "/" + file;
  if (std::getenv("TK_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden file " << path << " (run with TK_UPDATE_GOLDEN=1 to write it)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str()) << "expected text in " << path;
}

}  // namespace golden
