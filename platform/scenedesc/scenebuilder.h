// A fixture builder for tests: C++ calls that write a scene description (the same document a scene
// file holds) and load it through the same loader, so a fixture is checked, built and committed
// exactly as a file is, and a test can print the document it made (ToJson) as a file.
//
//   SceneBuilder b;
//   b.Material("Red", ObjectDef::Standard(Color(0.8f, 0.1f, 0.1f)))
//    .Node(NodeDef("Box01").Object(ObjectDef::Box(10, 10, 10)).Material("Red").Position({0, 0, 5}))
//    .Move(0.5, "Box01", {0, 0, 20});
//   std::unique_ptr<Scene> scene = b.Build(&error);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/maxsdk/geom.h"
#include "platform/maxsdk/mesh.h"
#include "platform/scenedesc/scenefile.h"

namespace scenedesc {

// Host values as the file writes them.
Json ToJson(const Point2& p);
Json ToJson(const Point3& p);
Json ToJson(const Color& c);
Json ToJson(const AColor& c);
Json ToJson(const Matrix3& m);
Json ToJson(const Quat& q);
Json ToJson(const Mesh& mesh);  // vertices, faces, material ids, smoothing groups and map channels

// An object definition: a class with values, or (Edit) changes of the object already there.
class ObjectDef {
 public:
  explicit ObjectDef(const std::string& className);
  ObjectDef(SClass_ID sid, Class_ID cid, const std::string& className = "");
  static ObjectDef Edit();

  // Host primitives and the classes fixtures use most.
  static ObjectDef Box(float length, float width, float height);
  static ObjectDef Sphere(float radius, int segments = 32);
  static ObjectDef Plane(float length, float width);
  static ObjectDef Cylinder(float radius, float height, int sides = 18);
  static ObjectDef MeshObject(const Mesh& mesh);
  static ObjectDef Standard(const Color& diffuse);
  static ObjectDef Omni(const Color& color, float intensity = 1.0f);
  static ObjectDef TargetCamera(float fovDegrees);
  static ObjectDef FreeCamera(float fovDegrees);

  // A parameter by name (searched in the object's blocks), or by block id and parameter id or name.
  ObjectDef& Param(const std::string& name, const Json& value);
  template <class T>
  ObjectDef& Param(const std::string& name, const T& value) {
    return Param(name, Json(ToJsonValue(value)));
  }
  ObjectDef& BlockParam(int blockId, const std::string& param, const Json& value);
  ObjectDef& BlockParam(int blockId, int paramId, const Json& value) {
    return BlockParam(blockId, std::to_string(paramId), value);
  }
  // A parameter animated by keys: frames and values.
  ObjectDef& Keys(const std::string& name, const std::vector<std::pair<double, Json>>& keys);
  ObjectDef& Ref(int index, const ObjectDef& def);
  ObjectDef& Ref(int index, const std::string& libraryName);
  ObjectDef& Name(const std::string& name);
  ObjectDef& WithMesh(const Mesh& mesh);
  ObjectDef& Modifier(const ObjectDef& modifier);
  ObjectDef& Set(const std::string& key, const Json& value);  // any other key of the definition

  const Json& ToJson() const { return doc_; }

 private:
  template <class T>
  static Json ToJsonValue(const T& v) {
    if constexpr (std::is_constructible_v<Json, T>)
      return Json(v);
    else
      return scenedesc::ToJson(v);
  }
  Json& Block(int blockId);
  Json doc_;
};

// A node definition.
class NodeDef {
 public:
  explicit NodeDef(const std::string& name);
  NodeDef& Object(const ObjectDef& def);
  NodeDef& Object(const std::string& libraryName);
  NodeDef& Instance(const std::string& nodeName);
  NodeDef& Material(const ObjectDef& def);
  NodeDef& Material(const std::string& libraryName);
  NodeDef& Position(const Point3& p);
  NodeDef& Rotation(const Point3& eulerDegrees);
  NodeDef& Rotation(const Quat& q);
  NodeDef& Scale(const Point3& s);
  NodeDef& Transform(const Matrix3& m);
  NodeDef& Key(double frame, const Point3& position);
  NodeDef& Parent(const std::string& name);
  NodeDef& Child(const NodeDef& child);
  NodeDef& Group(bool open = false);
  NodeDef& Target(const std::string& name);
  NodeDef& UserProp(const std::string& key, const Json& value);
  NodeDef& Set(const std::string& key, const Json& value);  // hidden, renderable, wireColor, ...

  const Json& ToJson() const { return doc_; }

 private:
  Json doc_;
};

class SceneBuilder {
 public:
  SceneBuilder();

  // Time and render settings.
  SceneBuilder& FrameRate(int fps);
  SceneBuilder& Frame(double frame);
  SceneBuilder& Range(double startFrame, double endFrame);
  SceneBuilder& RenderSize(int width, int height);
  SceneBuilder& Render(const std::string& key, const Json& value);
  SceneBuilder& Environment(const std::string& key, const Json& value);

  // A class of the fixture with its blocks ({"id", "params": [{"id", "name", "type", ...}]}).
  SceneBuilder& Declare(const std::string& name, SClass_ID sid, Class_ID cid, const Json& blocks);
  // The library.
  SceneBuilder& Map(const std::string& name, const ObjectDef& def);
  SceneBuilder& Material(const std::string& name, const ObjectDef& def);
  SceneBuilder& Object(const std::string& name, const ObjectDef& def);
  // An object the test made itself, usable by name (the scene takes it over).
  SceneBuilder& External(const std::string& name, ReferenceTarget* obj);

  SceneBuilder& Node(const NodeDef& node);
  SceneBuilder& Renderer(const std::string& setting, const ObjectDef& def);
  SceneBuilder& RenderElement(const ObjectDef& def);

  // Timed edits (seconds from the start of the script).
  SceneBuilder& Move(double at, const std::string& node, const Point3& position);
  SceneBuilder& SetNode(double at, const std::string& node, const Json& properties);
  // target: "material", "map", "object", "renderer" or "renderElement"; the edit's values.
  SceneBuilder& SetValues(double at, const std::string& target, const std::string& name, const ObjectDef& edit);
  SceneBuilder& Add(double at, const NodeDef& node);
  SceneBuilder& Delete(double at, const std::string& node);
  SceneBuilder& Time(double at, double frame);
  SceneBuilder& Edit(const Json& edit);

  const Json& ToJson() const { return doc_; }
  // Loads the document; null with the message ("<fixture>: $.path: ...") on failure.
  std::unique_ptr<Scene> Build(std::string* error = nullptr, LoadOptions options = {}) const;

 private:
  Json& Section(const char* key, bool array);
  Json doc_;
  std::map<std::string, ReferenceTarget*> externals_;
};

}  // namespace scenedesc
