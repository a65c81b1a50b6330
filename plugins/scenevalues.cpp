// Kinds, setters and getters of scene-description values, and path resolution.
#include "plugins/scenevalues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "foundation/paths.h"

using namespace TUtils;

namespace {

// Stores one tagged value of a scene description and hands it back. Plain-data kinds are copied
// bytewise into one shared area through writeArea, while strings, pointers, ids and lists go
// through store into members of their own; both routes set the kind as well. The getters check no
// kind, so a caller has to consult getType first. Strings can also be read as file paths joined to
// the base path, and for the single string a process-wide environment switch decides whether that
// happens.
const char* const kKindNames[] = {
    "UNKNOWN", "NUMBER",    "LIST",      "VECTOR", "MATRIX", "COLOR",    "ACOLOR",       "TRANSFORM",  "LISTVECTOR",
    "LISTINT", "LISTCOLOR", "LISTFLOAT", "STRING", "OBJECT", "OBJECTID", "RUNTIMEVALUE", "LISTSTRING", "OBJECT_NAME",
};

// The environment variable that turns path resolution on, parsed as an unsigned number.
const char* const kRelativePathsVar = "TESK_USE_RELATIVE_PATHS";

unsigned readRelativePathSwitch() {
  unsigned value = 0;
  if (const char* text = std::getenv(kRelativePathsVar)) {
    // Leading digits are enough: "1abc" switches on, while "yes" or an empty text converts nothing
    // and leaves the switch at 0.
    if (std::sscanf(text, "%u", &value) != 1) value = 0;
  }
  return value;
}

}  // namespace

// The other constructors delegate here first, so the pointer, the id and the zeroed shared bytes
// are defined whichever setter runs afterwards.
SceneValue::SceneValue() : type(kUnknown), area(), object(nullptr), objectId(0) {}

SceneValue::SceneValue(double number) : SceneValue() { setNumber(number); }
SceneValue::SceneValue(const List& l) : SceneValue() { setList(l); }
SceneValue::SceneValue(double x, double y, double z) : SceneValue() { setVector(x, y, z); }
SceneValue::SceneValue(const Matrix& m) : SceneValue() { setMatrix(m); }
SceneValue::SceneValue(const Color& c) : SceneValue() { setColor(c); }
SceneValue::SceneValue(const AColor& c) : SceneValue() { setAColor(c); }
SceneValue::SceneValue(const PreciseTransform& t) : SceneValue() { setTransform(t); }
SceneValue::SceneValue(const CharString& s) : SceneValue() { setString(s); }
// The int only separates this overload from the plain string one. The text lands in the member
// setString uses, so getString and getPath work for object names too.
SceneValue::SceneValue(const CharString& objectName, int) : SceneValue() {
  string = objectName;
  type = kObjectName;
}
SceneValue::SceneValue(const RuntimeValue& v) : SceneValue() { setRuntimeValue(v); }
SceneValue::SceneValue(void* o) : SceneValue() { setObject(o); }
SceneValue::SceneValue(uint64_t id) : SceneValue() { setObjectId(id); }

const char* SceneValue::typeName(int code) {
  // The code is the index into the table, so a new kind needs its name at the matching position.
  // Code 17 gives "OBJECT_NAME"; -1 and 18 take the fallback.
  if (code < 0 || code >= int(sizeof kKindNames / sizeof kKindNames[0])) return "UNSUPPORTED_TYPE";
  return kKindNames[code];
}

template <class T>
T SceneValue::readArea() const {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(SharedArea));
  T v;
  // Copying bytes avoids aliasing the char buffer as a T. If another kind was written last, its
  // bytes are simply reinterpreted.
  std::memcpy(static_cast<void*>(&v), area.bytes, sizeof v);
  return v;
}

template <class T>
void SceneValue::writeArea(const T& v, Kind kind) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(SharedArea));
  // Only the first sizeof v bytes change; the tail of a larger earlier value stays behind.
  std::memcpy(area.bytes, static_cast<const void*>(&v), sizeof v);
  type = kind;
}

void SceneValue::setNumber(double v) { writeArea(v, kNumber); }

void SceneValue::setVector(double x, double y, double z) { writeArea(PreciseVector(x, y, z), kVector); }

void SceneValue::setMatrix(const Matrix& m) { writeArea(m, kMatrix); }
void SceneValue::setColor(const Color& c) { writeArea(c, kColor); }
void SceneValue::setAColor(const AColor& c) { writeArea(c, kAColor); }
void SceneValue::setTransform(const PreciseTransform& t) { writeArea(t, kTransform); }

void SceneValue::setString(const CharString& s) { store(string, s, kString); }
// Only the pointer is kept. The destructor does not delete the object, so its owner must keep it
// alive while it is used.
void SceneValue::setObject(void* o) { store(object, o, kObject); }
void SceneValue::setObjectId(uint64_t id) { store(objectId, id, kObjectId); }
void SceneValue::setRuntimeValue(const RuntimeValue& v) { store(runtimeValue, v, kRuntimeValue); }
void SceneValue::setList(const List& l) { store(list, l, kList); }
void SceneValue::setVectorList(const PtrArray<Vector>& l) { store(vectorList, l, kListVector); }
void SceneValue::setIntList(const PtrArray<int>& l) { store(intList, l, kListInt); }
void SceneValue::setColorList(const PtrArray<Color>& l) { store(colorList, l, kListColor); }
void SceneValue::setFloatList(const PtrArray<float>& l) { store(floatList, l, kListFloat); }
void SceneValue::setStringList(const PtrArray<CharString>& l) { store(stringList, l, kListString); }

double SceneValue::getNumber() const { return readArea<double>(); }

void SceneValue::getVector(double& x, double& y, double& z) const {
  PreciseVector v = readArea<PreciseVector>();
  x = v.x, y = v.y, z = v.z;
}

Vector SceneValue::getVector() const {
  PreciseVector v = readArea<PreciseVector>();
  // The stored doubles are narrowed to float here; the overload with three references keeps full
  // precision.
  return Vector(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

Matrix SceneValue::getMatrix() const { return readArea<Matrix>(); }
Color SceneValue::getColor() const { return readArea<Color>(); }
AColor SceneValue::getAColor() const { return readArea<AColor>(); }
PreciseTransform SceneValue::getTransform() const { return readArea<PreciseTransform>(); }

unsigned SceneValue::relativePathSwitch() {
  // Initialised once, also when several threads ask first at the same time.
  static const unsigned value = readRelativePathSwitch();
  return value;
}

CharString SceneValue::getPath() const {
  // Tested before the switch, so an empty string never reaches makeAbsolutePath.
  if (string.empty()) return string;
  if (relativePathSwitch() == 0) return string;
  return makeAbsolutePath(basePath.ptr(), string.ptr());
}

PtrArray<CharString> SceneValue::getPathList() const {
  PtrArray<CharString> paths;
  if (stringList.count() == 0) return paths;
  paths.init(stringList.count());
  for (int i = 0; i < stringList.count(); i++) {
    const CharString& element = stringList.data()[i];
    // An empty element still fills its slot, so index i means the same entry in both lists.
    paths.data()[i] = element.empty() ? element : makeAbsolutePath(basePath.ptr(), element.ptr());
  }
  return paths;
}
