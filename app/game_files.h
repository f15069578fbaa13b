#pragma once
// Where the game finds the pictures and sounds it ships with. They sit
// beside the program in a build folder and on Windows; an install on Linux
// puts the program in PREFIX/games and them in
// PREFIX/share/varnstar. Both are found from the program's own path, so one
// binary works from the build, from a package and from any install prefix.

#include <string>

namespace varnstar {

// The path of the shipped file `name`, looked for beside the program in
// `programFolder` (with or without a separator at its end), then in
// ../share/varnstar from there. When it is in neither, the path beside the
// program, so that the caller's "missing" message names a real place.
std::string FindGameFile(const std::string& programFolder, const std::string& name);

// FindGameFile for the running program.
std::string GameFilePath(const std::string& name);

}  // namespace varnstar
