// Fuzz target: scene descriptions from arbitrary text, loaded into the host and taken back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/nodeevents.h"
#include "platform/maxsdk/notify.h"
#include "platform/scenedesc/sceneedits.h"
#include "platform/scenedesc/scenefile.h"

// Parses the bytes as a scene, applies its edits if that succeeds, then resets the host's state on
// success and failure alike, so inputs start equal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<scenedesc::Scene> scene = scenedesc::LoadSceneText(text, "fuzz.json", &error);
  // Volatile, so the stores that use the results are not optimised away.
  volatile size_t used = error.size();
  if (scene) {
    used = used + size_t(scene->NodeCount());
    scene->Edits().ApplyAll(&error);
    // Destroyed here because at scope exit the destructor would run after the host resets below.
    scene.reset();
  }
  (void)used;
  MaxHost::reset();
  MaxTime::Reset();
  MaxNotifications::reset();
  MaxNodeEvents::reset();
  return 0;
}
