/*
 * Chooses where a request goes by reading the environment on each call, so a changed variable
 * takes effect at the next one-argument PostRequest, which passes the chosen settings to the
 * two-argument form.
 */
#include "net/transport.h"

#include <cstdlib>
#include <cstring>

#ifndef VARNSTAR_SERVER_HOST
#error "VARNSTAR_SERVER_HOST must name the game server's host"
#endif

namespace varnstar {

const char* ServerHost() { return VARNSTAR_SERVER_HOST; }

bool IsLocalWorkshop() {
  const char* value = std::getenv("VARNSTAR_LOCAL_WORKSHOP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

TransportSettings CurrentTransportSettings() {
  TransportSettings settings;
  if (IsLocalWorkshop()) {
    settings.secure = false;
    settings.useProxy = false;
    settings.host = WorkshopHost;
    settings.port = WorkshopPort;
  } else {
    // Security, proxy and port keep the struct's defaults here.
    settings.host = ServerHost();
  }
  return settings;
}

std::string PostRequest(const std::string& body) { return PostRequest(body, CurrentTransportSettings()); }

}  // namespace varnstar
