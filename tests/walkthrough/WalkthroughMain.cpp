// Takes the README's walk-through pictures: the whole program (as kivex runs it) on a new user's folders and the
// simulated rig, driven step by step as the walk-through tells the user, each picture taken with QWidget::grab.
//   kivex_walkthrough <folder for the pictures>
// It fails (exit code 1, naming the step) when a step does not come about within its time.
#include "KivexRun.h"

#include "app_core/KivexApp.h"
#include "browser/V7TreeView.h"
#include "devices/DapRoutineParams.h"
#include "shell/MainFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kPollMs = 100;
constexpr int kStepTimeoutMs = 30000;

// What the walk-through's preferences step sets (and the restart after it applies): the DAP board with one
// discriminator routine on its first input.
void ConfigureRig()
{
    CKivexApp app;
    app.WriteSettingInt("GENERAL", "UseDap", 1);
    CDapRoutineParams discriminator;
    discriminator.m_nType = static_cast<int>(DapRoutineType::Discriminator);
    discriminator.m_nChannel = 0;
    SaveDAPRoutineConfigs({discriminator});
}

QWidget* TopLevel(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className))
            return w;
    return nullptr;
}

// The walk-through as steps, each polled until it is done; a step that is not done in time fails the run.
class CWalkthrough
{
public:
    struct Step
    {
        std::string what;
        std::function<bool()> done;
    };

    explicit CWalkthrough(std::filesystem::path pictures) : m_pictures(std::move(pictures)) {}

    void Add(std::string what, std::function<bool()> done) { m_steps.push_back({std::move(what), std::move(done)}); }

    void Start()
    {
        QTimer::singleShot(kPollMs, [this] { Poll(); });
    }

    void Picture(QWidget* window, const char* name)
    {
        const std::filesystem::path file = m_pictures / name;
        if (!window || !window->grab().save(QString::fromStdString(file.string())))
            Fail("no picture " + file.string());
        std::printf("picture %s\n", file.c_str());
    }

private:
    void Poll()
    {
        if (m_next == m_steps.size())
        {
            QApplication::exit(0);
            return;
        }
        if (m_steps[m_next].done())
        {
            std::printf("done: %s\n", m_steps[m_next].what.c_str());
            ++m_next;
            m_waitedMs = 0;
        }
        else if ((m_waitedMs += kPollMs) > kStepTimeoutMs)
        {
            // What the screen showed, to see why.
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    w->grab().save(
                        QString::fromStdString((m_pictures / ("failed-" + std::to_string(++n) + ".png")).string()));
            Fail("step not done in time: " + m_steps[m_next].what);
        }
        QTimer::singleShot(kPollMs, [this] { Poll(); });
    }

    [[noreturn]] static void Fail(const std::string& why)
    {
        std::fprintf(stderr, "kivex_walkthrough: %s\n", why.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::filesystem::path m_pictures;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_waitedMs = 0;
};

// Chooses the Tools menu's entry whose text holds the given part, as the user does.
bool ChooseTool(const QString& part)
{
    auto* frame = qobject_cast<CMainFrame*>(TopLevel("CMainFrame"));
    if (!frame)
        return false;
    QMenu* tools = frame->GetToolsMenu();
    emit tools->aboutToShow();
    for (QAction* action : tools->actions())
        if (action->text().contains(part) && action->isEnabled())
        {
            action->trigger();
            return true;
        }
    return false;
}

// Clicks the button (or check box) with the given text inside a window, with the mouse.
bool ClickButton(QWidget* window, const QString& text)
{
    if (!window)
        return false;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible() && button->isEnabled())
        {
            // A check box takes clicks on its box and text only: click near its left end.
            const QPoint at = button->inherits("QCheckBox") ? QPoint(8, button->height() / 2) : button->rect().center();
            QTest::mouseClick(button, Qt::LeftButton, {}, at);
            return true;
        }
    return false;
}

// Chooses an entry in the list (of a window) whose first entry is the given one.
bool ChooseInList(QWidget* window, const QString& first, const QString& entry)
{
    if (!window)
        return false;
    for (QComboBox* list : window->findChildren<QComboBox*>())
        if (list->itemText(0) == first && list->findText(entry) > 0)
        {
            list->setCurrentIndex(list->findText(entry));
            return true;
        }
    return false;
}

// Double-clicks the tree's entry of the given name, opening the tree down to it.
bool DoubleClickInTree(const QString& name)
{
    QWidget* frame = TopLevel("CMainFrame");
    QTreeWidget* tree = frame ? frame->findChild<CV7TreeView*>() : nullptr;
    if (!tree)
        return false;
    tree->expandAll();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
        {
            tree->scrollToItem(*it);
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
            return true;
        }
    return false;
}

// Waits the given time from the first call on; true once it has passed.
std::function<bool()> After(int ms)
{
    auto start = std::make_shared<qint64>(-1);
    return [start, ms] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (*start < 0)
            *start = now;
        return now - *start >= ms;
    };
}

// Steps 3 to 5 of the walk-through (the preferences of steps 1 and 2 are set before the program starts).
void AddSteps(CWalkthrough& walk)
{
    walk.Add("the main window", [] {
        QWidget* frame = TopLevel("CMainFrame");
        if (frame)
            frame->setGeometry(0, 0, 1000, 700);
        return frame != nullptr;
    });
    walk.Add("Tools > Discriminator 1", [] { return ChooseTool("Discriminator 1"); });
    walk.Add("Positive Crossing",
             [] { return ChooseInList(TopLevel("CDiscriminatorDlg"), "Disable", "Positive Crossing"); });
    walk.Add("File Storage On", [] { return ClickButton(TopLevel("CDiscriminatorDlg"), "File Storage On"); });
    walk.Add("spikes detected", After(8000));
    walk.Add("picture of the discriminator", [&walk] {
        walk.Picture(TopLevel("CDiscriminatorDlg"), "walkthrough-discriminator.png");
        return true;
    });
    walk.Add("browse the spikes", [] { return DoubleClickInTree("Discriminator 1"); });
    walk.Add("the browser", [] {
        QWidget* browser = TopLevel("CV7BrowserDlg");
        if (browser)
            browser->setGeometry(50, 50, 1100, 750);
        return browser != nullptr;
    });
    walk.Add("the waterfall of the spikes",
             [] { return ChooseInList(TopLevel("CV7BrowserDlg"), "Open/Close Waterfall", "Discriminator 1"); });
    walk.Add("the traces stacked", [] { return ChooseInList(TopLevel("CV7BrowserDlg"), "Autoselect", "Waterfall"); });
    walk.Add("browser drawn", After(3000));
    walk.Add("picture of the browser", [&walk] {
        walk.Picture(TopLevel("CV7BrowserDlg"), "walkthrough-browser.png");
        return true;
    });
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: kivex_walkthrough <folder for the pictures>\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ConfigureRig();
    // The program may change its working folder: the pictures go where the command line meant.
    CWalkthrough walk(std::filesystem::absolute(argv[1]));
    AddSteps(walk);
    char* programArgv[] = {argv[0], nullptr};
    return RunKivex(1, programArgv, [&walk] { walk.Start(); });
}
