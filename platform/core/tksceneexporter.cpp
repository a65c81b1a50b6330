// Writing the plugin scene as a tkscene file.
#include "platform/core/tksceneexporter.h"

#include "platform/core/scenedump.h"
#include "platform/core/teskplugin.h"
#include "plugins/contract/interpolating.h"

namespace TUtils {

namespace {

TeskPluginsExporterBase* lastExporter = nullptr;

bool carriesDontExport(TeskPlugin* p) {
  bool marked = false;
  for (uint64_t id : kDontExportInterfaceIDs)
    if (PluginInterface* marker = p->newInterface(id)) {
      marker->release();
      marked = true;
    }
  return marked;
}

// The plugin's block with nested kinds written, followed by a line per key frame of each
// time-sampled parameter that has more than one ("NAME@TIME: VALUE").
std::string pluginBlock(const PluginManagerUtilsBase& scene, TeskPlugin* p) {
  DumpOptions options;
  options.typedElements = true;
  options.pluginNames = true;
  std::string out = dumpPlugin(scene, p, options);
  const int n = p->getNumParams();
  for (int i = 0; i < n; i++) {
    TeskPluginParameter* param = p->getParam(i);
    auto* sampled = param ? queryInterface<MyInterpolatingInterface>(param) : nullptr;
    if (!sampled || sampled->getNumKeyFrames() < 2 || !param->getName()) continue;
    for (int k = 0; k < sampled->getNumKeyFrames(); k++) {
      DumpOptions at = options;
      at.time = sampled->getKeyFrameTime(k);
      char time[40];
      snprintf(time, sizeof time, "%.17g", at.time);
      out += "  ";
      out += param->getName();
      out += '@';
      out += time;
      out += ": ";
      out += formatParamValue(param, scene, at);
      out += '\n';
    }
  }
  return out;
}

}  // namespace

TeskPluginsExporterBase::TeskPluginsExporterBase(const PluginManagerUtilsBase* scene, const char* fileName,
                                                 ProgressCallback* progress)
    : scene_(scene), fileName_(fileName ? fileName : ""), progress_(progress) {}

TeskPluginsExporterBase::~TeskPluginsExporterBase() {
  if (file_) fclose(file_);
}

int TeskPluginsExporterBase::write(int first, double time, double mbStart, double mbEnd, int frame) {
  writes_.push_back({first, time, mbStart, mbEnd, frame});
  if (!scene_ || fileName_.empty()) return 0;
  if (first || !file_) {
    if (file_) fclose(file_);
    file_ = fopen(fileName_.c_str(), "wb");
    if (!file_) {
      if (progress_) progress_->error("Cannot write the tkscene file \"%s\".", fileName_.c_str());
      return 0;
    }
    fputs("tkscene 1\n", file_);
  }
  std::string out;
  char head[160];
  snprintf(head, sizeof head, "frame %d time %.17g interval %.17g %.17g\n", frame, time, mbStart, mbEnd);
  out += head;
  for (TeskPlugin* p : scene_->getPluginsByName())
    if (!carriesDontExport(p)) out += pluginBlock(*scene_, p);
  out += "end frame\n";
  const bool ok = fwrite(out.data(), 1, out.size(), file_) == out.size() && fflush(file_) == 0;
  if (!ok && progress_) progress_->error("Cannot write the tkscene file \"%s\".", fileName_.c_str());
  return ok ? 1 : 0;
}

TeskPluginsExporterBase* newTeskPluginsExporterEx(const PluginManagerUtilsBase* scene, const char* fileName, int,
                                                  ProgressCallback* progress) {
  lastExporter = new TeskPluginsExporterBase(scene, fileName, progress);
  return lastExporter;
}

void deleteTeskPluginsExporter(TeskPluginsExporterBase* exporter) {
  if (exporter == lastExporter) lastExporter = nullptr;
  delete exporter;
}

TeskPluginsExporterBase* lastTeskPluginsExporter() { return lastExporter; }

}  // namespace TUtils
