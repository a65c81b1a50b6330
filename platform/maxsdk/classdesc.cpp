// Class descriptors, the class directory and the plug-in library loader.
#include "platform/maxsdk/classdesc.h"

#include "platform/maxsdk/actions.h"
#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/paramblock2.h"

#include <algorithm>

#include <dlfcn.h>

// Loads plug-in libraries and turns a super class and Class_ID into a new object. AddDll checks a
// library's entry points and registers its descriptors in the class directory, which
// CreateInstance later searches for the descriptor to call. The directory stores plain pointers to
// descriptors supplied by the library, so unloading must take them out before the library is
// closed. The descriptors themselves answer for their published interfaces and parameter-block
// descriptions.
FPInterface* ClassDesc::GetInterfaceAt(int i) {
  return i >= 0 && i < NumInterfaces() ? interfaces_[static_cast<size_t>(i)] : nullptr;
}

FPInterface* ClassDesc::GetInterface(Interface_ID id) {
  for (FPInterface* f : interfaces_)
    if (f->GetID() == id) return f;
  return nullptr;
}

// The name is matched without regard to case, and an interface that has no description is passed
// over.
FPInterface* ClassDesc::GetInterface(const MCHAR* name) {
  MSTR n(name);
  for (FPInterface* f : interfaces_) {
    FPInterfaceDesc* d = f->GetDesc();
    if (d && d->internal_name.icompare(n) == 0) return f;
  }
  return nullptr;
}

void ClassDesc::AddInterface(FPInterface* fpi) {
  if (!fpi) return;
  // The loop variable is a reference to the slot, so assigning it replaces the stored pointer. An
  // interface with a known ID thus takes over the old one's index instead of being listed twice.
  for (FPInterface*& f : interfaces_)
    if (f == fpi || f->GetID() == fpi->GetID()) {
      f = fpi;
      return;
    }
  interfaces_.push_back(fpi);
}

// Rebuilt on each call from the class's own list followed by the added descriptions, without
// repeats: own a, b and added b, c give a, b, c.
std::vector<ParamBlockDesc2*> ClassDesc2::descs() {
  std::vector<ParamBlockDesc2*> d = ParamBlockDescsOf(this);
  for (ParamBlockDesc2* e : extra_)
    if (std::find(d.begin(), d.end(), e) == d.end()) d.push_back(e);
  return d;
}

int ClassDesc2::NumParamBlockDescs() { return static_cast<int>(descs().size()); }

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
  std::vector<ParamBlockDesc2*> d = descs();
  return i >= 0 && i < static_cast<int>(d.size()) ? d[static_cast<size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
  for (ParamBlockDesc2* d : descs())
    if (d->ID == id) return d;
  return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
  if (pbd && std::find(extra_.begin(), extra_.end(), pbd) == extra_.end()) extra_.push_back(pbd);
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
  if (!owner) return;
  MakeAutoParamBlocksFor(this, owner);
  for (ParamBlockDesc2* d : extra_)
    if ((d->flags & P_AUTO_CONSTRUCT) && d->cd != this)
      owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
}

void ClassDesc2::Reset(ReferenceMaker* owner, BOOL, BOOL) {
  ++resets_;
  MakeAutoParamBlocks(owner);
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2*, ParamID id) { invalidated_.push_back(id); }

// The result points into the entries vector, so don't hold it across AddClass or RemoveClass,
// which can move the entries.
ClassEntry* ClassDirectory::FindClassEntry(SClass_ID superClassID, Class_ID classID) {
  for (ClassEntry& e : entries_)
    if (e.SuperClassID() == superClassID && e.ClassID() == classID) return &e;
  return nullptr;
}

ClassDesc* ClassDirectory::FindClass(SClass_ID superClassID, Class_ID classID) {
  ClassEntry* e = FindClassEntry(superClassID, classID);
  return e ? e->CD() : nullptr;
}

BOOL ClassDirectory::AddClass(ClassDesc* cd, int dll) {
  if (!cd || FindClassEntry(cd->SuperClassID(), cd->ClassID())) return FALSE;
  entries_.emplace_back(cd, dll);
  for (int i = 0; i < cd->NumActionTables(); ++i)
    if (ActionTable* t = cd->GetActionTable(i)) TheActionManager()->RegisterActionTable(t);
  return TRUE;
}

BOOL ClassDirectory::RemoveClass(ClassDesc* cd) {
  // Matches the descriptor's address, not its ids, so a descriptor that was refused as a duplicate
  // can't remove the registered one. The loop must end after the erase, which invalidates the
  // iterator.
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->CD() == cd) {
      for (int i = 0; i < cd->NumActionTables(); ++i)
        if (ActionTable* t = cd->GetActionTable(i)) TheActionManager()->UnregisterActionTable(t);
      entries_.erase(it);
      return TRUE;
    }
  return FALSE;
}

int DllDir::AddDll(const MCHAR* fileName, HINSTANCE handle, const DllEntryPoints& entry, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return -1;
  };
  // These four are required; dllMain, libInitialize and libShutdown may be null and are then
  // skipped.
  if (!entry.libVersion || !entry.libNumberClasses || !entry.libClassDesc || !entry.libDescription)
    return fail("missing plug-in entry point");
  if (entry.dllMain) entry.dllMain(handle, 1, nullptr);  // DLL_PROCESS_ATTACH
  if (entry.libVersion() != VERSION_3DSMAX) return fail("plug-in built for another version of the host");
  if (entry.libInitialize && !entry.libInitialize()) return fail("LibInitialize failed");
  DllDesc d;
  d.fileName_ = MSTR(fileName);
  const MCHAR* desc = entry.libDescription();
  d.description_ = MSTR(desc);
  d.handle_ = handle;
  d.entry_ = entry;
  d.loaded_ = true;
  // Taken before the library is appended, so it equals the position it will get: with two
  // libraries listed, the classes are registered under 2.
  const int index = Count();
  const int n = entry.libNumberClasses();
  for (int i = 0; i < n; ++i) {
    ClassDesc* cd = entry.libClassDesc(i);
    // A refused class is not recorded, so unloading removes only what this library registered.
    if (cd && classDir_.AddClass(cd, index)) d.classes_.push_back(cd);
  }
  dlls_.push_back(std::move(d));
  return index;
}

int DllDir::LoadDll(const char* path, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
  // the identically named entry points of different plug-ins apart.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) *error = dlerror();
    return -1;
  }
  // dlsym gives null for an absent name; AddDll decides which of them may be absent.
  DllEntryPoints e{};
  e.dllMain = reinterpret_cast<BOOL (*)(HINSTANCE, ULONG, LPVOID)>(dlsym(h, "DllMain"));
  e.libDescription = reinterpret_cast<const MCHAR* (*)()>(dlsym(h, "LibDescription"));
  e.libNumberClasses = reinterpret_cast<int (*)()>(dlsym(h, "LibNumberClasses"));
  e.libClassDesc = reinterpret_cast<ClassDesc* (*)(int)>(dlsym(h, "LibClassDesc"));
  e.libVersion = reinterpret_cast<ULONG (*)()>(dlsym(h, "LibVersion"));
  e.libInitialize = reinterpret_cast<int (*)()>(dlsym(h, "LibInitialize"));
  e.libShutdown = reinterpret_cast<int (*)()>(dlsym(h, "LibShutdown"));
  std::u16string wide;
  // The unsigned cast prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9, not
  // 0xFFE9.
  for (const char* p = path; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  int index = AddDll(wide.c_str(), reinterpret_cast<HINSTANCE>(h), e, error);
  if (index < 0) {
    dlclose(h);
    return -1;
  }
  // Stays null for libraries registered through AddDll directly, so UnloadDll closes only those
  // opened here.
  dlls_[static_cast<size_t>(index)].dlHandle_ = h;
  return index;
}

BOOL DllDir::UnloadDll(int index) {
  if (index < 0 || index >= Count()) return FALSE;
  DllDesc& d = dlls_[static_cast<size_t>(index)];
  // An unloaded library keeps its slot, so the indexes of the others stay valid and a second
  // unload returns FALSE.
  if (!d.loaded_) return FALSE;
  if (d.entry_.libShutdown) d.entry_.libShutdown();
  // RemoveClass still calls the descriptor to unregister its action tables, so it has to run
  // before dlclose.
  for (ClassDesc* cd : d.classes_) classDir_.RemoveClass(cd);
  d.classes_.clear();
  if (d.dlHandle_) dlclose(d.dlHandle_);
  d.dlHandle_ = nullptr;
  d.loaded_ = false;
  return TRUE;
}

void DllDir::UnloadAll() {
  // Last loaded goes first. Clearing the list afterwards makes indexes start from 0 again.
  for (int i = Count() - 1; i >= 0; --i) UnloadDll(i);
  dlls_.clear();
}

DllDir& TheDllDir() {
  static DllDir dir;
  return dir;
}

void* CreateInstance(SClass_ID superID, Class_ID classID) {
  ClassEntry* e = TheDllDir().ClassDir().FindClassEntry(superID, classID);
  if (!e) return nullptr;
  void* obj = e->CD()->Create(FALSE);
  // Counts successful creations only; nothing here lowers the count when an object is deleted.
  if (obj) e->countInstance();
  return obj;
}
