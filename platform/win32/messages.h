// Message queues of the stand-in: one queue per thread, created when the thread first
// uses a window or message function.
//
// PostMessage appends to the queue of the window's thread and never waits. SendMessage
// calls the procedure directly on the window's own thread; from another thread it queues
// the message as a sent message and blocks until the owner thread's loop (GetMessage,
// PeekMessage, or its own SendMessage wait) has handled it. While it blocks, the sender
// handles messages that other threads send to it, so two threads sending to each other do
// not deadlock. GetMessage and PeekMessage take, in this order: sent messages (handled at
// once), posted messages in order, WM_QUIT, WM_PAINT, then WM_TIMER.
//
// MsgWaitForMultipleObjects waits for handles and for input that arrived since the thread
// last looked at its queue (with MWMO_INPUTAVAILABLE: for any input in the queue), as on
// Windows. Timers (timers.h) fire on the stand-in's clock (clock.h).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/win32/sync.h"
#include "platform/win32/win32types.h"
#include "platform/win32/window.h"

// Messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETREDRAW 0x000Bu
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_ACTIVATEAPP 0x001Cu
#define WM_CANCELMODE 0x001Fu
#define WM_SETCURSOR 0x0020u
#define WM_GETMINMAXINFO 0x0024u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_NOTIFY 0x004Eu
#define WM_CONTEXTMENU 0x007Bu
#define WM_STYLECHANGING 0x007Cu
#define WM_STYLECHANGED 0x007Du
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_NCCALCSIZE 0x0083u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_HSCROLL 0x0114u
#define WM_VSCROLL 0x0115u
#define WM_INITMENUPOPUP 0x0117u
#define WM_MOUSEFIRST 0x0200u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEWHEEL 0x020Au
#define WM_MOUSEHWHEEL 0x020Eu
#define WM_MOUSELAST 0x020Eu
#define WM_SIZING 0x0214u
#define WM_CAPTURECHANGED 0x0215u
#define WM_MOVING 0x0216u
#define WM_ENTERSIZEMOVE 0x0231u
#define WM_EXITSIZEMOVE 0x0232u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// Private messages between the session's windows and the frame-buffer window, as the
// session defines them.
#define WM_TKJX_IMAGE_UPDATED 2098u        // rectangle packed into wParam (x1, y1) and lParam (x0, y0)
#define WM_TKJX_FILE_CHANGED 2099u         // lParam: the change record of a watched file
#define WM_TKJX_TFB_REGION_CHANGED 17705u  // the render region was changed in the frame buffer
#define WM_TKJX_TFB_RESIZED 17706u         // the frame-buffer window was resized
#define WM_TKJX_TFB_MOUSE 1536u            // mouse event forwarded from the frame buffer
#define WM_TKJX_TFB_WHEEL 1537u            // wheel event forwarded from the frame buffer

// Mouse and key state in wParam of mouse messages.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<SHORT>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

// Virtual keys.
#define VK_BACK 0x08u
#define VK_TAB 0x09u
#define VK_RETURN 0x0Du
#define VK_SHIFT 0x10u
#define VK_CONTROL 0x11u
#define VK_MENU 0x12u
#define VK_ESCAPE 0x1Bu
#define VK_SPACE 0x20u
#define VK_LEFT 0x25u
#define VK_UP 0x26u
#define VK_RIGHT 0x27u
#define VK_DOWN 0x28u
#define VK_DELETE 0x2Eu
#define VK_F4 0x73u

// PeekMessage options; the high word may hold PM_QS_* (QS_* bits) to choose kinds.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

// Queue status bits.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)

// MsgWaitForMultipleObjectsEx flags.
#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

// SendMessageTimeout flags.
#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u

#define ERROR_INVALID_THREAD_ID 1444u
#define ERROR_NOT_ENOUGH_QUOTA 1816u

typedef DWORD_PTR* PDWORD_PTR;

// ---------------------------------------------------------------------------------------

// Appends to the queue of the window's thread (a null window: the calling thread's).
// Fails with ERROR_NOT_ENOUGH_QUOTA when 10000 messages are waiting, as on Windows.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID when the thread has no message queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// The procedure's answer; 0 when the window does not exist or goes away before its thread
// handled the message.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Gives up after timeoutMs (ERROR_TIMEOUT, 0); with SMTO_ABORTIFHUNG at once when the
// owner thread has not looked at its queue for 5 seconds. The message stays queued and is
// still handled; its answer is then dropped. SMTO_BLOCK: no incoming sends while waiting.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);
LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result);
// Inside a procedure handling a message sent from another thread: whether that is so, and
// an early answer that lets the sender go on.
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT result);

// > 0 for a message, 0 for WM_QUIT, -1 with ERROR_INVALID_WINDOW_HANDLE for a bad filter
// window. A filter window of (HWND)-1 takes only thread messages (null window).
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Posts WM_CHAR (WM_SYSCHAR) for a key-down of a character key; answers whether it did.
BOOL TranslateMessage(const MSG* msg);
// Calls the window's procedure (or the timer procedure of a WM_TIMER); the answer.
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// High word: kinds of input in the queue; low word: kinds that arrived since the last look.
DWORD GetQueueStatus(UINT flags);

// WAIT_OBJECT_0 + i for handle i, WAIT_OBJECT_0 + count for input of the wake mask,
// WAIT_TIMEOUT or WAIT_FAILED. At most MAXIMUM_WAIT_OBJECTS - 1 handles.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);

// Process-wide message numbers from 0xC000 for names (compared without regard to case).
UINT RegisterWindowMessageW(LPCWSTR name);
UINT RegisterWindowMessageA(LPCSTR name);

// The names without A or W, as in a Unicode build.
inline BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(hwnd, message, wParam, lParam);
}
inline BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(threadId, message, wParam, lParam);
}
inline LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(hwnd, message, wParam, lParam);
}
inline LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                  PDWORD_PTR result) {
  return SendMessageTimeoutW(hwnd, message, wParam, lParam, flags, timeoutMs, result);
}
inline BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  return GetMessageW(msg, hwnd, filterMin, filterMax);
}
inline BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return PeekMessageW(msg, hwnd, filterMin, filterMax, removeFlags);
}
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }

namespace win32 {

// Handles everything the calling thread's queue holds now (sent and posted messages, due
// timers, paints) through TranslateMessage and DispatchMessage; WM_QUIT stays queued.
// Returns the number of messages dispatched.
int dispatchPendingMessages();

// Runs the calling thread's message loop until done() answers true (checked before each
// wait) or timeoutMs have passed; answers done(). WM_QUIT stays queued and ends the loop.
bool pumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Whether the thread has a message queue, and how many posted messages wait in it.
bool hasMessageQueue(DWORD threadId);
size_t postedMessageCount(DWORD threadId);

}  // namespace win32
