// The image-complete notice to MAXScript.
#include "session/maxscriptnotify.h"

#include <cstdio>

#include "platform/maxsdk/maxscript.h"

void notifyImageComplete(int reason) {
  // At most 84 wide characters, as the script line is built in a buffer of that size.
  char text[84];
  const int n =
      std::snprintf(text, sizeof text, "if teskJxImageComplete!=undefined then teskJxImageComplete %i;\n", reason);
  if (n < 0 || n >= int(sizeof text)) return;
  char16_t script[84];
  for (int i = 0; i <= n; i++) script[i] = char16_t(static_cast<unsigned char>(text[i]));
  try {
    ScopedMaxScriptEvaluationContext context;
    ExecuteMAXScriptScript(script, TRUE);
  } catch (...) {
  }
}
