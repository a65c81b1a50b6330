// MAXScript as the plug-in meets it: values, primitives registered by name and called with
// positional and keyword arguments, global functions, and a small evaluator for one-line
// scripts of calls and "if X != undefined then f args". A registry, not a language.
#pragma once

#include "platform/win32/win32types.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class Bitmap;
class FPInterface;

// A MAXScript value. Values made with new are owned by the script heap (freed by
// MaxScript::collectGarbage or MaxScript::reset), as MAXScript's collector owns them.
class Value {
 public:
  enum Kind {
    kUndefined,
    kOk,
    kUnsupplied,
    kBoolean,
    kInteger,
    kFloat,
    kString,
    kName,
    kBitmap,
    kInterface,
    kArray,
    kKeyArgMarker,
    kFunction,
    kCode,
    kStream
  };

  explicit Value(Kind kind) : kind_(kind) {}
  virtual ~Value() = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  Kind kind() const { return kind_; }
  // Conversions throw ConversionError when the value is of another kind.
  virtual int to_int();
  virtual float to_float();
  virtual BOOL to_bool();
  virtual const char16_t* to_string();
  virtual Bitmap* to_bitmap();
  virtual FPInterface* to_interface();
  // Evaluating a plain value gives the value; compiled code runs.
  virtual Value* eval() { return this; }
  // The value as MAXScript prints it ("undefined", "ok", "12", "\"text\"").
  virtual std::u16string print();

 protected:
  Kind kind_;
};

class Boolean : public Value {
 public:
  explicit Boolean(bool b) : Value(kBoolean), b_(b) {}
  BOOL to_bool() override { return b_ ? TRUE : FALSE; }
  std::u16string print() override { return b_ ? u"true" : u"false"; }

 private:
  bool b_;
};

class Integer : public Value {
 public:
  explicit Integer(int v) : Value(kInteger), v_(v) {}
  static Integer* intern(int v) { return new Integer(v); }
  int to_int() override { return v_; }
  float to_float() override { return static_cast<float>(v_); }
  std::u16string print() override;

 private:
  int v_;
};

class Float : public Value {
 public:
  explicit Float(float v) : Value(kFloat), v_(v) {}
  static Float* intern(float v) { return new Float(v); }
  int to_int() override { return static_cast<int>(v_); }
  float to_float() override { return v_; }
  std::u16string print() override;

 private:
  float v_;
};

class String : public Value {
 public:
  explicit String(const char16_t* s) : Value(kString), s_(s ? s : u"") {}
  const char16_t* to_string() override { return s_.c_str(); }
  std::u16string print() override { return u"\"" + s_ + u"\""; }

 private:
  std::u16string s_;
};

// A symbol: keyword names and global identifiers.
class Name : public Value {
 public:
  explicit Name(const char16_t* s) : Value(kName), s_(s ? s : u"") {}
  static Name* intern(const char16_t* s) { return new Name(s); }
  const char16_t* to_string() override { return s_.c_str(); }
  std::u16string print() override { return u"#" + s_; }

 private:
  std::u16string s_;
};

// A bitmap value; the host bitmap is not owned (MAXScript's bitmap values share the host's).
class MAXBitmap : public Value {
 public:
  explicit MAXBitmap(Bitmap* bm) : Value(kBitmap), bm(bm) {}
  Bitmap* to_bitmap() override { return bm; }
  std::u16string print() override { return u"BitMap"; }
  Bitmap* bm;
};

// A function-published interface as a value.
class FPInterfaceValue : public Value {
 public:
  explicit FPInterfaceValue(FPInterface* fpi) : Value(kInterface), fpi(fpi) {}
  FPInterface* to_interface() override { return fpi; }
  std::u16string print() override { return u"<Interface>"; }
  FPInterface* fpi;
};

class Array : public Value {
 public:
  Array() : Value(kArray) {}
  void append(Value* v) { items.push_back(v); }
  std::u16string print() override;
  std::vector<Value*> items;
};

extern Value undefined;
extern Value ok;
extern Value unsupplied;
extern Value keyarg_marker;
extern Boolean true_value;
extern Boolean false_value;

inline Value* bool_result(bool b) { return b ? static_cast<Value*>(&true_value) : &false_value; }

// Script errors. what() is the text MAXScript shows.
class MAXScriptException : public std::runtime_error {
 public:
  explicit MAXScriptException(const std::string& what) : std::runtime_error(what) {}
};
class ArgCountError : public MAXScriptException {
 public:
  ArgCountError(const char16_t* fn, int wanted, int got);
  std::u16string function;
  int wanted;
  int got;
};
class ConversionError : public MAXScriptException {
 public:
  ConversionError(Value* v, const char* to);
};
class RuntimeError : public MAXScriptException {
 public:
  explicit RuntimeError(const std::string& what) : MAXScriptException("-- Runtime error: " + what) {}
};
class CompileError : public MAXScriptException {
 public:
  explicit CompileError(const std::string& what) : MAXScriptException("-- Syntax error: " + what) {}
};

typedef Value* (*PrimitiveFn)(Value** arg_list, int count);

// A primitive registered by name for its life (static primitives register when the module
// loads and leave when it unloads).
class Primitive {
 public:
  Primitive(const char16_t* name, PrimitiveFn fn);
  ~Primitive();
  Primitive(const Primitive&) = delete;
  Primitive& operator=(const Primitive&) = delete;
  Value* apply(Value** arg_list, int count) { return fn_(arg_list, count); }
  const char16_t* name() const { return name_.c_str(); }

 private:
  std::u16string name_;
  PrimitiveFn fn_;
};

#define def_visible_primitive(fn, name)        \
  Value* fn##_cf(Value** arg_list, int count); \
  static Primitive fn##_pf(u##name, fn##_cf)

// Argument helpers of primitives. Keyword arguments follow the positional ones in arg_list as
// keyarg_marker, then (Name, value) pairs.
namespace maxscript {
int positionalCount(Value** arg_list, int count);
Value* keyArg(Value** arg_list, int count, const char16_t* name);
}  // namespace maxscript

#define check_arg_count(fn, n, cnt) \
  if ((cnt) != (n)) throw ArgCountError(u## #fn, (n), (cnt))
#define count_with_keys() maxscript::positionalCount(arg_list, count)
#define check_arg_count_with_keys(fn, n, cnt)             \
  if (maxscript::positionalCount(arg_list, (cnt)) != (n)) \
  throw ArgCountError(u## #fn, (n), maxscript::positionalCount(arg_list, (cnt)))
#define key_arg(key) maxscript::keyArg(arg_list, count, u## #key)
#define key_arg_or_default(key, def) (key_arg(key) == &unsupplied ? static_cast<Value*>(def) : key_arg(key))

// Streams and the parser: Parser::compile_all turns a StringStream's text into code whose
// eval() runs it.
class CharStream : public Value {
 public:
  CharStream() : Value(kStream) {}
  virtual std::u16string text() = 0;
};

class StringStream : public CharStream {
 public:
  explicit StringStream(const char16_t* s) : s_(s ? s : u"") {}
  std::u16string text() override { return s_; }
  const char16_t* to_string() override { return s_.c_str(); }

 private:
  std::u16string s_;
};

class Parser {
 public:
  explicit Parser(CharStream* errout = nullptr) : errout_(errout) {}
  // Throws CompileError on text outside the evaluator's grammar.
  Value* compile_all(CharStream* stream);

 private:
  CharStream* errout_;
};

// The per-thread evaluation context a host thread sets up before it runs script code.
class ScopedMaxScriptEvaluationContext {
 public:
  ScopedMaxScriptEvaluationContext();
  ~ScopedMaxScriptEvaluationContext();
  ScopedMaxScriptEvaluationContext(const ScopedMaxScriptEvaluationContext&) = delete;
  ScopedMaxScriptEvaluationContext& operator=(const ScopedMaxScriptEvaluationContext&) = delete;
};

class FPValue;
// Runs a script (the evaluator's grammar) on the calling thread. Errors are reported in the
// result (FALSE) and, unless quietErrors, in the host log. The script is recorded.
BOOL ExecuteMAXScriptScript(const char16_t* script, BOOL quietErrors = FALSE, FPValue* result = nullptr);

// The stand-in's registry and recorder.
namespace MaxScript {
using Function = std::function<Value*(Value** arg_list, int count)>;

Primitive* findPrimitive(const char16_t* name);
std::vector<std::u16string> primitiveNames();
// Calls a primitive (or a global function) by name; throws RuntimeError when there is none.
Value* call(const char16_t* name, std::vector<Value*> args);
// Global functions and values that scripts can use (as a user's script would define them).
void defineFunction(const char16_t* name, Function fn);
void defineGlobal(const char16_t* name, Value* value);
void undefine(const char16_t* name);
// undefined when there is no such global.
Value* global(const char16_t* name);

struct Run {
  std::u16string script;
  bool succeeded;
  std::string error;  // empty on success
};
// Every script run through ExecuteMAXScriptScript or compiled code, in order.
std::vector<Run> runs();
// Makes every script run take at least this long (a slow user script).
void setScriptDelayMs(int ms);
// Live evaluation contexts on the calling thread.
int contextDepth();
// Values on the script heap (static values such as undefined are not).
size_t heapSize();
bool onHeap(const Value* v);
// Frees every heap value. Pointers to them become invalid.
void collectGarbage();
// Drops globals, the run history and the heap; primitives stay registered.
void reset();
}  // namespace MaxScript
