#pragma once
// Helpers shared by the storage sources; not for callers outside storage/.

#include <filesystem>

namespace varnstar {

// `final` followed by ".", a fresh random number from the operating system
// and ".tmp", in the same folder, so that two writers (even two processes
// forked from one) never share a temporary file.
std::filesystem::path TemporaryBeside(const std::filesystem::path& final);

// Creates the folder that will hold `path`, with all missing parents. True
// when that folder exists afterwards.
bool CreateParentFolders(const std::filesystem::path& path);

}  // namespace varnstar
