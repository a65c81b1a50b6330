// The exclusion setting's dialog helper: which controls serve each kind of exclusion, the
// layer list, the summary, and the node-list button it keeps for itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/maxsdk/max.h"
#include "platform/prodrender/multiuihelper.h"
#include "platform/win32/controls.h"
#include "platform/win32/windows.h"

namespace {

// Checks a dialog helper against a parameter block and a real dialog window. The fixture fills the
// block with two layers and the exclusion list with one node, binds the helper to them and creates
// the dialog. The tests then write the switch or the kind into the block, let the helper update
// the dialog directly or through a message, and read back the enabled controls and the summary
// text.
enum { pOn = 5, pType = 47, pIds = 48, pLayers = 49 };
enum { cOn = 1033, cType = 20397, cIds = 20398 };

// The descriptor is built on the first call and shared by later ones. Its control ids must match
// those in the template of makeDialog.
ParamBlockDesc2* exclusionDesc() {
  static ParamBlockDesc2* d = [] {
    ParamBlockDesc2* d = NewHostBlockDesc(0, u"exclusion");
    d->AddParam(pOn, u"overrideMtl_on", TYPE_BOOL).Default(0).Ui(TYPE_SINGLECHEKBOX, {cOn});
    d->AddParam(pType, u"overrideMtl_excl_type", TYPE_INT).Default(0).Ui(TYPE_COMBOBOX, {cType});
    d->AddParam(pIds, u"overrideMtl_excl_objectIDs", TYPE_STRING).Default(u"").Ui(TYPE_EDITBOX, {cIds});
    d->AddParam(pLayers, u"overrideMtl_excl_layers", TYPE_STRING_TAB, P_VARIABLE_SIZE);
    return d;
  }();
  return d;
}

// A made-up handle; the template is registered and looked up under this same value.
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x7170)); }

HWND makeDialog() {
  // The static initializer registers the template once, while each call creates a new dialog from
  // it.
  static const bool registered = [] {
    win32::DialogTemplate t;
    t.cx = 200;
    t.cy = 120;
    t.items = {{WC_BUTTONW, u"Override", cOn, BS_AUTOCHECKBOX, 5, 5, 80, 14},
               {WC_COMBOBOXW, u"", cType, CBS_DROPDOWNLIST, 5, 25, 100, 60},
               {WC_BUTTONW, u"Include/Exclude...", MultiUIHelper::kListButton, 0, 110, 25, 80, 14},
               {WC_LISTBOXW, u"", MultiUIHelper::kLayerList, 0, 5, 45, 100, 40},
               {WC_EDITW, u"", cIds, 0, 5, 90, 100, 14},
               {WC_STATICW, u"", MultiUIHelper::kSummary, 0, 5, 105, 190, 14}};
    win32::registerDialogTemplate(module(), 1, t);
    return true;
  }();
  (void)registered;
  return CreateDialogParamW(module(), MAKEINTRESOURCEW(1), nullptr, nullptr, 0);
}

struct MultiUIHelperTest : ::testing::Test {
  void SetUp() override {
    owner = new HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x99, 0x98));
    pb = owner->AddParamBlock(exclusionDesc());
    // Two layers here and one node in the list below give the counts expected in the summaries, 2
    // layer(s) and 1 node(s).
    const MCHAR* layers[] = {u"Walls", u"Glass"};
    pb->Append(pLayers, 2, layers);
    node = new INode();
    list.AddNode(node);
    // The helper is bound before the dialog exists; it gets the window with each call instead.
    helper.setup(pb, pType, pIds, pLayers, pOn, &list);
    dialog = makeDialog();
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    DestroyWindow(dialog);
    node->DeleteMe();
    owner->DeleteMe();
  }
  std::string summary() {
    char text[128];
    GetDlgItemTextA(dialog, MultiUIHelper::kSummary, text, sizeof text);
    return text;
  }
  bool enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

  HostObject<ReferenceTarget>* owner = nullptr;
  IParamBlock2* pb = nullptr;
  INode* node = nullptr;
  ExclList list;
  MultiUIHelper helper;
  HWND dialog = nullptr;
};

TEST_F(MultiUIHelperTest, EachKindEnablesItsOwnControlsWhileTheSettingIsOn) {
  // The helper fills the layer list on this message yet returns false, so initialization is not
  // claimed as its own.
  EXPECT_FALSE(helper.handleMessage(dialog, WM_INITDIALOG, 0, 0));
  EXPECT_EQ(win32::itemTexts(GetDlgItem(dialog, MultiUIHelper::kLayerList)),
            (std::vector<std::u16string>{u"Walls", u"Glass"}));
  struct Case {
    int on, kind;
    bool type, button, layers, ids;
    const char* summary;
  };
  // With the switch at 0 even the kind selector is disabled, and the stored kind 2 does not change
  // the summary. With the switch at 1 and kind 1, the selector and the layer list are enabled,
  // while the node button and the id field are not.
  for (const Case& c : {Case{0, 0, false, false, false, false, "Nothing excluded"},
                        Case{0, 2, false, false, false, false, "Nothing excluded"},
                        Case{1, 0, true, true, false, false, "Excluding 1 node(s)"},
                        Case{1, 1, true, false, true, false, "Excluding 2 layer(s)"},
                        Case{1, 2, true, false, false, true, "Excluding object IDs"}}) {
    pb->SetValue(pOn, 0, c.on);
    pb->SetValue(pType, 0, c.kind);
    helper.greyControls(dialog);
    EXPECT_EQ(enabled(cType), c.type) << c.on << c.kind;
    EXPECT_EQ(enabled(MultiUIHelper::kListButton), c.button) << c.on << c.kind;
    EXPECT_EQ(enabled(MultiUIHelper::kLayerList), c.layers) << c.on << c.kind;
    EXPECT_EQ(enabled(cIds), c.ids) << c.on << c.kind;
    EXPECT_EQ(summary(), c.summary) << c.on << c.kind;
  }
}

TEST_F(MultiUIHelperTest, ItKeepsItsButtonAndFollowsTheKindAndTheSwitch) {
  pb->SetValue(pOn, 0, 1);
  helper.handleMessage(dialog, WM_INITDIALOG, 0, 0);
  // True marks the click as handled by the helper, which also counts it as one request for the
  // list editor.
  EXPECT_TRUE(helper.handleMessage(dialog, WM_COMMAND, MAKEWPARAM(MultiUIHelper::kListButton, BN_CLICKED), 0));
  EXPECT_EQ(helper.listEditorRequests(), 1);
  // The kind changed in the block (the dialog's map wrote it): the helper follows.
  pb->SetValue(pType, 0, 1);
  // The return value is false although the helper reacts: the next check finds the layer list
  // enabled for kind 1.
  EXPECT_FALSE(helper.handleMessage(dialog, WM_COMMAND, MAKEWPARAM(cType, CBN_SELCHANGE), 0));
  EXPECT_TRUE(enabled(MultiUIHelper::kLayerList));
  // The kind stays 1, so only the switch can be what disables the layer list here.
  pb->SetValue(pOn, 0, 0);
  helper.handleMessage(dialog, WM_COMMAND, MAKEWPARAM(cOn, BN_CLICKED), 0);
  EXPECT_FALSE(enabled(MultiUIHelper::kLayerList));
  // Other messages are the plug-in's.
  EXPECT_FALSE(helper.handleMessage(dialog, WM_COMMAND, MAKEWPARAM(cIds, EN_CHANGE), 0));
  MultiUIHelper unset;
  // The same click that the bound helper claimed above is left alone by one that never had setup
  // called.
  EXPECT_FALSE(unset.handleMessage(dialog, WM_COMMAND, MAKEWPARAM(MultiUIHelper::kListButton, BN_CLICKED), 0));
}

}  // namespace
