/*
 * Converts milliseconds to GLFW's seconds, so 250 waits at most 0.25; an empty event ends the
 * wait.
 */
#include "platform/window/idle_wait.h"

#include <GLFW/glfw3.h>

namespace varnstar {

void WaitForWindowEvents(int milliseconds) {
  if (milliseconds <= 0) return;
  glfwWaitEventsTimeout(milliseconds / 1000.0);
}

void WakeWindowWait() { glfwPostEmptyEvent(); }

}  // namespace varnstar
