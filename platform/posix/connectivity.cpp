// Linux has no network list manager; the nearest sure answer is the list of
// interfaces. The machine is offline only when no interface other than
// loopback is up and holds an address. Anything unclear counts as online.

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/connectivity.h"

namespace varnstar {

bool IsDefinitelyOffline() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (ifaddrs* entry = list; entry != nullptr && !connected; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    connected = true;
  }
  freeifaddrs(list);
  return !connected;
}

}  // namespace varnstar
