// The distributed-rendering server list file "teskjx_dr.cfg" of the host's plug-in
// configuration folder: one line per server (its name, the enabled flag and its port ranges),
// then the "autostart_local_slave" and "render_region_warning" switches. It is read into the
// settings dialog's list view or into the session's tables of server addresses and ports,
// and written from the list view; host names go through the system's resolver.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/uintrangeset.h"
#include "platform/win32/win32types.h"

// The file in the plug-in configuration folder; longer paths are refused.
constexpr const char* kServerListFileName = "teskjx_dr.cfg";
constexpr size_t kMaxServerListPath = 511;
// The longest line (without its newline), the longest server name (a host name's limit; it
// also keeps every line the list writes within the longest line), and the port of a server
// line without ports.
constexpr size_t kMaxServerListLine = 511;
constexpr size_t kMaxServerNameBytes = 255;
constexpr unsigned kDefaultServerPort = 20206;
// The session's endpoint table holds at most this many ports in all: a file can name every
// port of many servers, which the client could never use but would cost memory.
constexpr int kMaxSessionEndpoints = 65535;

// Columns of the settings dialog's list view.
enum ServerListColumn { kColumnName = 0, kColumnAddress = 1, kColumnPorts = 2, kColumnStatus = 3 };

// What a read left out: lines too long for the file's format, with a zero byte, without a
// flag or with a name too long, and ports past the endpoint limit.
struct ServerListReport {
  int skippedLines = 0;
  int droppedEndpoints = 0;
};

// The four bytes of a name's IPv4 address, high byte first: a dotted address, or the first
// address the resolver gives a host name. 0 on success; otherwise the bytes are 0 and the
// result is the resolver's error code (1 when it gave none).
int resolveHostAddress(const char* name, unsigned char out[4]);
using HostResolver = int (*)(const char* name, unsigned char out[4]);
// "%u.%u.%u.%u".
std::string formatIPv4(const unsigned char bytes[4]);
// The port ranges of a server line or the add dialog (1 to 65535); 20206 alone when the text
// holds none.
UIntRangeSet parseServerPorts(const char* text);

// The full path of the file, or empty when the folder is unknown or the path too long.
std::string serverListPath();

// Reads the file (a missing file gives the defaults: both switches 1, no servers). Without
// buildTable every server becomes a row of listView (when there is one), checked when enabled,
// its address resolved only with resolve. With buildTable the enabled servers that resolve
// fill the session's host and endpoint tables (one endpoint per port, in ascending order).
// Returns the number of endpoints.
int readServerList(HWND listView, bool resolve, int* autostart, int* regionWarning, bool buildTable,
                   ServerListReport* report = nullptr);
// The same over an open file and a resolver of names.
int readServerListFile(FILE* f, HWND listView, bool resolve, int* autostart, int* regionWarning, bool buildTable,
                       HostResolver resolver, ServerListReport* report = nullptr);
// Writes the file from the list view's rows (an unchecked row is a disabled server) and the
// two switches; nothing when the file cannot be opened. False then.
bool writeServerList(HWND listView, int autostart, int regionWarning);
bool writeServerListFile(FILE* f, HWND listView, int autostart, int regionWarning);
// Rewrites only the value of the "render_region_warning" line; the file stays as it is when
// there is no such line. False when the file cannot be opened or has no such line.
bool writeRegionWarning(bool value);

// A row of the list view: appended (checked when checked), or with edit the selected row's
// name replaced. The address column gets the resolved address ("???" when the name does not
// resolve) only with resolve; the port column the set's text ("20206" for an empty set).
void addOrUpdateServerRow(HWND listView, const char* name, const UIntRangeSet& ports, bool checked, bool resolve,
                          bool edit);
// Deletes every selected row.
void removeSelectedServers(HWND listView);
