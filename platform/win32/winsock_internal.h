// The resolver behind the WinSock functions, written against the POSIX socket headers (which
// cannot share a source file with winsock.h).
#pragma once

#include <cstdint>

namespace win32 {
namespace winsock {

// A dotted address into its four bytes, high byte first; false when the text is not one.
bool parseIPv4(const char* text, uint8_t out[4]);
// The first IPv4 address of a host name or dotted address; 0 on success, else the WinSock
// error code.
int resolveIPv4(const char* name, uint8_t out[4]);

}  // namespace winsock
}  // namespace win32
