/*
 * Drives the running program as a user at random would: a timer calls Step, which looks for
 * failures and then lets Act choose one action for whatever holds the input, a popup menu, a modal
 * dialog or the open windows. The random generator is seeded from the options, and what is about
 * to be done is generally logged first, so that a crash leaves its trigger near the end of the
 * log. An action may run a nested event loop; further steps then run inside it and answer the
 * dialog or menu, with m_depth counting the nesting. Once the time is up, End takes Act's place.
 */
#include "Explorer.h"

#include "ActionLog.h"
#include "RandomAnswers.h"
#include "app_core/KivexApp.h"
#include "browser/SelectStreams.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "modules/rating/RateDlg.h"
#include "platform/WindowMessages.h"
#include "profile/ProfileChild.h"
#include "run_data/V7Stream.h"
#include "shell/MainFrame.h"
#include "shell/prefs/PreferencesSheet.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <chrono>

namespace
{
// Commands the explorer leaves to its own end: the run ends with File > Exit.
const QStringList kReservedCommands = {CExplorer::kFileExit};
// The ids serve as object names too: FileCommand looks for the action whose object name is the id
// as text, such as "57600".
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
// Steps between actions: fast enough to find races, slow enough for timers and device threads to run between.
constexpr int kStepMs = 15;
// Nested event loops the explorer opens itself before it only unwinds them.
constexpr int kMaxDepth = 6;
// A dialog the explorer has driven for this many steps is answered.
constexpr int kMaxModalSteps = 12;
// Counted from the step that starts the ending. The failure text in Step speaks of a minute, so
// the two have to change together.
constexpr qint64 kEndGraceMs = 60000;

// Milliseconds of the steady clock, which a change of the system time does not move. Whoever
// compares the heartbeat with the present has to use the same clock.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The "Number" setting selects the entry to read: 7 gives the key "Assertion #07". A number
// without an entry gives an empty text.
std::string LastInternalError()
{
    char key[32];
    std::snprintf(key, sizeof key, "Assertion #%02d", KivexApp().GetSettingInt("Debug", "Number", 0));
    return KivexApp().GetSettingString("Debug", key, "");
}

// Goes by the first letter of the class name, so CV7TreeView counts as the program's own. A class
// without Q_OBJECT reports the name of its nearest base that has it; a plain subclass of QWidget
// therefore passes for one of Qt's.
bool IsStandardWidget(const QWidget* widget) { return QByteArray(widget->metaObject()->className()).startsWith('Q'); }

QPoint RandomPoint(CExplorer& explorer, const QWidget* widget)
{
    // The floor of 1 gives a widget without any size the point (0,0) instead of an empty range to
    // draw from. The braces below fix the order of the two draws, x before y, which a replay with
    // the same seed relies on.
    const int w = std::max(1, widget->width());
    const int h = std::max(1, widget->height());
    return {static_cast<int>(explorer.Random(w)), static_cast<int>(explorer.Random(h))};
}
} // namespace

// The generator is seeded from m_options because options has already been moved from; this needs
// m_options to be declared ahead of m_rng. The heartbeat pointer is written to right here, so it
// must be valid before the explorer is made.
CExplorer::CExplorer(Options options, CActionLog& log)
    : m_options(std::move(options)), m_log(log), m_rng(m_options.seed)
{
    m_clock.start();
    // The beat comes from the event loop, nested ones included. A handler that blocks without
    // running events leaves the value standing still, which is how a hang shows.
    auto* beat = new QTimer(this);
    connect(beat, &QTimer::timeout, this, [this] { *m_options.heartbeat = NowMs(); });
    beat->start(100);
    *m_options.heartbeat = NowMs();
    QTimer::singleShot(kStepMs, this, &CExplorer::Step);
}

void CExplorer::Log(const QString& action) { m_log.Add(action.toStdString()); }

// One turn of the explorer: the checks first, then at most one action. The checks also run behind
// a message box and in nested loops, where the action itself may be left out.
void CExplorer::Step()
{
    // The next step is a new timer, armed first: a timer does not fire again while its own handler still runs,
    // and this one may be running a dialog's or a menu's event loop for a long while.
    QTimer::singleShot(kStepMs, this, &CExplorer::Step);
    CheckUnlockedReads();
    CheckInternalErrors();
    m_reach.SeeWindows();
    WatchAutosave();
    if (!m_ending && m_clock.elapsed() > static_cast<qint64>(m_options.seconds * 1000.0))
    {
        m_ending = true;
        m_endStarted = m_clock.elapsed();
        m_options.boxes->AnswerDefaults();
        Log("time is up: closing the program");
    }
    // Tested ahead of the return for boxes and device waits, so that an ending stuck behind one of
    // them still fails instead of waiting forever.
    if (m_ending && m_clock.elapsed() - m_endStarted > kEndGraceMs)
    {
        m_options.fail("the program did not end within a minute of its time being up (File > Exit)");
        return;
    }
    // Behind a message box the user can only read it; while the program waits for a device, the user's input
    // waits too.
    if (m_options.boxes->IsBoxOpen() || platform::IsInsideWait())
        return;
    // A menu command that opens a modal dialog is still on the stack at depth 1 while the steps
    // that answer the dialog run at depth 2. Each level is taken off again when its action
    // returns.
    ++m_depth;
    if (m_ending)
        End();
    else
        Act();
    --m_depth;
}

// A window read live data without the store's lock while the storing thread ran: the last actions show where.
void CExplorer::CheckUnlockedReads()
{
    if (CV7Stream::UnlockedReads() == 0)
        return;
    m_options.fail("a read of live data outside the store's lock (CV7Stream::UnlockedReads), after the last action "
                   "below; the internal-error report: " +
                   LastInternalError());
}

// Looks at the program's report counter at most twice a second instead of at every step. A number
// that differs from the last one seen and is not 0 is a new report; a counter set back to 0 is
// only remembered.
void CExplorer::CheckInternalErrors()
{
    if (m_clock.elapsed() - m_lastErrorCheck < 500)
        return;
    m_lastErrorCheck = m_clock.elapsed();
    const int number = KivexApp().GetSettingInt("Debug", "Number", 0);
    if (number != m_lastErrorNumber && number != 0)
        m_options.fail("an internal-error report: " + LastInternalError());
    m_lastErrorNumber = number;
}

// Serves what holds the input first: a popup may stand over a dialog, and a modal dialog blocks
// the windows behind it. Only with neither of them open, and no run being watched, does the user
// turn to the ordinary windows.
void CExplorer::Act()
{
    if (QApplication::activePopupWidget())
    {
        ChooseInPopup();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget())
    {
        // During a watched run a rating window is left to WatchTheRun; any other modal window is
        // answered as usual.
        if (Watching() && dynamic_cast<CRateDlg*>(modal))
        {
            WatchTheRun();
            return;
        }
        // AnswerModal gives up on a dialog after kMaxModalSteps, so the count starts over when
        // another one comes to the front. A dialog that opens a second one and then returns also
        // starts again from zero.
        if (modal != m_modal)
        {
            m_modal = modal;
            m_modalSteps = 0;
        }
        AnswerModal(modal);
        return;
    }
    // Beyond kMaxDepth no new action starts. The popup and modal branches above come before this
    // test, so the loops already open still get their answers and can unwind.
    if (EscapeTheBlankScreen() || m_depth > kMaxDepth)
        return;
    if (Watching())
    {
        WatchTheRun();
        return;
    }
    // In the run's second half the user goes for what is still unreached at every other step, so that a slow
    // machine's fewer actions still reach every goal, one ordinary step after another.
    if (m_clock.elapsed() > static_cast<qint64>(m_options.seconds * 500.0) && Chance(50) && GoForUnreached())
        return;
    struct Choice
    {
        // The draw does not look at what an action returns: one that finds nothing to act on
        // simply uses up the step.
        int weight;
        bool (CExplorer::*action)();
    };
    // The weights add up to 64. With the 55 of the rest the draw runs over 119, so RunMenuCommand
    // gets 14 draws in 119.
    static const Choice choices[] = {
        {14, &CExplorer::RunMenuCommand}, {8, &CExplorer::OpenTool},    {4, &CExplorer::FileCommand},
        {14, &CExplorer::UseTree},        {5, &CExplorer::CloseWindow}, {5, &CExplorer::OpenContextMenu},
        {4, &CExplorer::Hover},           {2, &CExplorer::RunProfile},  {8, &CExplorer::GoForUnreached},
    };
    int total = 0;
    for (const Choice& c : choices)
        total += c.weight;
    // The rest: controls, graphs and keys of a random window.
    const int rest = 55;
    // Each entry passed takes its weight off the pick: 25 loses 14 and 8 and, as 3, falls to
    // FileCommand. A pick that gets through the whole table is left between 0 and 54 and decides
    // what follows.
    int pick = static_cast<int>(Random(total + rest));
    for (const Choice& c : choices)
    {
        if (pick < c.weight)
        {
            (this->*c.action)();
            return;
        }
        pick -= c.weight;
    }
    QWidget* window = AnyWindow();
    if (!window)
        return;
    // Of the 55, 30 go to a control, 13 to a drawn widget and 12 to a key.
    if (pick < 30)
        UseControl(window);
    else if (pick < 43)
    {
        const std::vector<QWidget*> graphs = Graphs();
        if (!graphs.empty())
            Gesture(graphs[Random(graphs.size())]);
    }
    else
        PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : window);
}

// ---- What the user does ------------------------------------------------------------------------------------

bool CExplorer::ChooseInPopup()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A popup that is no menu, such as the list of a combo box, can only be escaped here; a menu
    // is escaped now and then as well.
    if (!menu || Chance(15))
    {
        Log("Escape in the popup");
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        return true;
    }
    std::vector<QAction*> actions;
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator() &&
            !kReservedCommands.contains(action->objectName()))
            actions.push_back(action);
    // Without an entry to choose the menu has to be closed here, since every later step would find
    // it still open and come back to it.
    if (actions.empty())
    {
        menu->close();
        return false;
    }
    // A command of the tree's context menu, or of a menu it opened, is the tree's.
    const QObject* owner = menu;
    while (qobject_cast<const QMenu*>(owner))
        owner = owner->parent();
    // The prefix keeps a command of the tree apart from one with the same text in another menu, so
    // that reaching one does not count for the other.
    const QString prefix = qobject_cast<const CV7TreeView*>(owner) ? CReach::kTreeCommand : "";
    QAction* action = PreferredAction(actions, prefix);
    if (!action)
        action = actions[Random(actions.size())];
    Log("popup: choose \"" + action->text() + "\"");
    // An entry with a submenu only opens it, and a later step chooses in there. A real command is
    // noted before the key press, which may not return until the dialogs it opens have closed.
    if (!action->menu())
        m_reach.Command(prefix + action->text());
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

// The command the user is after in this menu, or mostly one not reached yet; else none.
QAction* CExplorer::PreferredAction(const std::vector<QAction*>& actions, const QString& prefix)
{
    // The first match uses up the wanted command. Without a match it stays set for a later menu,
    // such as a submenu opened from this one.
    for (QAction* action : actions)
        if (!m_wantedCommand.isEmpty() && action->text() == m_wantedCommand)
        {
            m_wantedCommand.clear();
            return action;
        }
    std::vector<QAction*> unreached;
    for (QAction* action : actions)
        if (m_reach.IsGoalCommand(prefix + action->text()))
            unreached.push_back(action);
    // Null in about three of ten cases even with unreached commands left; the caller then draws
    // from all the entries, so that commands already reached are repeated too.
    return unreached.empty() || Chance(30) ? nullptr : unreached[Random(unreached.size())];
}

// Takes one step in the modal window in front, usually from inside the event loop of that same
// window. Windows with a purpose of their own come first, then the limits that force a way out,
// then a random step. As long as the window stays open, the next step comes back here.
bool CExplorer::AnswerModal(QWidget* modal)
{
    ++m_modalSteps;
    if (auto* files = qobject_cast<QFileDialog*>(modal))
        return AnswerFileDialog(files);
    if (auto* chooser = qobject_cast<CSelectStreams*>(modal); chooser && !m_wantedStream.isEmpty())
        return ChooseWantedStream(chooser);
    // OK in the preferences starts the autosave period again (and the user may have changed it): the user looks
    // only until the first autosave has come.
    if (dynamic_cast<CPreferencesSheet*>(modal) && !m_reach.IsReached("an autosave"))
    {
        Log("cancel " + Describe(modal) + ": no autosave yet");
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    }
    auto* dialog = qobject_cast<QDialog*>(modal);
    // A progress dialog runs its own operation: mostly let it run, sometimes cancel it.
    if (qobject_cast<QProgressDialog*>(modal) && !Chance(5))
        return false;
    // The way out for the thirteenth step on the same dialog or for too many nested loops. It
    // calls reject() instead of sending the Escape key, which a control with the focus might use
    // up for itself.
    if (m_depth > kMaxDepth || m_modalSteps > kMaxModalSteps)
    {
        Log("answer " + Describe(modal) + ": Escape");
        if (dialog)
            dialog->reject();
        else
            modal->close();
        return true;
    }
    // Of 100 draws 60 use a control, 10 press a key, 15 cancel and 15 accept. A modal window that
    // is no QDialog has no accept(), so its last 15 cancel as well.
    const int pick = static_cast<int>(Random(100));
    if (pick < 60)
        return UseControl(modal);
    if (pick < 70)
        return PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : modal);
    if (pick < 85 || !dialog)
    {
        Log("cancel " + Describe(modal));
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    }
    Log("OK in " + Describe(modal));
    // The OK button is known by its object name "1". Clicking it runs the handlers connected to
    // the button; accept() is called only when no visible, enabled button has that name.
    if (auto* ok = modal->findChild<QAbstractButton*>("1"); ok && ok->isVisible() && ok->isEnabled())
        ok->click();
    else
        dialog->accept();
    return true;
}

// Triggers a command without showing its menu. Submenus are gathered into the same list, so a
// command deep in a submenu is as likely as one at the top.
bool CExplorer::RunMenuCommand()
{
    QWidget* frame = MainFrame();
    if (!frame)
        return false;
    std::vector<QAction*> commands;
    // A std::function, because the lambda has to call itself for the submenus.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        emit menu->aboutToShow(); // menus fill and enable their entries as they open
        for (QAction* action : menu->actions())
        {
            if (action->menu())
                collect(action->menu());
            else if (action->isVisible() && action->isEnabled() && !action->isSeparator() &&
                     !kReservedCommands.contains(action->objectName()))
                commands.push_back(action);
        }
    };
    for (QMenuBar* bar : frame->findChildren<QMenuBar*>())
        for (QAction* top : bar->actions())
            if (top->menu())
                collect(top->menu());
    if (commands.empty())
        return false;
    QAction* command = commands[Random(commands.size())];
    Log("menu: \"" + command->text() + "\" (" + command->objectName() + ")");
    // Noted before trigger(), which may return only after a dialog opened by the command has been
    // answered by nested steps.
    m_reach.Command(command->text());
    command->trigger();
    return true;
}

bool CExplorer::OpenTool()
{
    auto* frame = qobject_cast<CMainFrame*>(MainFrame());
    if (!frame)
        return false;
    QMenu* tools = frame->GetToolsMenu();
    emit tools->aboutToShow();
    std::vector<QAction*> entries;
    for (QAction* action : tools->actions())
    {
        // Only the entries above the first separator are drawn from.
        if (action->isSeparator())
            break;
        if (action->isVisible() && action->isEnabled())
            entries.push_back(action);
    }
    if (entries.empty())
        return false;
    QAction* entry = entries[Random(entries.size())];
    Log("tool: \"" + entry->text() + "\"");
    entry->trigger();
    return true;
}

bool CExplorer::FileCommand()
{
    QWidget* frame = MainFrame();
    if (!frame)
        return false;
    static const int commands[] = {kFileNew, kFileOpen, kFileSaveAsCommand};
    const int id = commands[Random(3)];
    // An action that is missing or disabled ends the step without anything logged or noted.
    QAction* action = frame->findChild<QAction*>(QString::number(id));
    if (!action || !action->isEnabled())
        return false;
    Log("file: \"" + action->text() + "\"");
    // Noted first, since a dialog opened by trigger() is answered by nested steps before trigger()
    // returns.
    NoteFileCommand(id, action->text());
    action->trigger();
    return true;
}

// Draws one usable widget below root and treats it according to its type; a widget of the
// program's own that fits no type gets a mouse gesture. The widget is held in a QPointer because a
// click, a key or a changed value may close its window: code that goes on after such a call tests
// it again. Returns false if there was nothing to act on.
bool CExplorer::UseControl(QWidget* root)
{
    const std::vector<QWidget*> widgets = Usable(root);
    if (widgets.empty())
        return false;
    QPointer<QWidget> widget = widgets[Random(widgets.size())];
    const QString what = Describe(widget);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
    {
        Log("click " + what);
        button->click();
    }
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
    {
        const QString text = RandomText();
        Log("type \"" + text + "\" into " + what);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Tab moves the focus on, which makes the line edit emit editingFinished. In the other
        // half of the cases the text stays in the field with the focus still there.
        if (widget && Chance(50))
            QTest::keyClick(edit, Qt::Key_Tab);
    }
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
    {
        if (combo->count() == 0)
            return false;
        const int index = static_cast<int>(Random(combo->count()));
        Log(QString("choose item %1 \"%2\" in ").arg(index).arg(combo->itemText(index)) + what);
        combo->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so handlers connected to it need this signal. The change of index may already have
        // deleted the combo box, hence the test.
        if (widget)
            emit combo->activated(index);
    }
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
    {
        // Random(21) - 10 gives -10 to 10; a draw of 0 leaves the value as it is.
        const int steps = static_cast<int>(Random(21)) - 10;
        Log(QString("step %1 in ").arg(steps) + what);
        spin->stepBy(steps);
    }
    else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
    {
        // The + 1 lets the maximum be reached: a slider from 5 to 15 draws 0 to 10 and so gets 5
        // to 15.
        const int value = slider->minimum() + static_cast<int>(Random(slider->maximum() - slider->minimum() + 1));
        Log(QString("move to %1 ").arg(value) + what);
        slider->setValue(value);
    }
    else if (auto* tabs = qobject_cast<QTabBar*>(widget))
    {
        const int index = static_cast<int>(Random(tabs->count()));
        Log(QString("tab %1 of ").arg(index) + what);
        tabs->setCurrentIndex(index);
    }
    else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
    {
        QAbstractItemModel* model = view->model();
        if (!model || model->rowCount() == 0)
            return false;
        // Without a parent index this reaches only top-level rows, in their first column.
        const QModelIndex index = model->index(static_cast<int>(Random(model->rowCount())), 0);
        Log(QString("select row %1 of ").arg(index.row()) + what);
        view->setCurrentIndex(index);
        if (widget && Chance(30))
        {
            Log("double-click it");
            // An item view receives its mouse events on the viewport, and visualRect() is in the
            // viewport's coordinates.
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        }
    }
    else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
    {
        Log("type into " + what);
        text->insertPlainText(RandomText() + "\n");
    }
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
    {
        Log("type into " + what);
        rich->insertPlainText(RandomText());
    }
    else
        return Gesture(widget);
    return true;
}

// Draws a visible tree, then one of its items, then something to do with it. The iterator goes
// through the whole tree, so items in collapsed branches are drawn too.
bool CExplorer::UseTree()
{
    std::vector<CV7TreeView*> trees;
    for (QWidget* window : Windows())
        for (CV7TreeView* tree : window->findChildren<CV7TreeView*>())
            if (tree->isVisible())
                trees.push_back(tree);
    if (trees.empty())
        return false;
    QPointer<CV7TreeView> tree = trees[Random(trees.size())];
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        items.push_back(*it);
    if (items.empty())
        return false;
    QTreeWidgetItem* item = items[Random(items.size())];
    const QString name = "\"" + item->text(0) + "\"";
    tree->setCurrentItem(item);
    // Scrolling also expands the item's parents. It has to come before visualItemRect(), which has
    // no place to give for an item inside a collapsed branch.
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    // The draw goes from 0 to 8 and both 7 and 8 fall to the default, so a plain click comes up
    // twice as often as each of the others.
    switch (Random(9))
    {
    case 0: Log("tree: select " + name); break;
    case 1:
        Log("tree: double-click " + name);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        break;
    case 2:
    {
        QTreeWidgetItem* target = items[Random(items.size())];
        Log("tree: drag " + name + " onto \"" + target->text(0) + "\"");
        // Goes to the tree's drop handling directly, without the mouse moves of a real drag. The
        // target comes from the same list, so it may be the item itself or one of its own
        // children.
        tree->DropItem(item, target);
        break;
    }
    case 3:
    {
        Log("tree: rename " + name);
        QTest::keyClick(tree, Qt::Key_F2);
        // F2 may open no editor for this item. Text is typed only if a line edit has the focus
        // afterwards; Return then takes the new name and Escape, in about one of five cases, drops
        // it.
        if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        {
            const QString text = RandomText();
            Log("tree: new name \"" + text + "\"");
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Chance(80) ? Qt::Key_Return : Qt::Key_Escape);
        }
        break;
    }
    case 4:
        Log("tree: Delete " + name);
        // The key does not pass through ChooseInPopup, where the tree's menu commands are noted,
        // so the command is noted here under the same prefix.
        m_reach.Command(CReach::kTreeCommand + QString("Delete"));
        QTest::keyClick(tree, Qt::Key_Delete);
        break;
    case 5:
    {
        static const Qt::Key keys[] = {Qt::Key_C, Qt::Key_V, Qt::Key_Z, Qt::Key_Y, Qt::Key_X};
        const Qt::Key key = keys[Random(5)];
        Log("tree: Ctrl+" + QKeySequence(key).toString() + " on " + name);
        QTest::keyClick(tree, key, Qt::ControlModifier);
        break;
    }
    case 6: RightPressInTree(tree, item); break;
    default:
        Log("tree: click " + name);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        break;
    }
    return true;
}

// Sends a click, a double-click, a turn of the wheel or a drag to the widget at random points
// inside it. The events are handled before the calls return, so any of them may delete the widget;
// the QPointer tells the drag to leave out what remains.
bool CExplorer::Gesture(QWidget* target)
{
    QPointer<QWidget> widget = target;
    const QPoint from = RandomPoint(*this, widget);
    const QPoint to = RandomPoint(*this, widget);
    // No modifier stands here twice, so half of the gestures come without one.
    static const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                                      Qt::ControlModifier};
    const Qt::KeyboardModifiers modifier = modifiers[Random(4)];
    const Qt::MouseButton button = Chance(80) ? Qt::LeftButton : Qt::RightButton;
    const QString where = QString(" on %1 (%2,%3)").arg(Describe(widget)).arg(from.x()).arg(from.y());
    // Both 3 and 4 fall to the default, so two of five gestures are drags.
    switch (Random(5))
    {
    case 0:
        Log(QString("click%1 button %2").arg(where).arg(button));
        QTest::mouseClick(widget, button, modifier, from);
        break;
    case 1:
        Log("double-click" + where);
        QTest::mouseDClick(widget, Qt::LeftButton, modifier, from);
        break;
    case 2:
    {
        Log(QString("wheel%1").arg(where));
        // Qt counts the wheel in eighths of a degree: 120 is the 15 degrees of one usual notch,
        // and its sign gives the direction.
        QWheelEvent wheel(from, widget->mapToGlobal(from), {}, {0, Chance(50) ? 120 : -120}, Qt::NoButton, modifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
        break;
    }
    default:
        Log(QString("drag%1 to (%2,%3) button %4").arg(where).arg(to.x()).arg(to.y()).arg(button));
        QTest::mousePress(widget, button, modifier, from);
        // The moves end at quarters of the way, the last one at the point of release: a drag from
        // x = 10 to 50 passes 20, 30, 40 and 50.
        for (int k = 1; k <= 4 && widget; ++k)
            QTest::mouseMove(widget, from + (to - from) * k / 4);
        if (widget)
            QTest::mouseRelease(widget, button, modifier, to);
        break;
    }
    return true;
}

// Act and AnswerModal pass the widget with the focus if there is one, since a real key would go
// there. The description is logged before the key is sent, because the widget may be gone
// afterwards.
bool CExplorer::PressKey(QWidget* target)
{
    struct Key
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    static const Key keys[] = {
        {Qt::Key_F2, {}},
        {Qt::Key_F3, {}},
        {Qt::Key_F4, {}},
        {Qt::Key_F5, {}},
        {Qt::Key_F6, {}},
        {Qt::Key_F7, {}},
        {Qt::Key_F8, {}},
        {Qt::Key_F9, {}},
        {Qt::Key_F10, {}},
        {Qt::Key_Delete, {}},
        {Qt::Key_Escape, {}},
        {Qt::Key_Return, {}},
        {Qt::Key_Z, Qt::ControlModifier},
        {Qt::Key_Y, Qt::ControlModifier},
        {Qt::Key_C, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_S, Qt::ControlModifier},
    };
    const Key& key = keys[Random(std::size(keys))];
    Log("key " + QKeySequence(key.key | key.modifiers).toString() + " to " + Describe(target));
    QTest::keyClick(target, key.key, key.modifiers);
    return true;
}

bool CExplorer::CloseWindow()
{
    std::vector<QWidget*> windows;
    QWidget* frame = MainFrame();
    // The main frame is left out, as closing it would start the program's end ahead of End.
    for (QWidget* window : Windows())
        if (window != frame)
            windows.push_back(window);
    // The windows inside the MDI area are not top-level widgets, so Windows() does not list them.
    if (auto* main = qobject_cast<CMainFrame*>(frame))
        for (QMdiSubWindow* child : main->GetMdiArea()->subWindowList())
            windows.push_back(child);
    if (windows.empty())
        return false;
    QWidget* window = windows[Random(windows.size())];
    Log("close " + Describe(window));
    // close() sends a close event, so the window may ask first, with nested steps answering, or
    // refuse and stay open.
    window->close();
    return true;
}

bool CExplorer::OpenContextMenu()
{
    // Our own drawn widgets, or any control of a window: Qt's own widgets bring their standard menus.
    QWidget* window = AnyWindow();
    // Graphs() gives the drawn widgets of all windows, Usable() the controls of the one window
    // drawn. Without a window the first is taken, and its empty list ends the step below.
    const std::vector<QWidget*> widgets = Chance(50) || !window ? Graphs() : Usable(window);
    if (widgets.empty())
        return false;
    QWidget* widget = widgets[Random(widgets.size())];
    // A scroll area (a list, a tree, a text) takes its mouse's menu request on its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        widget = area->viewport();
    const QPoint at = RandomPoint(*this, widget);
    Log(QString("context menu on %1 (%2,%3)").arg(Describe(widget)).arg(at.x()).arg(at.y()));
    QContextMenuEvent event(Chance(80) ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard, at,
                            widget->mapToGlobal(at));
    // The event is handled inside this call. A menu shown with exec() stays open in it while
    // nested steps choose an entry through ChooseInPopup.
    QApplication::sendEvent(widget, &event);
    return true;
}

bool CExplorer::Hover()
{
    QWidget* window = AnyWindow();
    const std::vector<QWidget*> widgets = Chance(60) || !window ? Graphs() : Usable(window);
    if (widgets.empty())
        return false;
    QPointer<QWidget> widget = widgets[Random(widgets.size())];
    QPoint at = RandomPoint(*this, widget);
    Log(QString("hover over %1 (%2,%3)").arg(Describe(widget)).arg(at.x()).arg(at.y()));
    // The pointer comes to rest there; the widget's pop-up (an element's text, a tool tip) shows on the way or
    // after the pause that the next steps make.
    for (int k = 0; k < 4 && widget; ++k)
    {
        // Each move shifts the point by -3 to 3 pixels in both directions, so it can end up
        // slightly outside the widget.
        at += QPoint(static_cast<int>(Random(7)) - 3, static_cast<int>(Random(7)) - 3);
        QTest::mouseMove(widget, at);
    }
    if (!widget)
        return true;
    // Qt sends this event itself only after the pointer has rested for a while; sending it here
    // brings the tool tip code into play at each hover whose widget is still there.
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return true;
}

// The profile pane of a stimulator window: load a profile (the dialog mostly offers the one with the rating
// modules) or run it, so that the subject's rating windows come up.
bool CExplorer::RunProfile()
{
    std::vector<CProfileChild*> panes;
    for (QWidget* window : Windows())
        for (CProfileChild* pane : window->findChildren<CProfileChild*>())
            if (pane->isVisible() && !pane->GetRunner().IsRunInProgress())
                panes.push_back(pane);
    if (panes.empty())
        return false;
    QPointer<CProfileChild> pane = panes[Random(panes.size())];
    // The button is found by its exact text, line break included, so a change of the label in the
    // pane has to be made here as well.
    const QString wanted = Chance(40) ? "Load..." : "Run\nAll";
    for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
        if (button->text() == wanted && button->isVisible() && button->isEnabled())
        {
            Log("profile: " + QString(wanted).replace('\n', ' ') + " in " + Describe(pane));
            // Loading opens a dialog that nested steps answer before click() returns, and the pane
            // may be closed meanwhile, hence the test of the pointer below.
            button->click();
            // The user watches the run start (the board reports each module's start) before doing anything
            // else, which would mostly stop it again; boxes and dialogs are still answered meanwhile.
            if (pane && pane->GetRunner().IsRunInProgress())
                Watch(kWatchRunMs);
            return true;
        }
    return false;
}

// ---- What is on the screen ----------------------------------------------------------------------------------

QWidget* CExplorer::MainFrame() const
{
    // Null if no main frame exists, for example once it has been deleted, so callers have to test
    // the result.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CMainFrame*>(widget))
            return widget;
    return nullptr;
}

std::vector<QWidget*> CExplorer::Windows() const
{
    std::vector<QWidget*> windows;
    // Menus and tool tips are top-level widgets for Qt as well. They are left out because an open
    // menu is served by its own branch in Act and a tool tip offers nothing to use.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !qobject_cast<QMenu*>(widget) && widget->windowType() != Qt::ToolTip)
            windows.push_back(widget);
    return windows;
}

// The visible MDI windows count beside the top-level ones: a main frame with three documents gives
// four entries, so a document is drawn more often than the frame. Null if nothing is visible.
QWidget* CExplorer::AnyWindow()
{
    std::vector<QWidget*> windows = Windows();
    if (auto* main = qobject_cast<CMainFrame*>(MainFrame()))
        for (QMdiSubWindow* child : main->GetMdiArea()->subWindowList())
            if (child->isVisible())
                windows.push_back(child);
    return windows.empty() ? nullptr : windows[Random(windows.size())];
}

std::vector<QWidget*> CExplorer::Usable(QWidget* root) const
{
    std::vector<QWidget*> widgets;
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        // isWindow() leaves out a dialog owned by root, but not the controls inside it, since
        // findChildren() goes through all descendants.
        if (!widget->isVisible() || !widget->isEnabled() || widget->isWindow())
            continue;
        // Qt's labels, frames and group boxes fall through this list, as there is nothing to
        // operate on them. A class of the program's own is kept whatever its base is.
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QTabBar*>(widget) ||
            qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
            qobject_cast<QTextEdit*>(widget) || !IsStandardWidget(widget))
            widgets.push_back(widget);
    }
    // The line edit inside a combo box or spin box is used through its owner.
    std::erase_if(widgets, [](QWidget* w) {
        return qobject_cast<QLineEdit*>(w) &&
               (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
    });
    return widgets;
}

std::vector<QWidget*> CExplorer::Graphs() const
{
    // Our own drawn widgets (graphs, strip charts, waterfalls, marks) are the ones Qt does not provide.
    std::vector<QWidget*> graphs;
    // A visible dialog owned by another window is listed by Windows() and searched again below its
    // owner, so its widgets can appear twice here. That only raises their chance of being drawn.
    for (QWidget* window : Windows())
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->isVisible() && widget->isEnabled() && !IsStandardWidget(widget) && widget->width() > 20 &&
                widget->height() > 20 && !qobject_cast<QDialog*>(widget) && !qobject_cast<QMdiSubWindow*>(widget))
                graphs.push_back(widget);
    return graphs;
}

QString CExplorer::RandomText()
{
    // Texts at the edges of what a field may parse: empty, negative, a decimal comma, an exponent,
    // a number beyond 32 bits, "nan", surrounding blanks, path separators and a letter outside
    // ASCII, for which the conversion below has to be from UTF-8.
    static const char* texts[] = {"",    "0",      "1",   "-1",      "2.5",        "1,5",    "100",
                                  "1e9", "-0.001", "abc", "Fibre 2", "  spaced  ", "a\\b/c", "99999999999",
                                  "nan", "0.0001", "10",  "Ä",       "x"};
    return QString::fromUtf8(texts[Random(std::size(texts))]);
}

QString CExplorer::OpenWindowsText() const
{
    QStringList open;
    for (QWidget* window : Windows())
        open += QString("%1 \"%2\"").arg(window->metaObject()->className(), window->windowTitle());
    return open.isEmpty() ? "no window" : open.join(", ");
}

// Names a widget for the log by class, object name, button text and window title: an OK button
// named "1" in a window "Setup" reads QPushButton#1 "OK" in "Setup". Null, which a cleared
// QPointer gives, is allowed and reads "(gone)".
QString CExplorer::Describe(const QWidget* widget) const
{
    if (!widget)
        return "(gone)";
    QString text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        text += "#" + widget->objectName();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        text += " \"" + button->text() + "\"";
    if (const QWidget* window = widget->window(); window && window != widget)
        text += " in \"" + window->windowTitle() + "\"";
    else if (!widget->windowTitle().isEmpty())
        text += " \"" + widget->windowTitle() + "\"";
    return text;
}
