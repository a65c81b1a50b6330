// Host notifications: handlers registered per code, broadcast by the host (or a test playing it).
#pragma once

#include "platform/win32/win32types.h"

#include <vector>

// Notification codes the plug-in registers for or broadcasts (host values).
#define NOTIFY_VIEWPORT_CHANGE 0x00000003
#define NOTIFY_FILE_POST_OPEN 0x0000000A
#define NOTIFY_PRE_RENDER 0x00000014
#define NOTIFY_POST_RENDER 0x00000015
#define NOTIFY_RENDER_SETTINGS_CHANGED 0x00000023
#define NOTIFY_PRE_RENDERFRAME 0x00000039
#define NOTIFY_NODE_CREATED 0x0000003A
#define NOTIFY_RENDER_SETUP_CLOSED 0x00000052
#define NOTIFY_LIGHT_LINKING_CHANGED 0x00000061
#define NOTIFY_NODE_USER_PROPS_CHANGED 0x00000084
#define NOTIFY_NODE_RENDER_PROPS_CHANGED 0x000000C5

// What a handler receives: the code and the broadcast's argument (a node, an INodeTab*, render
// parameters... depending on the code; null when the broadcast has none).
struct NotifyInfo {
  int intcode;
  void* callParam;
};

typedef void (*NOTIFYPROC)(void* param, NotifyInfo* info);

// Registers fn for code. A second registration of the same (fn, param, code) is refused (FALSE),
// so each registration needs exactly one UnRegisterNotification.
int RegisterNotification(NOTIFYPROC fn, void* param, int code);
// Removes the registration of (fn, param, code); FALSE when there was none.
int UnRegisterNotification(NOTIFYPROC fn, void* param, int code);
// Removes every registration of (fn, param), whatever its code.
int UnRegisterNotification(NOTIFYPROC fn, void* param);
// Calls every handler registered for code, in registration order. Handlers may register or
// unregister during the broadcast: one removed before its turn is not called, one added is
// called from the next broadcast on.
void BroadcastNotification(int code);
void BroadcastNotification(int code, void* callParam);

// Recorder of the notification table, for tests and the stand-in host.
namespace MaxNotifications {
struct Registration {
  NOTIFYPROC fn;
  void* param;
  int code;
};
// Live registrations (all codes, or one code).
int liveCount();
int liveCount(int code);
bool isRegistered(NOTIFYPROC fn, void* param, int code);
std::vector<Registration> registrations();
// Every broadcast so far, in order: its code.
std::vector<int> broadcasts();
// Registrations made and removed since the last reset; a balanced run has them equal.
int registeredTotal();
int unregisteredTotal();
// Forgets the broadcast history and totals; live registrations stay.
void resetHistory();
// Drops everything, live registrations included (between tests).
void reset();
}  // namespace MaxNotifications
