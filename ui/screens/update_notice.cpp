/*
 * Draws the update notice and acts on its two buttons. The caller's version string is also the
 * open state: HandleUpdateNoticePress empties it to close the notice.
 */
#include "ui/screens/update_notice.h"

#include "maps/map_link.h"
#include "ui/screens/screen_widgets.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnstar {

std::string DownloadPageUrl() { return "https://" + std::string(WebHost()) + "/Varnstar/#downloads"; }

void DrawUpdateNotice(const std::string& version, Vector2 pointer) {
  DimCanvas(0.92f);
  DrawPanel(UpdatePanel);
  DrawLabel("Update available", 480, 184, 34, TextPrimary, true);
  DrawLabel(TextFormat("Version %s is ready to download.", version.c_str()), 480, 245, 21, TextSecondary, true);
  DrawPrimaryButton(UpdateDownload, "Download");
  DrawButton(UpdateLater, "Later", pointer);
}

// Only reports which button was hit, without side effects.
UpdateNoticeAction UpdateNoticePress(Vector2 point) {
  if (Pressed(UpdateDownload, point)) return UpdateNoticeAction::Download;
  if (Pressed(UpdateLater, point)) return UpdateNoticeAction::Later;
  return UpdateNoticeAction::None;
}

void HandleUpdateNoticePress(std::string& version, Vector2 point) {
  switch (UpdateNoticePress(point)) {
    case UpdateNoticeAction::Download:
      // The temporary string lives until the call returns, so the pointer stays valid for OpenURL.
      OpenURL(DownloadPageUrl().c_str());
      version.clear();
      break;
    case UpdateNoticeAction::Later: version.clear(); break;
    // A press elsewhere leaves version alone, so the notice stays.
    case UpdateNoticeAction::None: break;
  }
}

}  // namespace varnstar
