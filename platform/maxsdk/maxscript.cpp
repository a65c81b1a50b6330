// MAXScript stand-in: the value heap, the primitive and global registries, and the evaluator.
#include "platform/maxsdk/maxscript.h"

#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/renderlog.h"
#include "platform/maxsdk/wideformat.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

// All of the interpreter's shared state, guarded by one lock. The lock is recursive because lookup
// allocates a FunctionValue while holding it, and Value::operator new takes it again.
struct Registry {
  std::recursive_mutex lock;
  std::map<std::u16string, Primitive*> primitives;
  // Entries may point at heap values or at static ones such as undefined. defineGlobal stores no
  // null here, so readers use an entry without checking it.
  std::map<std::u16string, Value*> globals;
  // Addresses handed out by Value::operator new and not yet deleted. Static values are not listed,
  // which is how onHeap and collectGarbage tell the two apart.
  std::unordered_set<void*> heap;
  std::vector<MaxScript::Run> runs;
  int delayMs = 0;
};

Registry& reg() {
  static Registry* r = new Registry;  // outlives static primitives that unregister at exit
  return *r;
}

// Counted per thread, so a context opened on one thread does not show in contextDepth on another.
thread_local int tContextDepth = 0;

std::string narrow(const std::u16string& s) { return maxsdk::utf16ToUtf8(s); }

}  // namespace

// Records the raw address before the constructor runs, so a value of any derived class made with
// plain new is tracked without doing anything itself.
void* Value::operator new(size_t size) {
  void* p = ::operator new(size);
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.heap.insert(p);
  return p;
}

// The address leaves the set before the memory is freed. In the other order another thread could
// be given the same address by new, and this erase would then drop its fresh entry.
void Value::operator delete(void* p) {
  if (!p) return;
  {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    r.heap.erase(p);
  }
  ::operator delete(p);
}

static std::string kindName(Value::Kind k) {
  switch (k) {
    case Value::kUndefined: return "undefined";
    case Value::kOk: return "OK";
    case Value::kUnsupplied: return "unsupplied";
    case Value::kBoolean: return "BooleanClass";
    case Value::kInteger: return "Integer";
    case Value::kFloat: return "Float";
    case Value::kString: return "String";
    case Value::kName: return "Name";
    case Value::kBitmap: return "BitMap";
    case Value::kInterface: return "Interface";
    case Value::kArray: return "Array";
    case Value::kFunction: return "Function";
    default: return "Value";
  }
}

// The base conversions throw, so a derived class overrides just those it can satisfy. The error
// text comes from the virtual print of the value that failed.
int Value::to_int() { throw ConversionError(this, "Integer"); }
float Value::to_float() { throw ConversionError(this, "Float"); }
BOOL Value::to_bool() { throw ConversionError(this, "BooleanClass"); }
const char16_t* Value::to_string() { throw ConversionError(this, "String"); }
Bitmap* Value::to_bitmap() { throw ConversionError(this, "BitMap"); }
FPInterface* Value::to_interface() { throw ConversionError(this, "Interface"); }

std::u16string Value::print() {
  switch (kind_) {
    case kUndefined: return u"undefined";
    case kOk: return u"OK";
    case kUnsupplied: return u"unsupplied";
    default: return maxsdk::utf8ToUtf16(kindName(kind_));
  }
}

std::u16string Integer::print() { return maxsdk::utf8ToUtf16(std::to_string(v_)); }

std::u16string Float::print() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v_));
  std::string s = buf;
  // %g drops the point from whole numbers, so 2 prints as "2" and gets ".0" to stay distinct from
  // an Integer. 0.5 and 1e+06 already contain a point or an exponent and are left alone.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return maxsdk::utf8ToUtf16(s);
}

std::u16string Array::print() {
  std::u16string s = u"#(";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += u", ";
    // Nested arrays print through the same call, and a null item prints as undefined: #(1, 2.0,
    // undefined).
    s += items[i] ? items[i]->print() : u"undefined";
  }
  return s + u")";
}

// These shared values have static storage, so they bypass Value::operator new and collectGarbage
// does not delete them. Code compares them by address, so do not make copies to stand for them.
Value undefined(Value::kUndefined);
Value ok(Value::kOk);
Value unsupplied(Value::kUnsupplied);
Value keyarg_marker(Value::kKeyArgMarker);
Boolean true_value(true);
Boolean false_value(false);

ArgCountError::ArgCountError(const char16_t* fn, int wanted, int got)
    : MAXScriptException("-- Argument count error: " + narrow(fn ? fn : u"") + " wanted " + std::to_string(wanted) +
                         ", got " + std::to_string(got)),
      function(fn ? fn : u""),
      wanted(wanted),
      got(got) {}

ConversionError::ConversionError(Value* v, const char* to)
    : MAXScriptException("-- Unable to convert: " + narrow(v ? v->print() : u"undefined") + " to type: " + to) {}

// A callable global: a primitive or a function defined through MaxScript::defineFunction.
class FunctionValue : public Value {
 public:
  // applyFunction casts to this class on the strength of kFunction alone, so no other class may
  // use that kind.
  FunctionValue(std::u16string name, MaxScript::Function fn)
      : Value(kFunction), name(std::move(name)), fn(std::move(fn)) {}
  std::u16string print() override { return u"fn " + name; }
  std::u16string name;
  MaxScript::Function fn;
};

// Registers itself under its name. A later primitive with the same name takes over the entry.
Primitive::Primitive(const char16_t* name, PrimitiveFn fn) : name_(name ? name : u""), fn_(fn) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.primitives[name_] = this;
}

Primitive::~Primitive() {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  auto it = r.primitives.find(name_);
  // The entry goes only if it still points here. If A and then B registered under one name,
  // destroying A must leave B callable.
  if (it != r.primitives.end() && it->second == this) r.primitives.erase(it);
}

namespace maxscript {

// The marker splits positional from keyword arguments. For [1, 2, marker, a, 3] with count 5 the
// result is 2; without a marker it is the whole count.
int positionalCount(Value** arg_list, int count) {
  for (int i = 0; i < count; ++i)
    if (arg_list[i] == &keyarg_marker) return i;
  return count;
}

Value* keyArg(Value** arg_list, int count, const char16_t* name) {
  // Starts just past the marker, where names and values alternate: in [1, 2, marker, a, 3] the
  // name is at 3 and its value at 4. Without a marker this is count + 1 and the loop does not run.
  // The first match wins, and a name with no value after it is ignored.
  int i = positionalCount(arg_list, count) + 1;
  for (; i + 1 < count; i += 2) {
    Value* key = arg_list[i];
    if (key && key->kind() == Value::kName && std::u16string(key->to_string()) == name) return arg_list[i + 1];
  }
  return &unsupplied;
}

}  // namespace maxscript

// ---- Evaluator ----------------------------------------------------------------------------

namespace {

// One tree node for all syntax forms; type decides which of the other fields count. It has no
// default, so whoever makes a node must set it.
struct Node {
  enum Type { kLiteral, kGlobal, kCall, kCompare, kIf } type;
  Value* literal = nullptr;                                            // kLiteral (a heap value kept alive by the code)
  std::u16string name;                                                 // kGlobal, kCall
  std::vector<std::unique_ptr<Node>> args;                             // kCall positionals
  std::vector<std::pair<std::u16string, std::unique_ptr<Node>>> keys;  // kCall keywords
  bool notEqual = false;                                               // kCompare
  std::unique_ptr<Node> a, b, c;  // kCompare (a, b), kIf (a = condition, b = then, c = else)
};

bool sameValue(Value* x, Value* y) {
  if (x == y) return true;
  if (!x || !y) return false;
  auto k = [](Value* v) { return v->kind(); };
  // Numbers of either kind compare as floats, so 1 equals 1.0. This has to come before the test
  // for equal kinds, which would reject the mix.
  if ((k(x) == Value::kInteger || k(x) == Value::kFloat) && (k(y) == Value::kInteger || k(y) == Value::kFloat))
    return x->to_float() == y->to_float();
  if (k(x) != k(y)) return false;
  switch (k(x)) {
    case Value::kBoolean: return x->to_bool() == y->to_bool();
    case Value::kString:
    case Value::kName: return std::u16string(x->to_string()) == y->to_string();
    case Value::kUndefined:
    case Value::kOk:
    case Value::kUnsupplied: return true;
    // Arrays, functions and other objects are equal only when they are the same object, which the
    // first test has already settled.
    default: return false;
  }
}

Value* lookup(const std::u16string& name) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  auto it = r.globals.find(name);
  // A global hides a primitive of the same name, which lets defineFunction replace a built-in
  // until undefine removes the global.
  if (it != r.globals.end()) return it->second;
  auto p = r.primitives.find(name);
  if (p != r.primitives.end()) {
    Primitive* prim = p->second;
    // Each lookup wraps the primitive in a new heap value, so two lookups of one primitive are not
    // equal under sameValue. The wrapper holds a plain pointer, so the primitive must outlive it.
    return new FunctionValue(name, [prim](Value** a, int n) { return prim->apply(a, n); });
  }
  return &undefined;
}

// Callers look the function up first and hold no registry lock here, so a function may run long or
// call back into the interpreter. With no arguments it receives a null array and count 0, and a
// null result becomes undefined.
Value* applyFunction(const std::u16string& name, Value* fn, std::vector<Value*>& args) {
  if (!fn || fn->kind() != Value::kFunction)
    throw RuntimeError("Type error: Call needs function or class, got: " + narrow(fn ? fn->print() : u"undefined") +
                       " (" + narrow(name) + ")");
  Value* result =
      static_cast<FunctionValue*>(fn)->fn(args.empty() ? nullptr : args.data(), static_cast<int>(args.size()));
  return result ? result : &undefined;
}

Value* evalNode(const Node& n) {
  switch (n.type) {
    case Node::kLiteral: return n.literal;
    case Node::kGlobal: return lookup(n.name);
    case Node::kCall: {
      std::vector<Value*> args;
      for (const auto& a : n.args) args.push_back(evalNode(*a));
      if (!n.keys.empty()) {
        // Builds the layout that positionalCount and keyArg read: f 1 a:2 passes [1, marker, Name
        // a, 2]. The marker is left out when there are no keywords.
        args.push_back(&keyarg_marker);
        for (const auto& k : n.keys) {
          args.push_back(new Name(k.first.c_str()));
          args.push_back(evalNode(*k.second));
        }
      }
      // The name is looked up after the arguments have been evaluated, so an argument that
      // redefines the function affects this very call.
      return applyFunction(n.name, lookup(n.name), args);
    }
    case Node::kCompare: {
      bool same = sameValue(evalNode(*n.a), evalNode(*n.b));
      return bool_result(n.notEqual ? !same : same);
    }
    case Node::kIf: {
      Value* cond = evalNode(*n.a);
      // Only the chosen branch is evaluated. A condition that cannot convert to a boolean throws,
      // and a false condition without an else gives undefined.
      if (cond->to_bool()) return evalNode(*n.b);
      return n.c ? evalNode(*n.c) : &undefined;
    }
  }
  return &undefined;
}

// A compiled script. The nodes are owned and die with it, but the literals are plain pointers and
// stay on the heap until collectGarbage.
class Code : public Value {
 public:
  Code(std::u16string source, std::vector<std::unique_ptr<Node>> statements, std::vector<Value*> literals)
      : Value(kCode), source(std::move(source)), statements(std::move(statements)), literals(std::move(literals)) {}
  Value* eval() override {
    // A script with no statements, such as an empty or comment-only text, yields ok. Otherwise the
    // last statement's value is the result, and an exception skips the statements after it.
    Value* last = &ok;
    for (const auto& s : statements) last = evalNode(*s);
    return last;
  }
  std::u16string source;
  std::vector<std::unique_ptr<Node>> statements;
  std::vector<Value*> literals;
};

// Tokens: identifiers (keywords included), numbers, strings, and the punctuation ( ) : ; != ==.
struct Token {
  enum Type { kIdent, kInt, kFloat, kString, kPunct, kEnd } type;
  std::u16string text;
  // Line breaks produce no token of their own. This flag lets the parser end a call or a statement
  // at the end of a line.
  bool newlineBefore = false;
};

std::vector<Token> tokenize(const std::u16string& s) {
  std::vector<Token> out;
  size_t i = 0;
  bool newline = false;
  auto isIdent = [](char16_t c, bool first) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (!first && c >= u'0' && c <= u'9');
  };
  while (i < s.size()) {
    char16_t c = s[i];
    if (c == u'\n' || c == u'\r') {
      newline = true;
      ++i;
      continue;
    }
    if (c == u' ' || c == u'\t') {
      ++i;
      continue;
    }
    if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {  // comment to the end of the line
      while (i < s.size() && s[i] != u'\n') ++i;
      // The line feed itself is not consumed, so the next pass still sets the newline flag and a
      // trailing comment does not join two statements.
      continue;
    }
    Token t;
    t.newlineBefore = newline;
    newline = false;
    if (isIdent(c, true)) {
      size_t j = i;
      while (j < s.size() && isIdent(s[j], false)) ++j;
      t.type = Token::kIdent;
      t.text = s.substr(i, j - i);
      i = j;
    } else if ((c >= u'0' && c <= u'9') || (c == u'-' && i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9') ||
               (c == u'.' && i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9')) {
      // Skips the first character, which may be a minus sign or a point. A minus right before a
      // digit belongs to the number, so f -1 passes -1 as an argument.
      size_t j = i + 1;
      bool isFloat = c == u'.';
      while (j < s.size() && ((s[j] >= u'0' && s[j] <= u'9') || s[j] == u'.' || s[j] == u'e' || s[j] == u'E')) {
        // A point or an exponent makes it a float: 5 is an integer, while 5., .5 and 1e3 are
        // floats.
        if (s[j] == u'.' || s[j] == u'e' || s[j] == u'E') isFloat = true;
        ++j;
      }
      t.type = isFloat ? Token::kFloat : Token::kInt;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == u'"') {
      std::u16string text;
      size_t j = i + 1;
      for (; j < s.size() && s[j] != u'"'; ++j) {
        if (s[j] == u'\\' && j + 1 < s.size()) {
          ++j;
          text.push_back(s[j] == u'n' ? u'\n' : (s[j] == u't' ? u'\t' : s[j]));
        } else {
          text.push_back(s[j]);
        }
      }
      if (j >= s.size()) throw CompileError("unterminated string");
      t.type = Token::kString;
      t.text = text;
      i = j + 1;
    } else if ((c == u'!' || c == u'=') && i + 1 < s.size() && s[i + 1] == u'=') {
      // Only the two-character forms are tokens. A lone = or ! reaches the error below, so the
      // accepted language has no assignment.
      t.type = Token::kPunct;
      t.text = s.substr(i, 2);
      i += 2;
    } else if (c == u'(' || c == u')' || c == u':' || c == u';') {
      t.type = Token::kPunct;
      t.text = std::u16string(1, c);
      ++i;
    } else {
      throw CompileError("unexpected character '" + narrow(std::u16string(1, c)) + "'");
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.type = Token::kEnd;
  // The end counts as starting a new line, so the argument loop stops at it without a separate
  // test.
  end.newlineBefore = true;
  out.push_back(end);
  return out;
}

// Recursive descent: statement, expression, callOrOperand, operand, and back to statement inside
// parentheses. The token list must end with kEnd, since peek keeps returning the last token once
// the position passes it.
class ParserImpl {
 public:
  ParserImpl(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  std::vector<std::unique_ptr<Node>> script() {
    std::vector<std::unique_ptr<Node>> out;
    while (peek().type != Token::kEnd) {
      if (isPunct(u";")) {
        ++pos_;
        continue;
      }
      out.push_back(statement());
      // Two statements on one line need a semicolon between them, so "1 2" fails at the 2.
      if (!(peek().type == Token::kEnd || peek().newlineBefore || isPunct(u";")))
        throw CompileError("unexpected '" + narrow(peek().text) + "'");
    }
    return out;
  }

  // Heap values made for constants; compile_all moves them into the Code after parsing.
  std::vector<Value*> literals;

 private:
  const Token& peek(size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool isPunct(const char16_t* p, size_t ahead = 0) const {
    return peek(ahead).type == Token::kPunct && peek(ahead).text == p;
  }
  bool isWord(const char16_t* w) const { return peek().type == Token::kIdent && peek().text == w; }
  void expect(const char16_t* p) {
    if (!isPunct(p)) throw CompileError("expected '" + narrow(p) + "'");
    ++pos_;
  }

  // An if is recognised only here, at the start of a statement or a parenthesis. Its branches are
  // expressions, so a nested if needs parentheses. Line breaks are not checked, so then and else
  // may stand on later lines.
  std::unique_ptr<Node> statement() {
    if (isWord(u"if")) {
      ++pos_;
      auto n = std::make_unique<Node>();
      n->type = Node::kIf;
      n->a = expression();
      if (!isWord(u"then")) throw CompileError("expected 'then'");
      ++pos_;
      n->b = expression();
      if (isWord(u"else")) {
        ++pos_;
        n->c = expression();
      }
      return n;
    }
    return expression();
  }

  // A call or an operand, optionally compared with another.
  std::unique_ptr<Node> expression() {
    std::unique_ptr<Node> left = callOrOperand();
    // Calls bind tighter than comparison: f 1 == 2 compares the result of f 1 with 2. Just one
    // comparison is taken, so a == b == c is rejected at the second operator unless parenthesised.
    if (isPunct(u"!=") || isPunct(u"==")) {
      auto n = std::make_unique<Node>();
      n->type = Node::kCompare;
      n->notEqual = peek().text == u"!=";
      ++pos_;
      n->a = std::move(left);
      n->b = callOrOperand();
      return n;
    }
    return left;
  }

  bool startsOperand(size_t ahead = 0) const {
    const Token& t = peek(ahead);
    // Applies only when looking past the current token. For the current one the argument loop
    // checks the line break itself, and the first token of a line must still be able to start an
    // operand.
    if (t.newlineBefore && ahead > 0) return false;
    if (t.type == Token::kInt || t.type == Token::kFloat || t.type == Token::kString) return true;
    if (t.type == Token::kPunct) return t.text == u"(";
    // These words end an argument list, so in "if f 1 then 2" the call takes only the 1.
    if (t.type == Token::kIdent) return t.text != u"then" && t.text != u"else" && t.text != u"if";
    return false;
  }

  std::unique_ptr<Node> callOrOperand() {
    if (peek().type == Token::kIdent && !isKeywordValue(peek().text)) {
      std::u16string name = peek().text;
      // name() is a call without arguments.
      if (isPunct(u"(", 1) && isPunct(u")", 2) && !peek(1).newlineBefore) {
        // Tested before the argument case because "(" also starts an operand, and empty
        // parentheses would fail there.
        pos_ += 3;
        auto n = std::make_unique<Node>();
        n->type = Node::kCall;
        n->name = name;
        return n;
      }
      // name followed by arguments on the same line is a call.
      if (startsOperand(1) || (peek(1).type == Token::kIdent && isPunct(u":", 2))) {
        ++pos_;
        auto n = std::make_unique<Node>();
        n->type = Node::kCall;
        n->name = name;
        // Arguments are operands, not calls: f g 1 passes g and 1 to f, and f (g 1) is needed to
        // pass the result of g.
        while (!peek().newlineBefore && (startsOperand() || (peek().type == Token::kIdent && isPunct(u":", 1)))) {
          // The keyword form is tested first, since its name would otherwise be read as a
          // positional argument.
          if (peek().type == Token::kIdent && isPunct(u":", 1)) {
            std::u16string key = peek().text;
            pos_ += 2;
            n->keys.emplace_back(key, operand());
          } else {
            // Keeps the argument layout valid, where all positionals stand before the marker.
            if (!n->keys.empty()) throw CompileError("positional argument after keyword argument");
            n->args.push_back(operand());
          }
        }
        return n;
      }
    }
    // A name with nothing after it is not called; it evaluates to the global, so f alone gives the
    // function and f() its result.
    return operand();
  }

  // Keep this list in step with the words operand turns into constants; a word missing here could
  // be parsed as a function name.
  static bool isKeywordValue(const std::u16string& w) {
    return w == u"true" || w == u"false" || w == u"undefined" || w == u"ok" || w == u"unsupplied";
  }

  std::unique_ptr<Node> literal(Value* v) {
    auto n = std::make_unique<Node>();
    n->type = Node::kLiteral;
    n->literal = v;
    // Shared constants such as true_value are static and need no tracking, so only heap values are
    // listed.
    if (MaxScript::onHeap(v)) literals.push_back(v);
    return n;
  }

  std::unique_ptr<Node> operand() {
    const Token t = peek();
    ++pos_;
    switch (t.type) {
      case Token::kInt: return literal(new Integer(std::atoi(narrow(t.text).c_str())));
      case Token::kFloat: return literal(new Float(static_cast<float>(std::atof(narrow(t.text).c_str()))));
      case Token::kString: return literal(new String(t.text.c_str()));
      case Token::kPunct:
        if (t.text == u"(") {
          // Parentheses hold exactly one statement, which may be an if; (a; b) fails at the
          // semicolon.
          auto inner = statement();
          expect(u")");
          return inner;
        }
        throw CompileError("unexpected '" + narrow(t.text) + "'");
      case Token::kIdent:
        if (t.text == u"true") return literal(&true_value);
        if (t.text == u"false") return literal(&false_value);
        if (t.text == u"undefined") return literal(&undefined);
        if (t.text == u"ok") return literal(&ok);
        if (t.text == u"unsupplied") return literal(&unsupplied);
        {
          auto n = std::make_unique<Node>();
          n->type = Node::kGlobal;
          n->name = t.text;
          return n;
        }
      case Token::kEnd: break;
    }
    throw CompileError("unexpected end of script");
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

void record(const std::u16string& script, bool succeeded, const std::string& error) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.runs.push_back({script, succeeded, error});
}

void scriptDelay() {
  int ms;
  {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Copied under the lock, with the sleep outside it, so other threads can use the registry
    // during the delay.
    ms = r.delayMs;
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// A null stream compiles as an empty script. The returned Code is a heap value that the caller
// deletes or leaves to collectGarbage; syntax errors are thrown.
Value* Parser::compile_all(CharStream* stream) {
  std::u16string text = stream ? stream->text() : std::u16string();
  ParserImpl p(tokenize(text));
  auto statements = p.script();
  return new Code(text, std::move(statements), std::move(p.literals));
}

ScopedMaxScriptEvaluationContext::ScopedMaxScriptEvaluationContext() { ++tContextDepth; }
ScopedMaxScriptEvaluationContext::~ScopedMaxScriptEvaluationContext() { --tContextDepth; }

// Runs compiled or uncompiled script text, recording it; the result or null on error.
static Value* runScript(const std::u16string& text, std::string* error) {
  scriptDelay();
  try {
    StringStream ss(text.c_str());
    Parser parser;
    Value* code = parser.compile_all(&ss);
    Value* result = code->eval();
    delete code;  // its literals stay on the heap: the result may be one of them
    // Recorded after evaluation, so a run started by a function inside this script appears earlier
    // in the list than this one.
    record(text, true, std::string());
    return result;
  } catch (const MAXScriptException& e) {
    *error = e.what();
  } catch (const std::exception& e) {
    *error = std::string("-- Unknown system exception: ") + e.what();
  }
  record(text, false, *error);
  return nullptr;
}

// The script's result as a typed value (void for values without an FPValue form).
static void toFPValue(Value* v, FPValue& out) {
  switch (v->kind()) {
    case Value::kInteger: out.LoadInt(v->to_int()); break;
    case Value::kFloat: out.LoadFloat(v->to_float()); break;
    case Value::kBoolean: out.LoadBool(v->to_bool() != 0); break;
    case Value::kString:
    case Value::kName: out.LoadString(v->to_string()); break;
    case Value::kInterface: out.LoadInterface(v->to_interface()); break;
    // Values such as undefined, ok, arrays and functions end up here.
    default: out.Free(); break;
  }
}

// A null script runs as an empty one and succeeds. On failure the result is not touched, and the
// error is logged unless quietErrors is set.
BOOL ExecuteMAXScriptScript(const char16_t* script, BOOL quietErrors, FPValue* result) {
  ScopedMaxScriptEvaluationContext context;
  std::string error;
  Value* v = runScript(script ? script : u"", &error);
  if (!v) {
    // The error goes in as an argument rather than as the format, because it can quote script text
    // containing percent signs.
    if (!quietErrors) TheLog()->LogEntry(SYSLOG_ERROR, FALSE, u"MAXScript", u"%hs", error.c_str());
    return FALSE;
  }
  if (result) toFPValue(v, *result);
  return TRUE;
}

namespace MaxScript {

// Looks at primitives only, even when a global hides the name. The pointer is not owned and lasts
// as long as the primitive does.
Primitive* findPrimitive(const char16_t* name) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  auto it = r.primitives.find(name ? name : u"");
  return it == r.primitives.end() ? nullptr : it->second;
}

std::vector<std::u16string> primitiveNames() {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  std::vector<std::u16string> out;
  for (const auto& p : r.primitives) out.push_back(p.first);
  return out;
}

// Unlike ExecuteMAXScriptScript, this records no run, applies no delay and lets exceptions reach
// the caller. To pass keywords, the caller puts keyarg_marker and the name and value pairs into
// args.
Value* call(const char16_t* name, std::vector<Value*> args) {
  std::u16string n = name ? name : u"";
  Value* fn = lookup(n);
  if (fn->kind() != Value::kFunction) throw RuntimeError("No such function: " + narrow(n));
  return applyFunction(n, fn, args);
}

void defineFunction(const char16_t* name, Function fn) {
  std::u16string n = name ? name : u"";
  Value* v = new FunctionValue(n, std::move(fn));
  defineGlobal(n.c_str(), v);
}

void defineGlobal(const char16_t* name, Value* value) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  // A null value is stored as undefined, which still hides a primitive of that name. A replaced
  // heap value is not deleted here but left to collectGarbage.
  r.globals[name ? name : u""] = value ? value : &undefined;
}

void undefine(const char16_t* name) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.globals.erase(name ? name : u"");
}

// Primitives are not consulted, so a name known only as a primitive gives undefined here although
// a script could call it.
Value* global(const char16_t* name) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  auto it = r.globals.find(name ? name : u"");
  return it == r.globals.end() ? &undefined : it->second;
}

std::vector<Run> runs() {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  return r.runs;
}

void setScriptDelayMs(int ms) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  r.delayMs = ms;
}

int contextDepth() { return tContextDepth; }

size_t heapSize() {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  return r.heap.size();
}

bool onHeap(const Value* v) {
  Registry& r = reg();
  std::lock_guard<std::recursive_mutex> g(r.lock);
  // Compares the address without reading through it, so this may be asked about a value that has
  // already been deleted.
  return r.heap.count(const_cast<Value*>(v)) != 0;
}

// Deletes heap values that are not themselves globals, including results returned by earlier runs.
// Call it only when no script is running and no such pointer is still needed.
void collectGarbage() {
  std::unordered_set<void*> heap;
  {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Globals on the heap are roots and stay alive.
    std::unordered_set<void*> roots;
    for (const auto& gl : r.globals)
      if (r.heap.count(gl.second)) roots.insert(gl.second);
    for (void* p : roots) r.heap.erase(p);
    // The doomed set is moved out before anything is deleted. Each delete erases its address from
    // the registry's set, which would break a loop running over that same set.
    heap.swap(r.heap);
    r.heap = std::move(roots);
  }
  // The recorded address is the start of the whole object, so this cast requires Value to sit at
  // the start of every derived class.
  for (void* p : heap) delete static_cast<Value*>(p);
}

void reset() {
  {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Clearing the globals first leaves collectGarbage without roots, so it deletes their values
    // too. Primitives stay registered, as they belong to their static objects.
    r.globals.clear();
    r.runs.clear();
    r.delayMs = 0;
  }
  collectGarbage();
}

}  // namespace MaxScript
