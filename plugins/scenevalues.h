// The tagged value of the scene-description layer: one value of any kind a scene-description
// parameter takes (number, vector, matrix, colour, transform, string, object reference, typed
// lists), the code of the kind it holds, and file-path strings resolved against a base
// folder.
#pragma once

#include <cstdint>

#include "foundation/charstring.h"
#include "foundation/table.h"
#include "plugins/contract/valuetypes.h"

class SceneValue {
 public:
  enum Kind {
    kUnknown = 0,
    kNumber = 1,
    kList = 2,
    kVector = 3,
    kMatrix = 4,
    kColor = 5,
    kAColor = 6,
    kTransform = 7,
    kListVector = 8,
    kListInt = 9,
    kListColor = 10,
    kListFloat = 11,
    kString = 12,
    kObject = 13,
    kObjectId = 14,
    kRuntimeValue = 15,
    kListString = 16,
    kObjectName = 17,
  };

  // A value the host's runtime supplies: a 64-bit word and a text.
  struct RuntimeValue {
    uint64_t value = 0;
    TUtils::CharString text;
  };

  typedef TUtils::PtrArray<SceneValue> List;

  // Kind 0: every member empty.
  SceneValue();
  explicit SceneValue(double number);
  explicit SceneValue(const List& list);
  SceneValue(double x, double y, double z);
  explicit SceneValue(const TUtils::Matrix& m);
  explicit SceneValue(const TUtils::Color& c);
  explicit SceneValue(const TUtils::AColor& c);
  explicit SceneValue(const TUtils::PreciseTransform& t);
  explicit SceneValue(const TUtils::CharString& s);
  // The name of an object (kind 17); the int is not used.
  SceneValue(const TUtils::CharString& objectName, int unused);
  explicit SceneValue(const RuntimeValue& v);
  explicit SceneValue(void* object);
  explicit SceneValue(uint64_t objectId);
  // Strings and lists are shared with other.
  SceneValue(const SceneValue& other) = default;
  SceneValue& operator=(const SceneValue& other) = default;
  ~SceneValue() = default;

  // The text of a kind code; "UNSUPPORTED_TYPE" outside 0..17.
  static const char* typeName(int code);

  // Each setter stores the value in the member of its kind and sets the kind; the members
  // of other kinds keep what they hold (only the number, vector, matrix, colours and
  // transform share one storage).
  void setNumber(double v);
  void setVector(double x, double y, double z);
  void setMatrix(const TUtils::Matrix& m);
  void setColor(const TUtils::Color& c);
  void setAColor(const TUtils::AColor& c);
  void setTransform(const TUtils::PreciseTransform& t);
  void setString(const TUtils::CharString& s);
  void setObject(void* object);
  void setObjectId(uint64_t id);
  void setRuntimeValue(const RuntimeValue& v);
  void setList(const List& list);
  void setVectorList(const TUtils::PtrArray<TUtils::Vector>& list);
  void setIntList(const TUtils::PtrArray<int>& list);
  void setColorList(const TUtils::PtrArray<TUtils::Color>& list);
  void setFloatList(const TUtils::PtrArray<float>& list);
  void setStringList(const TUtils::PtrArray<TUtils::CharString>& list);
  // The folder relative paths are resolved against; the kind does not change.
  void setBasePath(const TUtils::CharString& path) { basePath = path; }

  // Getters read their member whatever the kind; lists come as shared handles.
  int getType() const { return type; }
  double getNumber() const;
  void getVector(double& x, double& y, double& z) const;
  TUtils::Vector getVector() const;
  TUtils::Matrix getMatrix() const;
  TUtils::Color getColor() const;
  TUtils::AColor getAColor() const;
  TUtils::PreciseTransform getTransform() const;
  const TUtils::CharString& getString() const { return string; }
  void* getObject() const { return object; }
  uint64_t getObjectId() const { return objectId; }
  const RuntimeValue& getRuntimeValue() const { return runtimeValue; }
  List getList() const { return list; }
  TUtils::PtrArray<int> getIntList() const { return intList; }
  TUtils::PtrArray<float> getFloatList() const { return floatList; }
  TUtils::PtrArray<TUtils::Vector> getVectorList() const { return vectorList; }
  TUtils::PtrArray<TUtils::Color> getColorList() const { return colorList; }
  TUtils::PtrArray<TUtils::CharString> getStringList() const { return stringList; }
  const TUtils::CharString& getBasePath() const { return basePath; }

  // The string as a file path: resolved against the base path when "TESK_USE_RELATIVE_PATHS"
  // holds a non-zero number (read once per process), else unchanged. A null or empty string
  // comes back as it is.
  TUtils::CharString getPath() const;
  // A new list with every non-empty element of the string list resolved against the base
  // path, whatever the environment says.
  TUtils::PtrArray<TUtils::CharString> getPathList() const;

  // The process-wide relative-path switch, read from the environment on the first call.
  static unsigned relativePathSwitch();

 private:
  // One storage for the number, the vector, the matrix, the colours and the transform.
  struct alignas(double) SharedArea {
    unsigned char bytes[sizeof(TUtils::PreciseTransform)];
  };
  template <class T>
  T readArea() const;
  template <class T>
  void writeArea(const T& v, Kind kind);
  // Assigns a kind's own member (a handle assignment releases what it held).
  template <class M>
  void store(M& member, const M& v, Kind kind) {
    member = v;
    type = kind;
  }

  int type;
  SharedArea area;
  TUtils::CharString string;
  RuntimeValue runtimeValue;
  void* object;
  uint64_t objectId;
  List list;
  TUtils::PtrArray<int> intList;
  TUtils::PtrArray<float> floatList;
  TUtils::PtrArray<TUtils::Vector> vectorList;
  TUtils::PtrArray<TUtils::Color> colorList;
  TUtils::PtrArray<TUtils::CharString> stringList;
  TUtils::CharString basePath;
};
