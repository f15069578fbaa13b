#pragma once
// The notice that a newer version of the game is ready to download. While it
// shows, it takes every press.

#include <string>

#include "raylib.h"

namespace varnstar {

inline constexpr Rectangle UpdatePanel{235, 157, 490, 225};
inline constexpr Rectangle UpdateDownload{280, 305, 192, 48};
inline constexpr Rectangle UpdateLater{488, 305, 192, 48};

enum class UpdateNoticeAction { None, Download, Later };

// The download page on the game's web host.
std::string DownloadPageUrl();

void DrawUpdateNotice(const std::string& version, Vector2 pointer);
UpdateNoticeAction UpdateNoticePress(Vector2 point);

// Applies a press to a shown notice: "Download" opens the page in the
// system browser, and either button closes the notice (empties version).
void HandleUpdateNoticePress(std::string& version, Vector2 point);

}  // namespace varnstar
