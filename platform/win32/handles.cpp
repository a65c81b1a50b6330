// Handle objects, CloseHandle and the thread-local last error.
#include "platform/win32/handles.h"

#include <cerrno>
#include <mutex>
#include <unordered_set>

namespace {
// Keeps a last error code for each thread and one shared set of live HandleObject addresses that
// decides whether a HANDLE is usable. Constructing an object enters its address and destroying it
// removes it; handleObject looks handles up there, and CloseHandle deletes what the lookup finds.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // An errno without a mapping still becomes a failure code, so it cannot read as ERROR_SUCCESS.
    default: return ERROR_INVALID_FUNCTION;
  }
}

namespace win32 {

namespace {
// Live handles, so that a stale or forged handle is refused instead of dereferenced.
std::mutex& tableLock() {
  // Built on first use, so handle objects constructed during static initialisation find it ready.
  static std::mutex m;
  return m;
}
std::unordered_set<const HandleObject*>& table() {
  static auto* t = new std::unordered_set<const HandleObject*>;  // never destroyed: used at exit
  return *t;
}
}  // namespace

HandleObject::HandleObject() {
  std::lock_guard<std::mutex> g(tableLock());
  table().insert(this);
}

HandleObject::~HandleObject() {
  std::lock_guard<std::mutex> g(tableLock());
  table().erase(this);
}

// Types that do not override this fail at once, whatever the timeout.
DWORD HandleObject::wait(DWORD) { return WAIT_FAILED; }

HandleObject* handleObject(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  // The cast reads no memory; the address is only compared with the set. A HANDLE must therefore
  // hold the HandleObject pointer itself.
  auto* o = static_cast<HandleObject*>(h);
  std::lock_guard<std::mutex> g(tableLock());
  return table().count(o) ? o : nullptr;
}

}  // namespace win32

BOOL CloseHandle(HANDLE h) {
  win32::HandleObject* o = win32::handleObject(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The destructor takes the table lock, which is not recursive; handleObject has already released
  // it here.
  delete o;
  return TRUE;
}
