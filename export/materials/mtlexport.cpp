// The material export entry, its name table and the shells it builds around BRDF plugins.
#include "export/materials/mtlexport.h"

#include <cstring>

#include "export/materials/brdfdispatch.h"
#include "export/scene/exportertables.h"
#include "export/scene/node_export.h"
#include "export/textures/texexport.h"
#include "platform/core/teskplugin.h"
#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/node.h"
#include "platform/maxsdk/paramblock2.h"
#include "plugins/paramregistry.h"
#include "plugins/plainparams.h"
#include "plugins/pluginmanagerutils.h"

using TUtils::CharString;
using TUtils::TeskPlugin;

int BrdfDoubleSidedFlag = 0;

namespace {

// A first block whose descriptor carries this flag hands the material over to its reference 0.
constexpr USHORT kReference0BlockFlag = 0x1000;
constexpr int kMaterialCategory = 6;
// The renderer's own material may override the ID number: block 3, switch 79, number 78.
constexpr BlockID kTeskMtlIdBlock = 3;
constexpr ParamID kTeskMtlIdSwitch = 79;
constexpr ParamID kTeskMtlIdNumber = 78;

MaterialVisibilityWrapFn visibilityWrapper = nullptr;

template <class P>
void addParam(TeskPlugin* plugin, P* param) {
  plugin->setParameter(ParamRegistry::add(param));
}

TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, const NodeUpdateFlags* flags) {
  existed = false;
  return PluginManagerUtils::global().newPlugin(name, type, existed, {.replace = MtlExportFlags::replace(flags)});
}

// A host text in UTF-8; never the null string, so that appending keeps the order.
CharString utf8(const MCHAR* text) {
  CharString s(text);
  if (!s.ptr()) s = "";
  return s;
}

// The material that stands for mtl in reference-0 mode, or null when mtl is handled itself.
// Only a material in reference 0 counts: an empty or foreign reference would make every such
// material share one name and translate nothing.
Mtl* reference0Material(Mtl* mtl) {
  IParamBlock2* pb = mtl->GetParamBlock(0);
  ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
  if (!desc || !(desc->flags & kReference0BlockFlag)) return nullptr;
  ReferenceTarget* ref = mtl->GetReference(0);
  if (!ref || ref->SuperClassID() != MATERIAL_CLASS_ID) return nullptr;
  return static_cast<Mtl*>(ref);
}

// A material's own name may serve as plugin name unless it is empty or already names a
// plugin that is no material (a settings plugin, for one), which it would replace; such a
// collision is reported.
bool ownNameUsable(const CharString& name) {
  if (name.empty()) return false;
  TeskPlugin* existing = PluginManagerUtils::global().getPlugin(name.ptr());
  const char* type = existing ? TUtils::pluginTypeName(existing) : nullptr;
  if (!existing || (type && std::strncmp(type, "Mtl", 3) == 0)) return true;
  logExportWarning("Material %s: a plugin of type %s has that name; the material is named as usual", name.ptr(),
                   type ? type : "(none)");
  return false;
}

// The materials whose entry translation is under way.
std::vector<Mtl*>& materialsInTranslation() {
  static std::vector<Mtl*> stack;
  return stack;
}

CharString nameFromMap(const void* key, Mtl* mtl) {
  MaterialNameMap& map = materialNameMap();
  auto it = map.find(key);
  if (it != map.end()) return it->second;
  CharString name = utf8(mtl->GetName().data());
  name.append("@mtl_");
  name.appendNumber(static_cast<unsigned>(map.size()));
  map.emplace(key, CharString(name.ptr()));
  return name;
}

void warnUnsupported(Mtl* mtl, INode* node) {
  MSTR className;
  mtl->GetClassName(className);
  CharString cls = utf8(className.data());
  CharString name = utf8(mtl->GetName().data());
  CharString nodeName = node ? utf8(node->GetName()) : CharString("");
  if (!nodeName.empty())
    logExportWarning("Unsupported material %s (%s) for node %s", name.ptr(), cls.ptr(), nodeName.ptr());
  else
    logExportWarning("Unsupported material %s (%s)", name.ptr(), cls.ptr());
}

int materialIdNumber(TimeValue t, Mtl* mtl) {
  int id = static_cast<int>(mtl->GetGBufID());
  if (mtl->ClassID() == MtlClassIDs::teskMaterial())
    if (IParamBlock2* pb = mtl->GetParamBlockByID(kTeskMtlIdBlock))
      if (pb->GetInt(kTeskMtlIdSwitch, t) != 0) id = pb->GetInt(kTeskMtlIdNumber, t);
  return id;
}

// The node export's hook takes a record it keeps; the entry changes a copy.
TeskPlugin* nodeMaterialHook(TimeValue t, Mtl* mtl, INode* node, const NodeUpdateFlags* flags) {
  NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
  return exportMaterial(t, mtl, node, &copy);
}

}  // namespace

MaterialNameMap& materialNameMap() {
  static MaterialNameMap map;
  return map;
}

VisibilityElementMap& visibilityElementMap() { return materialSelectMap(); }

void clearMaterialNameMap() { materialNameMap().clear(); }
void clearVisibilityElementMap() { visibilityElementMap().clear(); }

void setMaterialVisibilityWrapper(MaterialVisibilityWrapFn fn) { visibilityWrapper = fn; }

CharString materialPluginName(Mtl* mtl, const NodeUpdateFlags* flags) {
  if (!mtl) return CharString();
  if (flags && (flags->partFlags & MtlExportFlags::kOwnName)) {
    CharString own = utf8(mtl->GetName().data());
    if (ownNameUsable(own)) return own;
  }
  Mtl* ref0 = reference0Material(mtl);
  return nameFromMap(ref0 ? static_cast<const void*>(ref0) : mtl, mtl);
}

TeskPlugin* exportWireColorMaterial(INode* node, NodeUpdateFlags* flags) {
  if (!node) return nullptr;
  CharString nodeName = utf8(node->GetName());
  CharString shellName(nodeName.ptr());
  shellName.append("@mtl_wirecolor_");
  shellName.appendNumber(node->GetHandle());
  bool existed = false;
  TeskPlugin* shell = newPlugin(shellName.ptr(), "MtlSingleBRDF", existed, flags);
  if (!shell || existed) return shell;

  DWORD wire = node->GetWireColor();
  TUtils::Color color(float(wire & 0xff) / 255.0f, float((wire >> 8) & 0xff) / 255.0f,
                      float((wire >> 16) & 0xff) / 255.0f);
  CharString brdfName(nodeName.ptr());
  brdfName.append("@mtl_brdf_wirecolor_");
  brdfName.appendNumber(node->GetHandle());
  bool brdfExisted = false;
  if (TeskPlugin* brdf = newPlugin(brdfName.ptr(), "BRDFDiffuse", brdfExisted, flags)) {
    addParam(brdf, new TUtils::DefColorParam("color", color, 0));
    addParam(shell, new TUtils::DefPluginParam("brdf", brdf, nullptr, 0));
  }
  return shell;
}

TeskPlugin* exportMtlSingleBrdf(TimeValue t, Mtl* mtl, const char* name, NodeUpdateFlags* flags, INode* node,
                                bool useReference0, Interval* validity) {
  if (!mtl) return nullptr;
  bool existed = false;
  TeskPlugin* shell = newPlugin(name, "MtlSingleBRDF", existed, flags);
  if (!shell) return nullptr;
  if (!existed) {
    Mtl* source = mtl;
    if (useReference0) {
      ReferenceTarget* ref = mtl->GetReference(0);
      source = ref && ref->SuperClassID() == MATERIAL_CLASS_ID ? static_cast<Mtl*>(ref) : nullptr;
    }
    NodeUpdateFlags copy = flags ? *flags : NodeUpdateFlags();
    // Each material starts single-sided: only the translators that know better set the flag.
    BrdfDoubleSidedFlag = 0;
    TeskPlugin* brdf = exportBrdf(t, source, node, &copy, validity);
    if (!brdf) return nullptr;
    addParam(shell, new TUtils::DefPluginParam("brdf", brdf, nullptr, 0));
    addParam(shell, new TUtils::DefIntParam("double_sided", BrdfDoubleSidedFlag, 0));
  }

  int id = materialIdNumber(t, mtl);
  if (id == 0) return shell;
  CharString idName(name);
  idName.append("_mtlID");
  bool idExisted = false;
  TeskPlugin* wrapper = newPlugin(idName.ptr(), "MtlMaterialID", idExisted, flags);
  if (!wrapper) return shell;
  if (!idExisted) {
    addParam(wrapper, new TUtils::DefPluginParam("base_mtl", shell, nullptr, 0));
    addParam(wrapper, new TUtils::DefIntParam("material_id_number", id, 0));
  }
  return wrapper;
}

TeskPlugin* exportMaterial(TimeValue t, Mtl* mtl, INode* node, NodeUpdateFlags* flags) {
  NodeUpdateFlags none;
  if (!flags) flags = &none;
  if (!mtl) {
    if (!node) return nullptr;
    NodeUpdateFlags copy = *flags;
    return exportWireColorMaterial(node, &copy);
  }

  MaterialCycleGuard cycle(materialsInTranslation(), mtl);
  if (!cycle.entered()) return nullptr;
  Mtl* ref0 = reference0Material(mtl);
  Class_ID cid = mtl->ClassID();
  CharString name = materialPluginName(mtl, flags);

  // The register bit belongs to this call alone: later exports of the caller and the
  // sub-materials of this material do not register themselves.
  bool registerResult = (flags->nodeFlags & MtlExportFlags::kRegister) != 0;
  flags->nodeFlags &= static_cast<uint8_t>(~MtlExportFlags::kRegister);

  Interval validity = FOREVER;
  NodeUpdateFlags copy = *flags;
  TeskPlugin* result = nullptr;
  if (MaterialTranslatorFn translate = findMaterialTranslator(cid)) {
    result = translate(t, mtl, name.ptr(), &copy);
  } else if (ref0 || isBrdfShellClass(cid)) {
    result = exportMtlSingleBrdf(t, mtl, name.ptr(), &copy, node, ref0 != nullptr, &validity);
  } else {
    warnUnsupported(mtl, node);
    result = node ? exportWireColorMaterial(node, &copy) : nullptr;
  }

  VisibilityElementMap& visibility = visibilityElementMap();
  auto element = visibility.find(mtl);
  if (element != visibility.end() && visibilityWrapper && result) {
    NodeUpdateFlags wrapFlags = *flags;
    result = visibilityWrapper(result, name.ptr(), element->second, &wrapFlags);
  }

  if (registerResult) {
    validity &= mtl->Validity(t);
    PluginManagerUtils::global().registerPlugin(mtl, result, kMaterialCategory, validity.Start(), validity.End(), 0, 0,
                                                0);
  }
  return result;
}

MaterialCycleGuard::MaterialCycleGuard(std::vector<Mtl*>& stack, Mtl* mtl) : stack_(stack), entered_(true) {
  for (Mtl* m : stack_)
    if (m == mtl) entered_ = false;
  if (!entered_) {
    const CharString name = utf8(mtl->GetName().data());
    logExportWarning("Material %s contains itself; the inner use is left out", name.ptr());
    return;
  }
  stack_.push_back(mtl);
}

MaterialCycleGuard::~MaterialCycleGuard() {
  if (entered_) stack_.pop_back();
}

void installMaterialExport() {
  NodeTranslators::material = nodeMaterialHook;
  setSceneExportClearStep(kClearMaterialNames, clearMaterialNameMap);
  setSceneExportClearStep(kClearBrdfNames, clearBrdfNameMap);
  setSceneExportClearStep(kClearMaterialSelect, clearVisibilityElementMap);
}
