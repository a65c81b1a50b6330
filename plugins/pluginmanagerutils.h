// The exporters' plugin factory: plugins made and deleted by name and type through the
// renderer core's plugin scene, under the session's switches, and a registry of which
// plugin was made from which host object (scene node, light, material, bitmap, settings
// source), of which category and since when it is valid. The session reads the records to
// route host changes to the live plugin scene and maps plugins back to scene nodes.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/progress.h"
#include "platform/core/commandqueue.h"
#include "platform/core/pluginmanagerutilsbase.h"
#include "platform/maxsdk/reference.h"

// Categories of the host objects recorded.
enum PluginCategory {
  kCategoryGeometryNode = 1,  // meshes, instancers, mesh lights, clippers, fluid volumes
  kCategoryLightNode = 2,
  kCategoryDefaultLight = 3,  // one of the host's default lights
  kCategoryMaterial = 6,
  kCategoryBitmap = 7,  // bitmap and HDRI bitmap textures
  kCategoryEnvironment = 9,
  kCategoryPhysicalCamera = 10,
  kCategoryColorMapping = 11,
  kCategorySettings = 12,     // every settings translator, the camera settings too
  kCategoryLightObject = 13,  // a second host object of a light, beside the light node
  kCategoryRenderView = 14,
};

// One exported host object.
struct PluginRecord {
  TUtils::TeskPlugin* plugin;  // may be null
  int category;
  int validStart, validEnd;  // ticks
  int pendingFlags;          // bit 0: a change of the object waits to be applied
  uint64_t extra;            // the translator's (a pointer or 0)
  int deleted;               // 1 once the object has left the wrapper list
  int extraA, extraB;        // the translator's
};

// The host key of an object: its address.
inline uint64_t hostKey(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

class PluginManagerUtils : public PluginManagerUtilsBase {
 public:
  // Empty maps, switches 0.
  PluginManagerUtils() = default;
  // clear, then the base.
  ~PluginManagerUtils() override;

  // The process-wide factory.
  static PluginManagerUtils& global();

  using PluginManagerUtilsBase::newBitmapPlugin;
  using PluginManagerUtilsBase::newPlugin;
  // The base's newPlugin under the session's switches: in-process rendering turns logNow
  // off; in a live session that does not render distributed, replace is turned off and
  // existed comes back false when the caller asked to replace, so that the caller writes
  // every parameter of the plugin it keeps again.
  TUtils::TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, bool replace, bool logNow,
                                bool keep) override;
  // The same with its switches named at the call: newPlugin(name, type, existed, {.replace = r}).
  struct Switches {
    bool replace = false;
    bool logNow = false;
    bool keep = false;
  };
  TUtils::TeskPlugin* newPlugin(const char* name, const char* type, bool& existed, Switches switches) {
    return newPlugin(name, type, existed, switches.replace, switches.logNow, switches.keep);
  }
  // The base's bitmap buffer, with the core's unused arguments 0 and no plugin name.
  TUtils::TeskPlugin* newBitmapPlugin(const char* fileName, int filterType, int reserved3, int reserved4, float blur,
                                      bool& existed, bool reload, int colorSpace, float gamma, const char* layerName,
                                      const char* layerMode, int startFrame, int endCondition, float playbackRate);
  // The settings of a bitmap buffer by name, for the named form below; the defaults are those
  // of a plain image file read once.
  struct BitmapSettings {
    static constexpr int kLinear = 0;        // colorSpace: the file's values are linear
    static constexpr int kGammaApplied = 1;  // colorSpace: the gamma multiplier applies
    int filterType = 0;
    float blur = 1.0f;
    bool reload = false;  // made anew even when a buffer of the same file and settings exists
    int colorSpace = kGammaApplied;
    float gamma = 1.0f;  // the gamma multiplier: 1 / the file's gamma
    const char* layerName = nullptr;
    const char* layerMode = nullptr;
    int startFrame = 0;  // the timing of an image sequence
    int endCondition = 0;
    float playbackRate = 1.0f;
  };
  // newBitmapPlugin with its settings named at the call; the reserved arguments are 0.
  TUtils::TeskPlugin* newBitmapPlugin(const char* fileName, bool& existed, const BitmapSettings& s) {
    return newBitmapPlugin(fileName, s.filterType, 0, 0, s.blur, existed, s.reload, s.colorSpace, s.gamma, s.layerName,
                           s.layerMode, s.startFrame, s.endCondition, s.playbackRate);
  }
  // Drops the records that name the plugin and its plugin-to-host entries, clears the core
  // renderer's camera when it is this plugin (unless the session renders in process), then
  // deletes the plugin through the base. Nothing for null.
  void deletePlugin(TUtils::TeskPlugin* plugin) override;

  // Records that plugin (may be null) was made from object. A new object gets a record and
  // becomes a reference of the wrapper list, so that its changes reach the session; an
  // object recorded before keeps its record, overwritten.
  void registerPlugin(ReferenceTarget* object, TUtils::TeskPlugin* plugin, int category, int validStart, int validEnd,
                      uint64_t extra, int extraA, int extraB);
  // A record of category 3 for a default light (not a host reference target, so it stays
  // out of the wrapper list).
  void registerDefaultLightPlugin(const void* key, TUtils::TeskPlugin* plugin);
  // Null when the object was never recorded.
  PluginRecord* getRecord(const void* key);
  // The scene node the plugin was made from: the first object recorded under the plugin
  // id, when it answers the node interface; else null.
  Animatable* getNodeForPlugin(uint64_t pluginID);
  // Deletes the plugin of a recorded object with the plugins only it referred to; the
  // record goes with the plugin.
  void deleteObjectPlugin(const void* key);
  // Frees the record of an object the host is deleting, and its plugin-to-host entries; the
  // plugin stays (the session deletes it at its next flush). The address may name another
  // object afterwards, which then starts without a record. Nothing for an unknown key.
  void dropRecord(const void* key);
  // Frees every record and empties both maps.
  void clear();

  // The wrapper-list half of the registry; all do nothing without a wrapper list.
  bool isInWrapperList(ReferenceTarget* object);
  // Appends object as a new reference of the wrapper list unless it is one already.
  void addToWrapperList(ReferenceTarget* object);
  // Clears the first slot holding object and marks its record deleted.
  void removeFromWrapperList(ReferenceTarget* object);

  // The session's copies of its settings.
  int distributedRendering = 0;
  int inProcessRendering = 0;
  int liveSession = 0;
  // Told every plugin made or found (at debug level) when set: the session's progress face
  // under its logging switch.
  TUtils::ProgressCallback* progress = nullptr;

  std::map<uint64_t, PluginRecord*> records;  // host key -> record (owned)
  // plugin id -> host key, in the order stored. Ids mostly come in ascending order, so
  // pairs are added at the end with a hint.
  std::multimap<uint64_t, uint64_t> hostsByPlugin;
};

// The process-wide command queue of the plugin scene (the session's).
TUtils::CommandQueue& globalCommandQueue();

// Called with each plugin the factory deletes, before it goes, so that the tables of the
// scene export that hold it let go of it; null for none. A plain pointer, set before any
// constructor runs, so that whoever installs it at load time finds it in place.
extern void (*pluginDeletedHook)(TUtils::TeskPlugin* plugin);
