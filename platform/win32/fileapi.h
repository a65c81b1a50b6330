// Name-based file functions of the Win32 stand-in (search, attributes, full path names,
// delete, move, copy, folders, the shell's delete-to-recycle-bin), the system error texts,
// and the C runtime's wide-name file calls and 64-bit time functions.
//
// Names are Windows path texts: win32::hostPath maps them to the Linux file system ('\'
// and '/' both separate, a drive prefix is dropped). Full path names and the current
// directory come back in Windows form, with '\' separators.
#pragma once

#include <sys/stat.h>  // st_atime and friends are macros there; the records below follow them

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/win32/environment.h"  // errno_t
#include "platform/win32/files.h"        // handle-based file functions, SECURITY_ATTRIBUTES
#include "platform/win32/win32types.h"

#ifndef INVALID_FILE_ATTRIBUTES
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#endif
#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x1u
#endif
#ifndef FILE_ATTRIBUTE_HIDDEN
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#endif
#ifndef FILE_ATTRIBUTE_ARCHIVE
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x80u
#endif

#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32u
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17u
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123u
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206u
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267u
#endif
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317u
#endif
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223u
#endif

// ---- Searching ------------------------------------------------------------------------

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// '*' and '?' in the last component match as Windows does (ASCII letters without regard
// to case, "*.*" matches every name); the entries of a folder include "." and "..", and
// folders are listed as well as files. A last component without wildcards finds that
// one entry. Fails with ERROR_FILE_NOT_FOUND (no match) or ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// ---- Attributes and names -------------------------------------------------------------

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_NORMAL for other entries,
// FILE_ATTRIBUTE_READONLY when nobody may write; INVALID_FILE_ATTRIBUTES on failure.
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);

// The absolute form of fileName in Windows form: relative names are joined to the current
// directory, '/' becomes '\', "." and ".." components are resolved (never above the root,
// the drive or the share of a network path). Returns the length, or the size needed with
// the terminator when buffer is too small; *filePart points at the last component in
// buffer, or is null when the name ends with a separator.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart);
// The current directory in Windows form ("\home\user" for /home/user).
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);

// ---- Changing the file system ---------------------------------------------------------

#ifndef MOVEFILE_REPLACE_EXISTING
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x4u
#define MOVEFILE_WRITE_THROUGH 0x8u
#endif

// Fails on a folder (ERROR_ACCESS_DENIED) and on a missing file (2, or 3 for a missing folder).
BOOL DeleteFileW(LPCWSTR fileName);
// MoveFileW is MoveFileExW with MOVEFILE_COPY_ALLOWED. Without MOVEFILE_REPLACE_EXISTING an
// existing destination gives ERROR_ALREADY_EXISTS; a folder is never replaced.
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);
// Copies contents, permissions and modification time. failIfExists gives ERROR_FILE_EXISTS
// for an existing destination; copying a file onto itself gives ERROR_SHARING_VIOLATION.
// A copy that fails part-way leaves no destination behind.
BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists);
// ERROR_ALREADY_EXISTS (183) when the name exists, ERROR_PATH_NOT_FOUND without a parent.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// ERROR_DIR_NOT_EMPTY for a folder with entries, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryW(LPCWSTR pathName);

// ---- Shell file operation -------------------------------------------------------------

typedef WORD FILEOP_FLAGS;
#define FO_MOVE 0x1u
#define FO_COPY 0x2u
#define FO_DELETE 0x3u
#define FO_RENAME 0x4u
#define FOF_SILENT 0x4u
#define FOF_NOCONFIRMATION 0x10u
#define FOF_ALLOWUNDO 0x40u
#define FOF_NOERRORUI 0x400u

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // names, each terminated, the list ended by an empty name
  LPCWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

// Only FO_DELETE is provided (others give ERROR_NOT_SUPPORTED). Each name of pFrom is
// taken literally (no wildcards). With FOF_ALLOWUNDO the entry goes to the freedesktop
// trash (the home trash under $XDG_DATA_HOME or ~/.local/share, else the trash at the
// top of the entry's own file system) with its .trashinfo record; when no trash can take
// it, or without FOF_ALLOWUNDO, it is deleted (folders with their contents). Returns 0 on
// success, else the Win32 code of the first failure, which is also the last error.
int SHFileOperationW(LPSHFILEOPSTRUCTW op);

// ---- System error texts ---------------------------------------------------------------

typedef HANDLE HLOCAL;

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
#ifndef MAKELANGID
#define MAKELANGID(p, s) ((DWORD(WORD(s)) << 10) | DWORD(WORD(p)))
#endif
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01

// The English texts of the Win32 error codes the stand-in reports, each ending in "\r\n"
// (with FORMAT_MESSAGE_MAX_WIDTH_MASK the line end is left out). FROM_SYSTEM and, with
// IGNORE_INSERTS, FROM_STRING are supported. With ALLOCATE_BUFFER, buffer is really a
// pointer to the pointer that receives a block to free with LocalFree. Returns the length
// without terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without a text.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
// Frees a block of FormatMessage; returns null.
HLOCAL LocalFree(HLOCAL mem);

// ---- C runtime ------------------------------------------------------------------------

typedef int64_t __time64_t;

// glibc names the times of struct stat st_atim, st_mtim, st_ctim and defines st_atime as
// st_atim.tv_sec; these records have the same shape so that st.st_mtime reads the same.
struct _tk_stat_time {
  __time64_t tv_sec;
};

// st_dev and st_ino hold the Linux device and inode in full, so that two names of one file
// can be told (the Windows runtime reports 0 for st_ino).
template <typename Size>
struct _tk_stat_record {
  uint64_t st_dev;
  uint64_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  unsigned int st_rdev;
  Size st_size;
  _tk_stat_time st_atim;
  _tk_stat_time st_mtim;
  _tk_stat_time st_ctim;
};

// _wstat64i32: 32-bit size (fails with EOVERFLOW for a file of 2 GiB or more), 64-bit times.
struct _stat64i32 : _tk_stat_record<int32_t> {};
// _wstat64: the same with a 64-bit size.
struct _stat64 : _tk_stat_record<int64_t> {};

// All return 0, or -1 with errno (and the Win32 last error, as the Windows runtime sets it).
int _wstat64i32(const WCHAR* path, struct _stat64i32* buffer);
int _wstat64(const WCHAR* path, struct _stat64* buffer);
int _wremove(const WCHAR* path);  // files only; a folder gives EACCES
int _wmkdir(const WCHAR* path);
int _wrmdir(const WCHAR* path);
// The runtime's text for an errno value, cut to size - 1 units; "No error" for 0,
// "Unknown error" for a value it does not know. EINVAL for a null buffer or size 0.
errno_t _wcserror_s(WCHAR* buffer, size_t size, int errnum);

// Narrow file names (UTF-8 here, the ANSI code page on Windows).
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
// Splits a path into drive ("C:"), folder (with its trailing separator), name and extension
// (with its dot); any output may be null, each is cut to its _MAX_ size with the terminator.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// The absolute path of relPath (the current directory when null or empty) into absPath of
// maxLength bytes, or into a malloc'ed block when absPath is null; null (errno ERANGE) when
// it does not fit.
char* _fullpath(char* absPath, const char* relPath, size_t maxLength);
int _chdir(const char* dirName);
// The length of an open file: _filelength in Windows' 32-bit long (-1 with EOVERFLOW from
// 2 GiB on), _filelengthi64 in 64 bits; -1 with errno on failure.
LONG _filelength(int fd);
int64_t _filelengthi64(int fd);
int _fileno(FILE* stream);

__time64_t _time64(__time64_t* t);
// Local calendar time in a per-thread record; null (errno EINVAL) for a negative time or
// one after 3000-12-31 23:59:59, as the Windows runtime.
struct tm* _localtime64(const __time64_t* t);
