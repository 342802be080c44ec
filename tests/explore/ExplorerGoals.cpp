// The user going for what the exploration has not reached yet (Reach.h): the window, command or situation one
// step at a time, each step an ordinary user action, so that a run of a minute reaches them all.
#include "Explorer.h"

#include "ExploreFiles.h"
#include "LiveStorer.h"
#include "RandomAnswers.h"
#include "Supervisor.h"
#include "browser/BrowserResource.h"
#include "browser/SelectStreams.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "modules/rating/BlankScreen.h"
#include "modules/rating/RateDlg.h"
#include "modules/rating/YesNoDlg.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "profile/ProfileChild.h"
#include "shell/MainFrame.h"
#include "res/PulseTrainResource.h"
#include "stimulators/PulseTrainDefDlg.h"
#include "stimulators/PulseTrainStimDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{
constexpr int kSaveSubset = 33016;
// The program's shortest autosave period.
constexpr int kMinAutosaveMs = 60000;
// File > Exit in the middle of a run ends it early when nothing asks; only in its last quarter, then.
constexpr double kExitFromFraction = 0.75;
// How long the user watches the pulses tracking the events.
constexpr qint64 kWatchPulsesMs = 3000;
constexpr int kTrackingRepetitions = 100;
// Long enough for a run that starts late on a busy machine to show its first rating; the watch ends at the
// Escape on the blank screen, or when the run ends.
constexpr qint64 kWatchRatingsMs = 15000;
// How long a clicked run may take to start.
constexpr qint64 kRunStartMs = 5000;

// A shown window of the class, or a shown widget of it inside a window (not every class has its own meta-object).
template <class Window>
Window* Visible()
{
    for (QWidget* top : QApplication::topLevelWidgets())
    {
        if (!top->isVisible())
            continue;
        if (auto* window = dynamic_cast<Window*>(top))
            return window;
        for (QWidget* child : top->findChildren<QWidget*>())
            if (auto* window = dynamic_cast<Window*>(child); window && window->isVisible())
                return window;
    }
    return nullptr;
}
} // namespace

bool CExplorer::GoForUnreached()
{
    const std::vector<const CReach::Goal*> unreached = m_reach.Unreached();
    if (unreached.empty())
        return false;
    const CReach::Goal& goal = *unreached[Random(unreached.size())];
    const QString name = goal.name;
    if (goal.kind == CReach::Kind::Command)
        return name == "the tree's Delete" ? DeleteInTree() : TreeMenuFor(QString(goal.match).mid(QString(CReach::kTreeCommand).size()));
    if (name == "the rating window" || name == "Select Profile Action")
        return RunRatingsProfile();
    if (name == "Pulse Train Builder")
        return BuildPulseTrain();
    if (name == "Lab File Naming")
        return NameByLab();
    if (name == "Save Subset")
        return TriggerFileCommand(kSaveSubset);
    if (name == "Save As with a browser open")
        return SaveAsWithBrowser();
    if (name == "the pulse window tracking an event stream")
        return TrackEvents();
    if (name == "File > Exit before the end")
        return ExitBeforeTheEnd();
    return false; // an autosave comes by itself
}

bool CExplorer::OpenToolNamed(const QString& text)
{
    auto* frame = qobject_cast<CMainFrame*>(MainFrame());
    if (!frame)
        return false;
    QMenu* tools = frame->GetToolsMenu();
    emit tools->aboutToShow();
    for (QAction* action : tools->actions())
        if (action->text().remove('&') == text && action->isEnabled())
        {
            Log("goal: tool \"" + text + "\"");
            action->trigger();
            return true;
        }
    return false;
}

bool CExplorer::TriggerFileCommand(int id)
{
    QAction* action = MainFrame() ? MainFrame()->findChild<QAction*>(QString::number(id)) : nullptr;
    if (!action || !action->isEnabled())
        return false;
    Log("goal: file \"" + action->text() + "\"");
    NoteFileCommand(id, action->text());
    action->trigger();
    return true;
}

void CExplorer::NoteFileCommand(int id, const QString& text)
{
    m_reach.Command(text);
    if (id == kFileSaveAsCommand && Visible<CV7BrowserDlg>())
        m_reach.Situation("Save As with a browser open");
}

// The main frame's autosave timer, watched once it exists: its firing is the autosave.
void CExplorer::WatchAutosave()
{
    if (m_autosaveWatched || !MainFrame())
        return;
    m_autosaveWatched = true;
    for (QTimer* timer : MainFrame()->findChildren<QTimer*>())
        if (timer->interval() >= kMinAutosaveMs && timer->isActive())
            connect(timer, &QTimer::timeout, this, [this] {
                Log("autosave");
                m_reach.Situation("an autosave");
            });
}

void CExplorer::ReportReach() const
{
    const std::string report = m_reach.Report();
    std::fputs(report.c_str(), stderr);
    if (const char* path = std::getenv(kReachVariable); path && *path)
        std::ofstream(path, std::ios::app) << m_reach.ReachedNames();
}

// ---- The tree ----------------------------------------------------------------------------------------------

CV7TreeView* CExplorer::AnyTree()
{
    std::vector<CV7TreeView*> trees;
    for (QWidget* window : Windows())
        for (CV7TreeView* tree : window->findChildren<CV7TreeView*>())
            if (tree->isVisible() && tree->topLevelItemCount() > 0)
                trees.push_back(tree);
    return trees.empty() ? nullptr : trees[Random(trees.size())];
}

// The tree's context menu comes on a right mouse press; the next steps choose the command in it.
bool CExplorer::TreeMenuFor(const QString& command)
{
    QPointer<CV7TreeView> tree = AnyTree();
    if (!tree)
        return false;
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        // The root folder's menu has Properties; a stream's has Set Display Properties.
        if (command == "Properties..." ? !(*it)->parent()
                                       : command != "Set Display Properties..." || (*it)->childCount() == 0)
            items.push_back(*it);
    if (items.empty())
        return false;
    m_wantedCommand = command;
    RightPressInTree(tree, items[Random(items.size())]);
    return true;
}

void CExplorer::RightPressInTree(QPointer<CV7TreeView> tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    Log("tree: right press on \"" + item->text(0) + "\"");
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    if (tree)
        QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
}

// Delete on a stream of the live document that the storing thread fills, else on any node.
bool CExplorer::DeleteInTree()
{
    QPointer<CV7TreeView> tree = AnyTree();
    if (!tree)
        return false;
    QTreeWidgetItem* chosen = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->parent() && (!chosen || ((*it)->parent()->text(0) == CLiveStorer::kFolder && Chance(50))))
            chosen = *it;
    if (!chosen)
        return false;
    tree->setCurrentItem(chosen);
    Log("tree: Delete \"" + chosen->text(0) + "\"");
    m_reach.Command(CReach::kTreeCommand + QString("Delete"));
    QTest::keyClick(tree, Qt::Key_Delete);
    return true;
}

// ---- Profiles ----------------------------------------------------------------------------------------------

// The stimulator window's profile pane: load the profile (the file dialog is answered with it), run it; Escape
// on the blank screen between ratings brings the experimenter's choice.
bool CExplorer::RunRatingsProfile()
{
    const QString profile = "ratings.prf";
    // The board's stimulator holds a control routine; the NI box's own has none while the pulse window holds the
    // box's one output.
    CProfileChild* pane = nullptr;
    for (QWidget* window : Windows())
        if (window->windowTitle().startsWith("Stimulator "))
            pane = window->findChild<CProfileChild*>();
    if (!pane || !pane->isVisible())
        return OpenToolNamed("Stimulator");
    if (pane->GetRunner().IsRunInProgress())
        return false;
    // Run it when the pane holds it as saved; else load it (again): the user may have loaded another profile or
    // typed into this one meanwhile.
    const QString title = pane->window()->windowTitle();
    if (title.contains(profile) && !title.contains("(modified)"))
        return ClickProfileButton(pane, "Run\nAll");
    // The goals' profile is written again first: the random typing into the editor, saved over it, would leave
    // no rating to reach.
    WriteRatingsProfile(m_options.folder);
    m_wantedFile = profile;
    return ClickProfileButton(pane, "Load...");
}

// The blank screen shows only between two ratings of a run: the experimenter's Escape on it is taken when it
// comes, even while the user watches the run.
bool CExplorer::EscapeTheBlankScreen()
{
    QWidget* blank = m_reach.IsReached("Select Profile Action") ? nullptr : Visible<CBlankScreen>();
    if (!blank)
        return false;
    Log("goal: Escape on the blank screen");
    Watch(0);
    QTest::keyClick(blank, Qt::Key_Escape);
    return true;
}

void CExplorer::Watch(qint64 ms, CProfileChild* run)
{
    m_watchStart = m_clock.elapsed();
    m_watchUntil = m_watchStart + ms;
    m_bWatchingRun = run != nullptr;
    m_bWatchedRunSeen = false;
    m_watchedRun = run;
}

// A watched run may take a moment to start (the board reports it): the watch ends once it has run and stopped,
// or when it has not started soon after the click (the control routine was held elsewhere, say).
bool CExplorer::Watching()
{
    if (m_clock.elapsed() >= m_watchUntil)
        return false;
    if (!m_bWatchingRun)
        return true;
    const bool running = m_watchedRun && m_watchedRun->GetRunner().IsRunInProgress();
    m_bWatchedRunSeen = m_bWatchedRunSeen || running;
    return running || (!m_bWatchedRunSeen && m_watchedRun && m_clock.elapsed() - m_watchStart < kRunStartMs);
}

// While the user watches a run, the subject rates. The blank screen covers only the rest of a rating's time after
// the subject gave it (a rating that times out hands over to the next module at once): the subject rates at once
// while the experimenter still waits for the blank screen, else leaves the rating to time out.
void CExplorer::WatchTheRun()
{
    if (m_reach.IsReached("Select Profile Action"))
        return;
    if (auto* rating = Visible<CRateDlg>())
        RateAtOnce(*rating);
}

// A click on a button rating, then Yes to "Is this your rating?"; the other kinds of rating take no notice of it.
void CExplorer::RateAtOnce(CRateDlg& rating)
{
    if (CYesNoDlg* confirm = rating.GetConfirmationPanel(); confirm && rating.GetState() == CRateDlg::kAsking)
    {
        Log("subject: Yes to the rating");
        QTest::mouseClick(confirm->GetYesButton(), Qt::LeftButton);
    }
    else if (rating.GetState() == CRateDlg::kRating && m_rated != &rating)
    {
        Log("subject: rates with a click");
        m_rated = &rating;
        QTest::mouseClick(&rating, Qt::LeftButton, {}, rating.rect().center());
    }
}

bool CExplorer::ClickProfileButton(CProfileChild* pane, const QString& text)
{
    for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible() && button->isEnabled())
        {
            Log("goal: profile: " + QString(text).replace('\n', ' ') + " in " + Describe(pane));
            // After Run All the user watches the run until the blank screen comes.
            if (text == "Run\nAll")
                Watch(kWatchRatingsMs, pane);
            button->click();
            return true;
        }
    return false;
}

bool CExplorer::BuildPulseTrain()
{
    CProfileChild* pane = Visible<CProfileChild>();
    if (!pane)
        return OpenToolNamed("Stimulator");
    auto* text = pane->findChild<QTextEdit*>();
    if (!text || !text->isVisible())
        return false;
    QWidget* viewport = text->viewport();
    const QPoint at = viewport->rect().center();
    Log("goal: context menu of the profile text");
    m_wantedCommand = "Build a Pulse Train...";
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return true;
}

// ---- Files -------------------------------------------------------------------------------------------------

bool CExplorer::NameByLab()
{
    m_wantLabName = true;
    return TriggerFileCommand(kFileSaveAsCommand);
}

bool CExplorer::SaveAsWithBrowser()
{
    if (Visible<CV7BrowserDlg>())
        return TriggerFileCommand(kFileSaveAsCommand);
    QPointer<CV7TreeView> tree = AnyTree();
    if (!tree)
        return false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->childCount() == 0 && (*it)->parent())
        {
            tree->setCurrentItem(*it);
            Log("goal: browse \"" + (*it)->text(0) + "\"");
            tree->OnCommand(ID_NODE_BROWSE);
            return true;
        }
    return false;
}

bool CExplorer::ExitBeforeTheEnd()
{
    if (m_clock.elapsed() < static_cast<qint64>(m_options.seconds * 1000.0 * kExitFromFraction))
        return false;
    QAction* exit = MainFrame() ? MainFrame()->findChild<QAction*>(kFileExit) : nullptr;
    if (!exit)
        return false;
    // The live document asks before it closes: the user thinks better of it.
    m_options.boxes->CancelNextQuestion();
    Log("goal: File > Exit before the end, then Cancel");
    m_reach.Situation("File > Exit before the end");
    exit->trigger();
    return true;
}

// ---- The pulse window ----------------------------------------------------------------------------------------

// The pulse window's definition tracks the storing thread's event stream ("Select Stream..." in its settings),
// and the user starts it.
bool CExplorer::TrackEvents()
{
    auto* window = Visible<CPulseTrainStimDlg>();
    if (!window)
        return OpenToolNamed("Pulses");
    auto* settings = Visible<CPulseTrainDefDlg>();
    if (!settings)
    {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->text() == "Stim Def Settings" && button->isEnabled())
            {
                Log("goal: Stim Def Settings");
                button->click();
                return true;
            }
        return false;
    }
    const QString tracked = QString("Track ") + CLiveStorer::kEventStream;
    for (QComboBox* source : settings->findChildren<QComboBox*>())
    {
        if (source->findText("Select Stream...") < 0)
            continue;
        if (source->currentText() == tracked)
            return RepeatShownDefinition(*settings) || ProgressToNext(window) || StartPulses(window, *settings);
        Log("goal: tracking source \"Select Stream...\"");
        m_wantedStream = CLiveStorer::kEventStream;
        source->setCurrentIndex(source->count() - 1);
        emit source->activated(source->count() - 1);
        return true;
    }
    return false;
}

// Tracking steps the definition that comes next: the shown one repeats (its "Repetitions") ...
bool CExplorer::RepeatShownDefinition(QWidget& settings)
{
    auto* repetitions = settings.findChild<CCWNumEdit*>(platform::ControlName(IDC_PTD_ITERATIONS));
    if (!repetitions || repetitions->GetValue() >= kTrackingRepetitions)
        return false;
    Log(QString("goal: %1 repetitions of the shown definition").arg(kTrackingRepetitions));
    repetitions->SetValue(kTrackingRepetitions);
    return true;
}

// ... in the progression mode, which queues the next definition.
bool CExplorer::ProgressToNext(CPulseTrainStimDlg* window)
{
    for (QRadioButton* mode : window->findChildren<QRadioButton*>())
        if (mode->text() == "Progress to next stimulus" && !mode->isChecked() && mode->isEnabled())
        {
            Log("goal: click \"Progress to next stimulus\"");
            mode->click();
            return true;
        }
    return false;
}

// The definition the settings show, started; the user watches a block or two, so that tracking counts the events.
bool CExplorer::StartPulses(CPulseTrainStimDlg* window, const QWidget& settings)
{
    const auto* shown = settings.findChild<CCWNumEdit*>(platform::ControlName(IDC_PTD_SELECTOR));
    const QString caption = QString::number(shown ? static_cast<int>(shown->GetValue()) : 1);
    for (auto* button : window->findChildren<CCWButton*>())
        if (button->GetOffCaption() == caption && button->isEnabled())
        {
            Log("goal: start definition " + caption + " tracking " + CLiveStorer::kEventStream);
            m_reach.Situation("the pulse window tracking an event stream");
            Watch(kWatchPulsesMs);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    return false;
}

// In the stream chooser: the wanted stream ticked, then OK.
bool CExplorer::ChooseWantedStream(CSelectStreams* chooser)
{
    QTreeWidget* tree = chooser->GetTree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == m_wantedStream && (*it)->parent() && (*it)->parent()->text(0) == CLiveStorer::kFolder)
        {
            Log("goal: tick \"" + m_wantedStream + "\" and OK");
            (*it)->setCheckState(0, Qt::Checked);
            m_wantedStream.clear();
            chooser->accept();
            return true;
        }
    m_wantedStream.clear();
    return false;
}
