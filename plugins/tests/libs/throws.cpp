// A library whose getLibDesc throws.
#include <stdexcept>

#include "plugins/tests/libs/testlib.h"

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { throw std::runtime_error("no description today"); }
