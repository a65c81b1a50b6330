// The distributed-rendering settings dialog: the list of render servers (checked ones are
// used) with add, edit, remove and resolve, the local-host and render-region switches, a size
// that follows the user's and is kept in the placement file, and the add/edit dialog of one
// server.
#pragma once

#include <string>

#include "platform/win32/win32types.h"

// The placement file "tesktfbuser.ini" of the plug-in configuration folder, its section and
// keys, and the dialog's default and least sizes.
constexpr const char* kPlacementFileName = "tesktfbuser.ini";
constexpr const char16_t* kPlacementSection = u"DRSettingsPlacementJx";
constexpr int kDefaultDialogWidth = 400, kDefaultDialogHeight = 300;
constexpr int kMinDialogHeight = 150;

// Texts of the dialogs.
constexpr const char16_t* kPortsTooltip = u"examples:\r\n20200-20203\r\n20206\r\n20206,20210-20211,30100-30103";
constexpr const char16_t* kNoServerText = u"No server specified!";
constexpr const char16_t* kManyPortsText = u"The port range contains more than 64 ports. Is this OK?";
constexpr const char16_t* kDuplicateServerText = u"A server with the specified name already exists in the list.";
constexpr const char16_t* kBlankInNameText = u"A server name cannot contain blanks.";
constexpr const char16_t* kLongNameText = u"The server name is too long.";
constexpr const char16_t* kMessageTitle = u"Tesk";

// The dialog's size as the placement file keeps it (the defaults without the file).
void loadDialogPlacement(int* width, int* height);
void saveDialogPlacement(int width, int height);

// Shows the settings dialog over parent; 1 after OK (the file is written), 0 otherwise.
INT_PTR showDRSettingsDialog(HWND parent);
// The dialog procedure (resource 105).
INT_PTR CALLBACK drSettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Asks for a server (resource 8) and adds it to the settings dialog's list, or with edit
// changes the selected one; false when nothing changed.
bool editServer(HWND dialog, bool edit);
