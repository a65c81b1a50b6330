// WinSock name resolution over the system's resolver.
#include "platform/win32/winsock.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/win32/winsock_internal.h"

namespace win32 {

namespace {

// Implements WinSock start-up counting and name lookup on top of the resolver functions in
// win32::winsock. The start-up count is shared by the process, while the last error and the host
// record belong to each thread. Lookups don't check the count, so they work without a start-up.
std::atomic<int> startups{0};
thread_local int lastError = 0;

// The record gethostbyname answers, one per thread.
struct HostRecord {
  std::string name;
  char address[4];
  char* addresses[2];
  char* aliases[1];
  struct hostent entry;
};
thread_local HostRecord record;

}  // namespace

int winsockStartups() { return startups; }

}  // namespace win32

int WSAStartup(WORD version, LPWSADATA data) {
  if (!data) return WSAEFAULT;
  // The low byte is the major version and the high byte the minor: 1.0 is refused, 1.1 is echoed
  // back, and 3.0 is answered with 2.2. Errors are returned directly and not stored as the last
  // error.
  const int major = version & 0xFF, minor = (version >> 8) & 0xFF;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : version;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++win32::startups;
  return 0;
}

int WSACleanup() {
  if (win32::startups <= 0) {
    win32::lastError = WSANOTINITIALISED;
    return -1;
  }
  --win32::startups;
  return 0;
}

int WSAGetLastError() { return win32::lastError; }
void WSASetLastError(int error) { win32::lastError = error; }

ULONG inet_addr(const char* text) {
  uint8_t b[4];
  if (!win32::winsock::parseIPv4(text, b)) return INADDR_NONE;
  ULONG v;
  // The bytes are copied as they lie, so the value is in network order in memory.
  std::memcpy(&v, b, 4);
  return v;
}

struct hostent* gethostbyname(const char* name) {
  uint8_t b[4];
  const int error = win32::winsock::resolveIPv4(name, b);
  if (error) {
    win32::lastError = error;
    return nullptr;
  }
  // Reached only on success, so a failed lookup leaves the thread's previous record intact. The
  // entry points into this same record, and assigning the name may move its text, so the pointers
  // are set again on each call.
  win32::HostRecord& r = win32::record;
  r.name = name;
  std::memcpy(r.address, b, 4);
  r.addresses[0] = r.address;
  r.addresses[1] = nullptr;
  r.aliases[0] = nullptr;
  r.entry.h_name = r.name.data();
  r.entry.h_aliases = r.aliases;
  r.entry.h_addrtype = AF_INET;
  r.entry.h_length = 4;
  r.entry.h_addr_list = r.addresses;
  return &r.entry;
}
