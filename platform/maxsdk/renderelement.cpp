// Render elements and atmospherics.
#include "platform/maxsdk/renderelement.h"

// Makes new host objects that take class id and class name from the existing one; an atmospheric
// also passes on its own name.
HostObject<IRenderElement>* HostRenderElement::NewInstance() {
  MSTR n;
  GetClassName(n);
  return new HostRenderElement(ClassID(), n.data());
}

void Atmospheric::Update(TimeValue t, Interval& valid) { BlocksValidity(this, t, valid); }

HostObject<Atmospheric>* HostAtmospheric::NewInstance() {
  MSTR n;
  GetClassName(n);
  auto* a = new HostAtmospheric(ClassID(), n.data());
  a->name = name;
  return a;
}
