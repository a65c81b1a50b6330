// A deterministic text form of the plugin scene: plugins in name order, each with its type
// and its parameters in attach order with their values at time 0. Tests compare it with
// expected files; the scene exporter writes the same blocks.
#pragma once

#include <string>

#include "platform/core/pluginmanagerutilsbase.h"

namespace TUtils {

// One block per plugin:
//   TYPE "NAME"
//     PARAM: VALUE
// A value is its kind and its contents: int 5, float 0.5, double 0.25, bool true,
// vector (x y z), color (r g b), acolor (r g b a), matrix ((c0) (c1) (c2)), transform
// ((c0) (c1) (c2)) (offset), string "text" or string null, plugin "NAME", plugin
// "NAME":"OUTPUT", plugin null, plugin <not in scene>, none; lists as KIND list [v, ...]
// and lists of lists as list [[...], ...]. Floats are written with 9 significant digits,
// doubles with 17, so equal text means equal values.
std::string dumpPluginScene(const PluginManagerUtilsBase& scene);

// How values are written: at which time (frames), and whether the elements of lists of lists
// carry their kind as the top level does (KIND VALUE, KIND list [...], list [...], null), so
// that the text can be read back whole. The plain dump leaves nested kinds out.
// pluginNames: plugins are named by their own names (which a renaming may have changed)
// rather than by the names the scene holds them under.
// In the typed form a list whose elements are of different kinds (a shader's names and
// values, a map channel's number, vertices and faces) is written as a list of values, each
// with its kind; a list element that is itself a list is read through the list views when
// the parameter offers them. Lists nested more than kMaxListNesting levels inside the top one
// are cut to "..." in the plain dump; the typed form sets *tooDeep as well, since the loader
// refuses what lies deeper.
constexpr int kMaxListNesting = 16;

struct DumpOptions {
  double time = 0.0;
  bool typedElements = false;
  bool pluginNames = false;
  bool* tooDeep = nullptr;
};

// The block of one plugin of scene.
std::string dumpPlugin(const PluginManagerUtilsBase& scene, TeskPlugin* plugin, const DumpOptions& options = {});

// One parameter's value as in the dump; plugin values are named through scene.
std::string formatParamValue(TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                             const DumpOptions& options = {});

// text in quotes as the dump writes names and strings (quotes, backslashes and control bytes
// escaped).
std::string quoteText(const char* text);

}  // namespace TUtils
