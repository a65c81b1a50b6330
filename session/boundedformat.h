// Messages formatted into fixed wide buffers: the text is cut to the buffer and always
// terminated, and the caller learns whether it was cut.
#pragma once

// Formats printf-style into buffer of size characters. A size below 1 writes nothing and
// answers 0. Otherwise the buffer always ends in a terminator; the answer is the number of
// characters written, or -1 when the text needed size characters or more (it is then cut to
// size - 1).
int formatWide(char16_t* buffer, int size, const char16_t* format, ...);
