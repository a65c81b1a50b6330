// Frame numbers and other suffixes in output file names, and the parser of frame lists
// such as 1-10,2;15;20-30. Names are UTF-8; output buffers are given with their size and
// every result is cut to size - 1 characters and terminated.
#pragma once

#include "foundation/charstring.h"
#include "foundation/exceptions.h"
#include "foundation/table.h"

namespace TUtils {

// The most frames a frame list holds; a list that would grow beyond it is refused with an
// error (a range such as 1-2000000000 would otherwise exhaust memory).
const int kMaxFrameListFrames = 1000000;

// The frames in the order in which they were first given, each once.
struct FrameList {
  Table<int> frames;
  int maxFrame = 0;  // the largest frame (meaningful when frames is not empty)
};

// With digits >= 1 every '#' is replaced by the frame zero-padded to digits ("%0<digits>i":
// a## with digits 2 and frame 5 gives a0505); without '#' the number goes before the
// extension (with addDot after a '.'). With digits < 1 every '#' is removed. A null
// fileName gives an empty out.
void makeFrameFileName(const char* fileName, int digits, int frame, char* out, int outSize, bool addDot);
// Inserts suffix before the extension (with addDot after a '.'); a name without extension
// gets it appended.
void addFileNameSuffix(const char* fileName, const char* suffix, char* out, int outSize, bool addDot);
// Replaces every non-overlapping occurrence of pattern in text (with addDot a '.' goes
// before a replacement that is not at the start and not after a '.'). Returns 1 when
// something was replaced or the output was cut, else 0.
int replaceInFileName(char* out, int outSize, const char* text, const char* pattern, const char* replacement,
                      bool addDot);
// Expands <frame>, <frame4>, <frame04> and %d, %4d, %04d (also D, i, I, and u, U unsigned):
// the frame right-aligned in the width (at most 12; a longer number keeps its last digits),
// padded with '0' when the width starts with 0, else with blanks. "%%" stays as it is.
CharString expandFrameTokens(const char* pattern, int frame);
// Turns printf-like frame formats into tokens: %04d becomes <frame04>, %d <frame>.
CharString frameFormatToTokens(const char* pattern);

// Parses the ';'-separated items of text into list, stopping at the first error (frames of
// earlier items stay). An empty text is no error.
ErrorCode parseFrameList(const char* text, FrameList& list);
// One item: a frame (5), or a range with an optional increment (1-10, 10-1,-2). Errors
// have no record name and code -1.
ErrorCode parseFrameRange(const char* item, FrameList& list);

}  // namespace TUtils
