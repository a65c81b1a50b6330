// Entry points, class descriptor, string table, frame-buffer options and the process-wide
// objects the library builds while it loads.
#include "session/pluginentry.h"

#include <cstdlib>
#include <new>

#include "export/textures/bitmapwatch.h"
#include "platform/core/coreinit.h"
#include "platform/maxsdk/maxscript.h"
#include "platform/prodrender/rollupseparator.h"
#include "platform/win32/modules.h"
#include "plugins/contract/pluginmanager.h"
#include "plugins/wrapperlist.h"
#include "session/corerenderer.h"
#include "session/dialogresources.h"
#include "session/gpudevices.h"
#include "session/menuactions.h"
#include "session/rendererparams.h"
#include "session/teskjxmax.h"
#include "session/tkscene.h"
#include "session/translators.h"
#include "vrdisplay/stereodisplay.h"

HINSTANCE hInstance = nullptr;
unsigned char libInitialized = 0;

namespace {

// Shared by LibDescription and getString; each call overwrites it.
WCHAR stringBuffer[256];

// The library's own texts; the parameter texts come from the block description's table.
const MCHAR* ownString(int id) {
  switch (id) {
    case kStringLibDescription: return u"Tesk Jx";
    case kStringTabTitle: return u"Tesk Jx";
    case kStringFullSizeTextures: return u"Full-size textures";
    case kStringResizeTextures: return u"Resize all textures";
    case kStringMipMappedTextures: return u"On-demand mip-mapped textures";
    default: return rendererParamString(id);
  }
}

// The class ids the renderer accepts: materials, and maps among those that answer the
// material-side compatibility interface.
const Class_ID kCompatibleMaterials[] = {
    Class_ID(2, 0),
    Class_ID(3, 0),
    Class_ID(0x200, 0),
    Class_ID(0x210, 0),
    Class_ID(0x250, 0),
    Class_ID(0x255, 0),
    Class_ID(0x46ee536a, 0),
    Class_ID(0x70b05735, 0x4a163654),
    Class_ID(0x37bf3f2f, 0x7034695c),
    Class_ID(0x7ccf263e, 0x3f5b39b9),
    Class_ID(0x3da0041b, 0x0f436e31),
    Class_ID(0x6066686a, 0x11731b4b),
    Class_ID(0x15d20e6b, 0x54e217eb),
    Class_ID(0x409517df, 0x3a5f44b6),
    Class_ID(0x38312c74, 0x47280883),
    Class_ID(0x03923bc7, 0x7af7652d),
    Class_ID(0x3f2c5faa, 0x750008bc),
    Class_ID(0x1a0c7281, 0x786d17b8),
    Class_ID(0x78d87de0, 0x525f3b8f),
    Class_ID(0x430f52fa, 0x10763f37),
    Class_ID(0x16206d30, 0x031a30fb),
    Class_ID(0x6a87165b, 0x752a300f),
    Class_ID(0x272c0d4b, 0x432a414b),
    Class_ID(0x202a4130, 0x482c183a),
    Class_ID(0x11087cdc, 0x4b78480c),
    Class_ID(0x3eaa4843, 0x75570b30),
    Class_ID(0x32db443c, 0x05bd633c),
    Class_ID(0x6113692d, 0x4e1d1282),
};
const Class_ID kCompatibleMaps[] = {
    Class_ID(0x48480b4e, 0x62ff5a90), Class_ID(0x71fa6e51, 0x72057c2f), Class_ID(0x241d65e3, 0x24ed0bee),
    Class_ID(0x37d77cee, 0x78261c3a), Class_ID(0x2f567899, 0x090d5ea4), Class_ID(0x211e1606, 0x36dc27dc),
    Class_ID(0x51ba05bf, 0x37e23597), Class_ID(0x0b9e201e, 0x16a87d9b), Class_ID(0x75b161a8, 0x67ef4886),
    Class_ID(0x0a8f5db2, 0x12b03f34), Class_ID(0x255b6d8c, 0x327d6190),
};

template <size_t N>
bool listed(const Class_ID (&table)[N], const Class_ID& id) {
  for (const Class_ID& c : table)
    if (c == id) return true;
  return false;
}

// Process-wide objects built while the library loads, in this order; the runtime destroys them
// in reverse order when it unloads. The objects of other units are made on first use: asking
// for them here fixes their place in the order.
struct EarlyObjects {
  EarlyObjects() {
    getTeskJxWrapperListClassDesc();
    rgbCallback();
    alphaCallback();
    overrideExcludeList();
    BitmapWatchTables::global();
    defaultUpdateFlags();
  }
} earlyObjects;

}  // namespace

TeskJxRenderClassDesc& teskJxRenderClassDesc() {
  static TeskJxRenderClassDesc desc;
  return desc;
}

namespace {

// The descriptor, the parameter-block description that points to it (the accessors are
// static objects of the parameter unit), the exit callback's place and the notify object.
struct DescriptorObjects {
  DescriptorObjects() : blockDesc(&teskJxRenderClassDesc()) { myTFBNotify(); }
  TeskJxParamBlockDesc blockDesc;
} descriptorObjects;

// The MAXScript primitives of the renderer, registered while the library is loaded.
Primitive exportScenePrimitive(u"teskExportJxScene", teskExportJxScene_cf);
Primitive getBitmapPrimitive(u"teskGetJxBitmap", teskGetJxBitmap_cf);

struct LateObjects {
  // The core renderer first, so that it outlives the distributed renderer that calls it.
  LateObjects() {
    theJxRenderer();
    theDistRend();
  }
  // The stereo display the first renderer made goes with the library.
  ~LateObjects() {
    delete stereoDisplay;
    stereoDisplay = nullptr;
  }
} lateObjects;

}  // namespace

ExclList& overrideExcludeList() {
  static ExclList list;  // flags 6: affects illumination and shadow casting, empty
  return list;
}

const NodeUpdateFlags& defaultUpdateFlags() {
  static const NodeUpdateFlags flags = [] {
    NodeUpdateFlags f;
    f.nodeFlags = NodeUpdateFlags::kReplace | NodeUpdateFlags::kKeep;
    f.setLevel(1);
    f.partFlags = NodeUpdateFlags::kFullExportParts;
    return f;
  }();
  return flags;
}

MyTFBNotify& myTFBNotify() {
  static MyTFBNotify notify;
  return notify;
}

// ---- Entry points -----------------------------------------------------------------------

namespace teskjx {

BOOL DllMain(HINSTANCE instance, ULONG reason, LPVOID) {
  try {
    if (reason == 1) {  // DLL_PROCESS_ATTACH
      hInstance = instance;
      DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(instance));
      // The module's resources are there once it is attached.
      registerDialogResources(instance);
    }
  } catch (...) {
  }
  return TRUE;
}

const MCHAR* LibDescription() { return getString(kStringLibDescription); }

int LibNumberClasses() { return libInitialized ? 2 : 0; }

ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0: return &teskJxRenderClassDesc();
    case 1: return getTeskJxWrapperListClassDesc();
    default: return nullptr;
  }
}

ULONG LibVersion() { return VERSION_3DSMAX; }

int LibInitialize() {
  if (libInitialized) return TRUE;
  bool coreStarted = false;
  try {
    TUtils::teskInit(1, nullptr);
    coreStarted = true;
    initRollupSeparator(hInstance);
    installTranslators();
    registerDeviceSelectionNotification(true);
    libInitialized = 1;
  } catch (...) {
    // A half-done start is undone, so that a later attempt starts the core only once.
    if (coreStarted) {
      try {
        TUtils::teskDone();
      } catch (...) {
      }
    }
  }
  return TRUE;
}

int LibShutdown() {
  if (!libInitialized) return TRUE;
  try {
    // The core's plugin libraries go while their plugin types can still be unregistered: at
    // the library's exit they would already be gone.
    if (PluginManager* pm = theJxRenderer().getPluginManager()) {
      pm->deleteAllPlugins();
      pm->unloadAllLibraries(0);
      pluginsLoaded = 0;
    }
    registerDeviceSelectionNotification(false);
    TUtils::teskDone();
    doneRollupSeparator(hInstance);
    libInitialized = 0;
  } catch (...) {
  }
  return TRUE;
}

}  // namespace teskjx

const MCHAR* getString(int id) {
  if (!hInstance) return nullptr;
  const MCHAR* text = ownString(id);
  if (!text) return nullptr;
  const int size = static_cast<int>(sizeof(stringBuffer) / sizeof(stringBuffer[0]));
  int n = 0;
  for (; n < size - 1 && text[n]; ++n) stringBuffer[n] = text[n];
  stringBuffer[n] = 0;
  return stringBuffer;
}

// ---- Class descriptor -------------------------------------------------------------------

TeskJxRenderClassDesc::TeskJxRenderClassDesc()
    : IMtlRender_Compatibility_Renderer(IMTLRENDER_COMPATIBILITY_RENDERER_INTERFACEID,
                                        u"IMtlRender_Compability_Renderer", 0, this, 0),
      mixinDesc_(TESKJX_MIXIN_INTERFACE_ID, u"teskjxmax_interface", 0, this, FP_MIXIN) {
  const MCHAR* const controllers[4] = {u"vrControllerLTouch", u"vrControllerRTouch", u"vrControllerRemote",
                                       u"vrControllerXBox"};
  for (int i = 0; i < 4; i++)
    mixinDesc_.AppendProperty(static_cast<FunctionID>(TeskJxMixinInterface::kVRControllerLTouch + i), FP_NO_FUNCTION,
                              controllers[i], TYPE_INTERFACE);
}

void* TeskJxRenderClassDesc::Create(BOOL loading) {
  try {
    return static_cast<Renderer*>(new TeskJxMax(loading));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const MCHAR* TeskJxRenderClassDesc::ClassName() { return TESKJX_CLASS_NAME; }

Class_ID TeskJxRenderClassDesc::ClassID() { return TESKJX_CLASS_ID; }

ActionTable* TeskJxRenderClassDesc::GetActionTable(int i) { return i == 0 ? getActionTable() : nullptr; }

bool TeskJxRenderClassDesc::IsCompatibleWithMtlBase(ClassDesc& cd) {
  if (cd.SuperClassID() == MATERIAL_CLASS_ID) return listed(kCompatibleMaterials, cd.ClassID());
  if (!cd.GetInterface(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID)) return true;
  return listed(kCompatibleMaps, cd.ClassID());
}

// ---- Frame-buffer options ---------------------------------------------------------------

int MyTFBNotify::getEnvSwitch(const char* name, int dflt) {
  const char* v = std::getenv(name);
  if (!v) return dflt;
  switch (v[0]) {
    case '0': return 0;
    case '1': return 1;
    case '2': return 2;
    default: return dflt;
  }
}

namespace {

// Puts the two low bits of value at shift.
uint32_t withField(uint32_t word, int shift, int value) {
  return (word & ~(3u << shift)) | ((static_cast<uint32_t>(value) & 3u) << shift);
}

}  // namespace

void MyTFBNotify::applyEnvOptions(uint32_t w[3]) {
  w[0] = (w[0] & ~0x9u) | 0x6u;
  w[0] = withField(w[0], 4, getEnvSwitch("TESK_TFB_LUT"));
  w[0] = withField(w[0], 6, getEnvSwitch("TESK_TFB_PIXEL_ASPECT")) & ~0x300u;
  w[2] &= ~0x1u;
  w[1] = static_cast<uint32_t>(getEnvSwitch("TESK_TFB_SRGB"));
  w[2] = withField(w[2], 1, getEnvSwitch("TESK_TFB_OCIO"));
  w[2] = withField(w[2], 3, getEnvSwitch("TESK_TFB_ALWAYS_ON_TOP"));
  w[2] = withField(w[2], 5, getEnvSwitch("TESK_TFB_ICC"));
  w[2] = (w[2] & ~(0x80u | 0x100u | 0x200u | 0x800u | 0x2000u)) | 0x400u | 0x1000u;
}

void MyTFBNotify::getTFBOptions(int options[3]) {
  uint32_t w[3];
  for (int i = 0; i < 3; ++i) w[i] = static_cast<uint32_t>(options[i]);
  applyEnvOptions(w);
  w[0] = (w[0] & ~0x1u) | 0x6u;
  w[2] |= 0x80u;
  for (int i = 0; i < 3; ++i) options[i] = static_cast<int>(w[i]);
}
