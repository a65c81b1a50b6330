// The plug-in library as 3ds Max sees it: the entry points the host looks up, the renderer's
// class descriptor with its material-compatibility test, the string table, and the
// frame-buffer notification object every session hands to the core's frame-buffer window.
#pragma once

#include <cstdint>

#include "export/scene/exportstate.h"
#include "platform/core/framebuffer.h"
#include "platform/maxsdk/classdesc.h"
#include "platform/maxsdk/fpinterface.h"
#include "platform/maxsdk/mtlrendercompat.h"

// The module handle, set when the library is attached to the process.
extern HINSTANCE hInstance;
// 1 after LibInitialize succeeded, 0 again after LibShutdown.
extern unsigned char libInitialized;

// The entry points. The module exports them under their C names (session/module); in the
// library they are plain functions, so that a process may link the session and still load
// other plug-ins.
namespace teskjx {
BOOL DllMain(HINSTANCE instance, ULONG reason, LPVOID reserved);
const MCHAR* LibDescription();
int LibNumberClasses();
ClassDesc* LibClassDesc(int i);
ULONG LibVersion();
int LibInitialize();
int LibShutdown();
}  // namespace teskjx

// String ids of the table: the library's description, the render-setup tab's title and the
// GPU texture choices of the main rollup.
constexpr int kStringLibDescription = 3;
constexpr int kStringTabTitle = 4;
constexpr int kStringFullSizeTextures = 68, kStringResizeTextures = 69, kStringMipMappedTextures = 70;
// Text of the string table (the shared 256-character buffer, valid until the next call), or
// null without a module handle or for an id the table does not hold.
const MCHAR* getString(int id);

// The renderer's class descriptor; also the renderer side of the material-compatibility
// test (a static interface of the class).
class TeskJxRenderClassDesc : public ClassDesc2, public IMtlRender_Compatibility_Renderer {
 public:
  TeskJxRenderClassDesc();
  int IsPublic() override { return 1; }
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override;
  SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
  Class_ID ClassID() override;
  const MCHAR* Category() override { return u"Tesk"; }
  int NumActionTables() override { return 1; }
  ActionTable* GetActionTable(int i) override;
  const MCHAR* InternalName() override { return u"TeskJx"; }
  HINSTANCE HInstance() override { return hInstance; }
  // The string table (the parameter maps' names and combo box items).
  const MCHAR* GetRsrcString(StringResID id) override { return getString(id); }
  // ClassDesc and the static interface both have GetInterface; the descriptor's is the one.
  using ClassDesc2::GetInterface;

  // Materials: only the listed classes. Other classes: those without the material-side
  // interface always, those with it only when listed.
  bool IsCompatibleWithMtlBase(ClassDesc& cd) override;

 private:
  // The renderer's function-published mixin interface (teskjxmax_interface), listed by the
  // class.
  FPInterfaceDesc mixinDesc_;
};

TeskJxRenderClassDesc& teskJxRenderClassDesc();

// Tells the core's frame-buffer window the options the environment asks for.
class MyTFBNotify : public TUtils::TeskTFBNotifyCallback {
 public:
  // The option record from the environment, with the bits this plug-in always sets.
  void getTFBOptions(int options[3]) override;
  // Writes the TESK_TFB_* switches into the three option words.
  static void applyEnvOptions(uint32_t words[3]);
  // A switch variable: first character '0', '1' or '2'; anything else (or unset) is dflt.
  static int getEnvSwitch(const char* name, int dflt = 0);
};

MyTFBNotify& myTFBNotify();

// The update record the session's plugin updates start from: re-evaluate and the third
// creation switch, geometry level 1, material and wrapper parts.
const NodeUpdateFlags& defaultUpdateFlags();
