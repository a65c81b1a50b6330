// The fake MultiScatter and CarbonScatter plug-ins.
#include "platform/maxsdk/multiscatter.h"

#include <algorithm>
#include <cstring>

#include "platform/maxsdk/classdesc.h"
#include "platform/win32/inprocessmodules.h"

namespace {

// Function-local static, so it exists before the first object registers, even during static
// initialization. Its order, that of construction, becomes the item order in the buffer.
std::vector<MultiScatterObject*>& liveObjects() {
  static std::vector<MultiScatterObject*> objects;
  return objects;
}

// The single result buffer behind all four exported functions; the count is derived from its size.
std::vector<unsigned char>& proxyBytes() {
  static std::vector<unsigned char> bytes;
  return bytes;
}

// Up one per calculation, down one per free, so zero means the calls balance.
int openCalculations = 0;

// Rebuilds the buffer from scratch, so pointers from an earlier getScatterProxy call stop being
// valid. The time is only traced.
void calculateScatterProxy(int time) {
  ScatterPluginTrace().push_back("multiscatter.calculate " + std::to_string(time));
  openCalculations++;
  std::vector<unsigned char>& b = proxyBytes();
  b.clear();
  for (MultiScatterObject* o : liveObjects())
    for (const ScatterItem& item : o->items) {
      const size_t at = b.size();
      // Zero-filling leaves every byte of the record not copied below at 0. The second item starts
      // at byte 104.
      b.resize(at + kMultiScatterItemSize, 0);
      std::memcpy(b.data() + at, &item.tm, 48);
      // Copies the pointer itself, not the node; memcpy avoids relying on the byte buffer's
      // alignment.
      std::memcpy(b.data() + at + kItemSourceOffset, &item.source, sizeof(INode*));
    }
}

// Exact division, as the buffer grows by whole records: 312 bytes give 3 items.
int getScatterProxyCount() {
  ScatterPluginTrace().push_back("multiscatter.count");
  return int(proxyBytes().size() / kMultiScatterItemSize);
}

// Null when nothing was gathered; otherwise the caller borrows the buffer until the next calculate
// or free.
const void* getScatterProxy() {
  ScatterPluginTrace().push_back("multiscatter.items");
  return proxyBytes().empty() ? nullptr : proxyBytes().data();
}

void freeScatterProxy() {
  ScatterPluginTrace().push_back("multiscatter.free");
  openCalculations--;
  proxyBytes().clear();
}

// The casts erase the signatures, so a caller must cast each function back to its exact type
// before calling.
const win32::InProcessExport kExports[] = {
    {"calculateScatterProxy", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&calculateScatterProxy))},
    {"getScatterProxyCount", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&getScatterProxyCount))},
    {"getScatterProxy", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&getScatterProxy))},
    {"freeScatterProxy", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&freeScatterProxy))},
};

ULONG libVersion() { return VERSION_3DSMAX; }
// The plug-in is listed for its exports alone and offers no classes.
int libNumberClasses() { return 0; }
ClassDesc* libClassDesc(int) { return nullptr; }
const MCHAR* libDescription() { return u"MultiScatter (fake)"; }

// Null until installation, so it doubles as the installed flag.
HMODULE& installedModule() {
  static HMODULE module = nullptr;
  return module;
}

}  // namespace

MultiScatterObject::MultiScatterObject()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, MULTISCATTER_CLASS_ID, u"MultiScatter") {
  liveObjects().push_back(this);
}

// Must unregister, since calculateScatterProxy dereferences every listed pointer. The remaining
// objects keep their order.
MultiScatterObject::~MultiScatterObject() {
  auto& v = liveObjects();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Installed once for the process, as a plug-in the host loaded at its start stays loaded.
void InstallMultiScatter() {
  if (installedModule()) return;
  installedModule() = win32::RegisterInProcessModule(kExports, int(sizeof kExports / sizeof kExports[0]));
  DllEntryPoints entry{};
  entry.libVersion = libVersion;
  entry.libNumberClasses = libNumberClasses;
  entry.libClassDesc = libClassDesc;
  entry.libDescription = libDescription;
  TheDllDir().AddDll(u"MultiScatter.dlo", reinterpret_cast<HINSTANCE>(installedModule()), entry);
}

int MultiScatterOpenCalculations() { return openCalculations; }

// ---- CarbonScatter ----

CarbonScatterData::CarbonScatterData()
    : HostObject<GeomObject>(GEOMOBJECT_CLASS_ID, CARBONSCATTER_DATA_CLASS_ID, u"CarbonScatter Data") {
  // Casting to the interface first adjusts the pointer to that base; void* would otherwise carry
  // the wrong address for a reader expecting CarbonScatterInterface.
  AddInterface(CARBONSCATTER_INTERFACE_ID, static_cast<void*>(static_cast<CarbonScatterInterface*>(this)));
}

// Shared bounds check of the indexed getters: with 2 records, index 2, a negative index or a null
// pointer gives null.
const CarbonScatterRecord* CarbonScatterData::at(const int* index) const {
  if (!index || *index < 0 || size_t(*index) >= records.size()) return nullptr;
  return &records[size_t(*index)];
}

// A null time is traced as -1. Each call needs a matching endUse to bring open back down.
void CarbonScatterData::prepare(TimeValue* time, int) {
  ScatterPluginTrace().push_back("carbon.prepare " + std::to_string(time ? *time : -1));
  open++;
}

void CarbonScatterData::endUse() {
  ScatterPluginTrace().push_back("carbon.end");
  open--;
}

int CarbonScatterData::count() { return int(records.size()); }

// A bad index leaves the output untouched.
void CarbonScatterData::path(WStr* out, int* index) {
  if (const CarbonScatterRecord* r = at(index)) *out = WStr(r->path.c_str());
}

int CarbonScatterData::animOffset(int* index) { return at(index) ? at(index)->animOffset : 0; }
int CarbonScatterData::animType(int* index) { return at(index) ? at(index)->animType : 0; }
Mtl* CarbonScatterData::material(int* index) { return at(index) ? at(index)->mtl : nullptr; }
INode* CarbonScatterData::node(int* index) { return at(index) ? at(index)->node : nullptr; }
int CarbonScatterData::instanceCount(int* index) { return at(index) ? int(at(index)->instances.size()) : 0; }

// Both indices must be valid, or the caller's matrix keeps its previous value.
void CarbonScatterData::instanceTM(int* index, int* instance, Matrix3* out) {
  const CarbonScatterRecord* r = at(index);
  if (r && instance && *instance >= 0 && size_t(*instance) < r->instances.size())
    *out = r->instances[size_t(*instance)];
}

// A bad index gives 0, which is also a record's default key.
uint64_t CarbonScatterData::proxyKey(int* index, int*) { return at(index) ? at(index)->proxyKey : 0; }
