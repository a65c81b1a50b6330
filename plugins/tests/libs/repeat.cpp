// A library repeating the type id of TestAlpha, beside a descriptor of its own.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("repeat", {{1001, "RepeatAlpha"}, {3002, "RepeatOwn"}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
