// Plain text on the desktop's clipboard, as model text (Windows-1252). UI thread.
#pragma once

#include <string>

// Replaces the clipboard's contents by the text; shows "Unable to open the clipboard." when it cannot.
void CopyTextToClipboard(const std::string& text);

// The clipboard's text, empty when it holds none; shows "Unable to open the clipboard." (and gives empty)
// when it cannot be read.
std::string GetClipboardText();
