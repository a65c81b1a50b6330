// Folder change notifications of the stand-in, over inotify.
//
// A change-notification handle is signalled when a change of the kinds in its filter
// happens in the folder (or, with watchSubtree, in any folder below it, also folders made
// later), and stays signalled until FindNextChangeNotification re-arms it; changes that
// came after the signal keep it signalled, so none is lost between a wait and the re-arm.
// Entries already in a folder made below a subtree watch when its own watch begins count
// as changes of it.
// The handles are ordinary waitable objects: they can be waited for together with events
// and threads. One inotify descriptor and one reader thread serve the whole process, so
// the number of watched folders is bounded only by the system's inotify watch limit.
//
// Linux events count as these kinds: a write (IN_MODIFY) as LAST_WRITE and SIZE; a change
// of times or mode (IN_ATTRIB: touch, SetFileTime, chmod) as LAST_WRITE, ATTRIBUTES and
// SECURITY; a file made (IN_CREATE) as FILE_NAME and CREATION; a file moved in
// (IN_MOVED_TO, such as a save through a temporary file) as FILE_NAME and LAST_WRITE; a
// file deleted or moved away as FILE_NAME; the same for folders as DIR_NAME; a read
// (IN_ACCESS) as LAST_ACCESS. A watched folder that is deleted or moved, and a lost event
// queue, signal every kind.
#pragma once

#include <cstddef>

#include "platform/win32/win32types.h"

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020u
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267u
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816u
#endif

// INVALID_HANDLE_VALUE on failure: ERROR_INVALID_PARAMETER for an empty filter or unknown
// bits, ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing folder,
// ERROR_DIRECTORY for a file, ERROR_NOT_ENOUGH_QUOTA when the system's watch limit is
// reached.
HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter);
HANDLE FindFirstChangeNotificationA(LPCSTR pathName, BOOL watchSubtree, DWORD notifyFilter);
BOOL FindNextChangeNotification(HANDLE changeHandle);
// Ends the watch; CloseHandle does the same.
BOOL FindCloseChangeNotification(HANDLE changeHandle);

inline HANDLE FindFirstChangeNotification(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
  return FindFirstChangeNotificationW(pathName, watchSubtree, notifyFilter);
}

namespace win32 {

// The folders the process has inotify watches on (tests check that closing gives them back).
size_t changeWatchCount();

}  // namespace win32
