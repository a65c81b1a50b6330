// The plugin exporter: writes the plugin scene to a tkscene file, the text form of the scene
// dump, one section per written frame. Plugins that carry the marker interface
// "EXT_DONTEXPORT" stay out of the file. The core reads the file back with
// platform/core/tksceneloader.h.
//
// File form:
//   tkscene 1
//   part "NAME" "FILE"                     (separate files: a file of the set, beside this one)
//   frame F time T interval START END      (times in frames; "changes" after END: the frame
//                                           holds only what changed since the frame before)
//   TYPE "NAME"                            (blocks of the scene dump, in name order, with
//     PARAM: VALUE                          the kinds of nested list values written)
//     PARAM@TIME: VALUE                     (each key frame of a time-sampled parameter)
//   removed "NAME"                         (a frame of changes: a plugin no longer there)
//   end frame
//
// Separate files: the scene information's categories each take the plugins of their kind into
// a file of their own, NAME.tkscene beside the main file (BASE_NAME.EXT for a main file
// BASE.EXT); categories of one name share a file, a switched-off category writes its plugins
// nowhere, and the main file keeps the plugins of no category and lists the parts.
// Incremental: the first frame written is the whole scene (the base), every later frame only
// the plugins whose block changed and those removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "platform/core/pluginmanagerutilsbase.h"

namespace TUtils {

// The marker interface "EXT_DONTEXPORT" of plugins that are not written, under both ids the
// plug-in gives it (the session's engine plugin and the settings carry the second).
constexpr uint64_t kDontExportInterfaceIDs[] = {0x2008071201ull, 0x2013051700ull};

// What an export writes. The text form has no hex or compressed variant: those switches are
// kept for the caller and written as text.
struct TeskSettingsHolder {
  enum HexFlags { kHexMeshes = 1, kHexTransforms = 2 };
  int separateFiles = 0;
  int exportLights = 1, exportGeometry = 1, exportMaterials = 1, exportTextures = 1;
  int compressed = 0;
  int hexFlags = 0;
};

// The scene an exporter writes: the plugin scene, the settings and, for separate files, the
// categories in the order given.
class SceneInfoWithPlugMan {
 public:
  struct Category {
    uint64_t kind;
    std::string name;
    int enabled;
  };

  SceneInfoWithPlugMan(const PluginManagerUtilsBase* scene, const TeskSettingsHolder* settings)
      : scene_(scene), settings_(settings) {}
  void addCategory(uint64_t kind, const char* name, int enabled) { categories_.push_back({kind, name, enabled}); }
  const PluginManagerUtilsBase* scene() const { return scene_; }
  const TeskSettingsHolder* settings() const { return settings_; }
  const std::vector<Category>& categories() const { return categories_; }
  // The first category plugin belongs to, or null: it answers the kind as an interface, or
  // its type is of the family the kind stands for.
  const Category* categoryOf(TeskPlugin* plugin) const;

 private:
  const PluginManagerUtilsBase* scene_;
  const TeskSettingsHolder* settings_;
  std::vector<Category> categories_;
};

// The exporter's further parameters, given through its interface 0x2015112319.
struct TeskPluginsExporterAdditionalParameters3 {
  int incremental = 0;
};

class TeskPluginsExporterParams : public PluginInterface {
 public:
  static constexpr uint64_t kInterfaceID = 0x2015112319ull;
  uint64_t getInterfaceID() override { return kInterfaceID; }
  void release() override {}
  virtual void setAdditionalParameters(const TeskPluginsExporterAdditionalParameters3& params) = 0;
};

class TeskPluginsExporterBase : public PluginBase, public TeskPluginsExporterParams {
 public:
  // One written frame, as the exporter was asked for it.
  struct Write {
    int first;
    double time, mbStart, mbEnd;
    int frame;
  };

  TeskPluginsExporterBase(const PluginManagerUtilsBase* scene, const char* fileName, ProgressCallback* progress);
  TeskPluginsExporterBase(const SceneInfoWithPlugMan* info, const char* fileName, ProgressCallback* progress);
  ~TeskPluginsExporterBase() override;
  TeskPluginsExporterBase(const TeskPluginsExporterBase&) = delete;
  TeskPluginsExporterBase& operator=(const TeskPluginsExporterBase&) = delete;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }
  void setAdditionalParameters(const TeskPluginsExporterAdditionalParameters3& params) override;

  // Writes the scene as it is now as one frame; first starts the files. 1 on success, 0 when
  // a file cannot be written.
  int write(int first, double time, double mbStart, double mbEnd, int frame);
  const std::vector<Write>& writes() const { return writes_; }
  const std::string& fileName() const { return fileName_; }
  // The files of the export: the main file first, then the parts in category order.
  std::vector<std::string> fileNames() const;
  int incremental() const { return incremental_; }

  // The file of a part of a separate-files export named name, beside the main file.
  static std::string partFileName(const std::string& mainFile, const std::string& name);

 private:
  // One file of the export and what its last frame held (plugin name to block).
  struct Output {
    std::string name, file;
    FILE* stream = nullptr;
    std::map<std::string, std::string> written;
  };

  bool open(Output& out, bool first);
  void closeAll();

  const PluginManagerUtilsBase* scene_;
  const SceneInfoWithPlugMan* info_ = nullptr;
  std::string fileName_;
  ProgressCallback* progress_;
  std::vector<Output> outputs_;  // main first, then one per part name
  int incremental_ = 0;
  bool baseWritten_ = false;
  std::vector<Write> writes_;
};

TeskPluginsExporterBase* newTeskPluginsExporterEx(const PluginManagerUtilsBase* scene, const char* fileName, int flags,
                                                  ProgressCallback* progress);
TeskPluginsExporterBase* newTeskPluginsExporterEx(const SceneInfoWithPlugMan* info, const char* fileName, int flags,
                                                  ProgressCallback* progress);
void deleteTeskPluginsExporter(TeskPluginsExporterBase* exporter);
// The exporter made last (tests look at what it was asked to write); null after its delete.
TeskPluginsExporterBase* lastTeskPluginsExporter();

}  // namespace TUtils
