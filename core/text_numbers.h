#pragma once
// Decimal integers in the game's text formats (map codes, snapshots, replay
// files): one writer and the readers those formats need, all in the "C"
// locale whatever the program's locale is, and none of them throwing.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace varnstar {

// Appends `value` in decimal: a "-" for negatives, no "+", no leading zeros.
template <typename T>
void AppendNumber(std::string& out, T value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  char buffer[24];  // any 64-bit integer with its sign
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

// Appends a space and `value`: the next word of a line of numbers.
template <typename T>
void AppendNumberWord(std::string& out, T value) {
  out.push_back(' ');
  AppendNumber(out, value);
}

template <typename T>
std::string NumberText(T value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

// Numbers one space apart, the way a line of the text formats holds them.
inline std::string NumberLine(std::initializer_list<int64_t> values) {
  std::string out;
  for (const int64_t value : values) {
    if (!out.empty()) out.push_back(' ');
    AppendNumber(out, value);
  }
  return out;
}

// The whole of `text` as a number of type T: decimal digits, a leading "-"
// only for signed types, leading zeros allowed; no "+", no spaces. A value
// outside T is refused.
template <typename T>
std::optional<T> ReadNumber(std::string_view text) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// As ReadNumber, written the one way AppendNumber writes it: no leading
// zero and no "-0".
template <typename T>
std::optional<T> ReadShortestNumber(std::string_view text) {
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  if (digits.size() != text.size() && digits == "0") return std::nullopt;
  return ReadNumber<T>(text);
}

// The next number of a line of numbers, the way a formatted stream reads
// one: spaces before it skipped, then an optional "+" or "-" and as many
// digits as follow. On success `rest` keeps what follows the digits; on
// failure it is left as it was.
template <typename T>
std::optional<T> ScanNumber(std::string_view& rest) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
  std::size_t pos = 0;
  while (pos < rest.size() && (rest[pos] == ' ' || (rest[pos] >= '\t' && rest[pos] <= '\r'))) ++pos;
  if (pos < rest.size() && rest[pos] == '+') {
    ++pos;
    // A "+" takes no second sign after it.
    if (pos >= rest.size() || rest[pos] < '0' || rest[pos] > '9') return std::nullopt;
  }
  T value{};
  const char* end = rest.data() + rest.size();
  const auto [stop, ec] = std::from_chars(rest.data() + pos, end, value);
  if (ec != std::errc()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
  return value;
}

}  // namespace varnstar
