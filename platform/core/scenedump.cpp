// Text form of the plugin scene.
#include "platform/core/scenedump.h"

#include <cstdio>
#include <initializer_list>

#include "platform/core/paramdecl.h"

namespace TUtils {

namespace {

// Writes plugins and parameter values as text by appending to one string that is handed down
// through the helpers. A plugin's block is its type and name, then each parameter through
// appendValue, which recurses and picks the written form from the parameter's count and the type
// of its element 0. Nested lists are reached by moving the parameter's own cursor, so each
// pushListIndex needs its popListIndex, or later reads land in the wrong list. The depth passed
// along counts the lists entered and is held to this limit.
constexpr int kMaxListDepth = kMaxListNesting;

// A list nested too deep to be written: cut in the plain dump, reported in the typed form.
void appendCut(std::string& out, const DumpOptions& options) {
  out += "...";
  // The flag is raised here and never lowered, so one bool can gather the result of several calls.
  // The caller has to clear it beforehand.
  if (options.tooDeep) *options.tooDeep = true;
}

void appendInt(std::string& out, int v) {
  // The longest 32-bit value, -2147483648, takes 11 characters and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", v);
  out += buf;
}

void appendFloat(std::string& out, float v) {
  char buf[32];
  // %g drops trailing zeros, so 0.5f stays 0.5, while 0.1f comes out as 0.100000001, which reads
  // back as the same float.
  std::snprintf(buf, sizeof buf, "%.9g", v);
  out += buf;
}

void appendDouble(std::string& out, double v) {
  char buf[40];
  // The double 0.1 is written as 0.10000000000000001, and so differs in the text from a widened
  // 0.1f.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

// "(a b c ...)" with each value written by put.
template <class T, class Put>
void appendTuple(std::string& out, std::initializer_list<T> values, Put put) {
  out += '(';
  bool first = true;
  for (T v : values) {
    if (!first) out += ' ';
    first = false;
    put(out, v);
  }
  out += ')';
}

void appendVector(std::string& out, const Vector& v) { appendTuple(out, {v.x, v.y, v.z}, appendFloat); }

// The three vectors of f each get their own parentheses: identity is ((1 0 0) (0 1 0) (0 0 1)).
void appendMatrix(std::string& out, const Matrix& m) {
  out += '(';
  for (int c = 0; c < 3; c++) {
    if (c) out += ' ';
    appendVector(out, m.f[c]);
  }
  out += ')';
}

// Quotes text, escaping quotes, backslashes and control bytes.
void appendQuoted(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p; p++) {
    // Where char is signed, bytes from 0x80 up would be negative, fall under the 0x20 test and be
    // escaped. As unsigned they pass through unchanged, which keeps UTF-8 text readable.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// A plugin value: named when the scene holds it (anything else may be gone).
// The name p is written under.
const char* nameOf(const PluginManagerUtilsBase& scene, PluginBase* p, const DumpOptions& options) {
  // The scene is asked first even when the plugin's own name is wanted, because p may be used only
  // once the scene is known to hold it. A held plugin without a name of its own falls back to the
  // scene's name.
  const char* name = scene.getSceneName(p);
  if (name && options.pluginNames)
    if (TeskPlugin* plugin = asTeskPlugin(p))
      if (const char* own = plugin->getPluginName()) return own;
  return name;
}

void appendPlugin(std::string& out, TeskPluginParameter* param, int index, double time,
                  const PluginManagerUtilsBase& scene, const DumpOptions& options) {
  const char* output = nullptr;
  PluginBase* p = param->getObject(index, time, &output);
  if (!p) {
    out += "null";
    return;
  }
  const char* name = nameOf(scene, p, options);
  if (!name) {
    out += "<not in scene>";
    return;
  }
  appendQuoted(out, name);
  if (output) {
    out += ':';
    appendQuoted(out, output);
  }
}

// The contents of element index of type t, without the kind.
void appendElement(std::string& out, TeskPluginParameter* param, TeskParameterType t, int index, double time,
                   const PluginManagerUtilsBase& scene, const DumpOptions& options) {
  switch (t) {
    case kParamInt: appendInt(out, param->getInt(index, time)); return;
    case kParamFloat: appendFloat(out, param->getFloat(index, time)); return;
    case kParamDouble: appendDouble(out, param->getDouble(index, time)); return;
    case kParamBool: out += param->getBool(index, time) ? "true" : "false"; return;
    case kParamVector: appendVector(out, param->getVector(index, time)); return;
    case kParamColor: {
      Color c = param->getColor(index, time);
      appendTuple(out, {c.r, c.g, c.b}, appendFloat);
      return;
    }
    case kParamAColor: {
      AColor c = param->getAColor(index, time);
      appendTuple(out, {c.r, c.g, c.b, c.a}, appendFloat);
      return;
    }
    case kParamMatrix: appendMatrix(out, param->getMatrix(index, time)); return;
    case kParamTransform: {
      PreciseTransform tm = param->getTransform(index, time);
      appendMatrix(out, tm.m);
      out += ' ';
      // The offset is held in doubles and so gets 17 digits, where the matrix before it gets 9.
      appendTuple(out, {tm.offs.x, tm.offs.y, tm.offs.z}, appendDouble);
      return;
    }
    case kParamString:
      // A null string is written without quotes, which tells it from a string whose text is null.
      if (const char* s = param->getString(index, time))
        appendQuoted(out, s);
      else
        out += "null";
      return;
    case kParamPlugin: appendPlugin(out, param, index, time, scene, options); return;
    // The callers deal with lists and kParamNone before they get here, and an unknown type writes
    // nothing.
    default: return;
  }
}

void appendValue(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                 const DumpOptions& options, int depth, bool withKind);

// Whether a list is names and values in turn, the values of other types than text (a
// shader's parameters): such a list is written with each element's own kind.
bool isNamedValueList(TeskPluginParameter* param, int n, double time) {
  // The names "a" and "b" with the values 1.5 and "x" pass, since one value is not text. "a", "x"
  // alone does not pass and is written as an ordinary string list.
  if (n < 2 || n % 2 != 0) return false;
  bool otherKinds = false;
  for (int i = 0; i < n; i++) {
    const TeskParameterType t = param->getType(i, time);
    if (i % 2 == 0 && t != kParamString) return false;
    if (i % 2 == 1 && t != kParamString) otherKinds = true;
  }
  return otherKinds;
}

// "mixed list [kind value, ...]": each element with its own kind, a nested list entered.
void appendMixedList(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                     const DumpOptions& options, int depth, int n) {
  // A shader's size parameter gives: mixed list [string "size", float 2].
  out += "mixed list [";
  for (int i = 0; i < n; i++) {
    if (i) out += ", ";
    const TeskParameterType t = param->getType(i, options.time);
    if (t == kParamList) {
      // The test comes before the push, so leaving the element with continue keeps the cursor
      // where it was.
      if (depth >= kMaxListDepth) {
        appendCut(out, options);
        continue;
      }
      param->pushListIndex(i);
      appendValue(out, param, scene, options, depth + 1, true);
      param->popListIndex();
      continue;
    }
    const char* kind = paramTypeName(t);
    out += kind ? kind : "type";
    if (t == kParamNone) continue;
    out += ' ';
    appendElement(out, param, t, i, options.time, scene, options);
  }
  out += ']';
}

// Whether the elements of a list are of different kinds.
bool hasMixedKinds(TeskPluginParameter* param, TeskParameterType first, int n, double time) {
  // Element 0 is the one first was read from. A list of no or one element is thus never mixed.
  for (int i = 1; i < n; i++)
    if (param->getType(i, time) != first) return true;
  return false;
}

// The elements of the list under the cursor, of type t: through the parameter's list view
// when it offers one of that length (views are how some lists give their elements), else
// element by element.
template <class T>
bool appendView(std::string& out, const PtrArray<T>& view, int n, void (*put)(std::string&, const T&)) {
  // Only a view of exactly n elements is taken. The refusal comes before anything is written, so
  // the caller can start over element by element without doubling output.
  if (view.count() != n || !view.data()) return false;
  for (int j = 0; j < n; j++) {
    if (j) out += ", ";
    put(out, view.data()[j]);
  }
  return true;
}

void putInt(std::string& out, const int& v) { appendInt(out, v); }
void putFloat(std::string& out, const float& v) { appendFloat(out, v); }
void putVector(std::string& out, const Vector& v) { appendVector(out, v); }
void putColor(std::string& out, const Color& c) { appendTuple(out, {c.r, c.g, c.b}, appendFloat); }

// The cursor must already be inside the list, n must be its count, and t must have a name, since
// paramTypeName's result is appended unchecked.
void appendElementList(std::string& out, TeskPluginParameter* param, TeskParameterType t, int n,
                       const PluginManagerUtilsBase& scene, const DumpOptions& options) {
  const double time = options.time;
  out += paramTypeName(t);
  out += " list [";
  // At most one of the four view tests runs, as t has one value. The other types, and a refused
  // view, leave this false and go through the loop.
  bool viewed = false;
  if (t == kParamInt) viewed = appendView(out, param->getIntList(time), n, putInt);
  if (t == kParamFloat) viewed = appendView(out, param->getFloatList(time), n, putFloat);
  if (t == kParamVector) viewed = appendView(out, param->getVectorList(time), n, putVector);
  if (t == kParamColor) viewed = appendView(out, param->getColorList(time), n, putColor);
  for (int j = 0; !viewed && j < n; j++) {
    if (j) out += ", ";
    appendElement(out, param, t, j, time, scene, options);
  }
  out += ']';
}

// "list [KIND VALUE, KIND list [...], ...]": a list of elements of different kinds, each
// written with its own; an element that the cursor enters as a list is written whole.
void appendValueList(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                     const DumpOptions& options, int depth, int n) {
  const double time = options.time;
  out += "list [";
  for (int i = 0; i < n; i++) {
    if (i) out += ", ";
    const TeskParameterType t = param->getType(i, time);
    const char* kind = paramTypeName(t);
    if (!kind) {
      out += "type ";
      appendInt(out, static_cast<int>(t));
      continue;
    }
    // getType names the type of what element i holds, so an int and a list of ints look alike from
    // outside. Only the count read from inside tells them apart: zero or more means a list.
    param->pushListIndex(i);
    const int count = param->getCount(time);
    if (t == kParamList || (count >= 0 && t != kParamNone && t != kParamString && t != kParamPlugin)) {
      if (depth >= kMaxListDepth)
        appendCut(out, options);
      else if (t == kParamList)
        appendValue(out, param, scene, options, depth + 1, true);
      else
        appendElementList(out, param, t, count, scene, options);
      param->popListIndex();
      continue;
    }
    // appendElement below addresses element i of the outer list, so the cursor has to be back out
    // first.
    param->popListIndex();
    out += kind;
    if (t == kParamNone) continue;
    out += ' ';
    appendElement(out, param, t, i, time, scene, options);
  }
  out += ']';
}

// Writes what the cursor stands on: a single value when getCount is negative, else a list. The
// order of the tests matters: unknown types and none go first, then single values, then the two
// forms for mixed kinds. Last comes the plain form, which reads each element as the type of
// element 0.
void appendValue(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                 const DumpOptions& options, int depth, bool withKind) {
  const double time = options.time;
  int n = param->getCount(time);
  TeskParameterType t = param->getType(0, time);
  const char* kind = paramTypeName(t);
  if (!kind) {
    out += "type ";
    appendInt(out, static_cast<int>(t));
    return;
  }
  if (t == kParamNone) {
    out += kind;
    return;
  }
  if (n < 0) {
    if (t == kParamList) {
      out += "list null";
      return;
    }
    if (withKind) {
      out += kind;
      out += ' ';
    }
    appendElement(out, param, t, 0, time, scene, options);
    return;
  }
  // A list of one kind falls through to the plain form, where the kind is written once in front
  // instead of at each element.
  if (options.typedElements && hasMixedKinds(param, t, n, time)) {
    appendValueList(out, param, scene, options, depth, n);
    return;
  }
  // This can hold only in the plain dump: a typed list of names and values has mixed kinds and has
  // left above.
  if (depth == 0 && withKind && t == kParamString && isNamedValueList(param, n, time)) {
    appendMixedList(out, param, scene, options, depth, n);
    return;
  }
  if (withKind) {
    // The kind of a list of lists would be the word list again, so it is left out: list [[1, 2],
    // [3]], or in the typed form list [int list [1, 2], int list [3]].
    if (t != kParamList) {
      out += kind;
      out += ' ';
    }
    out += "list ";
  }
  out += '[';
  for (int i = 0; i < n; i++) {
    if (i) out += ", ";
    if (t != kParamList) {
      appendElement(out, param, t, i, time, scene, options);
      continue;
    }
    if (depth >= kMaxListDepth) {
      appendCut(out, options);
      continue;
    }
    // After the push, index 0 and the count refer to the inner list, which lets the recursive call
    // read it as if it were the top one.
    param->pushListIndex(i);
    // A list element that is a single value counts -1 too; only the typed form tells it
    // from a missing element.
    if (param->getCount(time) < 0 && (!options.typedElements || param->getType(0, time) == kParamList))
      out += "null";
    else
      appendValue(out, param, scene, options, depth + 1, options.typedElements);
    param->popListIndex();
  }
  out += ']';
}

}  // namespace

std::string quoteText(const char* text) {
  // A null text is replaced before quoting, because appendQuoted reads up to the terminator and
  // cannot take null.
  std::string out;
  appendQuoted(out, text ? text : "");
  return out;
}

std::string formatParamValue(TeskPluginParameter* param, const PluginManagerUtilsBase& scene,
                             const DumpOptions& options) {
  std::string out;
  // The parameter's cursor must be at its top level here, and it is left there.
  appendValue(out, param, scene, options, 0, true);
  return out;
}

std::string dumpPluginScene(const PluginManagerUtilsBase& scene) {
  std::string out;
  // The default options apply: values at time 0, no nested kinds, and the scene's names.
  for (TeskPlugin* p : scene.getPluginsByName()) out += dumpPlugin(scene, p);
  return out;
}

std::string dumpPlugin(const PluginManagerUtilsBase& scene, TeskPlugin* p, const DumpOptions& options) {
  std::string out;
  {
    const char* type = pluginTypeName(p);
    out += type ? type : "(no type)";
    out += ' ';
    // The scene must hold p: for another plugin nameOf gives null, which appendQuoted cannot take.
    appendQuoted(out, nameOf(scene, p, options));
    out += '\n';
    int n = p->getNumParams();
    for (int i = 0; i < n; i++) {
      TeskPluginParameter* param = p->getParam(i);
      // A null parameter is passed over without a line of its own.
      if (!param) continue;
      out += "  ";
      const char* name = param->getName();
      out += name ? name : "(unnamed)";
      out += ": ";
      appendValue(out, param, scene, options, 0, true);
      out += '\n';
    }
  }
  return out;
}

}  // namespace TUtils
