// The host's undo system: theHold records restore objects between Begin and Accept/Cancel,
// and SuspendAll switches off undo and the other host systems for the life of a scope.
#pragma once

#include "platform/win32/win32types.h"

#include <memory>
#include <string>
#include <vector>

// One undoable change. The hold owns it once Put has taken it.
class RestoreObj {
 public:
  virtual ~RestoreObj() = default;
  virtual void Restore(int isUndo) = 0;
  virtual void Redo() = 0;
  virtual int Size() { return 1; }
  virtual void EndHold() {}
  virtual const char16_t* Description() { return u"---"; }
};

// theHold. Begin/Accept/Cancel nest: the outermost Accept files the collected objects as one
// undo step named by its argument; the outermost Cancel restores and drops them. While
// suspended (Suspend/Resume nest) Holding() is false and Put drops what it gets.
class Hold {
 public:
  Hold() = default;
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  void Begin();
  // Takes ownership of rob. Only while Holding(); otherwise the object is deleted at once.
  void Put(RestoreObj* rob);
  void Accept(const char16_t* name);
  void Cancel();
  // Restores the objects held so far in this Begin, newest first, and drops them.
  void Restore();
  // Ends the hold (EndHold on each object) and drops the objects without filing an undo step.
  void Release();
  // Begin of a super-hold: SuperAccept groups the steps filed meanwhile into one.
  void SuperBegin();
  void SuperAccept(const char16_t* name);
  void SuperCancel();

  BOOL Holding() const;
  void Suspend() {
    ++suspendCount_;
    ++suspendCalls_;
  }
  void Resume();
  BOOL IsSuspended() const { return suspendCount_ > 0 ? TRUE : FALSE; }
  int GetBeginDepth() const { return beginDepth_; }
  // Objects held so far in the open Begin.
  int Size() const;

  // The undo stack (the host's Edit > Undo / Redo).
  bool Undo();
  bool Redo();
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  std::u16string UndoName(int i) const;  // 0 = the newest step

  // Recorder: Suspend and Resume calls ever made, for tests.
  int suspendCalls() const { return suspendCalls_; }
  int resumeCalls() const { return resumeCalls_; }
  // Drops everything (between tests).
  void reset();

 private:
  struct Step {
    std::u16string name;
    std::vector<std::unique_ptr<RestoreObj>> objects;
  };
  void fileStep(const char16_t* name);

  int beginDepth_ = 0;
  int suspendCount_ = 0;
  int superDepth_ = 0;
  size_t superMark_ = 0;
  int suspendCalls_ = 0;
  int resumeCalls_ = 0;
  std::vector<std::unique_ptr<RestoreObj>> open_;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
};

extern Hold theHold;

// The host systems SuspendAll can switch off, with a count of active suspensions of each.
namespace MaxSuspend {
enum System { kHold, kMacroRecorder, kAnimate, kSetKeyMode, kAutoBackup, kXRefLoad, kRefMessages, kSystemCount };
int depth(System s);
bool suspended(System s);
void reset();
}  // namespace MaxSuspend

// Suspends the chosen systems for its life (or until Resume). Each flag is one system in the
// order of MaxSuspend::System.
class SuspendAll {
 public:
  explicit SuspendAll(BOOL holdSuspend = FALSE, BOOL macroRecorder = FALSE, BOOL animateSuspend = FALSE,
                      BOOL setKeyModeSuspend = FALSE, BOOL autoBackupSuspend = FALSE, BOOL xrefLoadSuspend = FALSE,
                      BOOL refMsgsSuspend = FALSE);
  ~SuspendAll();
  SuspendAll(const SuspendAll&) = delete;
  SuspendAll& operator=(const SuspendAll&) = delete;
  // Ends the suspension early; the destructor then does nothing more.
  void Resume();

 private:
  bool flags_[MaxSuspend::kSystemCount];
  bool active_ = true;
};
