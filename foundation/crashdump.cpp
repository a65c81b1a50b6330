// The crash dump of the process and the structured-exception translator.
#include <cstdio>

#include "foundation/memory.h"
#include "foundation/utf.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"

namespace {

// 0 until the first dump; never cleared.
LONG volatile g_crashDumpWritten = 0;

}  // namespace

int writeCrashDump(EXCEPTION_POINTERS* info, const char* name) {
  if (InterlockedExchange(&g_crashDumpWritten, 1) == 1) return 1;
  char folder[260] = {};
  DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return 1;  // no usable temporary folder
  char fileName[260] = {};
  // A name cut to fit could be another file's: no dump then.
  if (TUtils::safeSnprintf(fileName, sizeof fileName, "%s%s.dmp", folder, name) < 0) return 1;
  std::printf("Writing crash dump to \"%s\"\n", fileName);
  std::fflush(stdout);
  // The name is fixed and the folder may be shared: remove whatever has the name (a link
  // included, not its target) and create the file anew, so the dump never goes elsewhere.
  WCHAR wide[262];
  TUtils::utf8ToUtf16(fileName, wide, 262);
  DeleteFileW(wide);
  HANDLE file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_NEW, 0, nullptr);
  MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), info, TRUE};
  MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 1;
}

void translateStructuredException(unsigned int code, EXCEPTION_POINTERS* info) {
  writeCrashDump(info, "Tesk");
  throw TUtils::ExceptionMsg("Unhandled exception %x", code);
}
