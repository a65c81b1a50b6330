// WinSock name resolution: dotted addresses and host names through the system's resolver.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/winsock.h"

namespace {

// Parses a table of dotted addresses with inet_addr, then looks up host names with gethostbyname
// between WSAStartup and WSACleanup. The second test also follows the startup count, which has to
// drop again with the cleanup.
TEST(WinSock, DottedAddressesAreReadInNetworkOrder) {
  struct Case {
    const char* text;
    bool valid;
    unsigned char bytes[4];
  };
  // With fewer than four parts the last one fills the remaining bytes, so "10.1" is 10.0.0.1.
  for (const Case& c :
       {Case{"127.0.0.1", true, {127, 0, 0, 1}}, Case{"192.168.0.12", true, {192, 168, 0, 12}},
        Case{"10.1", true, {10, 0, 0, 1}}, Case{"0x7f.1", true, {127, 0, 0, 1}}, Case{"256.1.1.1", false, {}},
        Case{"1.2.3.4.5", false, {}}, Case{"localhost", false, {}}, Case{"", false, {}}}) {
    const ULONG v = inet_addr(c.text);
    if (!c.valid) {
      EXPECT_EQ(v, INADDR_NONE) << c.text;
      continue;
    }
    unsigned char b[4];
    // Comparing memory instead of the number keeps the check independent of the host's byte order.
    std::memcpy(b, &v, 4);
    EXPECT_EQ(std::memcmp(b, c.bytes, 4), 0) << c.text;
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST(WinSock, HostNamesResolveThroughTheSystem) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  // Read after the startup above, so the cleanup must leave exactly one less, whatever was counted
  // before.
  const int startups = win32::winsockStartups();

  hostent* h = gethostbyname("127.0.0.1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  EXPECT_EQ(std::memcmp(h->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0);
  EXPECT_EQ(h->h_addr_list[1], nullptr);

  // localhost is an address of this machine's loopback net.
  h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(h->h_addr_list[0][0]), 127);

  // Names under .invalid never resolve.
  WSASetLastError(0);
  EXPECT_EQ(gethostbyname("no.such.host.invalid"), nullptr);
  // The error was cleared before the lookup, so a nonzero value comes from it. The exact code is
  // left open.
  EXPECT_NE(WSAGetLastError(), 0);
  EXPECT_EQ(gethostbyname(""), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(win32::winsockStartups(), startups - 1);
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
}

}  // namespace
