// What an exploration reached: the windows that came up and the commands and situations the user got to, against
// the list of those every run should reach. The explorer goes for an unreached one now and then, so that a run of
// a minute reaches them all; the report lists each as reached or not, and the supervisor fails the runs of the CI
// seeds when one of the list was reached in none of them.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QWidget;

class CReach
{
public:
    // The goals: windows by their class or title, commands by their menu text ("tree: " for the tree's context
    // menu), situations by the explorer's own names.
    enum class Kind
    {
        Window,
        Command,
        Situation,
    };
    struct Goal
    {
        const char* name;
        Kind kind;
        const char* match; // a window's class or title; a command's text or its beginning; a situation's name
    };
    static const std::vector<Goal>& Goals();
    // The beginning of a command of the tree's context menu, or of a menu it opened.
    static constexpr const char* kTreeCommand = "tree: ";

    // Notes every window now shown.
    void SeeWindows();
    void SeeWindow(const QWidget* window);
    void Command(const QString& text);
    void Situation(const char* name);

    bool IsReached(const Goal& goal) const { return m_reached.contains(goal.name); }
    bool IsReached(const char* name) const { return m_reached.contains(name); }
    bool IsGoalCommand(const QString& text) const;
    // Goals not reached yet, of the kind given.
    std::vector<const Goal*> Unreached() const;
    // One line per goal ("reached" or "NOT reached"), then every window and command the run reached.
    std::string Report() const;
    // The names of the goals reached, one a line, for the supervisor.
    std::string ReachedNames() const;

private:
    void Reach(const QString& seen, Kind kind);

    QSet<QString> m_reached;
    QSet<QString> m_windows;
    QSet<QString> m_commands;
};
