// Numbers and dates as text: integers in radix 2 to 16, strict decimal readers and number
// parsers, and the local time of day and date with a reader for that date form.
#pragma once

#include <cstdint>

namespace TUtils {

// Integer writers. Digits are "0123456789ABCDEF"; a minus sign is written only in radix
// 10 (-255 in radix 16 is FF). bufSize counts the terminator; a number that does not fit
// keeps its least significant digits (12345 with bufSize 3 gives 45). A radix outside 2 to
// 16 writes an empty text. All return buf.
char* itoa(int value, char* buf, int radix, int bufSize);
char* uitoa(uint32_t value, char* buf, int radix, int bufSize);
char* i64toa(int64_t value, char* buf, int radix, int bufSize);
char* ui64toa(uint64_t value, char* buf, int radix, int bufSize);

// Strict decimal readers: leading white space, then an optional '-' and an optional '+'
// (so -+5 reads 5), then only digits to the end; anything else gives 0. Overflow wraps.
int textToInt(const char* text);
int64_t textToInt64(const char* text);

// Local time of day "09:05:03" and date "2017/Jul/7" of a time in seconds since 1970.
// Both return what safeSnprintf returns; a time the calendar cannot show gives an empty
// text and 0.
int formatTime(char* buf, int bufSize, int64_t time);
int formatDate(char* buf, int bufSize, int64_t time);

// Reads a date in the form formatDate writes: a four-character year 0 to 2499, a month
// name (any case) or number 1 to 12, and a day valid for that month, separated by runs of
// '/' and white space. Stores year, month 0 to 11 and day and returns 1 only when all are
// valid; else returns 0 and stores nothing.
int parseDate(const char* text, int* year, int* month, int* day);

// Strict parsers over the C runtime with 32-bit long as on Windows: 1 on success, else 0
// with out untouched, when s is null or empty, starts with another character than the
// rules below allow, the value is out of range or characters remain.
// parseUInt: base 0 to 36 (a base below 11 needs a leading decimal digit).
int parseUInt(uint32_t* out, const char* s, int base);
// parseInt: decimal, starting with a digit, '-' or '+'.
int parseInt(int* out, const char* s);
// parseFloat: as parseInt, but the value is stored before the checks (a value beyond the
// float range is stored as infinity).
int parseFloat(float* out, const char* s);
// parseFloatField: as parseFloat, but succeeds when the number took exactly fieldLength
// characters, or fewer and the text ends there.
int parseFloatField(float* out, const char* s, int fieldLength);

}  // namespace TUtils
