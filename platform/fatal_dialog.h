#pragma once
// The last word of a program that cannot go on: a modal message to the player.

#include <string>

namespace varnstar {

// Shows a blocking error dialog with the caption and the UTF-8 text, when the
// desktop offers one; always writes the text to standard error as well.
// Setting VARNSTAR_NO_DIALOG=1 keeps it to standard error (tests, scripts).
void ShowErrorDialog(const std::string& caption, const std::string& text);

}  // namespace varnstar
