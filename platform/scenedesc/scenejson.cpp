// Reading scene descriptions with paths.
#include "platform/scenedesc/scenejson.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace scenedesc {

namespace {
// Turns parsed JSON values into checked host values, each read tied to the value's path in the
// document. A read tests the JSON type first, then the range or form, and a mismatch goes through
// Expected or Fail, which throw a SceneError, so a caller gets a valid value or none. Member and
// Find step into objects and extend the path with KeyPath. Points, colours and matrices are put
// together from the scalar reads, so they share the same number checks.
bool isIdentifier(const std::string& s) {
  // An empty key or one with a leading digit is no identifier, so KeyPath quotes it in brackets.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" as three bytes; false when the text is not of that form.
bool parseHexColor(const std::string& s, int rgb[3]) {
  // The length is fixed before any indexing, so the digit reads below stay inside the text.
  if (s.size() != 7 || s[0] != '#') return false;
  for (int i = 0; i < 3; ++i) {
    // Channel i takes characters 1+2i and 2+2i: "#FF8000" gives 255, 128, 0.
    int hi = hexDigit(s[size_t(1 + 2 * i)]), lo = hexDigit(s[size_t(2 + 2 * i)]);
    if (hi < 0 || lo < 0) return false;
    rgb[i] = hi * 16 + lo;
  }
  return true;
}
}  // namespace

std::string Describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::string: {
      std::string s = v.get<std::string>();
      // Texts over 40 bytes keep 37 and gain three dots, so the quoted part is at most 40 bytes
      // long.
      if (s.size() > 40) s = s.substr(0, 37) + "...";
      return "\"" + s + "\"";
    }
    case Json::value_t::array: return v.empty() ? "an empty array" : "an array of " + std::to_string(v.size());
    case Json::value_t::object: return "an object";
    default: return v.dump();
  }
}

std::string Cursor::KeyPath(const std::string& base, const std::string& key) {
  // Under "$.maps", the key wood gives $.maps.wood and "old wood" gives $.maps["old wood"]; dump
  // escapes quotes inside the key.
  return isIdentifier(key) ? base + "." + key : base + "[" + Json(key).dump() + "]";
}

// Always throws; the readers rely on this and go on after a failed check without a return.
void Cursor::Fail(const std::string& message) const { throw SceneError(path_, message); }

void Cursor::Expected(const std::string& what) const { Fail("expected " + what + ", found " + Describe(*v_)); }

const Cursor& Cursor::RequireObject(const char* what) const {
  if (!v_->is_object()) Expected(what);
  return *this;
}

const Cursor& Cursor::RequireArray(const char* what) const {
  if (!v_->is_array()) Expected(what);
  return *this;
}

Cursor Cursor::Member(const char* key) const {
  RequireObject();
  auto it = v_->find(key);
  if (it == v_->end()) Fail(std::string("expected key \"") + key + "\"");
  return Cursor(*it, KeyPath(path_, key));
}

std::optional<Cursor> Cursor::Find(const char* key) const {
  RequireObject();
  auto it = v_->find(key);
  // Only a missing key gives nullopt: a key whose value is null still yields a cursor, which the
  // caller must test.
  if (it == v_->end()) return std::nullopt;
  return Cursor(*it, KeyPath(path_, key));
}

void Cursor::AllowKeys(const std::vector<const char*>& allowed) const {
  RequireObject();
  for (auto it = v_->begin(); it != v_->end(); ++it) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || it.key() == a;
    if (ok) continue;
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    // Thrown directly rather than through Fail, so that the path names the unexpected key and not
    // the object around it.
    throw SceneError(KeyPath(path_, it.key()), "unexpected key (expected one of: " + list + ")");
  }
}

float Cursor::Float() const {
  double d = Number();
  // Tested before narrowing, since converting a double outside the float range is undefined; 1e39
  // is refused here.
  if (std::fabs(d) > double(std::numeric_limits<float>::max())) Expected("a number within the range of a float");
  return float(d);
}

double Cursor::Number() const {
  if (!v_->is_number()) Expected("a number");
  double d = v_->get<double>();
  if (!std::isfinite(d)) Expected("a finite number");
  return d;
}

int64_t Cursor::Integer(int64_t lo, int64_t hi) const {
  int64_t v = 0;
  // The library counts unsigned numbers as integers too, so they are excluded here and get their
  // own overflow check below.
  if (v_->is_number_integer() && !v_->is_number_unsigned()) {
    v = v_->get<int64_t>();
  } else if (v_->is_number_unsigned()) {
    uint64_t u = v_->get<uint64_t>();
    if (u > uint64_t(INT64_MAX)) Expected("an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    v = int64_t(u);
  } else if (v_->is_number_float()) {
    double d = v_->get<double>();
    // Whole floats such as 3.0 or 1e3 pass. The limit lies just under 2^53, where doubles still
    // hold each integer exactly, and the negated test also refuses NaN.
    if (!(std::floor(d) == d && std::fabs(d) < 9.0e15)) Expected("an integer");
    v = int64_t(d);
  } else {
    Expected("an integer");
  }
  // Both bounds are inclusive and apply to whichever number form was read.
  if (v < lo || v > hi) Expected("an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

bool Cursor::Bool() const {
  if (!v_->is_boolean()) Expected("true or false");
  return v_->get<bool>();
}

bool Cursor::Flag() const {
  if (v_->is_boolean()) return v_->get<bool>();
  if (v_->is_number_integer() || v_->is_number_unsigned()) {
    // An unsigned value above INT64_MAX turns negative here, so it cannot pass for 0 or 1. Floats
    // never get this far: 1.0 is refused.
    int64_t i = v_->get<int64_t>();
    if (i == 0 || i == 1) return i == 1;
  }
  Expected("true, false, 0 or 1");
}

std::string Cursor::String() const {
  if (!v_->is_string()) Expected("a string");
  // Names and file names reach the host as C strings, which would end at a NUL.
  if (v_->get_ref<const std::string&>().find('\0') != std::string::npos) Fail("expected a text without NUL characters");
  return v_->get<std::string>();
}

std::string Cursor::NonEmptyString() const {
  if (!v_->is_string() || v_->get<std::string>().empty()) Expected("a non-empty string");
  // Goes through String again for its NUL check.
  return String();
}

ULONG Cursor::Word() const {
  if (v_->is_string()) {
    std::string s = v_->get<std::string>();
    // Requires the prefix and one to eight digits, so w cannot overflow 32 bits; "0x1F" gives 1 *
    // 16 + 15 = 31.
    bool ok = s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    ULONG w = 0;
    for (size_t i = 2; ok && i < s.size(); ++i) {
      int d = hexDigit(s[i]);
      ok = d >= 0;
      w = w * 16u + ULONG(d < 0 ? 0 : d);
    }
    if (!ok) Expected("a 32-bit word (an integer or \"0x\" and up to 8 hex digits)");
    return w;
  }
  // Integer alone would accept 3.0; this test keeps floats out.
  if (!v_->is_number_integer() && !v_->is_number_unsigned())
    Expected("a 32-bit word (an integer or \"0x\" and up to 8 hex digits)");
  return ULONG(Integer(0, 0xFFFFFFFFll));
}

void Cursor::FloatsInto(float* out, size_t n, const char* what) const {
  if (!v_->is_array() || v_->size() != n) Expected(what);
  for (size_t i = 0; i < n; ++i) out[i] = At(i).Float();
}

Point2 Cursor::ReadPoint2() const {
  float f[2];
  FloatsInto(f, 2, "an array of 2 numbers");
  return Point2(f[0], f[1]);
}

Point3 Cursor::ReadPoint3() const {
  float f[3];
  FloatsInto(f, 3, "an array of 3 numbers");
  return Point3(f[0], f[1], f[2]);
}

Point4 Cursor::ReadPoint4() const {
  float f[4];
  FloatsInto(f, 4, "an array of 4 numbers");
  return Point4(f[0], f[1], f[2], f[3]);
}

Color Cursor::ReadColor() const {
  AColor c = ReadAColor();
  // ReadAColor has already checked the form but also allows four components, so an array with
  // alpha is refused here.
  if (v_->is_array() && v_->size() != 3) Expected("a colour ([r, g, b] or \"#RRGGBB\")");
  return Color(c.r, c.g, c.b);
}

AColor Cursor::ReadAColor() const {
  const char* what = "a colour ([r, g, b], [r, g, b, a] or \"#RRGGBB\")";
  if (v_->is_string()) {
    int rgb[3];
    if (!parseHexColor(v_->get<std::string>(), rgb)) Expected(what);
    return AColor(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f, 1.0f);
  }
  if (!v_->is_array() || (v_->size() != 3 && v_->size() != 4)) Expected(what);
  // Alpha stays 1 when the array has only three components.
  float f[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < v_->size(); ++i) f[i] = At(i).Float();
  return AColor(f[0], f[1], f[2], f[3]);
}

Matrix3 Cursor::ReadMatrix() const {
  const char* what = "a matrix (4 rows of 3 numbers, or 12 numbers)";
  float f[12];
  // The outer length tells the two forms apart. Nested row r, column c lands in f[r * 3 + c], so
  // the fourth row fills f[9] to f[11], as the last three flat numbers do.
  if (v_->is_array() && v_->size() == 12) {
    for (size_t i = 0; i < 12; ++i) f[i] = At(i).Float();
  } else if (v_->is_array() && v_->size() == 4) {
    for (size_t r = 0; r < 4; ++r) {
      Cursor row = At(r);
      if (!row.IsArray() || row.Size() != 3) row.Expected("a row of 3 numbers");
      for (size_t c = 0; c < 3; ++c) f[r * 3 + c] = row.At(c).Float();
    }
  } else {
    Expected(what);
  }
  return Matrix3(Point3(f[0], f[1], f[2]), Point3(f[3], f[4], f[5]), Point3(f[6], f[7], f[8]),
                 Point3(f[9], f[10], f[11]));
}

DWORD Cursor::ReadColorRef() const {
  const char* what = "a colour ([r, g, b] with components 0-255, or \"#RRGGBB\")";
  int rgb[3];
  if (v_->is_string()) {
    if (!parseHexColor(v_->get<std::string>(), rgb)) Expected(what);
  } else {
    if (!v_->is_array() || v_->size() != 3) Expected(what);
    for (size_t i = 0; i < 3; ++i) rgb[i] = int(At(i).Integer(0, 255));
  }
  // Red goes in the lowest byte: [255, 128, 0] gives 0x0080FF, the reverse of the "#RRGGBB" order.
  return DWORD(rgb[0]) | (DWORD(rgb[1]) << 8) | (DWORD(rgb[2]) << 16);
}

}  // namespace scenedesc
