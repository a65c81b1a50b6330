// WinSock name resolution of the stand-in: start-up, dotted addresses and host names through
// the system's resolver. No socket input or output.
//
// These are the Windows declarations (C++ names of their own, so the process's C library
// keeps its functions of the same names): a source file includes this header or the POSIX
// socket headers, never both.
#pragma once

#include "platform/win32/win32types.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#ifndef MAKEWORD
#define MAKEWORD(lo, hi) (static_cast<WORD>((static_cast<WORD>(lo) & 0xFFu) | ((static_cast<WORD>(hi) & 0xFFu) << 8)))
#endif

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// The host record of gethostbyname (Windows widths: the type and length are shorts).
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;  // addresses in network order (high byte first), null-ended
};
typedef struct hostent HOSTENT;

#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef INADDR_NONE
#define INADDR_NONE 0xFFFFFFFFu
#endif

// WinSock errors.
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// Versions 1.1 to 2.2; 0 on success. Start-ups are counted; WSACleanup undoes one.
int WSAStartup(WORD version, LPWSADATA data);
int WSACleanup();
// The calling thread's last WinSock error.
int WSAGetLastError();
void WSASetLastError(int error);

// A dotted IPv4 address ("a.b.c.d", also the short and hexadecimal forms) in network order;
// INADDR_NONE when the text is not one.
ULONG inet_addr(const char* text);
// The IPv4 record of a host name or dotted address through the system's resolver, in storage
// of the calling thread that the next call reuses; null with WSAGetLastError set (an unknown
// name WSAHOST_NOT_FOUND).
struct hostent* gethostbyname(const char* name);

namespace win32 {
// Start-ups not yet cleaned up.
int winsockStartups();
}  // namespace win32
