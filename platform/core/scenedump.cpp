// Text form of the plugin scene.
#include "platform/core/scenedump.h"

#include <cstdio>
#include <initializer_list>

#include "platform/core/paramdecl.h"

namespace TUtils {

namespace {

constexpr int kMaxListDepth = 8;

void appendInt(std::string& out, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", v);
  out += buf;
}

void appendFloat(std::string& out, float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  out += buf;
}

void appendDouble(std::string& out, double v) {
  char buf[40];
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
void appendPlugin(std::string& out, TeskPluginParameter* param, int index, const PluginManagerUtilsBase& scene) {
  const char* output = nullptr;
  PluginBase* p = param->getObject(index, 0.0, &output);
  if (!p) {
    out += "null";
    return;
  }
  const char* name = scene.getSceneName(p);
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
void appendElement(std::string& out, TeskPluginParameter* param, TeskParameterType t, int index,
                   const PluginManagerUtilsBase& scene) {
  switch (t) {
    case kParamInt: appendInt(out, param->getInt(index, 0.0)); return;
    case kParamFloat: appendFloat(out, param->getFloat(index, 0.0)); return;
    case kParamDouble: appendDouble(out, param->getDouble(index, 0.0)); return;
    case kParamBool: out += param->getBool(index, 0.0) ? "true" : "false"; return;
    case kParamVector: appendVector(out, param->getVector(index, 0.0)); return;
    case kParamColor: {
      Color c = param->getColor(index, 0.0);
      appendTuple(out, {c.r, c.g, c.b}, appendFloat);
      return;
    }
    case kParamAColor: {
      AColor c = param->getAColor(index, 0.0);
      appendTuple(out, {c.r, c.g, c.b, c.a}, appendFloat);
      return;
    }
    case kParamMatrix: appendMatrix(out, param->getMatrix(index, 0.0)); return;
    case kParamTransform: {
      PreciseTransform tm = param->getTransform(index, 0.0);
      appendMatrix(out, tm.m);
      out += ' ';
      appendTuple(out, {tm.offs.x, tm.offs.y, tm.offs.z}, appendDouble);
      return;
    }
    case kParamString:
      if (const char* s = param->getString(index, 0.0))
        appendQuoted(out, s);
      else
        out += "null";
      return;
    case kParamPlugin: appendPlugin(out, param, index, scene); return;
    default: return;
  }
}

void appendValue(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene, int depth,
                 bool withKind);

// Whether a list is names and values in turn, the values of other types than text (a
// shader's parameters): such a list is written with each element's own kind.
bool isNamedValueList(TeskPluginParameter* param, int n) {
  if (n < 2 || n % 2 != 0) return false;
  bool otherKinds = false;
  for (int i = 0; i < n; i++) {
    const TeskParameterType t = param->getType(i, 0.0);
    if (i % 2 == 0 && t != kParamString) return false;
    if (i % 2 == 1 && t != kParamString) otherKinds = true;
  }
  return otherKinds;
}

// "mixed list [kind value, ...]": each element with its own kind, a nested list entered.
void appendMixedList(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene, int depth,
                     int n) {
  out += "mixed list [";
  for (int i = 0; i < n; i++) {
    if (i) out += ", ";
    const TeskParameterType t = param->getType(i, 0.0);
    if (t == kParamList) {
      if (depth >= kMaxListDepth) {
        out += "...";
        continue;
      }
      param->pushListIndex(i);
      appendValue(out, param, scene, depth + 1, true);
      param->popListIndex();
      continue;
    }
    const char* kind = paramTypeName(t);
    out += kind ? kind : "type";
    if (t == kParamNone) continue;
    out += ' ';
    appendElement(out, param, t, i, scene);
  }
  out += ']';
}

void appendValue(std::string& out, TeskPluginParameter* param, const PluginManagerUtilsBase& scene, int depth,
                 bool withKind) {
  int n = param->getCount(0.0);
  TeskParameterType t = param->getType(0, 0.0);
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
    appendElement(out, param, t, 0, scene);
    return;
  }
  if (depth == 0 && withKind && t == kParamString && isNamedValueList(param, n)) {
    appendMixedList(out, param, scene, depth, n);
    return;
  }
  if (withKind) {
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
      appendElement(out, param, t, i, scene);
      continue;
    }
    if (depth >= kMaxListDepth) {
      out += "...";
      continue;
    }
    param->pushListIndex(i);
    if (param->getCount(0.0) < 0)
      out += "null";
    else
      appendValue(out, param, scene, depth + 1, false);
    param->popListIndex();
  }
  out += ']';
}

}  // namespace

std::string formatParamValue(TeskPluginParameter* param, const PluginManagerUtilsBase& scene) {
  std::string out;
  appendValue(out, param, scene, 0, true);
  return out;
}

std::string dumpPluginScene(const PluginManagerUtilsBase& scene) {
  std::string out;
  for (TeskPlugin* p : scene.getPluginsByName()) out += dumpPlugin(scene, p);
  return out;
}

std::string dumpPlugin(const PluginManagerUtilsBase& scene, TeskPlugin* p) {
  std::string out;
  {
    const char* type = pluginTypeName(p);
    out += type ? type : "(no type)";
    out += ' ';
    appendQuoted(out, scene.getSceneName(p));
    out += '\n';
    int n = p->getNumParams();
    for (int i = 0; i < n; i++) {
      TeskPluginParameter* param = p->getParam(i);
      if (!param) continue;
      out += "  ";
      const char* name = param->getName();
      out += name ? name : "(unnamed)";
      out += ": ";
      appendValue(out, param, scene, 0, true);
      out += '\n';
    }
  }
  return out;
}

}  // namespace TUtils
