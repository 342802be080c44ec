#include "Reach.h"

#include "modules/rating/RateDlg.h"

#include <QApplication>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

// Windows no user reaches, since nothing in the program opens them, are not goals: "Shift Text Stream", "Set Marker
// for Counting Stream Elements", "Import Properties", "Select a New Name", the waterfall's "Additional Settings",
// "Neural Network Classification Parameters", "Conversion Progress", and the form
// designer with its "Data Entry Form" preview (a profile's EnterData shows no form while it runs, and the
// stimulator windows refuse the statement).
const std::vector<CReach::Goal>& CReach::Goals()
{
    static const std::vector<Goal> goals = {
        {"the rating window", Kind::Window, "CRateDlg"},
        {"Select Profile Action", Kind::Window, "Select Profile Action"},
        {"Pulse Train Builder", Kind::Window, "Pulse Train Builder"},
        {"Lab File Naming", Kind::Window, "Lab File Naming"},
        {"Save Subset", Kind::Window, "Save Subset"},
        {"the tree's Import Waveforms from CSV file", Kind::Command, "tree: Import Waveforms from CSV file..."},
        {"the tree's Properties", Kind::Command, "tree: Properties..."},
        {"the tree's Sort", Kind::Command, "tree: Sort"},
        {"the tree's Duplicate", Kind::Command, "tree: Create a Duplicate"},
        {"the tree's Set Display Properties", Kind::Command, "tree: Set Display Properties..."},
        {"the tree's Delete", Kind::Command, "tree: Delete"},
        {"Save As with a browser open", Kind::Situation, "Save As with a browser open"},
        {"the pulse window tracking an event stream", Kind::Situation, "the pulse window tracking an event stream"},
        {"File > Exit before the end", Kind::Situation, "File > Exit before the end"},
        {"an autosave", Kind::Situation, "an autosave"},
    };
    return goals;
}

void CReach::SeeWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            SeeWindow(window);
}

void CReach::SeeWindow(const QWidget* window)
{
    // The rating window has no meta-object of its own.
    const QString className = dynamic_cast<const CRateDlg*>(window) ? "CRateDlg" : window->metaObject()->className();
    // Our own windows by their class (their titles name files and streams); Qt's dialogs by their titles too.
    const QString seen = className.startsWith('Q') ? className + " \"" + window->windowTitle() + "\"" : className;
    if (m_windows.contains(seen))
        return;
    m_windows.insert(seen);
    Reach(className, Kind::Window);
    Reach(window->windowTitle(), Kind::Window);
}

void CReach::Command(const QString& text)
{
    // The Window menu's entries name the open documents.
    static const QRegularExpression documentEntry(R"(^&\d )");
    if (!documentEntry.match(text).hasMatch())
        m_commands.insert(text);
    Reach(text, Kind::Command);
}

void CReach::Situation(const char* name) { Reach(name, Kind::Situation); }

void CReach::Reach(const QString& seen, Kind kind)
{
    // A window by its class or the beginning of its title; a command by its text's beginning.
    for (const Goal& goal : Goals())
        if (goal.kind == kind && !seen.isEmpty() && (kind == Kind::Situation ? seen == goal.match : seen.startsWith(goal.match)))
            m_reached.insert(goal.name);
}

bool CReach::IsGoalCommand(const QString& text) const
{
    for (const Goal* goal : Unreached())
        if (goal->kind == Kind::Command && text.startsWith(goal->match))
            return true;
    return false;
}

std::vector<const CReach::Goal*> CReach::Unreached() const
{
    std::vector<const Goal*> unreached;
    for (const Goal& goal : Goals())
        if (!IsReached(goal))
            unreached.push_back(&goal);
    return unreached;
}

std::string CReach::Report() const
{
    std::string text = "==== Reached in this run:\n";
    for (const Goal& goal : Goals())
        text += std::string(IsReached(goal) ? "  reached      " : "  NOT reached  ") + goal.name + "\n";
    QStringList windows(m_windows.begin(), m_windows.end());
    QStringList commands(m_commands.begin(), m_commands.end());
    windows.sort();
    commands.sort();
    text += "==== Windows (" + std::to_string(windows.size()) + "): " + windows.join(", ").toStdString() + "\n";
    text += "==== Commands (" + std::to_string(commands.size()) + "): " + commands.join(", ").toStdString() + "\n";
    return text;
}

std::string CReach::ReachedNames() const
{
    std::string names;
    for (const Goal& goal : Goals())
        if (IsReached(goal))
            names += std::string(goal.name) + "\n";
    return names;
}
