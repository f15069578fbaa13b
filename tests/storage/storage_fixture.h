#pragma once
// Every storage test runs against its own empty folder: LOCALAPPDATA points
// at a fresh temporary directory for the length of the test.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#endif

namespace varnstar::testing {

namespace fs = std::filesystem;

inline void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

inline std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Restores a variable to what it was when the guard was made.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name), saved_(GetEnv(name)) {}
  ~EnvGuard() { SetEnv(name_, saved_); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// File names directly inside a folder (none if it does not exist).
inline std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

#ifndef _WIN32
// Runs `body` in a child process that is killed after `seconds`: storage
// calls that would block for ever (a FIFO opened for reading waits for a
// writer) show up as a failed test instead of a hung suite. The child's
// exit code is body's result; nothing when it did not finish.
inline std::optional<int> FinishesWithin(unsigned seconds, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}
#endif

// Makes a file look as if it was last written `age` ago.
inline void Backdate(const fs::path& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    root_ = fs::temp_directory_path() /
            ("varnstar-storage-" + std::to_string(device()) + "-" + std::to_string(device()));
    fs::create_directories(root_);
    SetEnv("LOCALAPPDATA", root_.string());
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The game's own folder inside the temporary root.
  fs::path Folder() const { return root_ / "Varnstar"; }

  fs::path root_;

 private:
  EnvGuard localAppData_{"LOCALAPPDATA"};
};

}  // namespace varnstar::testing
