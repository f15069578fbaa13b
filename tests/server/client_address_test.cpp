// The client key of the per-address limits and the reader of the PROXY
// header a balancer sends, on the headers a broken or hostile one could.

#include <gtest/gtest.h>

#include <string>

#include "server/client_address.h"

namespace varnstar {
namespace {

// Tests two pure functions on bytes and addresses made up in the test: the key under which a
// client's limits are counted, and the reader of the binary PROXY protocol header. Fixed builds
// the 16 bytes every such header starts with, the last two holding the length of the rest, high
// byte first, so 300 becomes 01 2C. The tests append the address block to it, and Read passes the
// result on.
std::string Fixed(unsigned char command, unsigned char family, std::size_t rest) {
  // The signature contains a zero byte, so its length is given; without it the string would end
  // after four characters.
  std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
  header += static_cast<char>(command);
  header += static_cast<char>(family);
  header += static_cast<char>(rest >> 8);
  header += static_cast<char>(rest & 0xFF);
  return header;
}

ProxyHeader Read(const std::string& header) {
  return ReadProxyHeader(reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

TEST(ClientAddress, IPv4AsItStandsIPv6ByItsSlash64) {
  using boost::asio::ip::make_address;
  EXPECT_EQ(ClientAddressKey(make_address("203.0.113.9")), "203.0.113.9");
  EXPECT_EQ(ClientAddressKey(make_address("::ffff:203.0.113.9")), "203.0.113.9");
  EXPECT_EQ(ClientAddressKey(make_address("2001:db8:1:2:aaaa:bbbb:cccc:dddd")), "2001:db8:1:2::/64");
  // Addresses that differ only in the lower 64 bits share one key, so a client can't get fresh
  // limits by changing them.
  EXPECT_EQ(ClientAddressKey(make_address("2001:db8:1:2::1")), ClientAddressKey(make_address("2001:db8:1:2::ffff")));
  EXPECT_NE(ClientAddressKey(make_address("2001:db8:1:2::1")), ClientAddressKey(make_address("2001:db8:1:3::1")));
}

TEST(ProxyHeaderReader, ClientAddressesLocalAndEveryMalformedHeader) {
  // Twelve bytes follow: two IPv4 addresses of four bytes and two ports of two. The IPv6 block
  // below has 36, from two addresses of sixteen and the ports.
  const std::string v4 = Fixed(0x21, 0x11, 12) + std::string("\xcb\x00\x71\x05\x7f\x00\x00\x01\xc3\x50\xba\xa8", 12);
  ProxyHeader proxied = Read(v4);
  ASSERT_TRUE(proxied.valid);
  ASSERT_TRUE(proxied.source);
  EXPECT_EQ(proxied.source->to_string(), "203.0.113.5");
  // Extra TLVs after the addresses are allowed and skipped.
  EXPECT_TRUE(Read(Fixed(0x21, 0x11, 16) + v4.substr(16) + std::string("\x04\x00\x01x", 4)).source);

  std::string v6 = Fixed(0x21, 0x21, 36);
  v6 += std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + '\x01';
  v6 += std::string(15, '\0') + '\x01' + std::string("\xc3\x50\xba\xa8", 4);
  ASSERT_TRUE(Read(v6).source);
  EXPECT_EQ(Read(v6).source->to_string(), "2001:db8::1");

  // A header can be valid and still name no client, so valid and source have to be checked
  // separately.
  const ProxyHeader local = Read(Fixed(0x20, 0x00, 0));
  EXPECT_TRUE(local.valid);
  EXPECT_FALSE(local.source);
  const ProxyHeader unspecified = Read(Fixed(0x21, 0x00, 0));
  EXPECT_TRUE(unspecified.valid);
  EXPECT_FALSE(unspecified.source);

  // Most cases spoil one thing in a header that otherwise reads well. The one over the cap brings
  // all the bytes it announces, so it can't be refused as cut short.
  const struct {
    const char* name;
    std::string header;
  } bad[] = {
      {"version 1 text", "PROXY TCP4 203.0.113.5 127.0.0.1 50000 47832\r\n"},
      {"wrong signature", std::string("\r\n\r\n\0\r\nQUIX\n", 12) + v4.substr(12)},
      {"unknown command", Fixed(0x22, 0x11, 12) + v4.substr(16)},
      {"version 1 in the version bits", Fixed(0x11, 0x11, 12) + v4.substr(16)},
      {"TCP4 addresses cut short", Fixed(0x21, 0x11, 8) + v4.substr(16, 8)},
      {"TCP6 addresses cut short", Fixed(0x21, 0x21, 20) + v6.substr(16, 20)},
      {"length beyond the header's end", Fixed(0x21, 0x11, 13) + v4.substr(16)},
      {"length over the cap", Fixed(0x21, 0x11, MaxProxyHeaderRest + 1) + std::string(MaxProxyHeaderRest + 1, '\0')},
      {"only part of the fixed bytes", v4.substr(0, 10)},
  };
  for (const auto& c : bad) EXPECT_FALSE(Read(c.header).valid) << c.name;
  // The fixed part alone already tells a header too long for the cap.
  const std::string tooLong = Fixed(0x21, 0x11, 0xFFFF);
  EXPECT_FALSE(ProxyHeaderRest(reinterpret_cast<const unsigned char*>(tooLong.data())));
}

}  // namespace
}  // namespace varnstar
