/*
 * Points argc and argv at owned UTF-8 copies and builds paths from UTF-8.
 */
#include "platform/arguments.h"

namespace varnstar {

Utf8Arguments::Utf8Arguments(int& argc, char**& argv) : texts_(ProgramArguments(argc, argv)) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  // Keeps argv[argc] null, as C++ promises; argc excludes it.
  pointers_.push_back(nullptr);
  argc = static_cast<int>(texts_.size());
  argv = pointers_.data();
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t type makes path decode UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace varnstar
