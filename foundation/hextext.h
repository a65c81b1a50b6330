// Hexadecimal text of raw bytes: the layout of TextBuffer::appendHexDump.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/textbuffer.h"

namespace TUtils {

// Called at the start of each line of a dump with the buffer, the line number and the
// number of groups written before the line; the result is not used.
typedef int (*HexLineCallback)(TextBuffer& buffer, int64_t line, int64_t groupsDone);

// How appendHexDump lays bytes out: groups of bytesPerGroup bytes (each written as one
// digit run, decorated with prefix and suffix), groupsPerLine groups a line with the
// separator between two groups of a line, each line indented and started by the callback.
// The bytes left over after the whole groups form a short last group. No newline follows
// the last line.
struct HexDumpLayout {
  int bytesPerGroup = 0;  // below 1: the data as one plain digit run
  int groupsPerLine = 0;  // below 1: all groups on one line
  uint32_t indentCount = 0;
  int lineHeaderWidth = 0;  // characters the callback adds per line (to size the buffer)
  char indentChar = 0;      // 0: no indentation
  CharString groupPrefix;
  CharString groupSuffix;
  CharString groupSeparator;
  HexLineCallback lineCallback = nullptr;
};

}  // namespace TUtils
