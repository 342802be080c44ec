// Drives the running program with seeded random user actions: menu commands, tool windows, the tree, graphs
// and their marks, dialogs, message boxes and file dialogs (answered or cancelled), keys, context menus of every
// widget, hover pop-ups, profile runs with their rating windows, closing windows, File > New/Open/Save As of the
// exploration's files (ExploreFiles.h), and at the end File > Exit with tool windows open. Now and then it goes for
// a window, command or situation that the run has not reached yet (Reach.h, ExplorerGoals.cpp). Runs on timers of
// the UI thread, so it also drives the nested event loops of dialogs, menus and drains.
#pragma once

#include "Reach.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

class CActionLog;
class CRandomAnswers;
class QAbstractButton;
class QAction;
class QFileDialog;
class QMenu;
class QWidget;
class QTreeWidgetItem;
class CProfileChild;
class CRateDlg;
class CPulseTrainStimDlg;
class CSelectStreams;
class CV7TreeView;

class CExplorer : public QObject
{
public:
    // The command's objectName: File > Exit.
    static constexpr const char* kFileExit = "57665";
    static constexpr int kFileSaveAsCommand = 57604;
    // How long the user watches a profile run start.
    static constexpr qint64 kWatchRunMs = 1000;

    struct Options
    {
        std::uint64_t seed = 0;
        double seconds = 60.0;
        std::string folder;                     // where the program's own files are saved and opened
        std::atomic<std::int64_t>* heartbeat{}; // steady-clock ms of the last event the UI thread processed
        CRandomAnswers* boxes = nullptr;
        std::function<void(const std::string& why)> fail;
        std::set<std::string>* given = nullptr; // every path the user gave a file dialog to save under
    };

    CExplorer(Options options, CActionLog& log);

    std::uint64_t Random(std::uint64_t n) { return n ? m_rng() % n : 0; }
    bool Chance(int percent) { return static_cast<int>(Random(100)) < percent; }
    // What the run reached, to stderr (and so into its log), and the names of the goals reached into the file
    // KIVEX_EXPLORE_REACH names, when set.
    void ReportReach() const;

private:
    void Step();
    void Act();
    void End();
    void CheckUnlockedReads();
    void WatchAutosave();
    void CheckInternalErrors();
    void Log(const QString& action);

    // What the user does.
    bool ChooseInPopup();
    bool AnswerModal(QWidget* modal);
    bool AnswerFileDialog(QFileDialog* dialog);
    bool RunMenuCommand();
    bool OpenTool();
    bool FileCommand();
    bool UseControl(QWidget* root);
    bool UseTree();
    bool Gesture(QWidget* widget);
    bool PressKey(QWidget* target);
    bool CloseWindow();
    bool OpenContextMenu();
    bool Hover();
    bool RunProfile();
    void OpenToolWindowsForExit();
    void ChooseExit();
    QString FileToChoose(QFileDialog* dialog);
    QAction* PreferredAction(const std::vector<QAction*>& actions, const QString& prefix);

    // Going for what has not been reached yet (ExplorerGoals.cpp).
    bool GoForUnreached();
    bool OpenToolNamed(const QString& text);
    bool TriggerFileCommand(int id);
    void NoteFileCommand(int id, const QString& text);
    CV7TreeView* AnyTree();
    bool TreeMenuFor(const QString& command);
    void RightPressInTree(QPointer<CV7TreeView> tree, QTreeWidgetItem* item);
    bool DeleteInTree();
    bool RunRatingsProfile();
    bool EscapeTheBlankScreen();
    void Watch(qint64 ms, CProfileChild* run = nullptr);
    bool Watching();
    void WatchTheRun();
    void RateAtOnce(CRateDlg& rating);
    bool ClickProfileButton(CProfileChild* pane, const QString& text);
    bool BuildPulseTrain();
    bool NameByLab();
    bool SaveAsWithBrowser();
    bool ExitBeforeTheEnd();
    bool TrackEvents();
    bool RepeatShownDefinition(QWidget& settings);
    bool ProgressToNext(CPulseTrainStimDlg* window);
    bool StartPulses(CPulseTrainStimDlg* window, const QWidget& settings);
    bool ChooseWantedStream(CSelectStreams* chooser);
    void AcceptFileName(QFileDialog* dialog, const QString& name);
    bool AcceptProposal(QFileDialog* dialog);
    QString NewSaveName(const QString& suffix);

    QWidget* MainFrame() const;
    std::vector<QWidget*> Windows() const;
    QWidget* AnyWindow();
    std::vector<QWidget*> Usable(QWidget* root) const;
    std::vector<QWidget*> Graphs() const;
    QString RandomText();
    QString Describe(const QWidget* widget) const;
    QString OpenWindowsText() const;

    Options m_options;
    CActionLog& m_log;
    std::mt19937_64 m_rng;
    QElapsedTimer m_clock;
    int m_depth = 0;
    int m_lastErrorNumber = 0;
    qint64 m_lastErrorCheck = 0;
    QPointer<QWidget> m_modal;
    int m_modalSteps = 0;
    int m_savedFiles = 0;
    bool m_ending = false;
    qint64 m_endStarted = 0;
    bool m_toolsOpenedForExit = false;
    qint64 m_lastExit = -1000000;
    qint64 m_frameClosedAt = -1;
    // The user watches (does nothing but answer boxes) until then, or, watching a profile run, until it ends.
    qint64 m_watchStart = 0;
    qint64 m_watchUntil = 0;
    bool m_bWatchingRun = false;
    bool m_bWatchedRunSeen = false;
    QPointer<CProfileChild> m_watchedRun;
    QPointer<CRateDlg> m_rated; // the rating window the subject clicked last
    QSet<QString> m_chosenFiles;
    CReach m_reach;
    bool m_autosaveWatched = false;
    // What the user is after: a command in the next menu, a file in the next file dialog, the lab name there, a
    // stream in the stream chooser.
    QString m_wantedCommand;
    QString m_wantedFile;
    bool m_wantLabName = false;
    QString m_wantedStream;
};
