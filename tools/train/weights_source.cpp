/*
 * Turns the network's weights into C++ source text and back, and puts text on disk by renaming a
 * finished temporary file. PolicySource and ReadPolicySource share one format: the data starts
 * after "weights = {", and each value ends in "f,". The reader fills the flat array in text order,
 * so the order of the blocks must match PolicyValues: 576 + 32 + 1024 + 32 + 128 + 4 + 32 + 1 =
 * 1829 values.
 */
#include "tools/train/weights_source.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace varnstar {

namespace {

// Each member, and each row of a matrix, gets its own braces, so that every
// compiler reads the block without brace-elision warnings.
void Block(std::string& out, const char* name, const float* values, int rows, int columns, int perLine) {
  out += "    {  // ";
  out += name;
  out += "\n";
  for (int r = 0; r < rows; ++r) {
    const std::string indent = rows > 1 ? "        " : "      ";
    if (rows > 1) out += "      {\n";
    for (int c = 0; c < columns; ++c) {
      if (c % perLine == 0) out += indent;
      // The longest text, such as "-1.17549435e-38f,", has 17 characters and fits with room to
      // spare.
      char text[32];
      // Nine significant digits give back the very same float.
      std::snprintf(text, sizeof text, "%.9gf,", static_cast<double>(values[r * columns + c]));
      out += text;
      // A line ends after perLine values or at the row's end, so 18 columns at 6 a line give three
      // lines.
      out += (c % perLine == perLine - 1 || c == columns - 1) ? "\n" : " ";
    }
    if (rows > 1) out += "      },\n";
  }
  out += "    },\n";
}

}  // namespace

std::string PolicySource(const PolicyWeights& w, const std::vector<std::string>& comment) {
  std::string out;
  for (const std::string& line : comment) out += line.empty() ? "//\n" : "// " + line + "\n";
  out += "\n#include \"sim/policy.h\"\n\nnamespace varnstar {\n\n";
  out += "const PolicyWeights& BuiltInPolicyWeights() {\n";
  out += "  static constexpr PolicyWeights weights = {\n";
  Block(out, "w1, 32 rows of 18", &w.w1[0][0], 32, 18, 6);
  Block(out, "b1", w.b1, 1, 32, 8);
  Block(out, "w2, 32 rows of 32", &w.w2[0][0], 32, 32, 8);
  Block(out, "b2", w.b2, 1, 32, 8);
  Block(out, "w3, 4 rows of 32", &w.w3[0][0], 4, 32, 8);
  Block(out, "b3", w.b3, 1, 4, 4);
  Block(out, "wv", w.wv, 1, 32, 8);
  Block(out, "bv", w.bv, 1, 1, 1);
  out += "  };\n  return weights;\n}\n\n}  // namespace varnstar\n";
  return out;
}

std::optional<PolicyWeights> ReadPolicySource(const std::string& text) {
  const std::size_t start = text.find("weights = {");
  if (start == std::string::npos) return std::nullopt;
  PolicyWeights w{};
  float* out = PolicyValues(w);
  int32_t count = 0;
  // Every value is written as a float literal ending in "f,"; the names in
  // the comments between the blocks are not.
  for (std::size_t at = start; at < text.size();) {
    const std::size_t end = text.find("f,", at);
    if (end == std::string::npos) break;
    std::size_t begin = end;
    while (begin > at && std::string_view("0123456789.e+-").find(text[begin - 1]) != std::string_view::npos) --begin;
    // An "f," with no number characters before it is stepped over and not counted.
    if (begin < end) {
      float value = 0;
      const auto [ptr, error] = std::from_chars(text.data() + begin, text.data() + end, value);
      // Parsing must stop exactly at the "f": "1-2f," is refused, and so is a value beyond the
      // expected count.
      if (error != std::errc{} || ptr != text.data() + end || count >= PolicyWeightCount) return std::nullopt;
      out[count++] = value;
    }
    at = end + 2;
  }
  if (count != PolicyWeightCount) return std::nullopt;
  return w;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  std::filesystem::path temporary = target;
  temporary += ".partial";
  {
    // Binary mode keeps the line ends as given; the enclosing scope closes the file before the
    // rename.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing brings a late write error into the stream's state while the target is still
    // untouched.
    file.flush();
    if (!file) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace varnstar
