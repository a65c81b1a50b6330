// The common file dialogs: scripted answers and a record of the requests.
#include "platform/win32/commdlg.h"

#include <deque>
#include <mutex>

#include "platform/win32/text.h"

namespace win32 {

namespace {

// Plays the file dialogs from a queue of answers. A request with the right structure size is
// recorded, takes the front answer if there is one, and turns it into the output fields and result
// of the Win32 call. The queue and the record are shared by all threads and changed under this
// mutex, while the error code is kept per thread. An answer has to be pushed before the call that
// needs it, since nothing waits for one.
std::mutex& fileDialogMutex() {
  static auto* m = new std::mutex;  // used until exit
  return *m;
}
std::deque<std::optional<std::u16string>>& answersLocked() {
  static auto* a = new std::deque<std::optional<std::u16string>>;
  return *a;
}
std::vector<FileDialogRecord>& recordsLocked() {
  static auto* r = new std::vector<FileDialogRecord>;
  return *r;
}
thread_local DWORD lastError = 0;

std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::vector<std::u16string> filterTexts(LPCWSTR filter) {
  std::vector<std::u16string> out;
  if (!filter) return out;
  // Each step jumps over one text and its zero, and an empty text ends the list: "Text\0*.txt\0\0"
  // gives two entries.
  for (const WCHAR* p = filter; *p; p += wcslen16(p) + 1) out.emplace_back(p);
  return out;
}

BOOL fileDialog(LPOPENFILENAMEW ofn, bool save) {
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
    lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  std::optional<std::u16string> answer;
  {
    std::lock_guard<std::mutex> g(fileDialogMutex());
    recordsLocked().push_back({save, text(ofn->lpstrTitle), filterTexts(ofn->lpstrFilter), text(ofn->lpstrDefExt),
                               text(ofn->lpstrFile), ofn->Flags, ofn->nMaxFile});
    if (!answersLocked().empty()) {
      answer = std::move(answersLocked().front());
      answersLocked().pop_front();
    }
  }
  // A cancel leaves 0 here, which tells it apart from a failure.
  lastError = 0;
  if (!answer) return FALSE;
  std::u16string path = *answer;
  // A name without an extension gets the default one.
  const size_t name = path.find_last_of(u"\\/") == std::u16string::npos ? 0 : path.find_last_of(u"\\/") + 1;
  if (ofn->lpstrDefExt && *ofn->lpstrDefExt && path.find(u'.', name) == std::u16string::npos)
    path += u"." + text(ofn->lpstrDefExt);
  // C:\out\a with the default extension txt is 12 units long and needs nMaxFile 13 for the
  // terminator. The answer is used up even when it does not fit.
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  ofn->nFileOffset = static_cast<WORD>(name);
  const size_t dot = path.find_last_of(u'.');
  // In C:\out\a.txt the name starts at 7 and the extension at 9. A dot in a folder name does not
  // count.
  ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= name ? dot + 1 : 0);
  return TRUE;
}

}  // namespace

void pushFileDialogAnswer(std::optional<std::u16string> path) {
  std::lock_guard<std::mutex> g(fileDialogMutex());
  answersLocked().push_back(std::move(path));
}

const std::vector<FileDialogRecord>& fileDialogs() { return recordsLocked(); }

void clearFileDialogs() {
  std::lock_guard<std::mutex> g(fileDialogMutex());
  answersLocked().clear();
  recordsLocked().clear();
}

}  // namespace win32

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return win32::fileDialog(ofn, true); }
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return win32::fileDialog(ofn, false); }
DWORD CommDlgExtendedError() { return win32::lastError; }
