// tkscene export and the MAXScript functions of the renderer: teskExportJxScene translates
// the scene (frame by frame when asked) and writes it through the core's plugin exporter
// without rendering; teskGetJxBitmap returns the current interactive image.
#include "session/tkscene.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/debugprint.h"
#include "platform/core/framebuffer.h"
#include "platform/core/tksceneexporter.h"
#include "platform/maxsdk/bitmap.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/maxsdk/maxtime.h"
#include "platform/maxsdk/notify.h"
#include "platform/win32/clock.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/pluginmanagerutils.h"
#include "session/boundedformat.h"
#include "session/corerenderer.h"
#include "session/exportprogress.h"
#include "session/keyframes.h"
#include "session/teskjxmax.h"

namespace {

// Host notifications around a script export: render pre- and post-notice, and a frame.
constexpr int kNotifyPreRender = 20;
constexpr int kNotifyPostRender = 21;
constexpr int kNotifyPreRenderFrame = 57;

// The cast yields a reference to the renderer's own pointer field rather than a copy, so assigning
// to exporterOf(r) changes what the renderer holds. holderOf and sceneInfoOf work the same way on
// their fields.
TUtils::TeskPluginsExporterBase*& exporterOf(TeskJxMax* r) {
  return reinterpret_cast<TUtils::TeskPluginsExporterBase*&>(r->pluginExporter);
}
TUtils::TeskSettingsHolder*& holderOf(TeskJxMax* r) {
  return reinterpret_cast<TUtils::TeskSettingsHolder*&>(r->settingsHolder);
}
TUtils::SceneInfoWithPlugMan*& sceneInfoOf(TeskJxMax* r) {
  return reinterpret_cast<TUtils::SceneInfoWithPlugMan*&>(r->sceneInfo);
}

// The categories of a separate-files export, in the order handed to the exporter.
enum CategorySwitch {
  // These values index the switches array in writeTkscene, so the order here and the order of that
  // initializer have to change together. A swap would still compile and would turn the wrong
  // category on or off.
  kSwitchView,
  kSwitchLights,
  kSwitchGeometry,
  kSwitchNodes,
  kSwitchMaterials,
  kSwitchTextures,
  kSwitchBitmaps
};
struct CategoryRow {
  uint64_t kind;
  const char* name;
  CategorySwitch which;
};
// Several kinds can share a name and a switch: all three "materials" rows read kSwitchMaterials,
// so exportMaterials false switches the three kinds off together. A new kind needs its own row
// even when it joins an existing category.
constexpr CategoryRow kCategories[] = {
    {0x77770004ull, "view", kSwitchView},
    {0x77780005ull, "lights", kSwitchLights},
    {0x77770003ull, "geometry", kSwitchGeometry},
    {0x77790001ull, "nodes", kSwitchNodes},
    {0x77770002ull, "materials", kSwitchMaterials},
    {0x77770020ull, "materials", kSwitchMaterials},
    {0x2005072410ull, "materials", kSwitchMaterials},
    {0x77780002ull, "textures", kSwitchTextures},
    {0x7782f8e5ull, "textures", kSwitchTextures},
    {0x7782f8eaull, "textures", kSwitchTextures},
    {0x780b88a9ull, "textures", kSwitchTextures},
    {0x77780003ull, "bitmaps", kSwitchBitmaps},
};

// The exporter's interface for further parameters.
constexpr uint64_t kExporterParamsInterface = 0x2015112319ull;

// Ticks to frames with the fraction kept: at 160 ticks per frame, tick 1640 is frame 10.25.
// Integer division would lose the motion blur bounds that fall between frames.
double frames(TimeValue t) { return double(t) / double(GetTicksPerFrame()); }

// A key left out of the call comes back as the address of unsupplied, which is compared by
// identity before any conversion; only a given value is converted with to_bool.
bool boolKey(Value** arg_list, int count, const char16_t* name, bool def) {
  Value* v = maxscript::keyArg(arg_list, count, name);
  return v == &unsupplied ? def : v->to_bool() != FALSE;
}

}  // namespace

// The order is the reverse of creation: the exporter was built on the scene information, and that
// on the settings holder. Each pointer is cleared after its delete, so a second call, or one after
// a failed setup, finds nothing left to free.
void deleteExportObjects(TeskJxMax* r) {
  TUtils::deleteTeskPluginsExporter(exporterOf(r));
  exporterOf(r) = nullptr;
  delete sceneInfoOf(r);
  sceneInfoOf(r) = nullptr;
  delete holderOf(r);
  holderOf(r) = nullptr;
}

// Any exporter and scene information left from an earlier export are replaced first. The objects
// built here stay in the renderer's fields, which is where writeTksceneFrame finds the exporter
// when keepExporter is set.
int writeTkscene(TeskJxMax* r, const char* fileName, const TUtils::TeskSettingsHolder* settings, int exportView,
                 int exportNodes, int exportBitmaps, TimeValue time, TimeValue mbStart, TimeValue mbEnd, int frame,
                 int keepExporter, int incrementalBase) {
  r->logMessage(u"Writing .tkscene file...", 1, 0, 1);
  const DWORD tick = GetTickCount();
  // At most the first 511 characters of the name are used, and the extension is added after that
  // cut. A null name counts as an empty one.
  std::string name(fileName ? fileName : "", 0, 511);
  if (name.find('.') == std::string::npos) name += ".tkscene";
  if (!settings) {
    delete holderOf(r);
    holderOf(r) = new TUtils::TeskSettingsHolder();
    holderOf(r)->compressed = 1;
    settings = holderOf(r);
  }
  TUtils::deleteTeskPluginsExporter(exporterOf(r));
  exporterOf(r) = nullptr;
  delete sceneInfoOf(r);
  // The scene information is built with a pointer to the settings, so a caller that keeps the
  // exporter has to keep its settings alive as well. teskExportJxScene_cf does so by storing its
  // holder in the renderer.
  sceneInfoOf(r) = new TUtils::SceneInfoWithPlugMan(&PluginManagerUtils::global(), settings);
  // Categories are added only for separate files. Each one is added even when its switch is 0, so
  // the exporter is told about the excluded categories too.
  if (settings->separateFiles) {
    const int switches[] = {exportView,   settings->exportLights,    settings->exportGeometry,
                            exportNodes,  settings->exportMaterials, settings->exportTextures,
                            exportBitmaps};
    for (const CategoryRow& c : kCategories) sceneInfoOf(r)->addCategory(c.kind, c.name, switches[c.which]);
  }
  TeskJxMaxExportProgress& progress = exportProgressOf(r);
  progress.setFrameTitle(time, 1);
  exporterOf(r) = TUtils::newTeskPluginsExporterEx(sceneInfoOf(r), name.c_str(), 0, r->progressFace());
  // The incremental mode has to be set before the first write. An exporter that does not offer the
  // parameter interface is left as it is, and the export goes on without the mode.
  if (incrementalBase)
    if (PluginInterface* i = exporterOf(r)->newInterface(kExporterParamsInterface)) {
      TUtils::TeskPluginsExporterAdditionalParameters3 more;
      more.incremental = 1;
      static_cast<TUtils::TeskPluginsExporterParams*>(i)->setAdditionalParameters(more);
    }
  // The leading 1 marks the first frame; writeTksceneFrame passes 0. The interval opens a
  // hundredth of a frame early here: an mbStart at frame 10 is handed over as 9.99. Later frames
  // pass their start unchanged.
  const int ok = exporterOf(r)->write(1, frames(time), frames(mbStart) - 0.01, frames(mbEnd), frame);
  if (!keepExporter) deleteExportObjects(r);
  char16_t text[256];
  // The tick difference is unsigned, so it stays right when the tick counter wraps to zero during
  // the write. The text takes the place of the message logged at the start, which works as long as
  // no other message came between them.
  formatWide(text, 256, u"Writing .tkscene file... (done in %.2f s)", double(GetTickCount() - tick) / 1000.0);
  r->replaceLastMessage(text);
  progress.frameDone();
  // The write's own result: a file that could not be written is no success.
  return ok;
}

// The first frame must have gone through writeTkscene with keepExporter set, since this only
// continues the exporter stored there. The caller passes the end of the previous frame's interval
// as mbStart, so that consecutive frames join without a gap.
int writeTksceneFrame(TeskJxMax* r, TimeValue time, TimeValue mbStart, TimeValue mbEnd, int frame) {
  TUtils::TeskPluginsExporterBase* e = exporterOf(r);
  if (!e) return 0;
  TeskJxMaxExportProgress& progress = exportProgressOf(r);
  progress.setFrameTitle(time, 1);
  const int ok = e->write(0, frames(time), frames(mbStart), frames(mbEnd), frame);
  progress.frameDone();
  return ok;
}

namespace {

// Puts the prefix before the name of every plugin it visits.
class SetPluginPrefix : public EnumPluginCallback {
 public:
  // The prefix is copied once to the front of the buffer and stays there; process rewrites only
  // the part behind it. One byte is kept for the terminator, so a prefix of 4095 characters or
  // more leaves no room for the names.
  explicit SetPluginPrefix(const char* prefix) {
    const size_t n = std::min(strlen(prefix), sizeof name_ - 1);
    memcpy(name_, prefix, n);
    name_[n] = 0;
    length_ = n;
  }
  // With the prefix "a_" and a plugin "mtl", the name is written from offset 2 and the plugin
  // becomes "a_mtl". A name that does not fit is cut at its end. A null plugin or one without a
  // name is passed over, with the same answer.
  int process(Plugin* plugin) override {
    const char* old = plugin ? plugin->getPluginName() : nullptr;
    if (!old) return 1;
    const size_t n = std::min(strlen(old), sizeof name_ - 1 - length_);
    memcpy(name_ + length_, old, n);
    name_[length_ + n] = 0;
    plugin->setPluginName(name_);
    return 1;
  }

 private:
  char name_[4096];
  size_t length_ = 0;
};

}  // namespace

int setPluginPrefix(const char* prefix) {
  if (!prefix || !*prefix) return 1;
  SetPluginPrefix visitor(prefix);
  if (PluginManager* pm = theJxRenderer().getPluginManager()) pm->enumPlugins(&visitor);
  return 1;
}

// ---- MAXScript ----

namespace {

// The production renderer is preferred over the interactive one. Passing false asks the host not
// to create a renderer that is not there yet, and the class ID check is what makes the static_cast
// valid.
TeskJxMax* scriptRenderer() {
  Interface* ip = GetCOREInterface();
  for (RenderSettingID s : {RS_Production, RS_IReshade}) {
    Renderer* r = ip->GetRenderer(s, false);
    if (r && r->ClassID() == TESKJX_CLASS_ID) return static_cast<TeskJxMax*>(r);
  }
  return nullptr;
}

}  // namespace

// The host time, the session and the export objects are set up once, then each frame is translated
// and written in turn. The first frame goes through writeTkscene, which keeps the exporter, and
// the others through writeTksceneFrame.
Value* teskExportJxScene_cf(Value** arg_list, int count) {
  if (maxscript::positionalCount(arg_list, count) < 1)
    throw ArgCountError(u"teskExportJxScene", 1, maxscript::positionalCount(arg_list, count));
  TeskJxMax* r = scriptRenderer();
  // An export needs the renderer's session for itself, so it answers undefined while another one
  // is active. This comes before the scene, view and lights are changed, which leaves the running
  // session untouched.
  if (!r || activeRenderer) return &undefined;
  Interface* ip = GetCOREInterface();
  const TimeValue hostTime = ip->GetTime();
  const int tpf = GetTicksPerFrame();
  r->SetSceneINode(ip->GetRootNode());
  r->SetViewExp(&ip->GetActiveViewExp());
  r->SetDefaultLights(nullptr, 0);

  Value* start = maxscript::keyArg(arg_list, count, u"startFrame");
  Value* end = maxscript::keyArg(arg_list, count, u"endFrame");
  Value* base = maxscript::keyArg(arg_list, count, u"incrBaseFrame");
  // Without a startFrame the frame that contains the current time is used, rounded down by the
  // integer division: at 160 ticks per frame, tick 1650 gives frame 10.
  int startFrame = start == &unsupplied ? hostTime / tpf : start->to_int();
  if (start != &unsupplied) ip->SetTime(startFrame * tpf, FALSE);
  const bool animation = end != &unsupplied;
  // The end frame itself is not written: startFrame 0 with endFrame 3 writes frames 0, 1 and 2.
  // Without an endFrame the range is the one frame startFrame.
  const int endFrame = animation ? end->to_int() : startFrame + 1;
  const int givenStart = startFrame;
  const bool incremental = animation && base != &unsupplied;
  if (incremental && base->to_int() != startFrame) {
    // The session starts at the base frame, while givenStart keeps the frame the script asked for.
    // The loop needs both to jump from one to the other.
    startFrame = base->to_int();
    ip->SetTime(startFrame * tpf, FALSE);
  }
  const std::string file = MSTR(arg_list[0]->to_string()).ToUTF8();

  r->hostQuery0();
  BroadcastNotification(kNotifyPreRender);
  bool ok = r->setupSession(animation ? 1 : 0, boolKey(arg_list, count, u"stripPaths", false) ? 1 : 0,
                            animation ? startFrame : INT_MIN, animation ? endFrame : INT_MIN, true, 0);
  if (ok) {
    Value* prefix = maxscript::keyArg(arg_list, count, u"prefix");
    if (prefix != &unsupplied) setPluginPrefix(MSTR(prefix->to_string()).ToUTF8().c_str());
    // The settings of this export, kept with the exporter until the export objects go.
    auto* holder = new TUtils::TeskSettingsHolder();
    holder->separateFiles = boolKey(arg_list, count, u"separateFiles", false);
    holder->exportLights = boolKey(arg_list, count, u"exportLights", true);
    holder->exportGeometry = boolKey(arg_list, count, u"exportGeometry", true);
    holder->exportMaterials = boolKey(arg_list, count, u"exportMaterials", true);
    holder->exportTextures = boolKey(arg_list, count, u"exportTextures", true);
    holder->compressed = boolKey(arg_list, count, u"exportCompressed", true);
    holder->hexFlags =
        (boolKey(arg_list, count, u"exportHEXFormatMesh", true) ? TUtils::TeskSettingsHolder::kHexMeshes : 0) |
        (boolKey(arg_list, count, u"exportHEXFormatTransf", false) ? TUtils::TeskSettingsHolder::kHexTransforms : 0);
    // The renderer owns the holder from here on, so deleteExportObjects frees it on success and on
    // failure. It is passed to writeTkscene as the settings, which keeps that function from
    // replacing it with a default one.
    delete holderOf(r);
    holderOf(r) = holder;
    const int exportView = boolKey(arg_list, count, u"exportView", true);
    const int exportNodes = boolKey(arg_list, count, u"exportNodes", true);
    const int exportBitmaps = boolKey(arg_list, count, u"exportBitmaps", true);
    TimeValue previousEnd = 0;
    bool first = true;
    // Take base 0, startFrame 10 and endFrame 12. Frame 0 is written first, then f is set to 9 and
    // the increment makes it 10, so the file holds frames 0, 10 and 11. The first write that fails
    // ends the loop.
    for (int f = startFrame; ok && f < endFrame; f++) {
      const TimeValue t = f * tpf;
      ip->SetTime(t, FALSE);
      // Both bounds start at the frame's own time, an interval of no length.
      TimeValue mbStart = t, mbEnd = t;
      r->getMotionBlurInterval(t, mbStart, mbEnd);
      BroadcastNotification(kNotifyPreRenderFrame);
      // Each frame holds the keys of its own interval: those before it are dropped.
      clearKeyFrames(mbStart);
      collectFrameKeyFrames(r, t);
      if (first) {
        ok = writeTkscene(r, file.c_str(), holder, exportView, exportNodes, exportBitmaps, t, mbStart, mbEnd, f, 1,
                          incremental ? 1 : 0) != 0;
        first = false;
        // After an incremental base the frames given follow it.
        if (incremental && givenStart != startFrame) f = givenStart - 1;
      } else {
        ok = writeTksceneFrame(r, t, previousEnd, mbEnd, f) != 0;
      }
      previousEnd = mbEnd;
      // After the jump from the base f equals givenStart - 1, although that frame is not written.
      // Its interval is asked for only to get its end: without it, frame 10 in the example above
      // would claim an interval reaching back to frame 0.
      if (f == givenStart - 1) {
        // The first frame given joins the interval of the frame before it, not the base's.
        TimeValue before = (givenStart - 1) * tpf, beforeEnd = before;
        r->getMotionBlurInterval(before, before, beforeEnd);
        previousEnd = beforeEnd;
      }
    }
  }
  // This part also runs when setupSession or a write failed, so the notice sent before the setup
  // always gets its counterpart and the host returns to its time. The exporter goes before the
  // session's plugins, which it was built to write.
  deleteExportObjects(r);
  r->releaseSessionPlugins();
  BroadcastNotification(kNotifyPostRender);
  if (ip->GetTime() != hostTime) ip->SetTime(hostTime, FALSE);
  exportProgressOf(r).end();
  return ok ? &::ok : &undefined;
}

// The image comes from the frame buffer when there is one, otherwise from the bitmap the renderer
// shows. In both cases the script receives a new bitmap object, not the renderer's own.
Value* teskGetJxBitmap_cf(Value**, int count) {
  if (count != 0) throw ArgCountError(u"teskGetJxBitmap", 0, count);
  TeskJxMax* r = activeRenderer;
  if (!r) return &undefined;
  if (activeTFB) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(activeTFB->getWidth()));
    bi.SetHeight(static_cast<WORD>(activeTFB->getHeight()));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) return &undefined;
    TeskJxMax::copyTFBToBitmap(activeTFB, bm);
    return new MAXBitmap(bm);
  }
  Bitmap* shown = r->bitmap;
  if (!shown || !shown->Storage()) return &undefined;
  BitmapInfo bi = shown->GetBitmapInfo();
  Bitmap* bm = TheManager->Create(&bi);
  if (!bm) return &undefined;
  // No pixels are copied in this branch: the new bitmap is given the storage of the shown one,
  // whereas the frame buffer branch fills a bitmap of its own.
  bm->SetStorage(shown->Storage());
  return new MAXBitmap(bm);
}
