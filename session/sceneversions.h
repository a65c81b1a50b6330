// Which state of the host scene the engine's image shows, so that the image-complete notice
// always follows the last change the session took in. The main thread counts the host's
// changes as it is told of them (node-event cycles) and as it records them for the next
// flush, and notes each commit of the plugin scene; the render side notes when the engine
// reads the plugin scene and when it completes an image. An image is reported complete only
// when it shows every change told: read after the last commit that changed the scene, with
// nothing told since. When recorded changes turn out to need nothing of the scene (a node
// added and deleted between two flushes), the complete image is the image of the changed
// scene, and it is reported again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class SceneVersions {
 public:
  // The session's versions.
  static SceneVersions& global();

  // A session starts: nothing told, committed or read yet; notify tells the host of a
  // complete image (with the engine's reason). It runs under the versions' lock, on the
  // render thread or the main thread.
  void begin(std::function<void(int reason)> notify);
  // The session ends: nothing is reported any more.
  void end();
  // Main thread: the host starts telling the session of changes (a node-event cycle begins);
  // until the next commit no image is reported.
  void noteTold();
  // Main thread: a change was recorded for the next flush (or applied under the scene lock).
  void noteRecorded();
  // Main thread, scene lock held: the plugin scene was committed. changed: the commit changed
  // the scene and the engine restarts (it reads the scene again); otherwise the scene is as
  // the engine last read it, and what was told needed nothing of it.
  void noteCommit(bool changed);
  // Render side, scene lock held: the engine reads the plugin scene now.
  void noteEngineRead();
  // Render side: the engine completed the image of its last read. Reported when it shows
  // every change told; answers whether it was. Nothing can be told meanwhile, so a change
  // told after the test is never covered by the notice.
  bool engineCompleted(int reason);
  // Whether the engine's image shows every change told.
  bool current();

 private:
  bool currentLocked() const { return read_ == committed_ && committed_ == told_; }
  void reportLocked();

  std::mutex mutex_;
  std::function<void(int)> notify_;
  uint64_t told_ = 0;                    // node-event cycles and recorded changes
  uint64_t recorded_ = 0;                // recorded changes
  uint64_t committed_ = 0;               // told_ as of the last commit
  uint64_t read_ = 0;                    // committed_ as of the engine's last read
  uint64_t reads_ = 0;                   // the engine's reads of the scene
  uint64_t completedRead_ = UINT64_MAX;  // reads_ when the engine last completed an image
  bool reported_ = false;                // that image was reported
  uint64_t reportedRecorded_ = 0;        // recorded_ when it was
  int reason_ = 0;                       // the engine's reason for it
};
