/*
 * Turns statement text into profile modules and back, and carries out the pane's edits, file
 * commands and stored settings. Text is translated into a separate profile first, and the modules
 * of that one are then moved into the pane's own, as a rule before the first selected line. The
 * text shown is built from the modules on demand, which keeps line numbers and module indices
 * equal. Because a run can start while a box or dialog is open, inserting commands test the line
 * lock again after it closes.
 */
#include "profile/ProfileEditor.h"

#include "app_core/Clipboard.h"
#include "app_core/KivexApp.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DTIDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
#include "modules/MessageBoxDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/PlateauDlg.h"
#include "modules/SRampDlg.h"
#include "modules/SetHaakeCompressorDlg.h"
#include "modules/SinewaveDlg.h"
#include "modules/StimoffDlg.h"
#include "modules/TTLDlg.h"
#include "modules/ThreshTrackDlg.h"
#include "modules/WaitDlg.h"
#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>

using Kivex::Keyword;

// Position and code part ways at the end of the list, as code 6 does not exist: position 5 gives
// 5, but position 6 gives 7. Positions such as -1 or 7 give 0, which is also the code of "Run
// all".
int TriggerActionCode(int position)
{
    if (position < 0 || position >= static_cast<int>(kTriggerActions.size()))
        return 0;
    return kTriggerActions[position].code;
}

std::unique_ptr<CModuleBase> MakeModule(Keyword keyword)
{
    switch (keyword)
    {
    case Keyword::ButtonSample: return std::make_unique<CButtonSampleDlg>();
    case Keyword::AutoSample: return std::make_unique<CAutoSampleDlg>();
    case Keyword::MultiButtonSample: return std::make_unique<CMultiButtonSampleDlg>();
    case Keyword::EnterData: return std::make_unique<CEnterDataDlg>();
    case Keyword::Wait: return std::make_unique<CWaitDlg>();
    case Keyword::DTI: return std::make_unique<CDTIDlg>();
    case Keyword::Plateau: return std::make_unique<CPlateauDlg>();
    case Keyword::Dramp: return std::make_unique<CDRampDlg>();
    case Keyword::SRamp: return std::make_unique<CSRampDlg>();
    case Keyword::SetCompressor: return std::make_unique<CSetHaakeCompressorDlg>();
    case Keyword::TriggerOut: return std::make_unique<CDigitalOutDlg>();
    case Keyword::StimOff: return std::make_unique<CStimoffDlg>();
    case Keyword::Idle: return std::make_unique<CIdleDlg>();
    case Keyword::Sine: return std::make_unique<CSinewaveDlg>();
    case Keyword::MessageBox: return std::make_unique<CMessageBoxDlg>();
    case Keyword::ThreshTrack: return std::make_unique<CThreshTrackDlg>();
    case Keyword::FileStorage: return std::make_unique<CFileStorageDlg>();
    case Keyword::Contact: return std::make_unique<CContactDlg>();
    case Keyword::TTL: return std::make_unique<CTTLDlg>();
    // Query has no dialog, so callers must expect null; InsertNewModule then does nothing.
    case Keyword::Query: break;
    }
    return nullptr;
}

std::string CProfileEditor::GetText() const
{
    return m_profile.GetSize() > 0 ? m_profile.GetText() + "\n" : std::string();
}

std::pair<int, int> CProfileEditor::GetLineSpan(int first, int last) const
{
    // Line i starts after the statements 0..i-1 and their line breaks.
    int start = 0;
    int end = 0;
    int offset = 0;
    for (int i = 0; i <= last && i < m_profile.GetSize(); ++i)
    {
        const int length = static_cast<int>(m_profile.GetAt(i)->GetText().size());
        if (i == first)
            start = offset;
        offset += length + 1;
        if (i == last)
            end = offset;
    }
    if (first >= m_profile.GetSize())
        start = offset;
    if (last >= m_profile.GetSize())
        end = offset;
    return {start, end};
}

void CProfileEditor::SelectLines(int first, int last)
{
    if (first < 0)
        first = 0;
    if (last < 0)
        last = first;
    const int lastLine = GetLineCount() - 1;
    first = std::min(first, lastLine);
    last = std::min(last, lastLine);
    if (last < first)
        std::swap(first, last);
    // The empty last line has no module, so the last module is current there. In an empty profile
    // this gives -1, which code that reads the index must expect.
    m_nCurrentModule = first < m_profile.GetSize() ? first : m_profile.GetSize() - 1;
    const bool changed = first != m_nFirst || last != m_nLast;
    m_nFirst = first;
    m_nLast = last;
    if (changed)
        m_host.SelectionChanged();
}

std::string CProfileEditor::GetSelectedText() const
{
    const auto [start, end] = GetLineSpan(m_nFirst, m_nLast);
    return GetText().substr(start, end - start);
}

std::unique_ptr<CV6Profile> CProfileEditor::TranslateText(const std::string& text) const
{
    auto profile = std::make_unique<CV6Profile>();
    if (profile->Translate(text, &m_allowed, true))
        return profile;
    KivexMessageBox(profile->GetError().m_strMessage, MB_OK);
    return nullptr;
}

std::string TranslationRefusal(const std::string& text, const std::vector<int>& allowed)
{
    CV6Profile profile;
    return profile.Translate(text, &allowed, true) ? std::string() : profile.GetError().m_strMessage;
}

bool CProfileEditor::InsertModules(std::unique_ptr<CV6Profile> modules)
{
    if (m_bLinesLocked)
        return false;
    // DeleteLines does not move the selection, so the first selected line can lie past the end of
    // a shortened profile.
    const int position = std::clamp(m_nFirst, 0, m_profile.GetSize());
    m_profile.InsertModules(position, std::move(modules));
    Edited();
    m_host.TitleChanged();
    return true;
}

bool CProfileEditor::InsertProfileText(const std::string& text, bool replace)
{
    // Checked after the translation too: its error box lets a run start.
    if (m_bLinesLocked)
        return false;
    auto modules = TranslateText(text);
    if (!modules || m_bLinesLocked)
        return false;
    if (replace)
    {
        // The old modules go only now that the new text has translated, so a bad text leaves the
        // profile as it was.
        DeleteLines(0, m_profile.GetSize() - 1);
        SelectLines(0, 0);
        m_host.ModulesChanged();
    }
    InsertModules(std::move(modules));
    if (replace)
    {
        // Has to follow the deletion and insertion, so that the flag ends up cleared whatever
        // those edits did to it.
        m_profile.SetModified(false);
        SelectLines(0, 0);
    }
    else
        m_host.ModulesChanged();
    m_host.TitleChanged();
    m_host.DisplayChanged();
    return true;
}

bool CProfileEditor::InsertStatements(const std::string& text)
{
    auto modules = TranslateText(text);
    if (!modules || !InsertModules(std::move(modules)))
        return false;
    m_host.ModulesChanged();
    m_host.DisplayChanged();
    return true;
}

void CProfileEditor::Cut()
{
    if (m_bLinesLocked)
        return;
    // The text is read from the modules, so it must be copied before they are deleted.
    CopyTextToClipboard(GetSelectedText());
    DeleteLines(m_nFirst, m_nLast);
}

void CProfileEditor::Copy() { CopyTextToClipboard(GetSelectedText() + " "); }

void CProfileEditor::Paste()
{
    // A clipboard that cannot be read gives an empty text, which adds nothing but counts as an edit.
    if (m_bLinesLocked)
        return;
    auto modules = TranslateText(GetClipboardText());
    if (!modules || !InsertModules(std::move(modules)))
        return;
    m_host.ModulesChanged();
    m_host.DisplayChanged();
}

// The dialog works on the caller's module, but what enters the profile is a new module translated
// from its statement. If a run starts while the dialog is open, InsertModules refuses the
// statement.
void CProfileEditor::InsertModule(CModuleBase& module)
{
    if (m_bLinesLocked)
        return;
    SelectLines(m_nFirst, m_nFirst);
    if (m_host.EditModule(module) == IDOK)
        InsertStatements(module.GetText());
}

void CProfileEditor::InsertNewModule(Keyword keyword)
{
    if (auto module = MakeModule(keyword))
        InsertModule(*module);
}

// The dialog gets a copy translated from the line's statement, so that Cancel or a statement that
// does not translate leaves the original module untouched.
void CProfileEditor::Modify()
{
    SelectLines(m_nFirst, m_nFirst);
    if (m_bLinesLocked || m_nFirst >= m_profile.GetSize())
        return;
    auto copy = TranslateText(m_profile.GetAt(m_nFirst)->GetText());
    if (!copy || copy->GetSize() != 1 || m_host.EditModule(*copy->GetAt(0)) != IDOK)
        return;
    // The new statement must translate before the old line goes.
    auto replacement = TranslateText(copy->GetAt(0)->GetText());
    // A run may have started while the dialog was open.
    if (!replacement || m_bLinesLocked)
        return;
    const int line = m_nFirst;
    DeleteLines(line, line);
    // The following module has moved up to this line, and inserting before it restores the order:
    // replacing B in A, B, C gives A, C and then A, D, C.
    SelectLines(line, line);
    InsertModules(std::move(replacement));
    m_host.ModulesChanged();
    m_host.DisplayChanged();
}

// A range that starts on the empty last line removes nothing and is no edit, though the host is
// still told. The selected lines keep their numbers, so a caller that inserts next must select
// first.
void CProfileEditor::DeleteLines(int first, int last)
{
    if (m_bLinesLocked)
        return;
    if (m_profile.GetSize() > 0 && first < m_profile.GetSize())
    {
        // No subject window may outlive its module.
        for (auto& module : m_profile.RemoveModules(std::max(first, 0), last, false))
            module->Stop();
        Edited();
        m_host.TitleChanged();
    }
    // Without the max the upper bound for an empty profile would be -1, below the lower one, which
    // std::clamp does not allow.
    m_nCurrentModule = std::clamp(m_nCurrentModule, 0, std::max(m_profile.GetSize() - 1, 0));
    m_host.ModulesChanged();
    m_host.DisplayChanged();
}

std::string CProfileEditor::GetProfileFolder() { return KivexApp().GetInstallFolder() + "/PRF/"; }

// Nothing changes until the file has been chosen, read and translated, so a failure at any of
// these steps keeps the present profile and its name.
void CProfileEditor::LoadProfile(bool replace)
{
    if (m_bLinesLocked)
        return;
    const std::string folder = platform::FolderToChooseIn(GetProfileFolder());
    std::string path;
    if (!m_host.AskProfilePath(false, folder, path))
        return;
    std::string text;
    std::string error;
    if (!platform::ReadRegularFile(path, platform::kMaxProfileBytes, text, error))
    {
        KivexMessageBox("Unable to open profile " + platform::PathToText(path), MB_OK);
        return;
    }
    if (!InsertProfileText(text, replace))
        return;
    // Only a file that replaces the profile gives it its name; one that is inserted does not.
    if (replace)
        m_profile.SetPathName(path);
    m_host.TitleChanged();
}

// The name and the modified flag are set after the write has succeeded, so a failed save leaves
// both as they were.
bool CProfileEditor::SaveProfile(bool saveAs)
{
    std::string path;
    if (saveAs || m_profile.IsUntitled())
    {
        const std::string folder = platform::FolderToChooseIn(GetProfileFolder());
        if (!m_host.AskProfilePath(true, folder, path))
            return false;
    }
    else
        path = m_profile.GetPathName();
    if (!platform::WriteFileAtomically(path, GetText()))
    {
        KivexMessageBox("Unable to open profile " + platform::PathToText(path), MB_OK);
        return false;
    }
    m_profile.SetModified(false);
    m_profile.SetPathName(path);
    m_host.TitleChanged();
    return true;
}

bool CProfileEditor::QuerySaveProfile()
{
    if (!m_profile.IsModified())
        return true;
    switch (KivexMessageBox("Save this profile before closing?", MB_YESNOCANCEL))
    {
    case IDYES: SaveProfile(false); return true;
    case IDNO: return true;
    default: return false;
    }
}

// A stored text that does not translate leaves the profile empty but is kept in m_strUntranslated,
// from which SaveSettings writes it back unchanged.
ProfilePaneSettings CProfileEditor::LoadSettings(const std::string& section)
{
    if (section.empty())
        KVX_INTERNAL_ERROR();
    CKivexApp& app = KivexApp();
    ProfilePaneSettings s;
    s.trigIn = app.GetSettingInt(section, "TrigIn", -1);
    s.trigAction = app.GetSettingInt(section, "TrigAction", 0);
    const std::string text = app.GetSettingString(section, "ProfileText", "");
    const std::string path = app.GetSettingString(section, "MRLF", "");
    s.currentLine = app.GetSettingInt(section, "CurrentLine", 0);
    s.volume = app.GetSettingInt(section, "Volume", -1000, CKivexApp::kVolume);
    s.synchronize = app.GetSettingInt(section, "SynchRS", 0) != 0;
    s.restart = app.GetSettingInt(section, "RestartPRF", 0) != 0;

    DeleteLines(0, m_profile.GetSize() - 1);
    // DeleteLines clears this only if there was a module to remove, so it is cleared here for an
    // empty profile too.
    m_strUntranslated.clear();
    if (auto modules = TranslateText(text))
    {
        // Goes to the profile directly at position 0, because the selection still belongs to the
        // former text.
        m_profile.InsertModules(0, std::move(modules));
        m_host.ModulesChanged();
    }
    else
        m_strUntranslated = text;
    // The profile keeps the name of the file it came from, so that its title and the run's texts name it.
    if (!path.empty() && path != CV6Profile::kUntitledName)
        m_profile.SetPathName(path);
    // Must follow the insertion, since SelectLines limits the stored line to those present: 8
    // becomes 3 with 3 modules.
    SelectLines(s.currentLine, s.currentLine);
    m_host.DisplayChanged();
    return s;
}

void CProfileEditor::SaveSettings(const std::string& section, const ProfilePaneSettings& s)
{
    if (section.empty())
        KVX_INTERNAL_ERROR();
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(section, "TrigIn", s.trigIn);
    app.WriteSettingInt(section, "TrigAction", s.trigAction);
    // The line comes from the editor itself; the currentLine in the settings passed is not used.
    app.WriteSettingInt(section, "CurrentLine", m_nFirst);
    app.WriteSettingString(section, "ProfileText", m_strUntranslated.empty() ? GetText() : m_strUntranslated);
    app.WriteSettingString(section, "MRLF", m_profile.GetPathName());
    app.WriteSettingInt(section, "Volume", s.volume);
    app.WriteSettingInt(section, "SynchRS", s.synchronize ? 1 : 0);
    app.WriteSettingInt(section, "RestartPRF", s.restart ? 1 : 0);
}
