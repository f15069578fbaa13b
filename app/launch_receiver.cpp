// The launch pieces that touch the window: the receiver of other copies'
// requests and the clipboard.

#include "app/launch_request.h"
#include "net/transport.h"
#include "platform/handoff.h"
#include "platform/window/idle_wait.h"
#include "raylib.h"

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

bool CopyLinkToClipboard(const std::string& link) {
  const std::string text = LinkForClipboard(link, IsLocalWorkshop());
  SetClipboardText(text.c_str());
  const char* back = GetClipboardText();
  return back != nullptr && text == back;
}

std::string ReadClipboardText() {
  const char* text = GetClipboardText();
  if (text == nullptr) return {};
  std::string copy(text);
  if (copy.size() > MaxClipboardBytes) return {};
  return copy;
}

}  // namespace varnstar
