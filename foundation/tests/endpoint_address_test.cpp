/*
 * Tests IsHostNameOrAddress, which accepts only host names and IPv4 or IPv6 addresses. Also tests
 * SplitHostAndPort, which splits a port off a host and falls back to the given default when no
 * valid port is present. HostForUrl puts brackets round an IPv6 address and leaves names alone.
 */
#include "foundation/endpoint_address.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

TEST(EndpointAddress, OnlyHostNamesAndAddressesAreHosts) {
  // Names from /etc/hosts and local zones may hold "_"; a fully qualified name may end in ".".
  for (const char* good : {"db1", "rpro.example.com", "10.0.0.5", "::1", "[fe80::1]", "a-b.c", "x1", "ftp_srv.corp",
                           "_ftp.example.com", "rpro.example.com.", "db1."})
    EXPECT_TRUE(IsHostNameOrAddress(good)) << good;
  // Refused: empty text, punctuation, a hyphen at either end, empty labels, bad IPv4 values,
  // ports, non-ASCII bytes, control characters, a user part, a bracketed IPv4, and an IPv4 with a
  // trailing dot.
  for (const char* bad : {"", "db;Password=x", "host(1)", "a)b", "a b", "-x", "x-", "a..b", ".a", "10.0.0.300",
                          "1.2.3", "host:1521", "a/b", "h\"x", "caf\xc3\xa9.example.com", "caf\xe9", "[10.0.0.1]",
                          ".", "a..", "a.b..", "a b.", "ftp\tsrv", "ftp\x01srv", "user@ftp_srv.corp", "ftp_srv.corp:21",
                          "10.0.0.5."})
    EXPECT_FALSE(IsHostNameOrAddress(bad)) << bad;
}

TEST(EndpointAddress, HostMayCarryItsOwnPort) {
  struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"ftp.example.com", "ftp.example.com", 21},
      {"ftp.example.com:2121", "ftp.example.com", 2121},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"host:0", "host:0", 21},          // no valid port: the text stays the host
      {"host:70000", "host:70000", 21},
      {"host:abc", "host:abc", 21},
      {"host:", "host:", 21},
      {"::1", "::1", 21},                // a bare IPv6 address has no port
      {"[::1]", "::1", 21},
      {"[::1]:2222", "::1", 2222},
      {"", "", 21},
  };
  for (const auto& c : cases) {
    // 21 is the default port whenever the text carries no valid port of its own.
    TEndpointAddress a = SplitHostAndPort(c.text, 21);
    EXPECT_EQ(a.Host, c.host) << c.text;
    EXPECT_EQ(a.Port, c.port) << c.text;
  }
  EXPECT_EQ(HostForUrl("::1"), "[::1]");
  EXPECT_EQ(HostForUrl("example.com"), "example.com");
}

}  // namespace
}  // namespace norvo
