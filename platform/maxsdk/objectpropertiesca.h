// The renderer's object-properties custom attribute of a node: block 0 holds the nodes the
// node's reflections and refractions leave out (or, with the inclusive switches, the only
// nodes they see).
#pragma once

#include "platform/maxsdk/classids.h"
#include "platform/maxsdk/hostobject.h"
#include "platform/maxsdk/reference.h"

class ObjectPropertiesAttrib : public HostObject<CustAttrib> {
 public:
  enum : ParamID { reflection_list = 0, refraction_list = 1, reflection_inclusive = 2, refraction_inclusive = 3 };

  ObjectPropertiesAttrib();
  IParamBlock2* Block() { return GetParamBlock(0); }

 protected:
  HostObject<CustAttrib>* NewInstance() override { return new ObjectPropertiesAttrib(); }
};

// The node's object-properties attribute, added (with a container) when it has none.
ObjectPropertiesAttrib* ObjectPropertiesOf(INode* node);
