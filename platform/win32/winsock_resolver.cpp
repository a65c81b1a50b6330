// The system's resolver for the WinSock functions.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/win32/winsock_internal.h"

namespace win32 {
namespace winsock {

namespace {

// The WinSock errors of the resolver's answers.
constexpr int kHostNotFound = 11001, kTryAgain = 11002, kNoRecovery = 11003, kNoData = 11004;

// s_addr is already in network order, so a plain copy puts the high byte first.
void bytesOf(const in_addr& a, uint8_t out[4]) { std::memcpy(out, &a.s_addr, 4); }

}  // namespace

// Leaves out untouched on failure. Short forms are accepted: "127.1" gives 127, 0, 0, 1.
bool parseIPv4(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (!text || inet_aton(text, &a) == 0) return false;
  bytesOf(a, out);
  return true;
}

int resolveIPv4(const char* name, uint8_t out[4]) {
  std::memset(out, 0, 4);
  if (!name || !*name) return kHostNotFound;
  addrinfo hints{};
  // Asking for IPv4 only is what makes the sockaddr_in cast below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (res) freeaddrinfo(res);
    // Success with an empty list also comes here and falls to the default, kNoRecovery. The
    // guarded cases exist only where the platform defines those codes.
    switch (rc) {
      case EAI_NONAME: return kHostNotFound;
      case EAI_AGAIN: return kTryAgain;
#ifdef EAI_NODATA
      case EAI_NODATA: return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
      case EAI_ADDRFAMILY: return kNoData;
#endif
      case EAI_FAMILY: return kNoData;
      default: return kNoRecovery;
    }
  }
  bytesOf(reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr, out);
  // The list belongs to this function, so the address is copied out before it is freed.
  freeaddrinfo(res);
  return 0;
}

}  // namespace winsock
}  // namespace win32
