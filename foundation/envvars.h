// References to environment variables in texts (${NAME}), the replacement operations they
// are built on, and setting a variable from UTF-8 texts.
#pragma once

#include "foundation/charstring.h"

namespace TUtils {

// The number of expansion passes after which expandEnvVars stops: a variable whose value
// refers to itself, directly or through others, would otherwise expand without end.
const int kMaxEnvVarPasses = 256;
// Expansion also stops once the text has grown beyond this many characters.
const int kMaxEnvVarTextLength = 1 << 20;

// Replaces every reference ${NAME} by the value of the variable (the empty text when it is
// not set), innermost first (${A${B}} expands ${B}, then the reference it forms), until none
// is left. A "}" before the first "${" ends all expansion. After kMaxEnvVarPasses passes, or
// once the text exceeds kMaxEnvVarTextLength characters, the references left stay as they are.
void expandEnvVars(CharString& text);
// 1 and in start and end the "$" and the "}" of the first complete reference (the last
// "${" before the first "}"); else 0 with both null.
int findVarReference(const char* text, const char** start, const char** end);
// Every occurrence of what in str replaced by with; replaced text is not searched again.
// A null str or an empty what leaves str unchanged.
void replaceAll(CharString& str, const CharString& what, const CharString& with);
// The same inside a fixed buffer of bufSize bytes: the text is cut at bufSize - 1
// characters when it would overflow.
void replaceInBuffer(char* buf, int bufSize, const char* what, const char* with);
// Sets the variable in the process environment (an empty or null value removes it);
// 0 on success, -1 for a null or empty name, else the runtime's error code.
int setEnv(const char* name, const char* value);

}  // namespace TUtils
