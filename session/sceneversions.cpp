// Versions of the host scene as told, committed and read by the engine.
#include "session/sceneversions.h"

SceneVersions& SceneVersions::global() {
  static SceneVersions versions;
  return versions;
}

void SceneVersions::begin(std::function<void(int)> notify) {
  std::lock_guard<std::mutex> g(mutex_);
  notify_ = std::move(notify);
  told_ = recorded_ = committed_ = read_ = reads_ = reportedRecorded_ = 0;
  completedRead_ = UINT64_MAX;
  reported_ = false;
  reason_ = 0;
}

void SceneVersions::end() {
  std::lock_guard<std::mutex> g(mutex_);
  notify_ = nullptr;
}

void SceneVersions::noteTold() {
  std::lock_guard<std::mutex> g(mutex_);
  told_++;
}

void SceneVersions::noteRecorded() {
  std::lock_guard<std::mutex> g(mutex_);
  told_++;
  recorded_++;
}

void SceneVersions::noteCommit(bool changed) {
  std::lock_guard<std::mutex> g(mutex_);
  // Unchanged, the scene the engine read last (unless a restart is still on its way to the
  // engine) shows everything told.
  if (!changed && read_ == committed_) read_ = told_;
  committed_ = told_;
  // A complete image not reported yet, or reported before changes that needed nothing of
  // the scene, is the image of the scene as it is now.
  if (!changed && completedRead_ == reads_ && currentLocked() && (!reported_ || reportedRecorded_ != recorded_))
    reportLocked();
}

void SceneVersions::noteEngineRead() {
  std::lock_guard<std::mutex> g(mutex_);
  read_ = committed_;
  reads_++;
}

bool SceneVersions::engineCompleted(int reason) {
  std::lock_guard<std::mutex> g(mutex_);
  completedRead_ = reads_;
  reason_ = reason;
  reported_ = false;
  if (!currentLocked()) return false;
  reportLocked();
  return true;
}

bool SceneVersions::current() {
  std::lock_guard<std::mutex> g(mutex_);
  return currentLocked();
}

void SceneVersions::reportLocked() {
  reported_ = true;
  reportedRecorded_ = recorded_;
  if (notify_) notify_(reason_);
}
