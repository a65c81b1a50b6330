// A library whose second descriptor throws when it is attached.
#include "plugins/tests/libs/testlib.h"

namespace {
testlib::Library lib("throwattach", {{7001, "ThrowAttachFirst"}, {7002, "ThrowAttachSecond", true}});
}

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return lib.desc(); }
