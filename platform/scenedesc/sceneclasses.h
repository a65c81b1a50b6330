// Classes of scene descriptions: the names a scene file may use for host and plug-in classes, the
// classes a file declares itself (with the parameter blocks their objects get), and making an
// object of a class: through the host's class directory when the class is registered there, as a
// primitive, or as the host's generic object of its super class.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/reference.h"
#include "platform/scenedesc/scenejson.h"

namespace scenedesc {

// A class a file declares under "classes": its id and the blocks each new object of it gets.
struct DeclaredClass {
  std::string name;
  SClass_ID sid = 0;
  Class_ID cid;
  std::vector<ParamBlockDesc2*> blocks;  // descriptions live to the end of the process
};
using DeclaredClasses = std::map<std::string, DeclaredClass>;

// A resolved class.
struct ClassRef {
  SClass_ID sid = 0;
  Class_ID cid;
  std::string name;  // as the file named it (for messages and generic class names)
  const DeclaredClass* declared = nullptr;
};

// Super classes by the names files use ("geometry", "material", "texmap", ...) and back.
bool SuperClassByName(const std::string& name, SClass_ID& sid);
std::string SuperClassName(SClass_ID sid);

// A class of the host's or the renderer family's that files name ("Box", "Standard", ...).
struct KnownClass {
  const char* name;
  SClass_ID sid;
  Class_ID cid;
};
// Every such class, grouped by super class.
const std::vector<KnownClass>& KnownClasses();

// The name a "classes" declaration gives a parameter's base type ("float", "rgba", ...); "type N"
// for a type declarations cannot name.
std::string ParamTypeName(int baseType);

// Reads the class of an object definition: "class" (a name) or "classId" [a, b] with an optional
// "superClass". allowed lists the super classes this place takes; the first is the default for a
// "classId" without "superClass".
ClassRef ReadClass(const Cursor& def, const std::vector<SClass_ID>& allowed, const DeclaredClasses& declared);
// The class named: a declared class, a known host or plug-in class, or a class of the class
// directory by its class or internal name. False when nothing has that name.
bool FindClassByName(const std::string& name, const DeclaredClasses& declared, ClassRef& out);

// Reads the "classes" section into out (descriptions are shared between loads of the same text).
void ReadDeclaredClasses(const Cursor& classes, DeclaredClasses& out);

// Makes an object of the class, with the blocks its declaration gives (those the object lacks).
// Fails at def's path when the class cannot be made (a renderer class that is not registered, a
// declared block on an object that cannot take blocks).
ReferenceTarget* CreateObject(const ClassRef& cls, const Cursor& def);

// Adds a block of desc to a host object made by the stand-in; null when the object cannot take one.
IParamBlock2* AddBlockTo(ReferenceTarget* obj, ParamBlockDesc2* desc);

}  // namespace scenedesc
