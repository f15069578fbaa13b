#pragma once
// Shared by the bodies of platform/files.h; not for callers outside platform/.

#include <filesystem>

#include "platform/files.h"

namespace varnstar {

// Hands the step to the observer a test installed, if any.
void ReportFileEvent(FileEvent event, const std::filesystem::path& path);

}  // namespace varnstar
