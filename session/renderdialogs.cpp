// The renderer's rollups of the Render Setup dialog.
#include "session/renderdialogs.h"

#include <string>

#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/customcontrols.h"
#include "platform/prodrender/excludehelper.h"
#include "platform/win32/commdlg.h"
#include "platform/win32/controls.h"
#include "platform/win32/gdi.h"
#include "platform/win32/shellapi.h"
#include "session/dialogresources.h"
#include "session/gpudevices.h"
#include "session/pluginentry.h"
#include "session/rendererparams.h"
#include "session/serverdialog.h"
#include "session/overridemtl.h"
#include "session/teskjxmax.h"

using namespace jxparams;

namespace {

// The tkscene save dialog's filter: the description and the pattern.
constexpr const char16_t kTkSceneFilter[] = u"Tesk scene file (.tkscene)\0*.tkscene\0";
// Counts the terminating zero, so a path holds at most 511 characters.
constexpr int kPathChars = 512;
// The production renderer's GI engine parameter that leaves no GI depth to choose.
constexpr ParamID kProductionGIEngine = 17;
constexpr int kGIEngineWithoutDepth = 3;

bool isGpuEngine(int engine) { return engine == engineOpenCL || engine == engineCUDA; }

// The host's ActiveShade renderer when it is a Tesk Jx renderer.
TeskJxMax* activeShadeJxRenderer() {
  // The class ID is compared before the downcast because the host may have a different kind of
  // renderer in this slot; callers get null then, as they do when the slot is empty.
  Interface* ip = GetCOREInterface();
  Renderer* r = ip ? ip->GetRenderer(RS_IReshade, false) : nullptr;
  return r && r->ClassID() == TESKJX_CLASS_ID ? static_cast<TeskJxMax*>(r) : nullptr;
}

// Gives the first control ID in the parameter's definition, or 0 when the block, its descriptor,
// the definition or the ID list is absent.
int controlOf(IParamBlock2* pb, ParamID id) {
  ParamDef* def = pb && pb->GetDesc() ? pb->GetDesc()->GetParamDefByID(id) : nullptr;
  return def && !def->ctrlIDs.empty() ? def->ctrlIDs[0] : 0;
}

// The GPU texture choices: the production renderer also offers mip-mapped textures. The
// dropped list is as wide as its last text with the border and the scroll bar.
void fillGpuTextureCombo(HWND combo, bool production) {
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::u16string last;
  for (int id : {kStringFullSizeTextures, kStringResizeTextures, kStringMipMappedTextures}) {
    // The mip-mapped entry has to stay last in the list: leaving the loop here gives ActiveShade
    // the first two texts, and the second of them is then the one measured for the width.
    if (id == kStringMipMappedTextures && !production) break;
    const MCHAR* text = getString(id);
    last = text ? text : u"";
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(last.c_str()));
  }
  SIZE size{};
  if (HDC dc = GetDC(combo)) {
    GetTextExtentPoint32W(dc, last.c_str(), static_cast<int>(last.size()), &size);
    ReleaseDC(combo, dc);
  }
  SendMessageW(combo, CB_SETDROPPEDWIDTH,
               static_cast<WPARAM>(size.cx + 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL)), 0);
}

// For the production renderer a right click on a spinner gives the parameter's default; the
// bundle size shows the CPU value.
void setSpinnerResets(HWND hWnd, IParamBlock2* pb, TimeValue t) {
  for (const ParamDef& def : pb->GetDesc()->paramdefs) {
    // Only spinners of the main rollup (rollout 0) are handled. The spinner is the second control
    // ID of its parameter, so a definition with fewer than two IDs has none to look up.
    if (def.ui != TYPE_SPINNER || def.rollout != 0 || def.ctrlIDs.size() < 2) continue;
    ISpinnerControl* s = GetISpinner(GetDlgItem(hWnd, def.ctrlIDs[1]));
    if (!s) continue;
    if (base_type(def.type) == TYPE_INT)
      s->SetResetValue(def.def.i);
    else
      s->SetResetValue(def.def.f[0]);
    // FALSE sets the number without notifying, so showing the CPU value is not taken for an edit
    // by the user.
    if (def.ID == bundleSize) s->SetValue(pb->GetInt(cpu_bundleSize, t), FALSE);
    ReleaseISpinner(s);
  }
}

// Lets the user pick the scene file's path, starting from the stored one. The parameter is written
// only after the dialog is confirmed; cancelling leaves the old path in place.
void saveTkSceneFile(HWND hWnd, IParamMap2* map, IParamBlock2* pb, TimeValue t) {
  WCHAR file[kPathChars] = {0};
  if (const MCHAR* current = pb->GetStr(tkscene_fileName))
    for (int i = 0; i < kPathChars - 1 && current[i]; ++i) file[i] = current[i];
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hWnd;
  ofn.lpstrFilter = kTkSceneFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathChars;
  ofn.lpstrTitle = kTkSceneDialogTitle;
  ofn.lpstrDefExt = u"tkscene";
  ofn.Flags = OFN_OVERWRITEPROMPT;
  if (!GetSaveFileNameW(&ofn)) return;
  pb->SetValue(tkscene_fileName, t, static_cast<const MCHAR*>(file));
  if (map) map->Invalidate(tkscene_fileName);
}

}  // namespace

// Any view other than 0 and 1 gives 0, which switchRollupView takes as "build no rollup".
int mainRollupTemplate(int view, bool production) {
  switch (view) {
    case 0: return production ? dlgres::kMainDefaultProduction : dlgres::kMainDefaultActiveShade;
    case 1: return production ? dlgres::kMainAdvancedProduction : dlgres::kMainAdvancedActiveShade;
    default: return 0;
  }
}

// ---- The dialog ----

TeskJxRendParamDlg::TeskJxRendParamDlg(TeskJxMax* r, IRendParams* params) : renderer(r), ir(params) {
  // Registers the dialog with its renderer: updateDialogEnables and syncOverrideSettings reach the
  // open rollup through this pointer.
  renderer->paramDlg = this;
  switchRollupView(RendererParams(renderer->pblock).getInt(jx_settings_ui_view), true);
  // The hidden production renderer adds its own rollups to the same window, after the main one. An
  // ActiveShade renderer gets none of them.
  if (isHostProductionRenderer(renderer) && renderer->productionRenderer)
    productionDlg = static_cast<Renderer*>(renderer->productionRenderer)->CreateParamDialog(ir, FALSE);
}

TeskJxRendParamDlg::~TeskJxRendParamDlg() {
  if (productionDlg) productionDlg->DeleteThis();
  switchRollupView(0, false);
  // The pointer is cleared only if it still names this dialog, so a dialog opened for the same
  // renderer in the meantime stays registered.
  if (renderer && renderer->paramDlg == this) renderer->paramDlg = nullptr;
}

// Removes the current main rollup and, with create set, builds the one for the view. The
// destructor passes false to get the removal alone.
void TeskJxRendParamDlg::switchRollupView(int view, bool create) {
  if (!ir) return;
  IRollupWindow* rollups = ir->GetIRollup();
  bool open = true;
  if (map && map->GetHWnd()) {
    // The open state has to be read while the old rollup still exists. A rollup the user had
    // folded comes back folded in the other view; the first one starts open.
    const int panel = rollups->GetPanelIndex(map->GetHWnd());
    if (panel >= 0) open = rollups->IsPanelOpen(panel) != FALSE;
  }
  if (map) {
    // Both members are cleared before the map is destroyed, because destroying it also deletes the
    // dialog procedure; code running meanwhile finds null instead of a dying object.
    IParamMap2* old = map;
    map = nullptr;
    mainProc = nullptr;
    DestroyRParamMap2(old);
  }
  if (create) {
    if (const int t = mainRollupTemplate(view, isHostProductionRenderer(renderer))) {
      auto* proc = new TeskJxMaxParamDlgUserProc(renderer, ir, this);
      mainProc = proc;
      map = CreateRParamMap2(0, renderer->pblock, ir, hInstance, MAKEINTRESOURCEW(t), kMainRollupTitle,
                             open ? 0 : APPENDROLL_CLOSED, proc, kMainRollupCategory);
      // Without a map no procedure may stay recorded, since users of mainProc expect the rollup to
      // exist.
      if (!map) mainProc = nullptr;
    }
  }
  rollups->UpdateLayout();
}

// ---- The main rollup ----

TeskJxMaxParamDlgUserProc::TeskJxMaxParamDlgUserProc(TeskJxMax* r, IRendParams* params, TeskJxRendParamDlg* o)
    : renderer(r), ir(params), owner(o) {
  exclusions.setup(r->pblock, overrideMtl_excl_type, overrideMtl_excl_objectIDs, overrideMtl_excl_layers,
                   overrideMtl_on, &overrideExcludeList());
}

TeskJxMaxParamDlgUserProc::~TeskJxMaxParamDlgUserProc() {
  // The device rollup hangs on this procedure, so it goes away with the main rollup, also when the
  // view is switched; refreshDeviceList builds it again when the new rollup initialises.
  if (deviceMap) {
    IParamMap2* m = deviceMap;
    deviceMap = nullptr;
    DestroyRParamMap2(m);
  }
  // During a view switch the owner has already dropped this pointer; the comparison keeps a
  // procedure from clearing an entry that is not its own.
  if (owner && owner->mainProc == this) owner->mainProc = nullptr;
}

INT_PTR TeskJxMaxParamDlgUserProc::DlgProc(TimeValue t, IParamMap2* m, HWND hWnd, UINT msg, WPARAM wParam,
                                           LPARAM lParam) {
  // The exclusion controls see each message first, and what they handle goes no further.
  if (exclusions.handleMessage(hWnd, msg, wParam, lParam)) return TRUE;
  IParamBlock2* pb = renderer->pblock;
  const RendererParams p(pb);
  switch (msg) {
    case WM_INITDIALOG: {
      map = m;
      const bool production = isHostProductionRenderer(renderer);
      m->Enable(overrideMtl_mtl, p.getBool(overrideMtl_on));
      if (ICustButton* b = GetICustButton(GetDlgItem(hWnd, controlOf(pb, overrideMtl_mtl)))) {
        // The renderer serves as the button's drag-and-drop manager, so materials can be dragged
        // to and from it.
        b->SetDADMgr(renderer);
        ReleaseICustButton(b);
      }
      fillGpuTextureCombo(GetDlgItem(hWnd, dlgres::kGpuTextureCombo), production);
      m->Invalidate(opencl_resizeTextures);  // its items exist now
      if (production) setSpinnerResets(hWnd, pb, t);
      // Settings that must not change during a session start out grey if one is already running.
      applyDialogEnables(m, renderer, activeRenderer == nullptr, &exclusions);
      refreshDeviceList(this);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == dlgres::kEngineCombo && code == CBN_SELCHANGE) {
        // The engine is read from the parameter block, not from the combo box's selection.
        refreshDeviceList(this);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
      switch (id) {
        case dlgres::kDRSettingsButton: showDRSettingsDialog(hWnd); return TRUE;
        case dlgres::kTkSceneFileButton: saveTkSceneFile(hWnd, map, pb, t); return TRUE;
        case dlgres::kViewToggleDefault:
        case dlgres::kViewToggleAdvanced: {
          // Swaps the two views: 0 gives 1 and 1 gives 0. An unexpected stored value such as 5
          // also leads to 0, a view that has a template.
          const int view = p.getInt(jx_settings_ui_view), next = (view + 1) % 2;
          if (next == view) return TRUE;
          pb->SetValue(jx_settings_ui_view, t, next);
          // The rebuild deletes this procedure: nothing of it is touched after.
          owner->switchRollupView(next, true);
          return TRUE;
        }
        case dlgres::kHelpDefault:
        case dlgres::kHelpAdvanced:
          ShellExecuteW(nullptr, u"open", kHelpPageAddress, nullptr, nullptr, SW_SHOWNORMAL);
          return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

// Brings the device rollup in line with the engine in the parameter block: a non-GPU engine
// removes it, a switch between the GPU engines refills it, and a GPU engine without a rollup
// creates it. An unchanged engine leaves the list alone.
void refreshDeviceList(TeskJxMaxParamDlgUserProc* proc) {
  if (!proc || !proc->ir) return;
  TeskJxMax* r = proc->renderer;
  const int engine = RendererParams(r->pblock).getInt(engine_type);
  if (!isGpuEngine(engine)) {
    if (proc->deviceMap) {
      IParamMap2* m = proc->deviceMap;
      proc->deviceMap = nullptr;
      DestroyRParamMap2(m);
    }
  } else if (proc->deviceMap) {
    auto* devices = static_cast<OCLDeviceParamDlgUserProc*>(proc->deviceMap->GetUserDlgProc());
    if (devices && devices->engine != engine) {
      // The check marks must be read first, while the procedure still holds the old engine and its
      // list; fillList then replaces that list.
      readDeviceChecks(devices);
      devices->engine = engine;
      devices->fillList();
    }
  } else {
    // This is map 1 of the parameter block; the main rollup is map 0. The procedure is told its
    // engine here, and a later call compares against it to notice a change.
    proc->deviceMap =
        CreateRParamMap2(1, r->pblock, proc->ir, hInstance, MAKEINTRESOURCEW(dlgres::kDeviceRollup), kDeviceRollupTitle,
                         0, new OCLDeviceParamDlgUserProc(r, proc->ir, engine), kDeviceRollupCategory);
  }
  proc->ir->GetIRollup()->UpdateLayout();
}

// ---- Enabling ----

void applyDialogEnables(IParamMap2* map, TeskJxMax* owner, bool enable, MultiUIHelper* exclusions) {
  // Here enable means that no session is running. Later calls overrule earlier ones for the same
  // control, so the general switches come first and the finer conditions after them.
  if (!map || !owner) return;
  const RendererParams p(map->GetParamBlock());
  HWND page = map->GetHWnd();
  const bool production = isHostProductionRenderer(owner);
  auto control = [page](int id, bool on) {
    if (HWND c = page ? GetDlgItem(page, id) : nullptr) EnableWindow(c, on ? TRUE : FALSE);
  };
  auto param = [map](ParamID id, bool on) { map->Enable(id, on ? TRUE : FALSE); };

  // These are redrawn from the block on each pass, whether or not their enabling changes.
  for (ParamID id : {bundleSize, raysPerPixel, overrideMtl_mtl, overrideMtl_excl_type, overrideMtl_excl_objectIDs,
                     overrideMtl_excl_layers})
    map->Invalidate(id);
  for (ParamID id : {geometry_proxies, geometry_xrefs, geometry_particles, geometry_displacement, stereo_type,
                     engine_type, distributed_rendering, autoupdate_bitmaps, use_32bit_buffer, Undersampling})
    param(id, enable);
  for (int id : {dlgres::kLabelGpu, dlgres::kLabelStereo, dlgres::kLabelGeometry, dlgres::kLabelTextures})
    control(id, enable);

  // Stereo: the eye settings serve the stereo modes; the layout only while no session runs.
  const int stereo = p.getInt(stereo_type);
  // Modes 1 to 6, 9 and 11 use the eye settings, and 8 to 11 are headset modes. Mode 9 is
  // therefore both, mode 8 only a headset mode, and mode 7 neither.
  const bool stereoActive = stereo > 0 && (stereo < 7 || stereo == 9 || stereo == 11);
  const bool headset = stereo >= 8 && stereo <= 11;
  param(stereo_swapLR, stereoActive);
  param(stereo_eye_distance, stereoActive);
  control(dlgres::kLabelEyeDistance, stereoActive);
  param(output_layout, stereoActive && enable);
  control(dlgres::kLabelLayout, stereoActive && enable);
  // During a session the switch stays usable only while it is on, so it can be turned off but not
  // on again once a later pass has greyed it.
  param(stereo_followHeadset, headset && (p.getBool(stereo_followHeadset) || enable));

  // The GPU engines' settings.
  const int engine = p.getInt(engine_type);
  const bool gpu = isGpuEngine(engine) && enable;
  // The texture and GPU labels were already set from enable above; this call decides, so they are
  // grey for a CPU engine even with no session running.
  for (int id : {dlgres::kLabelGpuTextureSize, dlgres::kLabelTextures, dlgres::kLabelGpu}) control(id, gpu);
  for (ParamID id :
       {opencl_textureSize, opencl_resizeTextures, opencl_textureFormat, coherentTracing, lowGPUThreadPriority})
    param(id, gpu);

  // Grey at all times for the production renderer; ActiveShade can change it between sessions.
  param(geometry_motionBlur, !production && enable);
  // In-process rendering is offered only while distributed rendering is off, which is why a change
  // of distributed_rendering triggers another pass.
  param(inproc_rendering, enable && !p.getBool(distributed_rendering));
  map->Invalidate(inproc_rendering);

  if (production && isGpuEngine(engine)) {
    IParamBlock2* gi = owner->productionBlock(prodparams::giBlock);
    // Without a GI block the depth counts as available; only the engine value 3 greys it. With a
    // CPU engine or in ActiveShade this pass leaves the depth control as it was.
    const bool depth = !gi || gi->GetInt(kProductionGIEngine, 0) != kGIEngineWithoutDepth;
    param(gi_depth, depth);
    control(dlgres::kLabelGIDepth, depth);
  }
  if (exclusions) exclusions->greyControls(page);
}

void updateDialogEnables(TeskJxMax* renderer, bool enable) {
  if (!renderer) return;
  // The renderer passed in may not be the one whose dialog is open: anything but the host's
  // production renderer is mapped to the host's ActiveShade renderer.
  TeskJxMax* owner = isHostProductionRenderer(renderer) ? renderer : activeShadeJxRenderer();
  TeskJxRendParamDlg* dlg = owner ? owner->paramDlg : nullptr;
  if (!dlg || !dlg->map) return;
  applyDialogEnables(dlg->map, owner, enable, dlg->mainProc ? &dlg->mainProc->exclusions : nullptr);
}

// Carries a change of the override settings to the dialog, the running session and the exclusion
// cache. It does nothing when the renderer is not the host's production renderer and no Tesk Jx
// renderer is set for ActiveShade.
void syncOverrideSettings(TeskJxMax* renderer, ParamID paramId) {
  if (!renderer || !renderer->pblock) return;
  if (!isHostProductionRenderer(renderer) && !activeShadeJxRenderer()) return;
  IParamBlock2* pb = renderer->pblock;
  const RendererParams p(pb);
  TeskJxRendParamDlg* dlg = renderer->paramDlg;
  if (paramId == overrideMtl_on && dlg && dlg->map) dlg->map->Enable(overrideMtl_mtl, p.getBool(overrideMtl_on));
  // The session's renderer renders with what the user set here.
  TeskJxMax* session = activeRenderer;
  if (session && session != renderer && session->pblock) {
    // Each parameter is copied by its own type: integers for the switch and the exclusion type, a
    // string for the object IDs, and a table of strings for the layers.
    IParamBlock2* to = session->pblock;
    const TimeValue t = GetCOREInterface()->GetTime();
    switch (paramId) {
      case overrideMtl_on:
      case overrideMtl_excl_type: to->SetValue(paramId, t, pb->GetInt(paramId)); break;
      case overrideMtl_excl_objectIDs: to->SetValue(paramId, t, pb->GetStr(paramId)); break;
      case overrideMtl_excl_layers: {
        const int n = pb->Count(paramId);
        // The table is resized before it is filled, so every index exists and layers removed here
        // vanish there too: going from five names to two leaves no old entries behind.
        to->SetCount(paramId, n);
        for (int i = 0; i < n; ++i) to->SetValue(paramId, t, pb->GetStr(paramId, 0, i), i);
        break;
      }
      default: break;
    }
  }
  renderer->getOverrideMtlExcludeHelper()->clearCache();
  if (dlg && dlg->mainProc && dlg->map) dlg->mainProc->exclusions.greyControls(dlg->map->GetHWnd());
  // The override is handed straight to the session only if the edited renderer is the one
  // rendering and its sessionStarted flag is set; a separate session renderer gets the block copy
  // above instead.
  if (renderer == activeRenderer && renderer->sessionStarted)
    setSessionOverrideMtl(p.getInt(overrideMtl_on), p.getMtl(overrideMtl_mtl));
}

// Sorts parameter changes by what they affect: exclusion settings and the override switch are
// synchronised with the session, while the others listed only refresh the dialog. Parameters not
// listed need neither.
void rendererParamChanged(TeskJxMax* renderer, ParamID paramId) {
  switch (paramId) {
    case overrideMtl_on:
    case overrideMtl_excl_type:
    case overrideMtl_excl_objectIDs:
    case overrideMtl_excl_layers: syncOverrideSettings(renderer, paramId); break;
    case overrideMtl_mtl:
    case stereo_type:
    case distributed_rendering: updateDialogEnables(renderer, activeRenderer == nullptr); break;
    case engine_type:
      updateDialogEnables(renderer, activeRenderer == nullptr);
      // The bundle size and rays per pixel show the other engine's values now.
      if (renderer->paramDlg && renderer->paramDlg->map) {
        renderer->paramDlg->map->Invalidate(bundleSize);
        renderer->paramDlg->map->Invalidate(raysPerPixel);
      }
      break;
    default: break;
  }
}

// ---- The renderer's faces ----

RendParamDlg* TeskJxMax::CreateParamDialog(IRendParams* ir, BOOL prog) {
  // No dialog is offered for the progress display, only for editing the settings.
  if (prog || !ir) return nullptr;
  auto* dlg = new TeskJxRendParamDlg(this, ir);
  // The map is null if the stored view has no template; the dialog object is still returned, and
  // the host deletes it later.
  if (dlg->map) dlg->map->Invalidate();
  return dlg;
}

void TeskJxMax::AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab*) {
  if (!dialog) return;
  const MCHAR* title = getString(kStringTabTitle);
  dialog->AddPage(title ? title : u"Tesk Jx", TESKJX_TAB_PAGE_CLASS_ID, kTabPageWidth);
}

int TeskJxMax::AcceptTab(ITabDialogPluginTab* tab) {
  // A missing tab gets the same answer as an ordinary one, 2; 0 is kept for tabs matching the
  // rejected superclass or the rejected class ID.
  if (!tab) return 2;
  if (tab->GetSuperClassID() == kRejectedTabSuperClass || tab->GetClassID() == TESKJX_REJECTED_TAB_CLASS_ID) return 0;
  return 2;
}
