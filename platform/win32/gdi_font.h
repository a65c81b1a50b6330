// The built-in bitmap font of the GDI stand-in: a 5 by 7 design for printable ASCII.
#pragma once

#include <cstdint>

namespace win32 {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Five column bytes, bit 0 the top row, for a UTF-32 character: printable ASCII as
// itself, Latin-1 letters as their base letter, anything else as a box.
const uint8_t* glyphColumns(char32_t c);

}  // namespace win32
