// Constants shared by the source files of CV7BrowserDlg.
#pragma once

namespace browser_dlg
{
// The modifier bits of a click or a key.
inline constexpr int kShift = 1;
inline constexpr int kCtrl = 2;
} // namespace browser_dlg
