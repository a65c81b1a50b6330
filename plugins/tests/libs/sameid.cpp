// A library listing two descriptors with the same type id.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("sameid", {{2001, "SameIdFirst"}, {2001, "SameIdSecond"}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
