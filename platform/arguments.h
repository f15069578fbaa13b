#pragma once
// Program arguments and paths as UTF-8 on every platform. A Windows
// program's narrow argv is in the machine's legacy code page (a Cyrillic
// folder name arrives as question marks), and a narrow text given to
// std::filesystem::path is read in that code page too.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnstar {

// The program's arguments as UTF-8: argv, or on Windows the wide command
// line split by the system's rules.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Replaces a program's argc and argv, at its entry, by ProgramArguments'
// UTF-8 texts, so the option parsing after it sees every name whole. The
// texts live as long as this object.
class Utf8Arguments {
 public:
  Utf8Arguments(int& argc, char**& argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// A path named by UTF-8 text (an argument, a line of a file).
std::filesystem::path PathFromUtf8(std::string_view text);

}  // namespace varnstar
