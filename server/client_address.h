#pragma once
// Who a connection is for the per-address limits, and the PROXY protocol
// (version 2) header by which the balancer names the client in front of it.

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnstar {

// The text the per-address limits count by: an IPv4 address as it stands
// (also when mapped into IPv6), an IPv6 address by its /64, since one
// subscriber is handed a whole /64 and could otherwise take a fresh share
// for every address in it.
std::string ClientAddressKey(const boost::asio::ip::address& address);

// The fixed start of a version 2 header: signature, version and command,
// family, and the length of what follows.
inline constexpr std::size_t ProxyHeaderFixedBytes = 16;
// The addresses of the longest family (Unix paths) and room for the TLVs a
// balancer may add; a longer header is refused.
inline constexpr std::size_t MaxProxyHeaderRest = 1024;

// The length of the rest of the header given its 16 fixed bytes; nothing
// when they are not a version 2 header of a known command.
std::optional<std::size_t> ProxyHeaderRest(const unsigned char* fixed);

struct ProxyHeader {
  bool valid = false;
  // The client's address for a proxied TCP connection; none for the
  // balancer's own connections (LOCAL, its health checks) and families
  // without an IP address, where the connection's own address holds.
  std::optional<boost::asio::ip::address> source;
};

// Reads a whole header (`size` bytes: the fixed part and its rest).
ProxyHeader ReadProxyHeader(const unsigned char* header, std::size_t size);

}  // namespace varnstar
