// The fixture builder.
#include "platform/scenedesc/scenebuilder.h"

#include <cstdio>

namespace scenedesc {

// Writes a scene description as one JSON document through chained calls. ToJson overloads turn
// host values into arrays, ObjectDef and NodeDef each grow a small document of their own, and
// SceneBuilder copies those into named sections of its doc_. Calls only record: keys, names and
// values are not checked here, and a definition is copied when it is handed over, so later changes
// to it do not reach the scene. Build passes the finished document, with the external objects
// beside it, to LoadSceneJson, which does the loading and reports errors.
Json ToJson(const Point2& p) { return Json::array({p.x, p.y}); }
Json ToJson(const Point3& p) { return Json::array({p.x, p.y, p.z}); }
Json ToJson(const Color& c) { return Json::array({c.r, c.g, c.b}); }
Json ToJson(const AColor& c) { return Json::array({c.r, c.g, c.b, c.a}); }
Json ToJson(const Quat& q) { return Json::array({q.x, q.y, q.z, q.w}); }

// Four rows of three numbers, the last being the translation: a move by (0, 0, 5) gives
// [[1,0,0],[0,1,0],[0,0,1],[0,0,5]].
Json ToJson(const Matrix3& m) {
  Json rows = Json::array();
  for (int i = 0; i < 4; ++i) rows.push_back(ToJson(m.GetRow(i)));
  return rows;
}

// The faces, materialIds and smoothingGroups arrays run in parallel: entry f of each belongs to
// face f, so all three must be filled in the same loop.
Json ToJson(const Mesh& mesh) {
  Json verts = Json::array(), faces = Json::array(), ids = Json::array(), groups = Json::array();
  for (int i = 0; i < mesh.numVerts; ++i) verts.push_back(ToJson(mesh.verts[i]));
  for (int f = 0; f < mesh.numFaces; ++f) {
    const Face& face = mesh.faces[f];
    faces.push_back(Json::array({face.v[0], face.v[1], face.v[2]}));
    ids.push_back(face.getMatID());
    groups.push_back(face.getSmGroup());
  }
  Json out = {{"verts", verts}, {"faces", faces}, {"materialIds", ids}, {"smoothingGroups", groups}};
  Json maps = Json::array();
  auto& m = const_cast<Mesh&>(mesh);  // the map accessors are not const
  for (int ch = 0; ch < m.getNumMaps(); ++ch) {
    // Unsupported channels are skipped, so a map's place in the array is not its channel number;
    // that is why each entry carries "channel".
    if (!m.mapSupport(ch)) continue;
    Json mv = Json::array(), mf = Json::array();
    for (int i = 0; i < m.getNumMapVerts(ch); ++i) mv.push_back(ToJson(m.mapVerts(ch)[i]));
    // A channel has its own count of map vertices but one map face per mesh face, so this loop
    // runs to mesh.numFaces.
    for (int f = 0; f < mesh.numFaces; ++f) {
      const TVFace& tf = m.mapFaces(ch)[f];
      mf.push_back(Json::array({tf.t[0], tf.t[1], tf.t[2]}));
    }
    maps.push_back({{"channel", ch}, {"verts", mv}, {"faces", mf}});
  }
  // A mesh without map channels gets no "maps" key at all, rather than an empty array.
  if (!maps.empty()) out["maps"] = maps;
  return out;
}

namespace {
// A 32-bit word as fixed-width hex text: 0x200 becomes "0x00000200". The lower-case "0x" matters,
// as readSuperClass tells a number from a super class name by that prefix.
std::string word(ULONG w) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", unsigned(w));
  return buf;
}
}  // namespace

// ---- ObjectDef ----

ObjectDef::ObjectDef(const std::string& className) : doc_(Json::object()) { doc_["class"] = className; }

// Names the class by its ids instead of a "class" key; ReadClass refuses a definition that has
// both. An empty className leaves the key out.
ObjectDef::ObjectDef(SClass_ID sid, Class_ID cid, const std::string& className) : doc_(Json::object()) {
  doc_["classId"] = Json::array({word(cid.PartA()), word(cid.PartB())});
  doc_["superClass"] = word(sid);
  if (!className.empty()) doc_["className"] = className;
}

// The constructor has already written a "class" key, so the document is replaced by an empty
// object. Otherwise SetValues would copy that key into the edit along with the values.
ObjectDef ObjectDef::Edit() {
  ObjectDef d("");
  d.doc_ = Json::object();
  return d;
}

// Param returns a reference to the temporary ObjectDef; returning by value copies it before the
// temporary ends. The other factories below work the same way.
ObjectDef ObjectDef::Box(float length, float width, float height) {
  return ObjectDef("Box").Param("length", length).Param("width", width).Param("height", height);
}

ObjectDef ObjectDef::Sphere(float radius, int segments) {
  return ObjectDef("Sphere").Param("radius", radius).Param("segs", segments);
}

ObjectDef ObjectDef::Plane(float length, float width) {
  return ObjectDef("Plane").Param("length", length).Param("width", width);
}

ObjectDef ObjectDef::Cylinder(float radius, float height, int sides) {
  return ObjectDef("Cylinder").Param("radius", radius).Param("height", height).Param("sides", sides);
}

ObjectDef ObjectDef::MeshObject(const Mesh& mesh) { return ObjectDef("Editable Mesh").WithMesh(mesh); }

ObjectDef ObjectDef::Standard(const Color& diffuse) { return ObjectDef("Standard").Param("diffuse", diffuse); }

ObjectDef ObjectDef::Omni(const Color& color, float intensity) {
  return ObjectDef("Omni").Param("color", color).Param("intensity", intensity);
}

ObjectDef ObjectDef::TargetCamera(float fovDegrees) { return ObjectDef("Target Camera").Param("fov", fovDegrees); }

ObjectDef ObjectDef::FreeCamera(float fovDegrees) { return ObjectDef("Free Camera").Param("fov", fovDegrees); }

// The first call makes the "params" object; a name given twice keeps the last value.
ObjectDef& ObjectDef::Param(const std::string& name, const Json& value) {
  doc_["params"][name] = value;
  return *this;
}

// Finds the block with this id or appends an empty one, so several BlockParam calls for one block
// gather in a single entry. The reference points into the array and must be used before another
// block is appended.
Json& ObjectDef::Block(int blockId) {
  Json& blocks = doc_["blocks"];
  if (!blocks.is_array()) blocks = Json::array();
  for (Json& b : blocks)
    if (b["id"] == blockId) return b;
  blocks.push_back({{"id", blockId}, {"params", Json::object()}});
  return blocks.back();
}

ObjectDef& ObjectDef::BlockParam(int blockId, const std::string& param, const Json& value) {
  Block(blockId)["params"][param] = value;
  return *this;
}

// Stored as the parameter's value, so it replaces a constant given earlier for the same name. Keys
// (0, 1) and (10, 5) give {"keys": [{"frame": 0, "value": 1}, {"frame": 10, "value": 5}]}, in the
// order passed, without sorting.
ObjectDef& ObjectDef::Keys(const std::string& name, const std::vector<std::pair<double, Json>>& keys) {
  Json list = Json::array();
  for (const auto& k : keys) list.push_back({{"frame", k.first}, {"value", k.second}});
  return Param(name, Json{{"keys", list}});
}

// The index becomes text because JSON object keys are strings. An object here is an inline
// definition, while the overload below writes a string that names a library entry.
ObjectDef& ObjectDef::Ref(int index, const ObjectDef& def) {
  doc_["refs"][std::to_string(index)] = def.ToJson();
  return *this;
}

ObjectDef& ObjectDef::Ref(int index, const std::string& libraryName) {
  doc_["refs"][std::to_string(index)] = libraryName;
  return *this;
}

ObjectDef& ObjectDef::Name(const std::string& name) { return Set("name", name); }

ObjectDef& ObjectDef::WithMesh(const Mesh& mesh) { return Set("mesh", scenedesc::ToJson(mesh)); }

// Modifiers are kept in the order of the calls.
ObjectDef& ObjectDef::Modifier(const ObjectDef& modifier) {
  Json& mods = doc_["modifiers"];
  if (!mods.is_array()) mods = Json::array();
  mods.push_back(modifier.ToJson());
  return *this;
}

// Replaces the whole value under key: setting "params" this way drops what Param wrote before.
ObjectDef& ObjectDef::Set(const std::string& key, const Json& value) {
  doc_[key] = value;
  return *this;
}

// ---- NodeDef ----

NodeDef::NodeDef(const std::string& name) : doc_(Json::object()) { doc_["name"] = name; }

NodeDef& NodeDef::Object(const ObjectDef& def) { return Set("object", def.ToJson()); }
NodeDef& NodeDef::Object(const std::string& libraryName) { return Set("object", libraryName); }
NodeDef& NodeDef::Instance(const std::string& nodeName) { return Set("instance", nodeName); }
NodeDef& NodeDef::Material(const ObjectDef& def) { return Set("material", def.ToJson()); }
NodeDef& NodeDef::Material(const std::string& libraryName) { return Set("material", libraryName); }
NodeDef& NodeDef::Position(const Point3& p) { return Set("position", scenedesc::ToJson(p)); }
NodeDef& NodeDef::Rotation(const Point3& eulerDegrees) { return Set("rotation", scenedesc::ToJson(eulerDegrees)); }
// Shares the "rotation" key with the Euler form; four numbers (x, y, z, w) stand for a quaternion,
// three for degrees. The later call wins.
NodeDef& NodeDef::Rotation(const Quat& q) { return Set("rotation", scenedesc::ToJson(q)); }
NodeDef& NodeDef::Scale(const Point3& s) { return Set("scale", scenedesc::ToJson(s)); }
NodeDef& NodeDef::Transform(const Matrix3& m) { return Set("transform", scenedesc::ToJson(m)); }
NodeDef& NodeDef::Parent(const std::string& name) { return Set("parent", name); }
NodeDef& NodeDef::Target(const std::string& name) { return Set("target", name); }

// Appends without sorting or replacing, so two calls for one frame leave two keys.
NodeDef& NodeDef::Key(double frame, const Point3& position) {
  Json& keys = doc_["keys"];
  if (!keys.is_array()) keys = Json::array();
  keys.push_back({{"frame", frame}, {"position", scenedesc::ToJson(position)}});
  return *this;
}

// Copies the child's document as it is now, so give the child its own children and properties
// before this call.
NodeDef& NodeDef::Child(const NodeDef& child) {
  Json& kids = doc_["children"];
  if (!kids.is_array()) kids = Json::array();
  kids.push_back(child.ToJson());
  return *this;
}

NodeDef& NodeDef::Group(bool open) {
  Set("group", true);
  return Set("open", open);
}

NodeDef& NodeDef::UserProp(const std::string& key, const Json& value) {
  doc_["userProps"][key] = value;
  return *this;
}

NodeDef& NodeDef::Set(const std::string& key, const Json& value) {
  doc_[key] = value;
  return *this;
}

// ---- SceneBuilder ----

SceneBuilder::SceneBuilder() : doc_(Json::object()) { doc_["version"] = 1; }

// Indexing a missing key inserts null, which is then given its container type. The array flag
// counts only at that moment, so each caller of a section must pass the same flag.
Json& SceneBuilder::Section(const char* key, bool array) {
  Json& s = doc_[key];
  if (s.is_null()) s = array ? Json::array() : Json::object();
  return s;
}

SceneBuilder& SceneBuilder::FrameRate(int fps) {
  Section("time", false)["frameRate"] = fps;
  return *this;
}

SceneBuilder& SceneBuilder::Frame(double frame) {
  Section("time", false)["frame"] = frame;
  return *this;
}

SceneBuilder& SceneBuilder::Range(double startFrame, double endFrame) {
  Section("time", false)["range"] = Json::array({startFrame, endFrame});
  return *this;
}

SceneBuilder& SceneBuilder::RenderSize(int width, int height) {
  Render("width", width);
  return Render("height", height);
}

SceneBuilder& SceneBuilder::Render(const std::string& key, const Json& value) {
  Section("render", false)[key] = value;
  return *this;
}

SceneBuilder& SceneBuilder::Environment(const std::string& key, const Json& value) {
  Section("environment", false)[key] = value;
  return *this;
}

SceneBuilder& SceneBuilder::Declare(const std::string& name, SClass_ID sid, Class_ID cid, const Json& blocks) {
  Section("classes", false)[name] = {
      {"superClass", word(sid)}, {"classId", Json::array({word(cid.PartA()), word(cid.PartB())})}, {"blocks", blocks}};
  return *this;
}

SceneBuilder& SceneBuilder::Map(const std::string& name, const ObjectDef& def) {
  Section("maps", false)[name] = def.ToJson();
  return *this;
}

SceneBuilder& SceneBuilder::Material(const std::string& name, const ObjectDef& def) {
  Section("materials", false)[name] = def.ToJson();
  return *this;
}

SceneBuilder& SceneBuilder::Object(const std::string& name, const ObjectDef& def) {
  Section("objects", false)[name] = def.ToJson();
  return *this;
}

// A live pointer cannot be written as JSON, so it is kept beside the document and does not show in
// what ToJson returns.
SceneBuilder& SceneBuilder::External(const std::string& name, ReferenceTarget* obj) {
  externals_[name] = obj;
  return *this;
}

SceneBuilder& SceneBuilder::Node(const NodeDef& node) {
  Section("nodes", true).push_back(node.ToJson());
  return *this;
}

SceneBuilder& SceneBuilder::Renderer(const std::string& setting, const ObjectDef& def) {
  Section("renderers", false)[setting] = def.ToJson();
  return *this;
}

SceneBuilder& SceneBuilder::RenderElement(const ObjectDef& def) {
  Section("renderElements", true).push_back(def.ToJson());
  return *this;
}

SceneBuilder& SceneBuilder::Move(double at, const std::string& node, const Point3& position) {
  return Edit({{"at", at}, {"op", "move"}, {"node", node}, {"position", scenedesc::ToJson(position)}});
}

// Properties are laid flat beside the edit's own keys and copied last, so a property called "at",
// "op" or "node" would replace the edit's.
SceneBuilder& SceneBuilder::SetNode(double at, const std::string& node, const Json& properties) {
  Json e = {{"at", at}, {"op", "set"}, {"node", node}};
  for (auto it = properties.begin(); it != properties.end(); ++it) e[it.key()] = it.value();
  return Edit(e);
}

// target is itself the key: "material" with "Red" gives {"material": "Red"}. The values of edit
// are then merged in at the same level, which is why edit should come from ObjectDef::Edit and
// carry no class.
SceneBuilder& SceneBuilder::SetValues(double at, const std::string& target, const std::string& name,
                                      const ObjectDef& edit) {
  Json e = {{"at", at}, {"op", "set"}, {target, name}};
  for (auto it = edit.ToJson().begin(); it != edit.ToJson().end(); ++it) e[it.key()] = it.value();
  return Edit(e);
}

// Here "node" holds a full definition, while in the move, set and delete edits it holds a node's
// name.
SceneBuilder& SceneBuilder::Add(double at, const NodeDef& node) {
  return Edit({{"at", at}, {"op", "add"}, {"node", node.ToJson()}});
}

SceneBuilder& SceneBuilder::Delete(double at, const std::string& node) {
  return Edit({{"at", at}, {"op", "delete"}, {"node", node}});
}

SceneBuilder& SceneBuilder::Time(double at, double frame) {
  return Edit({{"at", at}, {"op", "time"}, {"frame", frame}});
}

// Edits stay in call order; nothing here sorts them by "at".
SceneBuilder& SceneBuilder::Edit(const Json& edit) {
  Section("edits", true).push_back(edit);
  return *this;
}

// options is a copy, so the caller's is left unchanged; an external of the builder replaces one of
// the same name given in options.
std::unique_ptr<Scene> SceneBuilder::Build(std::string* error, LoadOptions options) const {
  for (const auto& e : externals_) options.externals[e.first] = e.second;
  return LoadSceneJson(doc_, "<fixture>", error, options);
}

}  // namespace scenedesc
