// Writing the plugin scene as a tkscene file, whole or in separate files, every frame whole
// or as changes over the frame before.
#include "platform/core/tksceneexporter.h"

#include <cstring>

#include "platform/core/scenedump.h"
#include "platform/core/teskplugin.h"
#include "plugins/contract/interpolating.h"

namespace TUtils {

namespace {

// Not an owner: both factory functions overwrite it, and only deleteTeskPluginsExporter() clears
// it. Deleting an exporter made earlier leaves it alone.
TeskPluginsExporterBase* lastExporter = nullptr;

// Only the presence of a marker counts, so each interface handed back is released at once.
bool carriesDontExport(TeskPlugin* p) {
  bool marked = false;
  for (uint64_t id : kDontExportInterfaceIDs)
    if (PluginInterface* marker = p->newInterface(id)) {
      marker->release();
      marked = true;
    }
  return marked;
}

// The plugin types each category kind stands for, by the start of the type name ("=" at the
// end: the whole name).
struct KindFamily {
  uint64_t kind;
  // A null pointer ends the list, so a family has room for three names at most; typeOfKind() runs
  // until it meets that null.
  const char* types[4];
};
constexpr KindFamily kKindFamilies[] = {
    {0x77770004ull, {"RenderView", "SettingsCamera", "Camera", nullptr}},
    {0x77780005ull, {"Light", nullptr}},
    {0x77770003ull, {"Geom", "Instancer", nullptr}},
    {0x77790001ull, {"Node=", nullptr}},
    {0x77770002ull, {"Mtl", nullptr}},
    {0x77770020ull, {"BRDF", nullptr}},
    {0x2005072410ull, {"BSDF", nullptr}},
    {0x77780002ull, {"Tex", nullptr}},
    {0x7782f8e5ull, {"Float", nullptr}},
    {0x7782f8eaull, {"Int", nullptr}},
    {0x780b88a9ull, {"UVWGen", nullptr}},
    {0x77780003ull, {"BitmapBuffer", "RawBitmapBuffer", nullptr}},
};

bool typeOfKind(const char* type, uint64_t kind) {
  if (!type) return false;
  for (const KindFamily& f : kKindFamilies) {
    if (f.kind != kind) continue;
    for (const char* const* t = f.types; *t; t++) {
      const size_t n = strlen(*t);
      // "Node=" has n = 5, so the type must be four characters long and equal "Node"; "NodeX"
      // fails. Without the "=" it is a case-sensitive prefix test: "Light" also takes "LightDome".
      if ((*t)[n - 1] == '=' ? strlen(type) == n - 1 && strncmp(type, *t, n - 1) == 0 : strncmp(type, *t, n) == 0)
        return true;
    }
  }
  return false;
}

// The plugin's block with nested kinds written, followed by a line per key frame of each
// time-sampled parameter that has more than one ("NAME@TIME: VALUE"). *tooDeep is set when
// a list nests deeper than a reader takes.
std::string pluginBlock(const PluginManagerUtilsBase& scene, TeskPlugin* p, bool* tooDeep) {
  DumpOptions options;
  options.typedElements = true;
  options.pluginNames = true;
  // The flag is shared through this pointer: the copies of the options made below for each key
  // frame report into the same variable as the dump of the block.
  options.tooDeep = tooDeep;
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
      // 17 significant digits are enough for a double to read back as the same value, and at most
      // 24 characters long, so the buffer holds them.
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

// The name a plugin's block is written under: its own (a renaming may have changed it), else
// the scene's.
std::string writtenName(const PluginManagerUtilsBase& scene, TeskPlugin* p) {
  // The result is also the key by which write() compares frames. A renamed plugin therefore
  // appears in a frame of changes as a new block under its new name and as removed under the old
  // one.
  const char* name = scene.getSceneName(p);
  if (name && p->getPluginName()) name = p->getPluginName();
  return name ? name : "";
}

}  // namespace

// Categories are tried in the order they were added, so an earlier one wins when several fit.
// Switched-off ones are returned too; the caller has to look at enabled. The pointer leads into
// categories_ and does not outlast a later addCategory() that makes the vector grow.
const SceneInfoWithPlugMan::Category* SceneInfoWithPlugMan::categoryOf(TeskPlugin* plugin) const {
  const char* type = pluginTypeName(plugin);
  for (const Category& c : categories_) {
    PluginInterface* i = plugin->newInterface(c.kind);
    if (i) i->release();
    if (i || typeOfKind(type, c.kind)) return &c;
  }
  return nullptr;
}

// No file is touched here; write() opens them. A null file name becomes an empty one, with which
// write() only records the request and returns 0. The main file is always outputs_[0], with an
// empty part name.
TeskPluginsExporterBase::TeskPluginsExporterBase(const PluginManagerUtilsBase* scene, const char* fileName,
                                                 ProgressCallback* progress)
    : scene_(scene), fileName_(fileName ? fileName : ""), progress_(progress) {
  outputs_.push_back({"", fileName_, nullptr, {}});
}

TeskPluginsExporterBase::TeskPluginsExporterBase(const SceneInfoWithPlugMan* info, const char* fileName,
                                                 ProgressCallback* progress)
    : TeskPluginsExporterBase(info ? info->scene() : nullptr, fileName, progress) {
  info_ = info;
  if (!info || !info->settings() || !info->settings()->separateFiles) return;
  // The categories are read once, here: one added to the scene information later gets no file of
  // its own, and its plugins stay in the main file.
  for (const SceneInfoWithPlugMan::Category& c : info->categories()) {
    bool known = false;
    for (const Output& o : outputs_) known = known || o.name == c.name;
    if (!known && c.enabled) outputs_.push_back({c.name, partFileName(fileName_, c.name), nullptr, {}});
  }
}

TeskPluginsExporterBase::~TeskPluginsExporterBase() { closeAll(); }

PluginInterface* TeskPluginsExporterBase::newInterface(uint64_t id) {
  // The interface is a part of the exporter itself and its release() does nothing, so it is valid
  // only as long as the exporter lives.
  if (id == TeskPluginsExporterParams::kInterfaceID) return static_cast<TeskPluginsExporterParams*>(this);
  return PluginBase::newInterface(id);
}

void TeskPluginsExporterBase::setAdditionalParameters(const TeskPluginsExporterAdditionalParameters3& params) {
  incremental_ = params.incremental;
}

// A dot counts as the start of the extension only after the last slash. With the name "lights",
// "out/scene.tkscene" gives "out/scene_lights.tkscene", while "v1.2/scene" gives
// "v1.2/scene_lights".
std::string TeskPluginsExporterBase::partFileName(const std::string& mainFile, const std::string& name) {
  const size_t slash = mainFile.find_last_of("/\\");
  const size_t dot = mainFile.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return mainFile + "_" + name;
  return mainFile.substr(0, dot) + "_" + name + mainFile.substr(dot);
}

std::vector<std::string> TeskPluginsExporterBase::fileNames() const {
  std::vector<std::string> names;
  for (const Output& o : outputs_) names.push_back(o.file);
  return names;
}

void TeskPluginsExporterBase::closeAll() {
  for (Output& o : outputs_) {
    if (o.stream) fclose(o.stream);
    o.stream = nullptr;
  }
}

// Keeps a stream that is already open, so later frames are appended. With first set, the file is
// truncated and what was remembered of its last frame is forgotten, since the file no longer holds
// it. The parts are listed only if out is the element of outputs_ itself, because the main file is
// recognised by address.
bool TeskPluginsExporterBase::open(Output& out, bool first) {
  if (out.stream && !first) return true;
  if (out.stream) fclose(out.stream);
  out.stream = fopen(out.file.c_str(), "wb");
  out.written.clear();
  if (!out.stream) {
    if (progress_) progress_->error("Cannot write the tkscene file \"%s\".", out.file.c_str());
    return false;
  }
  std::string head = "tkscene 1\n";
  // The main file lists its parts by their file names (they lie beside it).
  if (&out == &outputs_.front())
    for (size_t i = 1; i < outputs_.size(); i++) {
      const std::string& file = outputs_[i].file;
      const size_t slash = file.find_last_of("/\\");
      head += "part " + quoteText(outputs_[i].name.c_str()) + " " +
              quoteText((slash == std::string::npos ? file : file.substr(slash + 1)).c_str()) + "\n";
    }
  // Flushed at once: a frame refused later leaves a file that reads as holding no frame.
  return fputs(head.c_str(), out.stream) >= 0 && fflush(out.stream) == 0;
}

int TeskPluginsExporterBase::write(int first, double time, double mbStart, double mbEnd, int frame) {
  writes_.push_back({first, time, mbStart, mbEnd, frame});
  if (!scene_ || fileName_.empty()) return 0;
  // Must come before changesOnly is worked out: a first frame is thus always whole, and if it
  // fails, the next one is whole as well.
  if (first) baseWritten_ = false;
  for (Output& o : outputs_)
    if (!open(o, first != 0 || !o.stream)) return 0;
  const bool changesOnly = incremental_ && baseWritten_;

  // The blocks of this frame, per file, in the scene's name order.
  std::vector<std::vector<std::pair<std::string, std::string>>> blocks(outputs_.size());
  // All blocks are gathered in memory before any of them is written, so a frame refused for its
  // nesting leaves no partial section in any file.
  for (TeskPlugin* p : scene_->getPluginsByName()) {
    if (carriesDontExport(p)) continue;
    size_t at = 0;
    if (info_ && outputs_.size() > 1) {
      if (const SceneInfoWithPlugMan::Category* c = info_->categoryOf(p)) {
        if (!c->enabled) continue;
        // Index 0 is the main file, so at stays 0 for a plugin without a category or whose
        // category has no file.
        for (size_t i = 1; i < outputs_.size(); i++)
          if (outputs_[i].name == c->name) at = i;
      }
    }
    bool tooDeep = false;
    std::string block = pluginBlock(*scene_, p, &tooDeep);
    if (tooDeep) {
      // The file could not be read back whole: no frame is written rather than a cut one.
      if (progress_)
        progress_->error(
            "The plugin \"%s\" holds lists nested deeper than %d levels; the tkscene file \"%s\" is "
            "not written.",
            p->getPluginName() ? p->getPluginName() : "", kMaxListNesting, fileName_.c_str());
      return 0;
    }
    blocks[at].push_back({writtenName(*scene_, p), std::move(block)});
  }

  char head[200];
  // The longest line is about 115 characters: 11 for the frame, three times 24 for the numbers and
  // 32 of fixed text.
  snprintf(head, sizeof head, "frame %d time %.17g interval %.17g %.17g%s\n", frame, time, mbStart, mbEnd,
           changesOnly ? " changes" : "");
  // Each file gets a section for the frame even if none of its plugins changed, which keeps the
  // frames of all files in step.
  for (size_t i = 0; i < outputs_.size(); i++) {
    Output& o = outputs_[i];
    std::string out = head;
    std::map<std::string, std::string> now;
    // The block is compared and appended before it is moved into now. If the last frame held A, B
    // and C, and now A differs, B is the same and C is gone, a frame of changes holds A's block
    // and a removed line for C.
    for (auto& [name, block] : blocks[i]) {
      if (changesOnly) {
        auto was = o.written.find(name);
        if (was == o.written.end() || was->second != block) out += block;
      } else {
        out += block;
      }
      now[name] = std::move(block);
    }
    if (changesOnly)
      for (const auto& entry : o.written)
        if (!now.count(entry.first)) out += "removed " + quoteText(entry.first.c_str()) + "\n";
    out += "end frame\n";
    // The flush brings a finished frame to the file while the stream stays open, and shows write
    // errors that buffering would hide until later.
    const bool ok = fwrite(out.data(), 1, out.size(), o.stream) == out.size() && fflush(o.stream) == 0;
    if (!ok) {
      if (progress_) progress_->error("Cannot write the tkscene file \"%s\".", o.file.c_str());
      return 0;
    }
    // Kept up to date for whole frames too, so incremental writing can be switched on between
    // frames and still has the last frame to compare with.
    o.written = std::move(now);
  }
  baseWritten_ = true;
  return 1;
}

// The unnamed int, flags in the header, has no effect. The caller owns the exporter and gives it
// back through deleteTeskPluginsExporter(), as with the overload below.
TeskPluginsExporterBase* newTeskPluginsExporterEx(const PluginManagerUtilsBase* scene, const char* fileName, int,
                                                  ProgressCallback* progress) {
  lastExporter = new TeskPluginsExporterBase(scene, fileName, progress);
  return lastExporter;
}

TeskPluginsExporterBase* newTeskPluginsExporterEx(const SceneInfoWithPlugMan* info, const char* fileName, int,
                                                  ProgressCallback* progress) {
  lastExporter = new TeskPluginsExporterBase(info, fileName, progress);
  return lastExporter;
}

void deleteTeskPluginsExporter(TeskPluginsExporterBase* exporter) {
  if (exporter == lastExporter) lastExporter = nullptr;
  delete exporter;
}

TeskPluginsExporterBase* lastTeskPluginsExporter() { return lastExporter; }

}  // namespace TUtils
