// The host-name stamp: a small built-in bitmap font rasterised into a text mask, and the
// tint that a host name gives its regions.
#pragma once

#include <cstdint>

#include "foundation/vector.h"

namespace TUtils {

// Glyphs of the stamp font: 8 rows of 7 columns each.
inline constexpr int kStampGlyphRows = 8;
inline constexpr int kStampGlyphColumns = 7;
inline constexpr int kStampGlyphCount = 95;
// Lines of wrapped text lie this many mask rows apart.
inline constexpr int kStampLineSpacing = 10;
// The pen advance of a character without a glyph.
inline constexpr int kStampBlankWidth = 5;
// A wrap width that never wraps.
inline constexpr int kStampNoWrap = 0xffffff;

// Row r of glyph index, one bit per column, most significant bit the leftmost column.
unsigned char stampGlyphRow(int index, int r);
// The glyph of character c, or -1 when it has none (space included).
int stampGlyphIndex(char c);
// 1 + the rightmost column with a set pixel; 0 for an empty glyph.
int stampGlyphWidth(int index);

// The mask of text: width x height bytes, row by row, 1 where a glyph pixel is set. Lines
// wrap where the next glyph would pass wrapWidth (below 8 counts as 7). The mask comes from
// the global allocator (operator new[]) and is the caller's to delete[]. Null (and 0 x 0)
// only for a null text or a mask too large for int sizes.
unsigned char* rasterizeStampText(const char* text, int* width, int* height, int wrapWidth);

// The hash of a host name that picks its tint.
uint32_t stampNameHash(const char* name);
// The fully saturated colour of value 0.18 at the hue given by the hash's low 16 bits.
Color stampTint(uint32_t hash);

}  // namespace TUtils
