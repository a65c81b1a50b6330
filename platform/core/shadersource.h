// Shader text of the core's GPU engines: the sink that parameters write their shader code
// into, printf-style.
#pragma once

#include <string>

#include "plugins/contract/paraminterfaces.h"

namespace TUtils {

class TeskShaderSource : public ShaderSource {
 public:
  // Appends the formatted text, however long.
  void printf(const char* format, ...) override TK_PRINTF_FORMAT(2, 3);

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace TUtils
