// The host's spinner and custom button controls.
#include "platform/maxsdk/customcontrols.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/win32/controls.h"
#include "platform/win32/messages.h"

namespace {

// Keeps the state of spinners and custom buttons with their windows and reaches it through small
// handle objects that hold only the window. Several handles onto one control therefore see the
// same values, and releasing a handle leaves the control as it was. A new spinner value is
// clamped, stored, written to the linked edit field and then, if asked, reported to the parent.
// The user actions at the end take that same path. InitCustomControls has to run before windows of
// these classes can be created.
struct SpinnerState {
  float value = 0.0f;
  float min = -FLT_MAX, max = FLT_MAX;
  float scale = 0.1f;
  float reset = 0.0f;
  bool integer = false;
  HWND edit = nullptr;
};

struct CustButtonState {
  DADMgr* dad = nullptr;
};

std::u16string lowerClass(HWND hwnd) {
  WCHAR name[64] = {0};
  GetClassNameW(hwnd, name, 64);
  std::u16string s(name);
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// Compares without regard to ASCII case, as Win32 does for class names. IsWindow is tested first,
// so a null or destroyed window gives false.
bool isClass(HWND hwnd, const char16_t* cls) {
  std::u16string want(cls);
  for (char16_t& c : want)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return IsWindow(hwnd) && lowerClass(hwnd) == want;
}

// The controls answer through their faces; their windows only keep the state.
template <class State>
LRESULT defaultHandling(HWND hwnd, State&, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void showValue(const SpinnerState& s) {
  if (!s.edit) return;
  char text[64];
  // Only the text is rounded: 2.6 shows as 3 in integer mode and as 2.600 otherwise, while the
  // stored value keeps its fraction.
  if (s.integer)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::lround(s.value)));
  else
    std::snprintf(text, sizeof text, "%.3f", s.value);
  SetWindowTextA(s.edit, text);
}

// SendMessageW returns only after the parent has handled the message, and the handler may read the
// spinner at once. Callers must therefore store the value first.
void notifyChange(HWND spinner) {
  if (HWND parent = GetParent(spinner))
    SendMessageW(parent, CC_SPINNER_CHANGE, static_cast<WPARAM>(GetWindowLongPtrW(spinner, GWLP_ID)),
                 reinterpret_cast<LPARAM>(spinner));
}

// The face onto one spinner window.
class SpinnerHandle : public ISpinnerControl {
 public:
  explicit SpinnerHandle(HWND hwnd) : hwnd_(hwnd) {}
  float GetFVal() override { return s() ? s()->value : 0.0f; }
  int GetIVal() override { return s() ? static_cast<int>(std::lround(s()->value)) : 0; }
  void SetValue(float v, int notify) override { set(v, false, notify); }
  void SetValue(int v, int notify) override { set(static_cast<float>(v), true, notify); }
  void SetLimits(float min, float max, int limitCurValue) override { limits(min, max, limitCurValue, false); }
  void SetLimits(int min, int max, int limitCurValue) override {
    limits(static_cast<float>(min), static_cast<float>(max), limitCurValue, true);
  }
  float GetMin() override { return s() ? s()->min : 0.0f; }
  float GetMax() override { return s() ? s()->max : 0.0f; }
  void SetScale(float scale) override {
    if (s()) s()->scale = scale;
  }
  float GetScale() override { return s() ? s()->scale : 0.0f; }
  void SetResetValue(float v) override {
    if (s()) s()->reset = v;
  }
  void SetResetValue(int v) override {
    if (s()) s()->reset = static_cast<float>(v);
  }
  float GetResetValue() override { return s() ? s()->reset : 0.0f; }
  void LinkToEdit(HWND edit, EditSpinnerType type) override {
    if (!s()) return;
    s()->edit = edit;
    // The type decides only how the number is shown. Linking again with a decimal type turns
    // integer display back off.
    s()->integer = type == EDITTYPE_INT || type == EDITTYPE_POS_INT || type == EDITTYPE_TIME;
    showValue(*s());
  }
  void Enable(BOOL enable) override {
    EnableWindow(hwnd_, enable);
    if (s() && s()->edit) EnableWindow(s()->edit, enable);
  }
  BOOL IsEnabled() override { return IsWindowEnabled(hwnd_); }

 private:
  // Looked up afresh on each call, with the class checked before the state is read as a
  // SpinnerState. Once the window is gone this is null: getters then return 0 and setters do
  // nothing.
  SpinnerState* s() { return isClass(hwnd_, SPINNERWINDOWCLASS) ? win32::controlState<SpinnerState>(hwnd_) : nullptr; }
  void set(float v, bool integer, int notify) {
    SpinnerState* st = s();
    if (!st) return;
    // A whole-number call switches integer display on, but a float call leaves the mode alone.
    if (integer) st->integer = true;
    // std::clamp needs min <= max, which limits() ensures. With limits 0 to 10, a value of 12 is
    // stored as 10.
    st->value = std::clamp(v, st->min, st->max);
    showValue(*st);
    if (notify) notifyChange(hwnd_);
  }
  void limits(float min, float max, int limitCurValue, bool integer) {
    SpinnerState* st = s();
    if (!st) return;
    // Limits given in reverse are put in order, so (10, 0) becomes 0 to 10.
    st->min = std::min(min, max);
    st->max = std::max(min, max);
    if (integer) st->integer = true;
    // Without this flag the present value may stay outside the new limits until the next set. The
    // parent is not told of a value moved here.
    if (limitCurValue) {
      st->value = std::clamp(st->value, st->min, st->max);
      showValue(*st);
    }
  }
  HWND hwnd_;
};

class CustButtonHandle : public ICustButton {
 public:
  explicit CustButtonHandle(HWND hwnd) : hwnd_(hwnd) {}
  void SetText(const MCHAR* text) override { SetWindowTextW(hwnd_, text ? text : u""); }
  MSTR GetText() override {
    // Text beyond 255 characters is cut off, as the buffer also holds the terminator.
    WCHAR buffer[256] = {0};
    GetWindowTextW(hwnd_, buffer, 256);
    return MSTR(buffer);
  }
  void SetDADMgr(DADMgr* mgr) override {
    if (CustButtonState* st = win32::controlState<CustButtonState>(hwnd_)) st->dad = mgr;
  }
  DADMgr* GetDADMgr() override {
    CustButtonState* st = win32::controlState<CustButtonState>(hwnd_);
    return st ? st->dad : nullptr;
  }
  void Enable(BOOL enable) override { EnableWindow(hwnd_, enable); }
  BOOL IsEnabled() override { return IsWindowEnabled(hwnd_); }

 private:
  HWND hwnd_;
};

}  // namespace

// Each call makes a new handle that the caller owns and must give back through ReleaseISpinner.
ISpinnerControl* GetISpinner(HWND spinner) {
  return isClass(spinner, SPINNERWINDOWCLASS) ? new SpinnerHandle(spinner) : nullptr;
}

void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

ICustButton* GetICustButton(HWND button) {
  return isClass(button, CUSTBUTTONWINDOWCLASS) ? new CustButtonHandle(button) : nullptr;
}

void ReleaseICustButton(ICustButton* button) { delete button; }

void InitCustomControls(HINSTANCE) {
  // The static's initializer runs once, so repeated calls do not register the classes again.
  static const bool done = [] {
    win32::registerControlClass(SPINNERWINDOWCLASS, win32::controlProc<SpinnerState, defaultHandling<SpinnerState>>);
    win32::registerControlClass(CUSTBUTTONWINDOWCLASS,
                                win32::controlProc<CustButtonState, defaultHandling<CustButtonState>>);
    return true;
  }();
  (void)done;
}

namespace maxsdk {

bool userSpin(HWND spinner, float value) {
  if (!isClass(spinner, SPINNERWINDOWCLASS) || !win32::userCanReach(spinner)) return false;
  ISpinnerControl* s = GetISpinner(spinner);
  s->SetValue(value, TRUE);
  ReleaseISpinner(s);
  return true;
}

bool userResetSpinner(HWND spinner) {
  if (!isClass(spinner, SPINNERWINDOWCLASS) || !win32::userCanReach(spinner)) return false;
  ISpinnerControl* s = GetISpinner(spinner);
  // The reset value passes through the same clamp: with limits 1 to 5, a reset value of 0 gives 1.
  // It is a float, so the display mode stays unchanged.
  s->SetValue(s->GetResetValue(), TRUE);
  ReleaseISpinner(s);
  return true;
}

}  // namespace maxsdk
