// The sun search, the per-object user attributes and Base64 text.
#include "export/textures/scenehelpers.h"

#include <string>

#include "export/scene/node_export.h"
#include "export/scene/node_iterators.h"
#include "export/textures/texexport.h"
#include "foundation/base64.h"
#include "foundation/debugprint.h"
#include "foundation/exceptions.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/object.h"
#include "platform/maxsdk/paramblock2.h"

namespace {

// The multi-texture, the randomising multi-sub map and the tri-planar map.
const Class_ID kPerObjectMaps[] = {Class_ID(0x6caa340d, 0x6e0214f5), Class_ID(0x55c6d763, 0xc637bb2e),
                                   Class_ID(0x75b161a8, 0x67ef4886)};
// The sun's on switch: block 0, ParamID 0.
constexpr ParamID kSunOn = 0;

// Looks beneath any modifiers to the base object, so a modified sun still counts. A node without
// an object reference, or without a base object, is not a sun.
bool isSun(INode* node) {
  Object* ref = node->GetObjectRef();
  Object* base = ref ? ref->FindBaseObject() : nullptr;
  return base && base->ClassID() == TK_SUN_CLASS_ID;
}

// Only for a node that isSun accepted, since the object reference and base object are used
// unchecked. The switch is read at time 0, so an animated switch counts by its value there.
bool sunSwitchedOn(INode* node) {
  IParamBlock2* block = node->GetObjectRef()->FindBaseObject()->GetParamBlock(0);
  return block && block->GetInt(kSunOn, 0) != 0;
}

}  // namespace

INode* findSunNodeBelow(INode* node, INode** firstRenderable) {
  if (!node) return nullptr;
  if (isSun(node) && isNodeRenderable(node)) {
    // Recorded before the switch is tested, so a sun that is off can still serve as the fallback.
    // The same pointer goes down the recursion, so later suns never replace the first; the caller
    // must start it at null.
    if (firstRenderable && !*firstRenderable) *firstRenderable = node;
    if (sunSwitchedOn(node)) return node;
  }
  for (int i = node->NumberOfChildren() - 1; i >= 0; i--)
    if (INode* found = findSunNodeBelow(node->GetChildNode(i), firstRenderable)) return found;
  return nullptr;
}

INode* findSunNode() {
  INode* firstRenderable = nullptr;
  INode* on = findSunNodeBelow(GetCOREInterface()->GetRootNode(), &firstRenderable);
  return on ? on : firstRenderable;
}

int containsPerObjectMap(ReferenceTarget* target) {
  if (!target) return 0;
  for (const Class_ID& cid : kPerObjectMaps)
    if (target->ClassID() == cid) return 1;
  // No visited set is kept: a map shared by several parents is searched again for each path, and
  // the recursion ends only because host references form no cycles.
  for (int i = target->NumRefs() - 1; i >= 0; i--) {
    ReferenceTarget* r = target->GetReference(i);
    if (r && containsPerObjectMap(r)) return 1;
  }
  return 0;
}

// Escaping '%' as well keeps the result reversible: "a=b;50%" becomes "a%3Db%3B50%25". Null gives
// an empty value.
TUtils::CharString escapeUserAttributeValue(const char* name) {
  std::string out;
  for (const char* c = name ? name : ""; *c; c++) {
    switch (*c) {
      case '%': out += "%25"; break;
      case ';': out += "%3B"; break;
      case '=': out += "%3D"; break;
      default: out += *c; break;
    }
  }
  return TUtils::CharString(out.c_str());
}

void appendExportNodeUserAttributes(INode* node, TUtils::CharString& userAttributes) {
  if (!node || !containsPerObjectMap(getNodeRenderMtl(node))) return;
  char entry[kMaxUserAttributeEntry + 1];
  TUtils::safeSnprintf(entry, sizeof entry, "%s=%i;", kExportNodeHandleKey, static_cast<int>(node->GetHandle()));
  userAttributes.append(entry);
  const TUtils::CharString name(node->GetName());
  const TUtils::CharString value = escapeUserAttributeValue(name.ptr());
  // The 2 counts '=' and ';'. The key has 21 characters, so an escaped value of up to 488 bytes
  // fits. Escaping triples a character, so 163 percent signs (489 bytes) are already too long. The
  // handle entry is appended by then and stays.
  const int length = static_cast<int>(std::char_traits<char>::length(kExportNodeNameKey)) + value.length() + 2;
  if (length > kMaxUserAttributeEntry) {
    logExportWarning("The name of node %i is too long for its user attribute (%d bytes, at most %d): %s is left out",
                     static_cast<int>(node->GetHandle()), length, kMaxUserAttributeEntry, kExportNodeNameKey);
    return;
  }
  TUtils::safeSnprintf(entry, sizeof entry, "%s=%s;", kExportNodeNameKey, value.ptr() ? value.ptr() : "");
  userAttributes.append(entry);
}

TUtils::CharString& encodeBase64Text(TUtils::CharString& out, const void* data, int length) {
  // Released first so that each early return leaves the null string; data must therefore not point
  // into out.
  out.freeMem();
  if (!data || length < 1) return out;
  const int size = TUtils::base64EncodedSize(length);
  if (size < 0) return out;
  out.makeUnique(size, false);
  char* dst = out.writableData();
  if (!dst) throw TUtils::ExceptionMsg("Out of memory for Base64 text");
  TUtils::base64Encode(static_cast<const unsigned char*>(data), length, dst, size + 1, '+', '/', '=');
  return out;
}
