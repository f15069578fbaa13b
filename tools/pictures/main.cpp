// Paints the game's pictures into the folder given as the only argument:
// galaxy-icon.png and victory-homecoming.png (loaded by the game from its own
// folder) and varnstar-icon.png (the desktop icon). CPU only: no window.

#include <cstdio>
#include <string>

#include "raylib.h"
#include "tools/pictures/pictures.h"

using namespace varnstar::pictures;

namespace {

bool Save(const FloatCanvas& canvas, float exposure, uint64_t dither, const std::string& path, int size = 0) {
  Image image = ToImage(canvas, exposure, dither);
  if (size > 0) ImageResize(&image, size, size);
  bool ok = ExportImage(image, path.c_str());
  UnloadImage(image);
  if (!ok) std::fprintf(stderr, "pictures: could not write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  SetTraceLogLevel(LOG_WARNING);
  std::string folder = argv[1];
  bool ok = true;

  // The menu shows the part (0, 0.14 H, 0.7 W, 0.675 H) of this picture,
  // faded out towards the left, so the galaxy sits right of that crop's middle.
  {
    FloatCanvas canvas(1024, 1024);
    PaintGalaxy(canvas, GalaxyLayout{430, 488, 340, -0.42f, 0.66f, 1.0f, 2200}, 0x5EED0001);
    ok = Save(canvas, 1.15f, 0xD1, folder + "/galaxy-icon.png") && ok;
  }
  // The icon is the same galaxy centred and seen a little more face-on, with
  // fewer, relatively brighter stars so it still reads at small sizes.
  {
    FloatCanvas canvas(512, 512);
    PaintGalaxy(canvas, GalaxyLayout{256, 256, 236, -0.42f, 0.78f, 0.30f, 250}, 0x5EED0002);
    ok = Save(canvas, 1.9f, 0xD2, folder + "/varnstar-icon.png", 256) && ok;
  }
  {
    FloatCanvas canvas(1920, 1080);
    PaintHomecoming(canvas, 0x5EED0003);
    ok = Save(canvas, 1.1f, 0xD3, folder + "/victory-homecoming.png") && ok;
  }
  return ok ? 0 : 1;
}
