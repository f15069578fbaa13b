#pragma once
// Where the game keeps its per-user files, as the operating system defines it.

#include <filesystem>

namespace varnstar {

// The per-user folder that holds the game's "Varnstar" folder, or an empty
// path when the environment names none (storage is then unavailable).
std::filesystem::path LocalDataRoot();

}  // namespace varnstar
