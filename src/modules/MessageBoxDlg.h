// MessageBox: shows a text to the subject while the module runs. With duration 0 the module is untimed and
// ends when the box is closed (the runner pane moves on at message 1046).
#pragma once

#include "modules/ModuleBase.h"

class CMessageBoxDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::MessageBox; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;
    // Opens the subject's box; one still open from an earlier start is closed first.
    void Start(double startTime, HWND owner) override;
    // Closes the open box, which notifies the owner with message 1046.
    void Stop() override;

    void SetPrompt(const std::string& prompt) { m_strPrompt = prompt; }
    const std::string& GetPrompt() const { return m_strPrompt; }
    bool HasOpenBox() const { return m_pOpenBox != nullptr; }

private:
    std::string m_strPrompt;
    std::unique_ptr<ISubjectWindow> m_pOpenBox;
};
