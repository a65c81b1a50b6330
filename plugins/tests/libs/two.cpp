// A library with two descriptors.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("two", {{1001, "TestAlpha"}, {1002, "TestBeta"}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
