/*
 * Turns a connection's address into the text that limits count by, and takes apart the PROXY
 * header a balancer puts in front of a connection. ReadProxyHeader relies on ProxyHeaderRest to
 * check the sixteen fixed bytes and give the length of the rest, then reads the source address
 * from the body.
 */
#include "server/client_address.h"

#include <array>
#include <cstring>

namespace varnstar {

namespace {

constexpr unsigned char ProxySignature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr unsigned char CommandLocal = 0x20;
constexpr unsigned char CommandProxy = 0x21;
constexpr unsigned char FamilyTcp4 = 0x11;
constexpr unsigned char FamilyTcp6 = 0x21;

}  // namespace

std::string ClientAddressKey(const boost::asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  boost::asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clearing the last 8 of 16 bytes leaves the /64 prefix, so two addresses that differ only there
  // share one key.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::make_address_v6(bytes).to_string() + "/64";
}

// Reads bytes 0 to 15 unconditionally, so the caller must hold all sixteen.
std::optional<std::size_t> ProxyHeaderRest(const unsigned char* fixed) {
  if (std::memcmp(fixed, ProxySignature, sizeof ProxySignature) != 0) return std::nullopt;
  if (fixed[12] != CommandLocal && fixed[12] != CommandProxy) return std::nullopt;
  // The length is big-endian: bytes 0x00 0x0C give 12, a header of 28 bytes in all.
  const std::size_t rest = static_cast<std::size_t>(fixed[14]) << 8 | fixed[15];
  if (rest > MaxProxyHeaderRest) return std::nullopt;
  return rest;
}

ProxyHeader ReadProxyHeader(const unsigned char* header, std::size_t size) {
  ProxyHeader result;
  if (size < ProxyHeaderFixedBytes) return result;
  std::optional<std::size_t> rest = ProxyHeaderRest(header);
  if (!rest || ProxyHeaderFixedBytes + *rest != size) return result;
  const unsigned char* body = header + ProxyHeaderFixedBytes;
  result.valid = true;
  if (header[12] == CommandLocal) return result;
  if (header[13] == FamilyTcp4) {
    // Two 4-byte addresses and two 2-byte ports.
    if (*rest < 12) return ProxyHeader{};
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), body, bytes.size());
    result.source = boost::asio::ip::make_address_v4(bytes);
  } else if (header[13] == FamilyTcp6) {
    if (*rest < 36) return ProxyHeader{};
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), body, bytes.size());
    result.source = boost::asio::ip::make_address_v6(bytes);
  }
  // Other families (unspecified, UDP, Unix) carry no client address of ours.
  return result;
}

}  // namespace varnstar
