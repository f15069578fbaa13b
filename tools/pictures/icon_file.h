#pragma once
// The Windows program icon: an icon file whose images are PNG streams, one
// per size, which the resource compiler embeds into the game program.

#include <cstdint>
#include <vector>

namespace varnstar::pictures {

struct IconImage {
  int size = 0;                  // width and height in pixels, 1 to 256
  std::vector<uint8_t> png;      // the image, PNG-encoded
};

// The bytes of an icon file holding `images` in the order given; empty when
// there are none, more than the format's count holds, or a size is out of range.
std::vector<uint8_t> IconFile(const std::vector<IconImage>& images);

}  // namespace varnstar::pictures
