#include "tools/pictures/icon_file.h"

namespace varnstar::pictures {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> IconFile(const std::vector<IconImage>& images) {
  constexpr uint32_t HeaderBytes = 6, EntryBytes = 16;
  if (images.empty() || images.size() > 0xFFFF) return {};
  for (const IconImage& image : images) {
    if (image.size < 1 || image.size > 256 || image.png.empty()) return {};
  }
  std::vector<uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = HeaderBytes + EntryBytes * static_cast<uint32_t>(images.size());
  for (const IconImage& image : images) {
    // A side of 256 is written as 0: the field is one byte.
    out.push_back(static_cast<uint8_t>(image.size == 256 ? 0 : image.size));
    out.push_back(static_cast<uint8_t>(image.size == 256 ? 0 : image.size));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    Put16(out, 1);     // colour planes
    Put16(out, 32);    // bits per pixel
    Put32(out, static_cast<uint32_t>(image.png.size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(image.png.size());
  }
  for (const IconImage& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

}  // namespace varnstar::pictures
