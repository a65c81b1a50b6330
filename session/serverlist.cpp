// The distributed-rendering server list file.
#include "session/serverlist.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/charstring.h"
#include "foundation/utf.h"
#include "platform/maxsdk/coreinterface.h"
#include "platform/maxsdk/folders.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/text.h"
#include "platform/win32/winsock.h"
#include "session/renderthread.h"

namespace {

// Matched without regard to case when reading. writeServerListFile spells both words out again in
// its formats, so a change here has to be made there too.
constexpr const char* kAutostartKey = "autostart_local_slave";
constexpr const char* kRegionWarningKey = "render_region_warning";
// Texts of a list view cell as the dialog reads them, and of a file line's name in UTF-8.
constexpr int kCellChars = 512;
// Enough for a full cell: 511 UTF-16 units take at most 3 * 511 = 1533 bytes in UTF-8, plus the
// closing zero.
constexpr int kLineBytes = 1536;

// Reads the next line (without its newline and a carriage return before it). A line longer
// than kMaxServerListLine bytes or holding a zero byte is not one of the format's: it is read
// to its end and reported bad. False at the end of the file.
bool readLine(FILE* f, std::string& line, bool* bad) {
  line.clear();
  *bad = false;
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\0') *bad = true;
    // Stores at most 512 bytes, one more than allowed. That is enough to recognise a line that is
    // too long without holding all of it.
    if (line.size() <= kMaxServerListLine) line.push_back(static_cast<char>(c));
  }
  // Tells the end of the file from an empty line, which has read at least its newline. A last line
  // without a newline is still returned.
  if (!any) return false;
  if (line.size() > kMaxServerListLine) *bad = true;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Names and port texts travel through the list view without loss: bytes that are not UTF-8
// come back as they were.
std::u16string wide(const char* s) {
  const int n = TUtils::utf8ToUtf16(s, nullptr, 0);
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  TUtils::utf8ToUtf16(s, out.data(), n + 1);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string utf8(const std::u16string& s) {
  char out[kLineBytes];
  const int n = TUtils::utf16ToUtf8(s.c_str(), out, sizeof out);
  // A negative result gives an empty string, and a count beyond the buffer is cut to what fits.
  return std::string(out, static_cast<size_t>(n < 0 ? 0 : std::min(n, kLineBytes - 1)));
}

std::u16string cell(HWND list, int row, int column) {
  WCHAR text[kCellChars] = {0};
  ListView_GetItemText(list, row, column, text, kCellChars);
  return text;
}

// A port set's text in the file's and the list view's form.
std::string portsText(const UIntRangeSet& ports) {
  // An empty set is written as the default port, the same meaning parseServerPorts gives to a
  // missing port text.
  if (ports.empty()) return std::to_string(kDefaultServerPort);
  TUtils::CharString s;
  ports.toString(s);
  return s.ptr() ? s.ptr() : "";
}

// Appends a server's address and one endpoint per port to the session's tables, until the
// endpoint limit; returns the endpoints added.
int addToSessionTables(const unsigned char address[4], const UIntRangeSet& ports, ServerListReport* report) {
  TUtils::DRServerName name{};
  const std::string dotted = formatIPv4(address);
  std::snprintf(name.address, sizeof name.address, "%s", dotted.c_str());
  // The host goes into its table before its ports are looked at, so it is listed even when the
  // endpoint table is already full.
  drServerNames.append(name);
  int added = 0;
  UIntRangeSet::IterationState it;
  ports.beginIteration(it);
  for (unsigned port; ports.nextValue(it, port);) {
    // Goes on instead of stopping, so that every port past the limit is counted: with 65534
    // entries in the table, a server with 3 ports adds 1 and reports 2 dropped.
    if (drServerPorts.count() >= kMaxSessionEndpoints) {
      if (report) ++report->droppedEndpoints;
      continue;
    }
    TUtils::DRServerPort entry{};
    std::memcpy(entry.address, name.address, sizeof entry.address);
    entry.port = static_cast<int>(port);
    drServerPorts.append(entry);
    ++added;
  }
  return added;
}

}  // namespace

// ---- Names and ports ----

int resolveHostAddress(const char* name, unsigned char out[4]) {
  // Cleared first, so every failing path leaves zeros behind.
  std::memset(out, 0, 4);
  if (!name) return 1;
  // A dotted address needs no lookup. inet_addr returns it in network order, so copying its bytes
  // puts the high byte first.
  const ULONG dotted = inet_addr(name);
  if (dotted != INADDR_NONE) {
    std::memcpy(out, &dotted, 4);
    return 0;
  }
  const hostent* h = gethostbyname(name);
  if (!h || !h->h_addr_list || !h->h_addr_list[0] || h->h_length != 4) {
    const int error = WSAGetLastError();
    // Without an error code the result is 1, because 0 would read as success.
    return error ? error : 1;
  }
  std::memcpy(out, h->h_addr_list[0], 4);
  return 0;
}

std::string formatIPv4(const unsigned char b[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

UIntRangeSet parseServerPorts(const char* text) {
  UIntRangeSet ports;
  if (!text || ports.parse(text, 1, 65535) <= 0) {
    // Drops whatever a failed parse may have left, so the fallback is exactly one port.
    ports.clear();
    ports.addRange(kDefaultServerPort, kDefaultServerPort);
  }
  return ports;
}

std::string serverListPath() {
  Interface* ip = GetCOREInterface();
  const MCHAR* dir = ip ? ip->GetDir(APP_PLUGCFG_DIR) : nullptr;
  if (!dir || !*dir) return std::string();
  const std::string path = MSTR(dir).ToUTF8() + "\\" + kServerListFileName;
  // Too long a path is refused rather than cut, since a shortened one would name another file. The
  // length counts UTF-8 bytes.
  return path.size() <= kMaxServerListPath ? path : std::string();
}

// ---- Reading ----

int readServerListFile(FILE* f, HWND listView, bool resolve, int* autostart, int* regionWarning, bool buildTable,
                       HostResolver resolver, ServerListReport* report) {
  *autostart = 1;
  *regionWarning = 1;
  if (!f) return 0;
  int endpoints = 0;
  std::string line;
  bool bad = false;
  while (readLine(f, line, &bad)) {
    if (bad) {
      if (report) ++report->skippedLines;
      continue;
    }
    // The word is bounded by the line it comes from.
    char word[kMaxServerListLine + 1];
    // rest becomes the offset of the port text: "render1 1 20206" gives flag 1 and rest 10. sscanf
    // does not count %n among its fields, so a complete line yields 2.
    int flag = 0, rest = 0;
    const int fields = std::sscanf(line.c_str(), "%511s %i %n", word, &flag, &rest);
    if (fields <= 0) continue;  // an empty line
    // A word without a number after it is no server line and no switch, so it is reported.
    if (fields < 2) {
      if (report) ++report->skippedLines;
      continue;
    }
    // The switches are recognised before the word is taken for a server name, so they may stand
    // anywhere in the file; of repeated ones the last counts.
    if (strcasecmp(word, kAutostartKey) == 0) {
      *autostart = flag;
      continue;
    }
    if (strcasecmp(word, kRegionWarningKey) == 0) {
      *regionWarning = flag;
      continue;
    }
    if (std::strlen(word) > kMaxServerNameBytes) {
      if (report) ++report->skippedLines;
      continue;
    }
    // Without text after the flag, null is passed and the server gets the default port.
    const UIntRangeSet ports =
        parseServerPorts(rest > 0 && static_cast<size_t>(rest) < line.size() ? line.c_str() + rest : nullptr);
    // The list view shows disabled servers too, as unchecked rows. The flag filters servers only
    // when the tables are built.
    if (!buildTable) {
      if (listView) addOrUpdateServerRow(listView, word, ports, flag != 0, resolve, false);
      continue;
    }
    if (!flag) continue;
    unsigned char address[4];
    // A server whose name does not resolve is left out without being counted in the report, and
    // the read goes on.
    if (!resolver || resolver(word, address) != 0) continue;
    endpoints += addToSessionTables(address, ports, report);
  }
  return endpoints;
}

int readServerList(HWND listView, bool resolve, int* autostart, int* regionWarning, bool buildTable,
                   ServerListReport* report) {
  *autostart = 1;
  *regionWarning = 1;
  // The switches have their defaults before this point, so the early returns below still leave
  // valid values.
  const std::string path = serverListPath();
  if (path.empty()) return 0;
  FILE* f = TUtils::uniFopen(path.c_str(), "rt");
  if (!f) return 0;
  const int endpoints =
      readServerListFile(f, listView, resolve, autostart, regionWarning, buildTable, resolveHostAddress, report);
  std::fclose(f);
  return endpoints;
}

// ---- Writing ----

bool writeServerListFile(FILE* f, HWND listView, int autostart, int regionWarning) {
  if (!f) return false;
  const int rows = listView ? ListView_GetItemCount(listView) : 0;
  for (int i = 0; i < rows; ++i) {
    const std::string name = utf8(cell(listView, i, kColumnName));
    const std::string ports = utf8(cell(listView, i, kColumnPorts));
    // Only state image 1 means unchecked; a row with any other state is written as enabled.
    const bool unchecked = ListView_GetItemState(listView, i, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1);
    // Name, flag and ports, in the order readServerListFile scans them. The address and status
    // columns are not stored.
    std::fprintf(f, "%s %i %s\n", name.c_str(), unchecked ? 0 : 1, ports.c_str());
  }
  std::fprintf(f, "autostart_local_slave %i\n", autostart);
  std::fprintf(f, "render_region_warning %i\n", regionWarning);
  // The stream's error flag stays set once raised, so one test covers all the prints above.
  return std::ferror(f) == 0;
}

bool writeServerList(HWND listView, int autostart, int regionWarning) {
  const std::string path = serverListPath();
  if (path.empty()) return false;
  FILE* f = TUtils::uniFopen(path.c_str(), "wt");
  if (!f) return false;
  const bool ok = writeServerListFile(f, listView, autostart, regionWarning);
  // fclose stands first so that the file is closed even after a failed write. It also flushes the
  // buffer, so a write error may show up only here.
  return std::fclose(f) == 0 && ok;
}

bool writeRegionWarning(bool value) {
  const std::string path = serverListPath();
  if (path.empty()) return false;
  // Opens an existing file for reading and writing without emptying it, and fails when there is
  // none.
  FILE* f = TUtils::uniFopen(path.c_str(), "r+t");
  if (!f) return false;
  bool written = false;
  std::string line;
  bool bad = false;
  // The position is taken before each line is read, so that start plus the offset within the line
  // leads back to the value.
  for (long start = std::ftell(f); readLine(f, line, &bad); start = std::ftell(f)) {
    char word[kMaxServerListLine + 1];
    // Where the value begins: 22 in "render_region_warning 1". The seek to it is also required by
    // C between reading and writing on the same stream.
    int offset = 0;
    if (bad || std::sscanf(line.c_str(), "%511s %n", word, &offset) < 1 || strcasecmp(word, kRegionWarningKey) != 0)
      continue;
    // The value follows the word and its blank.
    if (std::fseek(f, start + offset, SEEK_SET) == 0) written = std::fprintf(f, "%i", value ? 1 : 0) == 1;
    break;
  }
  return std::fclose(f) == 0 && written;
}

// ---- The list view's rows ----

void addOrUpdateServerRow(HWND listView, const char* name, const UIntRangeSet& ports, bool checked, bool resolve,
                          bool edit) {
  if (!listView || !name) return;
  std::u16string wname = wide(name);
  int row = -1;
  if (edit) {
    // Takes the first selected row, the same one editServer read the texts from.
    row = ListView_GetNextItem(listView, -1, LVNI_SELECTED);
    if (row < 0) return;
    ListView_SetItemText(listView, row, kColumnName, wname.data());
  } else {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // An index equal to the row count appends at the end.
    item.iItem = ListView_GetItemCount(listView);
    item.pszText = wname.data();
    row = ListView_InsertItem(listView, &item);
    if (row < 0) return;
    // A new row starts unchecked, so only a checked one needs a call.
    if (checked) ListView_SetCheckState(listView, row, TRUE);
  }
  // The lookup runs within this call, so the caller waits for the resolver's answer.
  if (resolve) {
    unsigned char address[4];
    std::u16string text = wide(resolveHostAddress(name, address) == 0 ? formatIPv4(address).c_str() : "???");
    ListView_SetItemText(listView, row, kColumnAddress, text.data());
  }
  // The column shows the text made from the parsed set, not the text as typed, so it can be parsed
  // again when the file is written and read.
  std::u16string portText = wide(portsText(ports).c_str());
  ListView_SetItemText(listView, row, kColumnPorts, portText.data());
}

void removeSelectedServers(HWND listView) {
  if (!listView) return;
  // Runs from the last row to the first: a deletion moves the rows after it up by one, and an
  // ascending loop would skip one.
  for (int i = ListView_GetItemCount(listView) - 1; i >= 0; --i)
    if (ListView_GetItemState(listView, i, LVIS_SELECTED) & LVIS_SELECTED) ListView_DeleteItem(listView, i);
}
