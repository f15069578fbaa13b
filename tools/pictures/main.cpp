// Paints the game's pictures into the folder given as the only argument:
// galaxy-icon.png and victory-homecoming.png (loaded by the game from its own
// folder), varnstar-icon.png (the desktop icon), icons/varnstar-SIZE.png (it
// at the icon theme's sizes) and varnstar.ico (the same icon for the Windows
// program's resources). CPU only: no window.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "raylib.h"
#include "tools/pictures/icon_file.h"
#include "tools/pictures/pictures.h"

using namespace varnstar::pictures;

namespace {

constexpr int HicolorIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Writes the image at `size` pixels square (0: as it is); the image is the caller's.
bool SaveImage(const Image& painted, const std::string& path, int size = 0) {
  Image image = ImageCopy(painted);
  if (size > 0) ImageResize(&image, size, size);
  bool ok = ExportImage(image, path.c_str());
  UnloadImage(image);
  if (!ok) std::fprintf(stderr, "pictures: could not write %s\n", path.c_str());
  return ok;
}

bool Save(const FloatCanvas& canvas, float exposure, uint64_t dither, const std::string& path) {
  Image image = ToImage(canvas, exposure, dither);
  bool ok = SaveImage(image, path);
  UnloadImage(image);
  return ok;
}

// Every size is scaled from the full painting, so the small ones are not
// blurred twice; Windows picks the nearest for each place it shows the icon.
bool SaveIcon(const Image& painted, const std::string& path) {
  std::vector<IconImage> images;
  bool ok = true;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    Image image = ImageCopy(painted);
    ImageResize(&image, size, size);
    int bytes = 0;
    unsigned char* png = ExportImageToMemory(image, ".png", &bytes);
    UnloadImage(image);
    if (png == nullptr || bytes <= 0) {
      ok = false;
      break;
    }
    images.push_back({size, std::vector<uint8_t>(png, png + bytes)});
    MemFree(png);
  }
  std::vector<uint8_t> file = ok ? IconFile(images) : std::vector<uint8_t>{};
  ok = !file.empty() && SaveFileData(path.c_str(), file.data(), static_cast<int>(file.size()));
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
    Image painted = ToImage(canvas, 1.9f, 0xD2);
    ok = SaveImage(painted, folder + "/varnstar-icon.png", 256) && ok;
    // The usual sizes of a Linux icon theme, each scaled from the painting.
    std::error_code error;
    std::filesystem::create_directories(folder + "/icons", error);
    for (int size : HicolorIconSizes) {
      ok = SaveImage(painted, folder + "/icons/varnstar-" + std::to_string(size) + ".png", size) && ok;
    }
    ok = SaveIcon(painted, folder + "/varnstar.ico") && ok;
    UnloadImage(painted);
  }
  {
    FloatCanvas canvas(1920, 1080);
    PaintHomecoming(canvas, 0x5EED0003);
    ok = Save(canvas, 1.1f, 0xD3, folder + "/victory-homecoming.png") && ok;
  }
  return ok ? 0 : 1;
}
