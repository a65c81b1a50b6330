// Object properties of nodes in scene descriptions.
#include "platform/scenedesc/objectpropsdesc.h"

#include <memory>
#include <vector>

#include "platform/maxsdk/clipperobject.h"
#include "platform/maxsdk/objectpropertiesca.h"
#include "platform/maxsdk/paramblock2.h"

namespace scenedesc {

namespace {

// Turns lists of node names into deferred writes to a node's object-properties attribute. Names
// are resolved to handles while planning, so a bad name is reported then; the planned action turns
// the handles back into nodes and fills the parameter block. The table below pairs each key with
// its list and its inclusive flag, so both kinds run through the same code.
struct ListKeys {
  const char* key;
  ParamID list;
  ParamID inclusive;
};
const ListKeys kLists[] = {
    {"reflections", ObjectPropertiesAttrib::reflection_list, ObjectPropertiesAttrib::reflection_inclusive},
    {"refractions", ObjectPropertiesAttrib::refraction_list, ObjectPropertiesAttrib::refraction_inclusive},
};

}  // namespace

void PlanObjectProperties(INode* node, const Cursor& def, Resolver& r, Actions& out) {
  def.RequireObject("an object of \"reflections\" and \"refractions\" lists");
  def.AllowKeys({"reflections", "refractions"});
  for (const ListKeys& k : kLists) {
    auto list = def.Find(k.key);
    // An absent list plans nothing, leaving that part of the attribute unchanged.
    if (!list) continue;
    list->AllowKeys({"nodes", "include"});
    std::vector<ULONG> handles;
    list->Member("nodes").ForEachElement([&](size_t, const Cursor& n) {
      INode* x = r.FindNode(n.NonEmptyString());
      if (!x) n.Expected("the name of a node");
      handles.push_back(x->GetHandle());
    });
    // A missing "include" counts as false and is still written, as 0.
    const int include = list->Find("include") && list->Member("include").Bool() ? 1 : 0;
    const ParamID id = k.list, inclusive = k.inclusive;
    // Captured by value because the locals are gone when the action runs; the node pointer must
    // still be valid then.
    out.push_back([=] {
      ObjectPropertiesAttrib* attrib = ObjectPropertiesOf(node);
      IParamBlock2* block = attrib ? attrib->Block() : nullptr;
      if (!block) return;
      // The length is set before the slots are filled: three handles use indices 0 to 2, and an
      // empty list sets it to 0.
      block->SetCount(id, int(handles.size()));
      for (size_t i = 0; i < handles.size(); i++) block->SetValue(id, 0, INode::FindByHandle(handles[i]), int(i));
      block->SetValue(inclusive, 0, include);
    });
  }
}

ExclList* OtherExclusionList(Object* object) {
  Object* base = object ? object->FindBaseObject() : nullptr;
  // The cast relies on this interface ID standing for IClipperExclusion.
  auto* face = base ? static_cast<IClipperExclusion*>(base->GetInterface(CLIPPER_EXCLUSION_INTERFACE_ID)) : nullptr;
  return face ? face->GetExclusionList() : nullptr;
}

}  // namespace scenedesc
