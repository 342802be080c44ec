// What the run-data model asks of the running program: plot colours, cues and beeps, the storage shortcuts,
// the device windows and the clipboard. Installed for the program's lifetime.
#pragma once

#include "run_data/RunDataHost.h"

#include <functional>

class CKivexRunDataHost : public IRunDataHost
{
public:
    CKivexRunDataHost();
    ~CKivexRunDataHost() override;

    COLORREF NextPlotColor() override;
    void ShowElementInfo(const std::string& text, double seconds) override;
    void PlayCue(const std::string& fileName) override;
    void Beep(UINT type) override;
    void ReleaseStorageShortcut(CV7Substream* substream) override;
    void SendToReaders(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool CopyTextToClipboard(const std::string& text) override;

    // The application's element pop-up, which the browser builds.
    using ElementInfoShower = std::function<void(const std::string& text, double seconds)>;
    void SetElementInfoShower(ElementInfoShower shower) { m_showElementInfo = std::move(shower); }

private:
    IRunDataHost* m_pPrevious;
    ElementInfoShower m_showElementInfo;
};
