#include "platform/fatal_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace varnstar {

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all(path);
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / program;
    std::error_code ec;
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// The text travels as one argument of an argument vector, never through a
// shell, so nothing in a message can run as a command.
bool RunDialog(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Only a signal may interrupt the wait; any other error (the child was
  // reaped elsewhere: ECHILD) would fail again on every retry.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return true;
}

}  // namespace

void ShowErrorDialog(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  const char* quiet = std::getenv("VARNSTAR_NO_DIALOG");
  if (quiet != nullptr && std::string(quiet) == "1") return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  if (OnPath("zenity")) {
    RunDialog({"zenity", "--error", "--title=" + caption, "--no-markup", "--text=" + text});
  } else if (OnPath("kdialog")) {
    RunDialog({"kdialog", "--title", caption, "--error", text});
  } else if (OnPath("xmessage")) {
    RunDialog({"xmessage", "-center", "-title", caption, "-buttons", "OK", text});
  }
}

}  // namespace varnstar
