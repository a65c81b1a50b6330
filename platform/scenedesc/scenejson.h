// Reading scene descriptions: a cursor over a JSON value that knows its path ($.nodes[3].position),
// typed reads of the host's values, and the error every reader throws with that path.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/maxtypes.h"

namespace scenedesc {

// Scene files keep the order they were written in: parameters are set, and nodes made, in file order.
using Json = nlohmann::ordered_json;

// What went wrong, and where in the document. The loaders add the file name in front.
class SceneError : public std::runtime_error {
 public:
  SceneError(std::string path, const std::string& message)
      : std::runtime_error(path + ": " + message), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A short description of a value for messages: null, true, 3.5, "text", an array, an object.
std::string Describe(const Json& v);

class Cursor {
 public:
  Cursor(const Json& value, std::string path) : v_(&value), path_(std::move(path)) {}

  const Json& json() const { return *v_; }
  const std::string& path() const { return path_; }
  [[noreturn]] void Fail(const std::string& message) const;
  // "expected <what>, found <the value>".
  [[noreturn]] void Expected(const std::string& what) const;

  bool IsNull() const { return v_->is_null(); }
  bool IsObject() const { return v_->is_object(); }
  bool IsArray() const { return v_->is_array(); }
  bool IsString() const { return v_->is_string(); }
  bool IsNumber() const { return v_->is_number(); }
  bool IsBool() const { return v_->is_boolean(); }

  // Objects. Member fails when the key is absent; Find answers nothing then.
  const Cursor& RequireObject(const char* what = "an object") const;
  Cursor Member(const char* key) const;
  std::optional<Cursor> Find(const char* key) const;
  bool Has(const char* key) const { return v_->is_object() && v_->contains(key); }
  // Every key must be one of allowed; the first other key fails at its own path.
  void AllowKeys(std::initializer_list<const char*> allowed) const { AllowKeys(std::vector<const char*>(allowed)); }
  void AllowKeys(const std::vector<const char*>& allowed) const;
  // Calls f(key, cursor) for each member, in file order.
  template <class F>
  void ForEachMember(F f) const {
    RequireObject();
    for (auto it = v_->begin(); it != v_->end(); ++it) {
      if (it.key().find('\0') != std::string::npos) Cursor(it.value(), KeyPath(path_, it.key())).Fail(kNulKey);
      f(it.key(), Cursor(it.value(), KeyPath(path_, it.key())));
    }
  }

  // Arrays.
  const Cursor& RequireArray(const char* what = "an array") const;
  size_t Size() const { return v_->size(); }
  Cursor At(size_t i) const { return Cursor((*v_)[i], path_ + "[" + std::to_string(i) + "]"); }
  template <class F>
  void ForEachElement(F f) const {
    RequireArray();
    for (size_t i = 0; i < v_->size(); ++i) f(i, At(i));
  }

  // Plain values.
  double Number() const;
  float Float() const;
  // An integer in [lo, hi] (a number with a fraction is refused).
  int64_t Integer(int64_t lo = INT32_MIN, int64_t hi = INT32_MAX) const;
  int Int() const { return int(Integer()); }
  bool Bool() const;
  // true/false, or the integers 0 and 1.
  bool Flag() const;
  std::string String() const;
  std::string NonEmptyString() const;
  // A 32-bit word: an integer or a "0x..." hex text.
  ULONG Word() const;

  // Host values.
  Point2 ReadPoint2() const;
  Point3 ReadPoint3() const;
  Point4 ReadPoint4() const;
  // [r, g, b] with components in [0, 1], or "#RRGGBB".
  Color ReadColor() const;
  // [r, g, b] or [r, g, b, a] (alpha 1 when absent), or "#RRGGBB".
  AColor ReadAColor() const;
  // Four rows of three numbers, or twelve numbers (rows one after another).
  Matrix3 ReadMatrix() const;
  // A wire colour: [r, g, b] with components 0-255, or "#RRGGBB"; as a COLORREF.
  DWORD ReadColorRef() const;

  // The path of a member: $.a.b, or $.a["key with spaces"].
  static std::string KeyPath(const std::string& base, const std::string& key);
  static constexpr const char* kNulKey = "expected a key without NUL characters";

 private:
  void FloatsInto(float* out, size_t n, const char* what) const;
  const Json* v_;
  std::string path_;
};

}  // namespace scenedesc
