#include "modules/MessageBoxDlg.h"

void CMessageBoxDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::MessageBox);
    tag.params[0] = -1.0;
}

std::string CMessageBoxDlg::FormatStatement() const
{
    return FormatCall(Kivex::Keyword::MessageBox,
                      {FormatNumber(m_dDuration), Quoted(m_strPrompt), Quoted(GetSoundList())});
}

void CMessageBoxDlg::Start(double startTime, HWND owner)
{
    CModuleBase::Start(startTime, owner);
    IModuleHost* host = GetModuleHost();
    if (!host)
        return;
    // A box still open from an earlier start is closed first, so that the module never loses track of a box;
    // it closes quietly, since the runner would take its 1046 for the subject's answer to the new one.
    if (m_pOpenBox)
        m_pOpenBox->DetachNotify();
    m_pOpenBox.reset();
    m_pOpenBox = host->OpenMessageBox(m_strPrompt, owner, [this] { m_pOpenBox.reset(); });
}

void CMessageBoxDlg::Stop()
{
    CModuleBase::Stop();
    m_pOpenBox.reset(); // the box tells the owner with message 1046 as it goes
}
