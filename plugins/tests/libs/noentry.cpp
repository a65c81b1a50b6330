// A library that exports no getLibDesc.
#include "plugins/tests/libs/testlib.h"

// Exported under another name: the loader must not take it for the entry.
TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDescription() {
  static testlib::Library lib("noentry", {{6001, "NoEntryDesc"}});
  return lib.desc();
}
