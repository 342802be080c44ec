// Event marks: function keys F2 to F10 and Alt with a letter or digit put a text element named after the key
// into the live document.
#pragma once

#include <string>

// The mark text of a key press, empty when the key makes no mark. qtKey is a Qt::Key value; alt tells whether
// Alt was held.
std::string EventMarkText(int qtKey, bool alt);
