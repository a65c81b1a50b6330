// The plugin exporter: writes the plugin scene to a tkscene file, the text form of the scene
// dump, one section per written frame. Plugins that carry the marker interface
// "EXT_DONTEXPORT" stay out of the file. The core reads the file back with
// platform/core/tksceneloader.h.
//
// File form:
//   tkscene 1
//   frame F time T interval START END      (times in frames)
//   TYPE "NAME"                            (blocks of the scene dump, in name order, with
//     PARAM: VALUE                          the kinds of nested list values written)
//     PARAM@TIME: VALUE                     (each key frame of a time-sampled parameter)
//   end frame
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/progress.h"
#include "platform/core/pluginmanagerutilsbase.h"

namespace TUtils {

// The marker interface "EXT_DONTEXPORT" of plugins that are not written, under both ids the
// plug-in gives it (the session's engine plugin and the settings carry the second).
constexpr uint64_t kDontExportInterfaceIDs[] = {0x2008071201ull, 0x2013051700ull};

class TeskPluginsExporterBase {
 public:
  // One written frame, as the exporter was asked for it.
  struct Write {
    int first;
    double time, mbStart, mbEnd;
    int frame;
  };

  TeskPluginsExporterBase(const PluginManagerUtilsBase* scene, const char* fileName, ProgressCallback* progress);
  ~TeskPluginsExporterBase();
  TeskPluginsExporterBase(const TeskPluginsExporterBase&) = delete;
  TeskPluginsExporterBase& operator=(const TeskPluginsExporterBase&) = delete;

  // Writes the scene as it is now as one frame; first starts the file. 1 on success, 0 when
  // the file cannot be written.
  int write(int first, double time, double mbStart, double mbEnd, int frame);
  const std::vector<Write>& writes() const { return writes_; }
  const std::string& fileName() const { return fileName_; }

 private:
  const PluginManagerUtilsBase* scene_;
  std::string fileName_;
  ProgressCallback* progress_;
  FILE* file_ = nullptr;
  std::vector<Write> writes_;
};

TeskPluginsExporterBase* newTeskPluginsExporterEx(const PluginManagerUtilsBase* scene, const char* fileName, int flags,
                                                  ProgressCallback* progress);
void deleteTeskPluginsExporter(TeskPluginsExporterBase* exporter);
// The exporter made last (tests look at what it was asked to write); null after its delete.
TeskPluginsExporterBase* lastTeskPluginsExporter();

}  // namespace TUtils
