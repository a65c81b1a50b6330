// Configuring host objects from object definitions: parameter values by name or by block and id
// (typed by the parameter's own type), references, meshes, modifier stacks and map generators.
// Reading is planned before anything changes: every value is checked and turned into an action,
// and the actions run only when the whole definition was read, so a bad value leaves the object
// as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/maxsdk/mesh.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock.h"
#include "platform/maxsdk/paramblock2.h"
#include "platform/scenedesc/sceneclasses.h"
#include "platform/scenedesc/scenejson.h"

namespace scenedesc {

// Changes planned from a definition; an action may still fail (a reference loop) with a SceneError.
using Actions = std::vector<std::function<void()>>;
void RunActions(Actions& actions);

// What definitions refer to: named things of the scene, nodes, and new objects made inline.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // A library map, material or object (or an object handed over by the caller) by name; null when
  // there is none.
  virtual ReferenceTarget* FindNamed(const std::string& name) = 0;
  // Which table FindNamed looks in, for messages ("$.materials", ...).
  virtual std::string WhereNamed(SClass_ID sid) = 0;
  virtual INode* FindNode(const std::string& name) = 0;
  // Keeps a new object alive until the build or edit ends (its user then holds it).
  virtual void Hold(ReferenceTarget* obj) = 0;
  // Ticks of a time given in frames (the value at c), refused beyond the host's range.
  virtual TimeValue Ticks(const Cursor& c) = 0;
  // The time values are set at: 0 while loading, the time slider's time for edits (a value with
  // keys gets a key there, as when the user changes it).
  virtual TimeValue ValueTime() = 0;
  virtual const DeclaredClasses& Classes() = 0;
};

// The keys an object definition may have (the class keys, "name", "params", "blocks", "refs",
// "mesh", "modifiers", "uvGen", "xyzGen"); contexts add their own.
extern const std::vector<const char*> kObjectKeys;
std::vector<const char*> ObjectKeysWith(std::initializer_list<const char*> extra);

// Plans the definition's changes of obj: "name", "params", "blocks", "refs", "mesh", "uvGen" and
// "xyzGen" (other keys are the caller's).
void PlanObject(ReferenceTarget* obj, const Cursor& def, Resolver& r, Actions& out);

// An object made from a definition in two steps, so that named objects exist before any of them
// is configured (they may refer to each other): Create makes the object of the class (and the
// derived object that will hold its "modifiers"), Finish configures it and builds the stack.
struct BuiltObject {
  ReferenceTarget* base = nullptr;
  ReferenceTarget* top = nullptr;  // the derived object, or base
};
BuiltObject CreateFromDef(const Cursor& def, const std::vector<SClass_ID>& allowed, Resolver& r);
void FinishObject(const BuiltObject& obj, const Cursor& def, Resolver& r);
// Both steps at once (definitions inside values); the keys are checked against kObjectKeys and extra.
ReferenceTarget* BuildObject(const Cursor& def, const std::vector<SClass_ID>& allowed, Resolver& r,
                             std::initializer_list<const char*> extra = {});
// True when a definition makes a new object ("class" or "classId"), false when it edits one.
bool MakesObject(const Cursor& def);

// One parameter a definition's "params" reaches by name: its name, its type as a declared class
// names it ("float", "rgba", "table of int", ...) and its value at time 0 as a file gives it.
struct NamedParamInfo {
  std::string name, type, value;
};
// The parameters "params" reaches on obj, in the order names are looked for (a name met again
// later is not listed: the first place wins).
std::vector<NamedParamInfo> ListNamedParams(ReferenceTarget* obj);

// Plans setting one parameter of a block from a value of the file.
void PlanParam(IParamBlock2* pb, ParamID id, const Cursor& v, Resolver& r, Actions& out);

// Reads "mesh" data into mesh (indices checked against the counts).
void ReadMesh(const Cursor& def, Mesh& mesh);

// A time of the file: {"frame": f} or {"ticks": t} (either key of obj).
TimeValue ReadTime(const Cursor& obj, Resolver& r);

// Super class groups of the places that take objects.
extern const std::vector<SClass_ID> kNodeObjectSupers;  // geometry, shape, helper, camera, light
extern const std::vector<SClass_ID> kAnySuper;          // every super class

}  // namespace scenedesc
