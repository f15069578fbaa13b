// The Windows game program carries its icon, under the name GLFW gives the
// window, at the sizes Explorer, the taskbar and the shortcuts ask for.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace varnstar {
namespace {

TEST(ProgramIcon, TheGameProgramCarriesItsIconAtEverySize) {
  const std::wstring program = WideFromUtf8(std::string(VARNSTAR_BINARY_DIR) + "/app/varnstar.exe");
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  EXPECT_NE(FindResourceW(module, L"GLFW_ICON", MAKEINTRESOURCEW(14)), nullptr) << "no icon group named GLFW_ICON";
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(module, L"GLFW_ICON", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr) << size;
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    // A painted galaxy, not an empty square: the centre pixel is lit.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, info.hbmColor);
    const COLORREF centre = GetPixel(dc, size / 2, size / 2);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    EXPECT_GT(GetRValue(centre) + GetGValue(centre) + GetBValue(centre), 60) << size;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(module);
}

}  // namespace
}  // namespace varnstar
