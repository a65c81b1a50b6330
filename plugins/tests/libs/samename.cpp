// A library with two descriptors of one name and different ids.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("samename", {{4001, "SharedName"}, {4002, "SharedName"}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
