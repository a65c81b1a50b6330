// The object-properties attribute's block.
#include "platform/maxsdk/objectpropertiesca.h"

#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

// Finds or creates a node's object-properties attribute and gives it its parameter block. The
// constructor attaches a block built over one description shared by all attributes, so they agree
// on ids, types and defaults. The lookup searches the node's container first and appends a new
// attribute only when none is found there.
ParamBlockDesc2* attribBlockDesc() {
  static ParamBlockDesc2* desc = [] {
    using A = ObjectPropertiesAttrib;
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"objectProperties");
    d->AddParam(A::reflection_list, u"reflection_list", ParamType2(TYPE_INODE | TYPE_TAB)).TabSize(0);
    d->AddParam(A::refraction_list, u"refraction_list", ParamType2(TYPE_INODE | TYPE_TAB)).TabSize(0);
    d->AddParam(A::reflection_inclusive, u"reflection_inclusive", TYPE_INT).Default(0);
    d->AddParam(A::refraction_inclusive, u"refraction_inclusive", TYPE_INT).Default(0);
    return d;
  }();
  return desc;
}

}  // namespace

ObjectPropertiesAttrib::ObjectPropertiesAttrib()
    : HostObject<CustAttrib>(CUST_ATTRIB_CLASS_ID, OBJECT_PROPERTIES_CA_CLASS_ID, u"Object Properties") {
  AddParamBlock(attribBlockDesc(), 0);
}

ObjectPropertiesAttrib* ObjectPropertiesOf(INode* node) {
  if (!node) return nullptr;
  if (!node->GetCustAttribContainer()) node->AllocCustAttribContainer();
  ICustAttribContainer* cc = node->GetCustAttribContainer();
  // The container is fetched again after the allocation, so a node that still has none gives null
  // here.
  if (!cc) return nullptr;
  for (int i = 0; i < cc->GetNumCustAttribs(); i++)
    if (auto* a = dynamic_cast<ObjectPropertiesAttrib*>(cc->GetCustAttrib(i))) return a;
  auto* a = new ObjectPropertiesAttrib();
  cc->AppendCustAttrib(a);
  return a;
}
