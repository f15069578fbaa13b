/*
 * Reads whole files under a size limit and passes file events to one process-wide observer, which
 * is empty until a test installs one.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace varnstar {

namespace {

// Being a function-local static, the observer is built on first use, whatever the order in which
// other globals start.
std::function<void(FileEvent, const std::filesystem::path&)>& Observer() {
  static std::function<void(FileEvent, const std::filesystem::path&)> observer;
  return observer;
}

}  // namespace

void ObserveFileEvents(std::function<void(FileEvent, const std::filesystem::path&)> observer) {
  Observer() = std::move(observer);
}

void ReportFileEvent(FileEvent event, const std::filesystem::path& path) {
  if (Observer()) Observer()(event, path);
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit, LinkRule links) {
  std::optional<RegularFile> file = RegularFile::Open(path, links);
  if (!file || file->Size() > limit) return std::nullopt;
  // One byte more than the limit, so a file that grew since it was opened
  // is still refused.
  const std::uintmax_t ask = std::min<std::uintmax_t>(limit, std::numeric_limits<std::size_t>::max() - 1) + 1;
  // With a limit of 100 this asks for 101 bytes; the min above keeps that +1 from wrapping to
  // zero.
  std::optional<std::string> bytes = file->Read(static_cast<std::size_t>(ask));
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return bytes;
}

}  // namespace varnstar
