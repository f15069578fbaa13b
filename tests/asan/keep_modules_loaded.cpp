// Built into every program of the sanitizer build only.
//
// The graphics driver (Mesa's llvmpipe and the LLVM it loads) is unloaded
// when the window closes. Its own allocations are then reported as leaks at
// exit with no module to name them by, so no suppression can tell them from
// ours. Keeping every library loaded until the process ends lets the leak
// report name the driver, and the suppression file match it.
extern "C" int dlclose(void*) { return 0; }
