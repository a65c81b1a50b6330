// A library with one descriptor, loaded beside a file that is not a library.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("gamma", {{5001, "TestGamma"}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
