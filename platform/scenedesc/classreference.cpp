// The class reference page, made from new objects of each class.
#include "platform/scenedesc/classreference.h"

#include "platform/scenedesc/sceneclasses.h"
#include "platform/scenedesc/sceneobjects.h"

namespace scenedesc {

const char* const kClassReferenceBegin = "<!-- class reference: made by `tkjxhost --classes`; do not edit -->";
const char* const kClassReferenceEnd = "<!-- end of class reference -->";

namespace {

struct Section {
  SClass_ID sid;
  const char* title;
};
const Section kSections[] = {
    {GEOMOBJECT_CLASS_ID, "Geometry"}, {SHAPE_CLASS_ID, "Shapes"}, {HELPER_CLASS_ID, "Helpers"},
    {CAMERA_CLASS_ID, "Cameras"},      {LIGHT_CLASS_ID, "Lights"}, {MATERIAL_CLASS_ID, "Materials"},
    {TEXMAP_CLASS_ID, "Maps"},
};

// Table cells keep their text on one line and their bars escaped.
std::string cell(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '|')
      s += "\\|";
    else if (c == '\n')
      s += ' ';
    else
      s += c;
  }
  return s;
}

}  // namespace

std::string ClassReferenceMarkdown() {
  std::string page =
      "## Classes and their parameters\n\n"
      "The parameters each class takes by name under `\"params\"`, with their types and the values of a new\n"
      "object (angles in degrees). Types as a `\"classes\"` declaration names them; a table takes an array.\n"
      "Classes that the loaded plug-ins register (the renderers, the renderer's own lights) take the\n"
      "parameters of their plug-in's blocks. Classes without named parameters take their values by\n"
      "`\"blocks\"`, or from a declaration of their blocks under `\"classes\"`.\n";
  const Json none;  // the definition a class is made from: no keys
  for (const Section& section : kSections) {
    std::string withParams, without;
    for (const KnownClass& k : KnownClasses()) {
      if (k.sid != section.sid) continue;
      ClassRef cls;
      cls.sid = k.sid;
      cls.cid = k.cid;
      cls.name = k.name;
      ReferenceTarget* obj = CreateObject(cls, Cursor(none, "$"));
      const std::vector<NamedParamInfo> params = ListNamedParams(obj);
      if (obj) obj->DeleteMe();
      if (params.empty()) {
        without += std::string(without.empty() ? "" : ", ") + "`" + k.name + "`";
        continue;
      }
      withParams += std::string("\n#### ") + k.name + "\n\n| parameter | type | new object |\n| --- | --- | --- |\n";
      for (const NamedParamInfo& p : params)
        withParams += "| `" + cell(p.name) + "` | " + cell(p.type) + " | " + cell(p.value) + " |\n";
    }
    if (withParams.empty() && without.empty()) continue;
    page += std::string("\n### ") + section.title + "\n" + withParams;
    if (!without.empty()) page += "\nWithout named parameters: " + without + ".\n";
  }
  return page;
}

}  // namespace scenedesc
