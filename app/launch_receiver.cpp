// The receiver of other copies' requests, which wakes the window.

#include "app/launch_request.h"
#include "platform/handoff.h"
#include "platform/window/idle_wait.h"

namespace varnstar {

bool InstallReceiver(void* nativeWindow) {
  return InstallHandOffReceiver(nativeWindow, ReceiverName(), [](std::string_view payload) {
    const bool taken = AcceptHandOff(ReceivedQueue(), payload);
    // The game may be asleep in its idle wait for half a second.
    if (taken) WakeWindowWait();
    return taken;
  });
}

void RemoveReceiver() { RemoveHandOffReceiver(); }

}  // namespace varnstar
