// UTF-8 and UTF-16 conversion without loss: a byte that is not valid UTF-8 travels through
// UTF-16 as U+100000 + byte (the pair U+DBC0, U+DC00 + byte) and comes back as that byte.
#pragma once

#include <cstdio>

#include "platform/win32/win32types.h"

namespace TUtils {

// Both converters return the units written, terminator not counted; with dst null they
// measure the whole text and ignore dstSize. dstSize counts the terminator's room. The text
// is cut at a character boundary; a text that fills dst exactly is left unterminated, so
// callers measure, add one and convert. Counts are bytes for UTF-8 and units for UTF-16.
int utf16ToUtf8(const WCHAR* src, char* dst, int dstSize);
// A surrogate pair (supplementary character or byte escape) never takes the last unit.
int utf8ToUtf16(const char* src, WCHAR* dst, int dstSize);

// Opens a C stream by UTF-8 path and mode through _wfopen; null on failure (errno set).
FILE* uniFopen(const char* path, const char* mode);

}  // namespace TUtils
