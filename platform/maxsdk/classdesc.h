// Class descriptors and the host's class directory: plug-in libraries are loaded through
// their entry points, their descriptors registered, and CreateInstance finds a class by its
// super class and Class_ID.
#pragma once

#include "platform/maxsdk/maxtypes.h"
#include "platform/maxsdk/strings.h"
#include "platform/win32/win32types.h"

#include <string>
#include <vector>

class ActionTable;
class FPInterface;
class Interface;
class ParamBlockDesc2;
class ReferenceMaker;
class IParamMap2;

// The host's table of a class: how to make instances and what it offers.
class ClassDesc {
 public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual int BeginCreate(Interface*) { return 0; }
  virtual int EndCreate(Interface*) { return 0; }
  virtual const MCHAR* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const MCHAR* Category() = 0;
  virtual BOOL OkToCreate(Interface*) { return TRUE; }
  virtual BOOL HasClassParams() { return FALSE; }
  virtual void EditClassParams(HWND) {}
  virtual void ResetClassParams(BOOL /*fileReset*/ = FALSE) {}
  virtual int NumActionTables() { return 0; }
  virtual ActionTable* GetActionTable(int) { return nullptr; }
  // Function-published interfaces of the class (static and mixin descriptors).
  virtual int NumInterfaces() { return static_cast<int>(interfaces_.size()); }
  virtual FPInterface* GetInterfaceAt(int i);
  virtual FPInterface* GetInterface(Interface_ID id);
  virtual FPInterface* GetInterface(const MCHAR* name);
  virtual void AddInterface(FPInterface* fpi);
  virtual void ClearInterfaces() { interfaces_.clear(); }
  virtual const MCHAR* InternalName() { return nullptr; }
  virtual HINSTANCE HInstance() { return nullptr; }
  // A text of the class's string table (the names and items of its parameter maps); null
  // when the table has no such string.
  virtual const MCHAR* GetRsrcString(StringResID) { return nullptr; }
  // Parameter-block descriptions (kept by ClassDesc2).
  virtual int NumParamBlockDescs() { return 0; }
  virtual ParamBlockDesc2* GetParamBlockDesc(int) { return nullptr; }
  virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID) { return nullptr; }
  virtual void AddParamBlockDesc(ParamBlockDesc2*) {}
  virtual void MakeAutoParamBlocks(ReferenceMaker*) {}

 private:
  std::vector<FPInterface*> interfaces_;
};

// A class descriptor with parameter-block descriptions. Descriptions made for the class list
// themselves with it; the descriptor reads that list.
class ClassDesc2 : public ClassDesc {
 public:
  int NumParamBlockDescs() override;
  ParamBlockDesc2* GetParamBlockDesc(int i) override;
  ParamBlockDesc2* GetParamBlockDescByID(BlockID id) override;
  // For a description made without a class: listed after the class's own ones.
  void AddParamBlockDesc(ParamBlockDesc2* pbd) override;
  // Creates the owner's blocks marked for automatic construction, each into its reference slot.
  void MakeAutoParamBlocks(ReferenceMaker* owner) override;
  // Sets the owner's automatic blocks back to their defaults (new blocks replace the old).
  virtual void Reset(ReferenceMaker* owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
  // Redraws the rollups of a parameter (or all); the stand-in has no rollups and records the
  // requests.
  virtual void InvalidateUI(ParamBlockDesc2* pbd = nullptr, ParamID id = -1);
  virtual void InvalidateUI(ParamID id) { InvalidateUI(nullptr, id); }
  virtual IParamMap2* GetParamMap(ParamBlockDesc2*, int = 0) { return nullptr; }

  // Recorder: the parameter ids passed to InvalidateUI (-1 for all), in order.
  const std::vector<int>& invalidatedUI() const { return invalidated_; }
  int resets() const { return resets_; }

 private:
  std::vector<ParamBlockDesc2*> descs();
  std::vector<ParamBlockDesc2*> extra_;
  std::vector<int> invalidated_;
  int resets_ = 0;
};

// One class of the directory.
class ClassEntry {
 public:
  ClassEntry(ClassDesc* cd, int dll) : cd_(cd), dll_(dll) {}
  ClassDesc* CD() const { return cd_; }
  Class_ID ClassID() const { return cd_->ClassID(); }
  SClass_ID SuperClassID() const { return cd_->SuperClassID(); }
  int DllNumber() const { return dll_; }
  int NumInstances() const { return instances_; }
  void countInstance() { ++instances_; }

 private:
  ClassDesc* cd_;
  int dll_;
  int instances_ = 0;
};

class ClassDirectory {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  ClassEntry& operator[](int i) { return entries_[static_cast<size_t>(i)]; }
  ClassDesc* FindClass(SClass_ID superClassID, Class_ID classID);
  ClassEntry* FindClassEntry(SClass_ID superClassID, Class_ID classID);
  // Registers a descriptor and its action tables (with the action manager). A class already
  // there (same super class and id) is refused. Removing it unregisters its tables.
  BOOL AddClass(ClassDesc* cd, int dll = -1);
  BOOL RemoveClass(ClassDesc* cd);
  void Clear() { entries_.clear(); }

 private:
  std::vector<ClassEntry> entries_;
};

// The plug-in entry points of a library.
struct DllEntryPoints {
  BOOL (*dllMain)(HINSTANCE, ULONG, LPVOID);
  const MCHAR* (*libDescription)();
  int (*libNumberClasses)();
  ClassDesc* (*libClassDesc)(int);
  ULONG (*libVersion)();
  int (*libInitialize)();
  int (*libShutdown)();
};

// The version plug-ins must answer: release 15000, API 40, SDK revision 0 (3ds Max 2013).
#define VERSION_3DSMAX 0x3A982800u

class DllDesc {
 public:
  const MCHAR* GetFileName() const { return fileName_.data(); }
  const MCHAR* Description() const { return description_.data(); }
  HINSTANCE GetHandle() const { return handle_; }
  int NumberOfClasses() const { return static_cast<int>(classes_.size()); }
  ClassDesc* operator[](int i) const { return classes_[static_cast<size_t>(i)]; }
  bool loaded() const { return loaded_; }

 private:
  friend class DllDir;
  MSTR fileName_;
  MSTR description_;
  HINSTANCE handle_ = nullptr;
  DllEntryPoints entry_{};
  std::vector<ClassDesc*> classes_;
  void* dlHandle_ = nullptr;  // set when the library was opened by LoadDll
  bool loaded_ = false;
};

// The loaded plug-in libraries and the class directory they fill.
class DllDir {
 public:
  int Count() const { return static_cast<int>(dlls_.size()); }
  const DllDesc& operator[](int i) const { return dlls_[static_cast<size_t>(i)]; }
  ClassDirectory& ClassDir() { return classDir_; }

  // Loads a plug-in library: opens it, calls DllMain(handle, 1, null) (Linux has no loader
  // call of its own), checks LibVersion, runs LibInitialize and registers LibNumberClasses
  // descriptors. Returns the library's index, or -1 with a reason in *error.
  int LoadDll(const char* path, std::string* error = nullptr);
  // The same for entry points already in the process (a library linked in, or a test).
  int AddDll(const MCHAR* fileName, HINSTANCE handle, const DllEntryPoints& entry, std::string* error = nullptr);
  // LibShutdown, the classes leave the directory, the library is closed. Static objects of the
  // library run their destructors at the close.
  BOOL UnloadDll(int index);
  void UnloadAll();

 private:
  std::vector<DllDesc> dlls_;
  ClassDirectory classDir_;
};

DllDir& TheDllDir();
// Makes an instance of a registered class through its descriptor's Create (null when none).
void* CreateInstance(SClass_ID superID, Class_ID classID);
