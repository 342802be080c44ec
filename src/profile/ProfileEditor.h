// CProfileEditor: the profile runner pane as an editor. It holds the pane's profile and shows it as text, one
// statement per line with one empty line after the last, so that line i is module i and the last line stands
// for the position after the last module. Selections cover whole lines; the first selected line is the current
// line, before which new modules go. Every statement comes from a module dialog, the clipboard, a file, the
// settings or the pulse-train builder and is translated before it enters the profile. Qt-free, UI thread.
#pragma once

#include "profile/ProfilePaneHost.h"
#include "profile/V6Profile.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pane's stored settings besides the profile text.
struct ProfilePaneSettings
{
    int trigIn = -1;     // trigger input line, -1 "Disable"
    int trigAction = 0;  // position in the action list
    int currentLine = 0; // first selected line
    int volume = -1000;  // module sound volume
    bool synchronize = false;
    bool restart = false;
};

// The trigger actions in the order of the pane's action list; there is no action 6.
struct TriggerAction
{
    int code;
    const char* label;
};
inline constexpr std::array<TriggerAction, 7> kTriggerActions{{{0, "Run all"},
                                                               {1, "Run selection"},
                                                               {2, "Go next module"},
                                                               {3, "Stop profile"},
                                                               {4, "Start idle"},
                                                               {5, "Stop idle"},
                                                               {7, "Shutdown (Radariz)"}}};
// The code at a position of the list; positions outside it give action 0.
int TriggerActionCode(int position);

class CProfileEditor
{
public:
    explicit CProfileEditor(IProfilePaneHost& host) : m_host(host) {}

    // Keyword codes translations accept; empty: every keyword the parser knows.
    void SetAllowedKeywords(std::vector<int> allowed) { m_allowed = std::move(allowed); }
    const std::vector<int>& GetAllowedKeywords() const { return m_allowed; }

    CV6Profile& GetProfile() { return m_profile; }
    const CV6Profile& GetProfile() const { return m_profile; }
    // The editor's text: the statements and one line feed after the last; empty for an empty profile.
    std::string GetText() const;
    int GetLineCount() const { return m_profile.GetSize() + 1; }
    // Character range [start, end) of the lines first..last including the last line's line break.
    std::pair<int, int> GetLineSpan(int first, int last) const;
    int GetFirstLine() const { return m_nFirst; }
    int GetLastLine() const { return m_nLast; }
    // The current module: set by the selection and by each module start of a run.
    int GetCurrentModule() const { return m_nCurrentModule; }
    void SetCurrentModule(int index) { m_nCurrentModule = index; }

    void SelectLines(int first, int last);
    // Up and Down keys: the current line moves by delta and is selected alone.
    void MoveCurrentLine(int delta) { SelectLines(m_nFirst + delta, m_nFirst + delta); }
    std::string GetSelectedText() const;
    // Whether the selection is the empty line after the last module alone.
    bool IsAfterLastSelected() const { return m_nFirst == m_nLast && m_nFirst >= m_profile.GetSize(); }

    // The text's modules, or null after showing the translation error.
    std::unique_ptr<CV6Profile> TranslateText(const std::string& text) const;
    // Translates the text; on success inserts (or, replacing, puts in place of the whole profile) its modules
    // before the current line. Replacing clears the modified flag and selects line 0.
    bool InsertProfileText(const std::string& text, bool replace);
    // Statements the program writes itself go in here, without the clipboard.
    bool InsertStatements(const std::string& text);

    // While a run is in progress its modules are in use: every command that changes lines is refused (the
    // runner locks and unlocks).
    void LockLines(bool locked) { m_bLinesLocked = locked; }
    bool AreLinesLocked() const { return m_bLinesLocked; }

    // Context-menu commands.
    void Cut();
    void Copy();
    void Paste();
    void Delete() { DeleteLines(m_nFirst, m_nLast); }
    void SelectAll() { SelectLines(0, GetLineCount() - 1); }
    void Modify();
    // Runs the module's dialog; with OK inserts its statement before the current line.
    void InsertModule(CModuleBase& module);
    // A new module of the keyword's kind with its defaults, through InsertModule.
    void InsertNewModule(Kivex::Keyword keyword);
    // Stops and deletes the modules first..last.
    void DeleteLines(int first, int last);

    // ".prf" files in the install folder's "PRF" folder.
    static std::string GetProfileFolder();
    void LoadProfile(bool replace);
    // True when the profile was written.
    bool SaveProfile(bool saveAs);
    // False when the user cancels the question to save a modified profile.
    bool QuerySaveProfile();

    // The pane's keys in the window's section; the profile text is kept here, the other values are returned and
    // given to the controls by the view.
    ProfilePaneSettings LoadSettings(const std::string& section);
    void SaveSettings(const std::string& section, const ProfilePaneSettings& settings);

private:
    // False, inserting nothing, while the lines are locked.
    bool InsertModules(std::unique_ptr<CV6Profile> modules);
    // Any change the user makes gives up a stored text that did not translate.
    void Edited() { m_strUntranslated.clear(); }

    IProfilePaneHost& m_host;
    CV6Profile m_profile;
    std::vector<int> m_allowed;
    int m_nFirst = 0;
    int m_nLast = 0;
    int m_nCurrentModule = 0;
    bool m_bLinesLocked = false;
    // A stored profile text that no longer translates: written back to the settings until the user edits.
    std::string m_strUntranslated;
};

// Creates a module of the keyword's kind with its defaults; null for Query.
std::unique_ptr<CModuleBase> MakeModule(Kivex::Keyword keyword);

// Why a translation of the text with range checks fails (the parser's message), empty when it succeeds; shows
// nothing. The module dialogs check their statement with it before they close.
std::string TranslationRefusal(const std::string& text, const std::vector<int>& allowed);
