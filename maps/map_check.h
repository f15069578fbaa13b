#pragma once
// The verdict of the console checker, kept in the library so the game, the
// tests and the checker all judge a code the same way.

#include <optional>
#include <string>
#include <string_view>

namespace varnstar {

// The authored-map code of the map a code stands for, if the code is valid
// and already in normal form (written back, it would give the very same
// bytes); none otherwise. Only the text before the first zero byte counts.
std::optional<std::string> NormalizeMapCode(std::string_view text);

}  // namespace varnstar
