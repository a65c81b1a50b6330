// The class reference: what it lists for a class is what a scene file can set by that name,
// and the values it gives are those of a new object.
#include <string>
#include <vector>

#include "platform/scenedesc/classreference.h"
#include "platform/scenedesc/sceneclasses.h"
#include "platform/scenedesc/sceneobjects.h"
#include "platform/scenedesc/tests/scenetest.h"

namespace {

using scenetest::HostTest;

class ClassReference : public HostTest {};

// Where a class's objects go in a scene file, with its parameters in place of PARAMS.
std::string sceneWith(const scenedesc::KnownClass& k, const std::string& params) {
  const std::string def = "{\"class\": \"" + std::string(k.name) + "\", \"params\": {" + params + "}}";
  switch (k.sid) {
    case MATERIAL_CLASS_ID: return "{\"version\": 1, \"materials\": {\"M\": " + def + "}}";
    case TEXMAP_CLASS_ID: return "{\"version\": 1, \"maps\": {\"T\": " + def + "}}";
    default: return "{\"version\": 1, \"nodes\": [{\"name\": \"N\", \"object\": " + def + "}]}";
  }
}

// A listed value a file can give back as it stands: numbers, flags, arrays and strings (not
// tables, objects or nodes).
bool givesBack(const scenedesc::NamedParamInfo& p) {
  if (p.type.rfind("table of", 0) == 0 || p.value.empty()) return false;
  for (const char* type : {"mtl", "texmap", "node", "reftarg", "matrix3"})
    if (p.type == type) return false;
  return p.type.rfind("type ", 0) != 0;
}

}  // namespace

// Every class of the page, loaded with each of its listed parameters set to its listed value:
// the file loads (each name is found, each type takes the value) and the object keeps it.
TEST_F(ClassReference, EveryListedParameterCanBeSetByItsName) {
  int classesWithParams = 0;
  for (const scenedesc::KnownClass& k : scenedesc::KnownClasses()) {
    if (k.sid != GEOMOBJECT_CLASS_ID && k.sid != HELPER_CLASS_ID && k.sid != CAMERA_CLASS_ID &&
        k.sid != LIGHT_CLASS_ID && k.sid != MATERIAL_CLASS_ID && k.sid != TEXMAP_CLASS_ID)
      continue;
    scenedesc::ClassRef cls;
    cls.sid = k.sid;
    cls.cid = k.cid;
    cls.name = k.name;
    const scenedesc::Json none;
    ReferenceTarget* probe = scenedesc::CreateObject(cls, scenedesc::Cursor(none, "$"));
    const std::vector<scenedesc::NamedParamInfo> listed = scenedesc::ListNamedParams(probe);
    probe->DeleteMe();
    if (listed.empty()) continue;
    classesWithParams++;
    std::string params;
    for (const scenedesc::NamedParamInfo& p : listed)
      if (givesBack(p)) params += std::string(params.empty() ? "" : ", ") + "\"" + p.name + "\": " + p.value;
    const std::string text = sceneWith(k, params);
    ASSERT_EQ(Refusal(text), "") << k.name << ":\n" << text;
    ASSERT_TRUE(Load(text));
    ReferenceTarget* made = k.sid == MATERIAL_CLASS_ID ? static_cast<ReferenceTarget*>(scene->Material("M"))
                            : k.sid == TEXMAP_CLASS_ID ? static_cast<ReferenceTarget*>(scene->Map("T"))
                                                       : scene->Node("N")->GetObjectRef();
    ASSERT_NE(made, nullptr) << k.name;
    const std::vector<scenedesc::NamedParamInfo> loaded = scenedesc::ListNamedParams(made);
    ASSERT_EQ(loaded.size(), listed.size()) << k.name;
    for (size_t i = 0; i < listed.size(); i++) {
      EXPECT_EQ(loaded[i].name, listed[i].name) << k.name;
      EXPECT_EQ(loaded[i].value, listed[i].value) << k.name << " " << listed[i].name;
    }
    scene.reset();
    ResetHost();
  }
  EXPECT_GT(classesWithParams, 20) << "the stand-in's classes lost their blocks";
}

// The page names every class of the table it is made from, with the types and values of the
// objects (a camera's field of view in degrees, a colour as an array).
TEST_F(ClassReference, ThePageListsTheClassesWithTheirParameters) {
  const std::string page = scenedesc::ClassReferenceMarkdown();
  for (const scenedesc::KnownClass& k : scenedesc::KnownClasses()) {
    if (k.sid != GEOMOBJECT_CLASS_ID && k.sid != LIGHT_CLASS_ID && k.sid != MATERIAL_CLASS_ID &&
        k.sid != TEXMAP_CLASS_ID && k.sid != CAMERA_CLASS_ID && k.sid != HELPER_CLASS_ID)
      continue;
    const std::string name = k.name;
    EXPECT_TRUE(page.find("\n#### " + name + "\n") != std::string::npos ||
                page.find("`" + name + "`") != std::string::npos)
        << name;
  }
  for (const char* row : {"| `radius` | world | 25 |", "| `fov` | angle | 45 |", "| `color` | rgba | [1, 1, 1] |",
                          "| `segs` | int | 32 |", "| `smooth` | bool | true |"})
    EXPECT_NE(page.find(row), std::string::npos) << row;
}
