#pragma once
// A digest of interface state, for telling whether the picture can have
// changed since it was drawn.
//
// Every record the screens draw from digests itself through an overload of
// `DigestFields(StateDigest&, const Record&)` placed beside the record's
// screen. Those overloads bind the record whole with a structured binding,
// which only compiles while it names every field: a field added to a record
// breaks the build right there until its digest takes it (or says why the
// picture does not depend on it). A record without an overload does not
// compile either. That is what keeps a new screen, or a client filling a
// record in the background, from missing redraws silently.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "raylib.h"

namespace varnstar {

// FNV-1a over the bytes of plain values and, through DigestFields, of
// records and containers.
class StateDigest {
 public:
  template <typename T>
  StateDigest& Add(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      unsigned char bytes[sizeof(T)];
      std::memcpy(bytes, &value, sizeof(T));
      for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 0x100000001B3ull;
    } else {
      DigestFields(*this, value);
    }
    return *this;
  }
  template <typename First, typename Second, typename... Rest>
  StateDigest& Add(const First& first, const Second& second, const Rest&... rest) {
    Add(first);
    Add(second);
    (Add(rest), ...);
    return *this;
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Containers: their size, then their elements in order.
template <typename Char>
void DigestFields(StateDigest& d, const std::basic_string<Char>& text) {
  d.Add(text.size());
  for (Char c : text) d.Add(c);
}
template <typename T>
void DigestFields(StateDigest& d, const std::vector<T>& items) {
  d.Add(items.size());
  for (const T& item : items) d.Add(item);
}
template <typename T, std::size_t N>
void DigestFields(StateDigest& d, const std::array<T, N>& items) {
  for (const T& item : items) d.Add(item);
}
template <typename K, typename V>
void DigestFields(StateDigest& d, const std::map<K, V>& items) {
  d.Add(items.size());
  for (const auto& [key, value] : items) d.Add(key, value);
}
template <typename T>
void DigestFields(StateDigest& d, const std::optional<T>& value) {
  d.Add(value.has_value());
  if (value) d.Add(*value);
}
// What a pointer shows is what it points at.
template <typename T>
void DigestFields(StateDigest& d, T* const& pointer) {
  d.Add(pointer != nullptr);
  if (pointer != nullptr) d.Add(*pointer);
}
inline void DigestFields(StateDigest& d, const std::filesystem::path& path) { d.Add(path.native()); }

// The drawing library's records.
inline void DigestFields(StateDigest& d, const Vector2& v) {
  const auto& [x, y] = v;
  d.Add(x, y);
}
inline void DigestFields(StateDigest& d, const Rectangle& r) {
  const auto& [x, y, width, height] = r;
  d.Add(x, y, width, height);
}
inline void DigestFields(StateDigest& d, const Color& c) {
  const auto& [r, g, b, a] = c;
  d.Add(r, g, b, a);
}
inline void DigestFields(StateDigest& d, const Texture2D& t) {
  const auto& [id, width, height, mipmaps, format] = t;
  d.Add(id, width, height, mipmaps, format);
}
inline void DigestFields(StateDigest& d, const Camera2D& camera) {
  const auto& [offset, target, rotation, zoom] = camera;
  d.Add(offset, target, rotation, zoom);
}

}  // namespace varnstar
