// A library whose getLibDesc answers null.
#include "plugins/tests/libs/testlib.h"

TK_PLUGIN_LIB_EXPORT PluginLibDesc* getLibDesc() { return nullptr; }
