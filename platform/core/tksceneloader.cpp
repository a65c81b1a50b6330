// Reading tkscene files into a plugin scene.
#include "platform/core/tksceneloader.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/core/paramdecl.h"

namespace TUtils {

namespace {

// A cursor over one line of text.
class LineReader {
 public:
  explicit LineReader(std::string_view s) : s_(s) {}

  // i_ equal to the size means the whole line is used up; parsers check this last so that trailing
  // text makes the line fail.
  bool atEnd() const { return i_ >= s_.size(); }
  // The '\0' at the end matches none of the characters the parsers ask for, so take() needs no
  // bounds check of its own.
  char peek() const { return atEnd() ? '\0' : s_[i_]; }
  // Moves only on a match, so a caller can try one form after another from the same place.
  bool take(char c) {
    if (peek() != c) return false;
    i_++;
    return true;
  }
  // Leaves the cursor alone on a mismatch. The whole word has to match: "null" is not taken from
  // "nullable".
  bool takeWord(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    // A word ends at a delimiter.
    const size_t end = i_ + w.size();
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    if (end < s_.size() && (isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) return false;
    i_ = end;
    return true;
  }
  void skipSpaces() {
    while (peek() == ' ') i_++;
  }
  // Lets value() look ahead for the kind word without moving the cursor.
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }

  // Reads the longest number at the cursor and leaves what follows to the caller: from "1 2)" it
  // takes 1 and leaves " 2)". from_chars ignores the locale, so the decimal point is '.'
  // everywhere, and a number out of double's range fails.
  bool number(double& out) {
    const char* b = s_.data() + i_;
    const char* e = s_.data() + s_.size();
    // from_chars takes no leading '+'; printf writes none.
    auto r = std::from_chars(b, e, out);
    if (r.ec != std::errc() || r.ptr == b) return false;
    i_ += static_cast<size_t>(r.ptr - b);
    return true;
  }
  // Stops at the first character that is not part of an integer: "2.5" gives 2 and leaves ".5",
  // which the caller's end check then refuses. A value too large for int fails.
  bool integer(int& out) {
    const char* b = s_.data() + i_;
    auto r = std::from_chars(b, s_.data() + s_.size(), out);
    if (r.ec != std::errc() || r.ptr == b) return false;
    i_ += static_cast<size_t>(r.ptr - b);
    return true;
  }
  // A quoted text with the dump's escapes.
  bool quoted(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    while (!atEnd()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character of the line has nothing to escape.
      if (atEnd()) return false;
      c = s_[i_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '"':
        case '\\': out += c; break;
        case 'x': {
          if (i_ + 2 > s_.size()) return false;
          unsigned v = 0;
          auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 2, v, 16);
          // from_chars may stop early, so the end pointer is checked too: "\x0a" gives byte 10,
          // while "\x4g" stops after one digit and fails.
          if (r.ec != std::errc() || r.ptr != s_.data() + i_ + 2) return false;
          out += static_cast<char>(v);
          i_ += 2;
          break;
        }
        default: return false;
      }
    }
    // The line ran out before the closing quote; a line break inside a text has to be written as
    // \n.
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Matches the file's word against paramTypeName, so the two can't drift apart. A new kind needs an
// entry in this table and a branch in element().
TeskParameterType kindOf(std::string_view word) {
  static constexpr TeskParameterType kinds[] = {kParamInt,       kParamFloat,  kParamDouble, kParamBool,
                                                kParamVector,    kParamColor,  kParamAColor, kParamMatrix,
                                                kParamTransform, kParamString, kParamPlugin, kParamList};
  for (TeskParameterType t : kinds)
    if (word == paramTypeName(t)) return t;
  // Here none means "no such kind", which value() treats as an error; the word "none" itself is
  // handled there before this is called.
  return kParamNone;
}

// "(a b c)" of n numbers.
bool tuple(LineReader& in, int n, std::vector<double>& out) {
  if (!in.take('(')) return false;
  for (int k = 0; k < n; k++) {
    if (k && !in.take(' ')) return false;
    double v;
    if (!in.number(v)) return false;
    out.push_back(v);
  }
  return in.take(')');
}

// One element of type t appended to v.
bool element(LineReader& in, TeskParameterType t, TksceneValue& v) {
  switch (t) {
    case kParamInt:
    case kParamFloat:
    case kParamDouble: {
      double x;
      if (!in.number(x)) return false;
      v.numbers.push_back(x);
      return true;
    }
    case kParamBool:
      if (in.takeWord("true")) {
        v.numbers.push_back(1.0);
        return true;
      }
      if (!in.takeWord("false")) return false;
      v.numbers.push_back(0.0);
      return true;
    case kParamVector:
    case kParamColor:
    case kParamAColor: return tuple(in, tksceneComponents(t), v.numbers);
    case kParamMatrix:
    case kParamTransform: {
      if (!in.take('(')) return false;
      for (int c = 0; c < 3; c++) {
        if (c && !in.take(' ')) return false;
        if (!tuple(in, 3, v.numbers)) return false;
      }
      if (!in.take(')')) return false;
      // A matrix ends here with 9 numbers. A transform goes on with its offset, so numbers 0 to 8
      // are the columns and 9 to 11 the offset, as getTransform() expects.
      return t == kParamMatrix || (in.take(' ') && tuple(in, 3, v.numbers));
    }
    case kParamString:
    case kParamPlugin: {
      std::string text, output;
      bool null = false;
      // Only the bare word is null; the quoted text "null" is an ordinary string.
      if (in.takeWord("null")) {
        null = true;
      } else if (t == kParamPlugin && in.take('<')) {
        // A plugin the written scene did not hold reads as none.
        if (!in.takeWord("not") || !in.take(' ') || !in.takeWord("in") || !in.take(' ') || !in.takeWord("scene") ||
            !in.take('>'))
          return false;
        null = true;
      } else {
        if (!in.quoted(text)) return false;
        // The output name is optional: without a colon, output stays empty, which getObject()
        // reports as no output.
        if (t == kParamPlugin && in.take(':') && !in.quoted(output)) return false;
      }
      // The four arrays run in parallel, one entry in each per element, nulls included; resolve()
      // and the getters use one index for all of them. The plugin pointer stays null until build()
      // looks up the name.
      v.texts.push_back(std::move(text));
      v.nulls.push_back(null ? 1 : 0);
      v.outputs.push_back(std::move(output));
      v.plugins.push_back(nullptr);
      return true;
    }
    default: return false;
  }
}

// Declared ahead because listBody() and value() call each other for nested lists.
bool value(LineReader& in, TksceneValue& v, int depth);

// "[...]" of elements of type t (or, for lists of lists, of values).
bool listBody(LineReader& in, TksceneValue& v, int depth) {
  if (!in.take('[')) return false;
  // Set before the elements are read, so "[]" is a list with no elements (a count of 0) and
  // differs from a null list (a count of -1).
  v.isList = true;
  if (in.take(']')) return true;
  while (true) {
    if (v.type == kParamList) {
      TksceneValue item;
      // A bare null item stands for a null list: list [int 5, null] has two items, an int and a
      // null list.
      if (in.takeWord("null")) {
        item.type = kParamList;
        item.isNull = true;
      } else if (!value(in, item, depth + 1)) {
        return false;
      }
      v.items.push_back(std::move(item));
    } else if (!element(in, v.type, v)) {
      return false;
    }
    if (in.take(']')) return true;
    // After a comma another element must follow, so "[1, ]" fails.
    if (!in.take(',') || !in.take(' ')) return false;
  }
}

bool value(LineReader& in, TksceneValue& v, int depth) {
  // The outermost value has depth 0 and each nested list adds one. The limit bounds the recursion,
  // so a deeply nested file fails to parse instead of exhausting the stack.
  if (depth > kTksceneMaxListDepth) return false;
  if (in.takeWord("none")) {
    v.type = kParamNone;
    return true;
  }
  if (in.takeWord("type")) {
    // A value type the writer did not know: kept as none.
    int code;
    v.type = kParamNone;
    // The code is read only to check the form of the line; its number is not kept.
    return in.take(' ') && in.integer(code);
  }
  std::string_view rest = in.rest();
  const size_t space = rest.find(' ');
  const std::string_view word = rest.substr(0, space);
  const TeskParameterType t = kindOf(word);
  // A kind word with nothing after it, such as "int" alone, has no value and fails.
  if (t == kParamNone || space == std::string_view::npos) return false;
  in.takeWord(word);
  in.take(' ');
  v.type = t;
  // For this kind the items are full values with kinds of their own, kept in items. The form "int
  // list [1, 2]" below has one kind for all its elements and keeps them flat in v itself.
  if (t == kParamList) {
    if (in.takeWord("null")) {
      v.isNull = true;
      return true;
    }
    return listBody(in, v, depth);
  }
  if (in.takeWord("list")) return in.take(' ') && listBody(in, v, depth);
  return element(in, t, v);
}

std::string lineError(size_t line, const char* what) { return "line " + std::to_string(line) + ": " + what; }

// Returns false in every case, so a parser can report and leave in one statement. error may be
// null.
bool fail(std::string* error, size_t line, const char* what) {
  if (error) *error = lineError(line, what);
  return false;
}

// "NAME: VALUE" or "NAME@TIME: VALUE" after the two leading spaces.
bool paramLine(std::string_view text, TksceneParamText& out) {
  // The first ": " ends the name, so a later one inside a quoted text belongs to the value.
  const size_t colon = text.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = text.substr(0, colon);
  // The last '@' counts: "a@b@3" is a key of "a@b" at time 3.
  const size_t at = name.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view time = name.substr(at + 1);
    double t;
    auto r = std::from_chars(time.data(), time.data() + time.size(), t);
    // The whole tail must be a number; otherwise the '@' is part of the name and the line is a
    // plain parameter.
    if (r.ec == std::errc() && r.ptr == time.data() + time.size() && !time.empty()) {
      out.isKey = true;
      out.keyTime = t;
      name = name.substr(0, at);
    }
  }
  out.name = std::string(name);
  LineReader in(text.substr(colon + 2));
  // Text left over after a complete value makes the line fail.
  return value(in, out.value, 0) && in.atEnd();
}

}  // namespace

// Goes line by line with two states, outside and inside a frame. Inside, the last frame and its
// last plugin are the ones being filled, so the order of lines decides what belongs to what.
bool parseTkscene(std::string_view text, TksceneDocument& doc, std::string* error) {
  doc.frames.clear();
  doc.parts.clear();
  size_t lineNo = 0, pos = 0;
  bool inFrame = false, headerSeen = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its line break.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    lineNo++;
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comes before the test for empty lines, so the header must be the very first line; a blank
    // line above it fails.
    if (!headerSeen) {
      if (line != "tkscene 1") return fail(error, lineNo, "not a tkscene file (\"tkscene 1\" expected)");
      headerSeen = true;
      continue;
    }
    if (line.empty()) continue;
    if (!inFrame) {
      // Part lines count only before the first frame; a later one is read as a frame line and
      // fails.
      if (doc.frames.empty() && line.substr(0, 5) == "part ") {
        TksceneDocument::Part part;
        LineReader in(line.substr(5));
        if (!in.quoted(part.name) || !in.take(' ') || !in.quoted(part.file) || !in.atEnd())
          return fail(error, lineNo, "a part line (part \"NAME\" \"FILE\") expected");
        doc.parts.push_back(std::move(part));
        continue;
      }
      TksceneFrameText f;
      std::string_view head = line;
      constexpr std::string_view kChanges = " changes";
      // The suffix is cut off first, so both kinds of frame line go through the same sscanf.
      if (head.size() > kChanges.size() && head.substr(head.size() - kChanges.size()) == kChanges) {
        f.changes = true;
        head.remove_suffix(kChanges.size());
      }
      char tail;
      // sscanf needs a terminated string, and head is only a view into the text.
      const std::string copy(head);
      // The fifth conversion succeeds only if something follows the last number, so a result of 4
      // means four values and nothing after them.
      if (std::sscanf(copy.c_str(), "frame %d time %lf interval %lf %lf%c", &f.frame, &f.time, &f.mbStart, &f.mbEnd,
                      &tail) != 4)
        return fail(error, lineNo, "a frame line expected");
      doc.frames.push_back(std::move(f));
      inFrame = true;
      continue;
    }
    // The reference holds for this pass only; a new frame is pushed only while no frame is open.
    TksceneFrameText& frame = doc.frames.back();
    if (line == "end frame") {
      inFrame = false;
      continue;
    }
    if (line.substr(0, 8) == "removed ") {
      std::string name;
      LineReader in(line.substr(8));
      if (!frame.changes || !in.quoted(name) || !in.atEnd())
        return fail(error, lineNo, "a removed line (removed \"NAME\") outside a frame of changes");
      frame.removed.push_back(std::move(name));
      continue;
    }
    // Tested before the plugin line, as only the two leading spaces tell a parameter from a
    // plugin.
    if (line.substr(0, 2) == "  ") {
      if (frame.plugins.empty()) return fail(error, lineNo, "a parameter outside a plugin");
      TksceneParamText p;
      if (!paramLine(line.substr(2), p)) return fail(error, lineNo, "a parameter line that cannot be read");
      frame.plugins.back().params.push_back(std::move(p));
      continue;
    }
    TkscenePluginText plugin;
    // The type is everything before the first space; a line that starts with a single space has no
    // type and fails.
    const size_t space = line.find(' ');
    LineReader in(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
    if (space == 0 || space == std::string_view::npos || !in.quoted(plugin.name) || !in.atEnd())
      return fail(error, lineNo, "a plugin line (TYPE \"NAME\") expected");
    plugin.type = std::string(line.substr(0, space));
    frame.plugins.push_back(std::move(plugin));
  }
  if (!headerSeen) return fail(error, 1, "not a tkscene file (empty)");
  if (inFrame) return fail(error, lineNo, "the file ends inside a frame");
  return true;
}

namespace {

bool readOneFile(const char* fileName, TksceneDocument& doc, std::string* error) {
  FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!f) {
    if (error) *error = std::string("cannot read the tkscene file \"") + (fileName ? fileName : "") + "\"";
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Checked before appending, so text never grows past the limit. A file of exactly the limit is
    // still read.
    if (text.size() + n > kTksceneMaxFileBytes) {
      tooLarge = true;
      break;
    }
    text.append(buf, n);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge || readError) {
    if (error)
      *error = std::string("cannot read the tkscene file \"") + fileName + "\"" + (tooLarge ? " (too large)" : "");
    return false;
  }
  if (!parseTkscene(text, doc, error)) {
    if (error) *error = std::string(fileName) + ": " + *error;
    return false;
  }
  return true;
}

// A part's file names a file beside the main one, nothing else.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool joinTksceneParts(TksceneDocument& doc, TksceneDocument&& part, std::string* error) {
  for (TksceneFrameText& f : part.frames) {
    TksceneFrameText* into = nullptr;
    // With several frames of the same number, the first one takes the part's plugins.
    for (TksceneFrameText& g : doc.frames)
      if (g.frame == f.frame && !into) into = &g;
    if (!into || into->changes != f.changes) {
      if (error) *error = "frame " + std::to_string(f.frame) + " of a part does not match the scene's frames";
      return false;
    }
    // Appended after the plugins already there, so the order of the part lines sets the order of
    // plugins in the frame. Frames joined before a mismatch stay joined.
    for (TkscenePluginText& p : f.plugins) into->plugins.push_back(std::move(p));
    for (std::string& r : f.removed) into->removed.push_back(std::move(r));
  }
  return true;
}

bool readTksceneFile(const char* fileName, TksceneDocument& doc, std::string* error) {
  if (!readOneFile(fileName, doc, error)) return false;
  // A null fileName has already failed in readOneFile(), so it never reaches this constructor.
  const std::string main(fileName);
  const size_t slash = main.find_last_of('/');
  // Keeps the slash: "a/b/main" gives "a/b/", and a bare file name gives an empty folder, so parts
  // are then opened relative to the working directory.
  const std::string folder = slash == std::string::npos ? std::string() : main.substr(0, slash + 1);
  // Joining changes only doc.frames, so the loop over doc.parts stays valid.
  for (const TksceneDocument::Part& part : doc.parts) {
    if (!plainFileName(part.file)) {
      if (error) *error = main + ": the part \"" + part.name + "\" names no plain file (\"" + part.file + "\")";
      return false;
    }
    TksceneDocument partDoc;
    const std::string path = folder + part.file;
    if (!readOneFile(path.c_str(), partDoc, error)) return false;
    if (!partDoc.parts.empty()) {
      if (error) *error = path + ": a part lists parts of its own";
      return false;
    }
    if (!joinTksceneParts(doc, std::move(partDoc), error)) {
      if (error) *error = path + ": " + *error;
      return false;
    }
  }
  return true;
}

// The pointer leads into doc.frames and holds only until that vector changes.
const TksceneFrameText* findTksceneFrame(const TksceneDocument& doc, int frame) {
  if (doc.frames.empty()) return nullptr;
  if (frame < 0) return &doc.frames.front();
  for (const TksceneFrameText& f : doc.frames)
    if (f.frame == frame) return &f;
  return nullptr;
}

bool resolveTksceneFrame(const TksceneDocument& doc, int frame, TksceneFrameText& out) {
  const TksceneFrameText* target = findTksceneFrame(doc, frame);
  if (!target) return false;
  size_t at = static_cast<size_t>(target - doc.frames.data());
  size_t base = at;
  // Walks back to the nearest whole frame. With frames 0 (whole), 1 and 2 (changes), asking for
  // the last gives at 2 and base 0, and then 1 and 2 are applied in turn.
  while (doc.frames[base].changes) {
    // Even the first frame holds only changes, so there is nothing to build on; out is still
    // untouched here.
    if (base == 0) return false;
    base--;
  }
  out = doc.frames[base];
  // Changed plugins take their earlier blocks' places, new ones are appended, removed ones
  // are dropped at the end (one pass over the changes).
  std::unordered_map<std::string, size_t> byName;
  for (size_t k = 0; k < out.plugins.size(); k++) byName[out.plugins[k].name] = k;
  std::vector<bool> gone(out.plugins.size(), false);
  for (size_t i = base + 1; i <= at; i++) {
    const TksceneFrameText& f = doc.frames[i];
    // Removals go before the plugins of the same frame, so a plugin named in both survives. A
    // removed name that is not known is ignored.
    for (const std::string& r : f.removed)
      if (auto it = byName.find(r); it != byName.end()) gone[it->second] = true;
    for (const TkscenePluginText& p : f.plugins) {
      if (auto it = byName.find(p.name); it != byName.end()) {
        out.plugins[it->second] = p;
        // A plugin that was removed and comes back takes its old place again.
        gone[it->second] = false;
      } else {
        byName[p.name] = out.plugins.size();
        out.plugins.push_back(p);
        // gone must grow with out.plugins, as both are read with the same index.
        gone.push_back(false);
      }
    }
  }
  // Dropped only now because byName holds positions; erasing earlier would shift them.
  std::vector<TkscenePluginText> kept;
  for (size_t k = 0; k < out.plugins.size(); k++)
    if (!gone[k]) kept.push_back(std::move(out.plugins[k]));
  out.plugins = std::move(kept);
  // The result is labelled as the requested frame, not the whole frame it started from, and is
  // itself a whole frame.
  out.frame = target->frame;
  out.time = target->time;
  out.mbStart = target->mbStart;
  out.mbEnd = target->mbEnd;
  out.changes = false;
  out.removed.clear();
  return true;
}

namespace {

// Points the plugin values of v (and of its nested values) at the scene's plugins.
void resolve(TksceneValue& v, PluginManagerUtilsBase& scene) {
  if (v.type == kParamPlugin)
    for (size_t i = 0; i < v.texts.size(); i++)
      v.plugins[i] = v.nulls[i] ? nullptr : scene.getPlugin(v.texts[i].c_str());
  for (TksceneValue& item : v.items) resolve(item, scene);
}

}  // namespace

bool LoadedTkscene::build(const TksceneFrameText& frame, PluginManagerUtilsBase& scene, std::string* error) {
  // Holds raw pointers. They stay valid while params_ grows, since that moves the unique_ptrs and
  // not the parameters.
  std::vector<std::pair<TeskPlugin*, TksceneParam*>> attached;
  for (const TkscenePluginText& p : frame.plugins) {
    bool existed = false;
    TeskPlugin* plugin = scene.newPlugin(p.name.c_str(), p.type.c_str(), existed, true, false, false);
    // Leaves before the loops below, so no parameter of this call has been attached yet.
    if (!plugin) {
      if (error) *error = "no plugin of type \"" + p.type + "\" can be made (for \"" + p.name + "\")";
      return false;
    }
    // Parameters by name within the plugin: key lines follow their parameter.
    std::unordered_map<std::string, TksceneParam*> byName;
    for (const TksceneParamText& q : p.params) {
      auto it = byName.find(q.name);
      if (q.isKey && it != byName.end()) {
        it->second->addKey(q.keyTime, q.value);
        continue;
      }
      // A parameter that starts with a key line has no plain value; it gets an empty one, and its
      // keys supply the values.
      params_.push_back(std::make_unique<TksceneParam>(q.name, q.isKey ? TksceneValue() : q.value));
      TksceneParam* param = params_.back().get();
      if (q.isKey) param->addKey(q.keyTime, q.value);
      byName[q.name] = param;
      attached.push_back({plugin, param});
    }
  }
  // Every plugin exists now: plugin values can be resolved by name before the parameters are
  // attached (attaching tells the scene, which looks at what they refer to).
  for (auto& [plugin, param] : attached) {
    // Both the plain value and the value of every key can name plugins.
    resolve(param->value(), scene);
    for (auto& key : param->keys()) resolve(key.second, scene);
  }
  // A separate pass, so that all plugin values of the frame are resolved before the first
  // parameter is attached.
  for (auto& [plugin, param] : attached) plugin->setParameter(param);
  return true;
}

}  // namespace TUtils
