// The progress window of a display's "Copy in rows" and "Copy in columns": the waveform copy progress window
// under the display's own dialog number.
#pragma once

#include "browser/MainGraphCopyProgressDlg.h"
#include "discrimination/DiscrimResource.h"
#include "platform/qt/Controls.h"

class CDiscrimCopyProgressDlg : public CMainGraphCopyProgressDlg
{
public:
    explicit CDiscrimCopyProgressDlg(QWidget* parent) : CMainGraphCopyProgressDlg(parent)
    {
        setObjectName(platform::ControlName(IDD_DISCRIM_COPY_PROGRESS));
    }
};
