#pragma once
// The platform the program was built for, as the startup log names it.

namespace varnstar {

constexpr const char* PlatformName() {
#if defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "Windows x64";
#elif defined(_WIN32)
  return "Windows";
#elif defined(__linux__) && (defined(__x86_64__) || defined(_M_X64))
  return "Linux x64";
#elif defined(__linux__) && defined(__aarch64__)
  return "Linux arm64";
#elif defined(__APPLE__)
  return "macOS";
#else
  return "Unknown platform";
#endif
}

}  // namespace varnstar
