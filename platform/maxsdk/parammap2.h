// Parameter maps: a rollup page of the render-setup dialog whose controls show and edit the
// parameters of a block. The controls of a parameter are those its description names (the
// parameter's UI type and control ids) in the rollout the map was made for; the map fills
// them from the block, writes the block when the user changes them, and hands every message
// on to the plug-in's own dialog procedure (but those its own filling of the controls causes).
#pragma once

#include <map>

#include "platform/maxsdk/paramblock2.h"
#include "platform/maxsdk/render.h"

class IParamMap2;

// The plug-in's part of a map's dialog: called after the map has handled a message; what it
// answers is the dialog's answer. The map deletes it (DeleteThis) when it goes.
class ParamMap2UserDlgProc {
 public:
  virtual ~ParamMap2UserDlgProc() = default;
  virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void DeleteThis() = 0;
  virtual void SetThing(ReferenceTarget*) {}
  virtual void Update(TimeValue) {}
};

class IParamMap2 {
 public:
  virtual ~IParamMap2() = default;
  virtual IParamBlock2* GetParamBlock() = 0;
  // Shows another block (its values fill the controls).
  virtual void SetParamBlock(IParamBlock2* pb) = 0;
  virtual MapID GetMapID() = 0;
  virtual void SetUserDlgProc(ParamMap2UserDlgProc* proc) = 0;
  virtual ParamMap2UserDlgProc* GetUserDlgProc() = 0;
  // The page's dialog window.
  virtual HWND GetHWnd() = 0;
  virtual ParamBlockDesc2* GetDesc() = 0;
  // Redraws the controls of a parameter from the block (all parameters without an id).
  virtual void Invalidate(ParamID id, int tabIndex = -1) = 0;
  virtual void Invalidate() = 0;
  // Enables or greys the controls of a parameter.
  virtual void Enable(ParamID id, BOOL onOff, int tabIndex = -1) = 0;
  virtual void UpdateUI(TimeValue t) = 0;

  // What tests observe: how often a parameter's controls were redrawn by Invalidate, and
  // whether they are enabled (1), greyed (0), or not in this map (-1).
  virtual int Invalidations(ParamID id) = 0;
  virtual int ControlsEnabled(ParamID id) = 0;
};

// Adds the map's rollup page (template dlgTemplate of hInst, title, APPENDROLL_* flags,
// category) to the render-setup dialog for the parameters of rollout mapId of pb. Null when
// the page cannot be made (dlgProc is deleted then).
IParamMap2* CreateRParamMap2(MapID mapId, IParamBlock2* pb, IRendParams* ip, HINSTANCE hInst, const MCHAR* dlgTemplate,
                             const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* dlgProc = nullptr,
                             int category = ROLLUP_CAT_STANDARD);
inline IParamMap2* CreateRParamMap2(IParamBlock2* pb, IRendParams* ip, HINSTANCE hInst, const MCHAR* dlgTemplate,
                                    const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* dlgProc = nullptr,
                                    int category = ROLLUP_CAT_STANDARD) {
  return CreateRParamMap2(0, pb, ip, hInst, dlgTemplate, title, flags, dlgProc, category);
}
// Removes the page (its procedures get WM_DESTROY) and deletes the map and its procedure.
void DestroyRParamMap2(IParamMap2* map);
