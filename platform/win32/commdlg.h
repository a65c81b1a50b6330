// The common file dialogs of the stand-in. No dialog is shown: the user's answer comes from a
// script (a path, or a cancel), one per dialog, and every request is recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32types.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u

// CommDlgExtendedError codes.
#define FNERR_BUFFERTOOSMALL 0x3003u
#define CDERR_STRUCTSIZE 0x0001u

typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of texts, each ended by a zero, the list by another
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;  // in: the start name; out: the chosen path
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;
typedef OPENFILENAMEW OPENFILENAME;

// TRUE with the chosen path in lpstrFile (the default extension added to a name without
// one); FALSE when the user cancels or, with CommDlgExtendedError FNERR_BUFFERTOOSMALL, when
// the path does not fit.
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();

namespace win32 {

// The user's answer to the next file dialog: a path, or nullopt for Cancel. An empty script
// cancels.
void pushFileDialogAnswer(std::optional<std::u16string> path);

struct FileDialogRecord {
  bool save;
  std::u16string title;
  std::vector<std::u16string> filter;  // the texts of the filter list, in order
  std::u16string defaultExtension;
  std::u16string startName;
  DWORD flags;
  DWORD maxFile;
};
const std::vector<FileDialogRecord>& fileDialogs();
void clearFileDialogs();  // the script and the record

}  // namespace win32
