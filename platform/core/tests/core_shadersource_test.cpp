// Shader text: formatted pieces appended whole, however long, and a constant parameter's
// shader code written through it.
#include <string>

#include <gtest/gtest.h>

#include "platform/core/shadersource.h"
#include "plugins/plainparams.h"

namespace {

TEST(CoreShaderSource, AppendsFormattedTextOfAnyLength) {
  TUtils::TeskShaderSource src;
  src.printf("a%d", 1);
  std::string longText(5000, 'x');
  src.printf("[%s]", longText.c_str());
  src.printf("%s", "");
  EXPECT_EQ(src.text(), "a1[" + longText + "]");
  src.clear();
  EXPECT_EQ(src.text(), "");
}

TEST(CoreShaderSource, ReceivesAConstantColoursShaderCode) {
  TUtils::DefColorParam color("c", TUtils::Color(0.25f, 0.5f, 1.0f), 0);
  TUtils::TeskShaderSource src;
  TUtils::ShadeContext sc;
  EXPECT_EQ(color.writeShaderCode(0, 0, "ParamList", &src, &sc), 0);
  EXPECT_EQ(color.writeShaderCode(0, 0, "MaterialDescriptor", &src, &sc), 1);
  EXPECT_EQ(src.text(), "color 0.250000 0.500000 1.000000 1.000000\n");
}

}  // namespace
