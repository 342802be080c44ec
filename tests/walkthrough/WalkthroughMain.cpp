// Takes the README's walk-through pictures: the whole program (as kivex runs it) on a new user's folders and the
// simulated rig, driven step by step as the walk-through tells the user, each picture taken with QWidget::grab.
//   kivex_walkthrough <folder for the pictures>
// It fails (exit code 1, naming the step) when a step does not come about within its time.
#include "KivexRun.h"

#include "app_core/KivexApp.h"
#include "app_core/ToolIdentity.h"
#include "browser/BrowserMessages.h"
#include "browser/V7BrowserDlg.h"
#include "browser/V7TreeView.h"
#include "devices/DapRoutineParams.h"
#include "discrimination/CreateLatencyTrackDlg.h"
#include "modules/rating/RateDlg.h"
#include "modules/rating/YesNoDlg.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "shell/MainFrame.h"
#include "stimulators/PulseTrainStimDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kPollMs = 100;
constexpr int kStepTimeoutMs = 30000;

// What the walk-through's preferences steps set (and the restart after them applies): the DAP board with one
// discriminator routine on its first input, and a stimulator on the NI box's first output. The rating step's
// profile and scale are set up as that step tells the user to make them in the stimulator's window.
void ConfigureRig()
{
    CKivexApp app;
    app.WriteSettingInt("GENERAL", "UseDap", 1);
    CDapRoutineParams discriminator;
    discriminator.m_nType = static_cast<int>(DapRoutineType::Discriminator);
    discriminator.m_nChannel = 0;
    SaveDAPRoutineConfigs({discriminator});

    app.WriteSettingInt("GENERAL", "UseNIDAQ", 1);
    CToolIdentity stimulator;
    stimulator.m_strName = "Stim 1";
    stimulator.m_nToolType = static_cast<int>(ToolType::GenericStimulator);
    stimulator.m_nHostDevice = 2; // the NI box
    stimulator.m_nIndex = 0;
    // The pulse stimulator as the last step sets it up: its I/O settings, a sweep of 500 ms, and definition 1 a
    // square pulse every second, 20 times.
    CToolIdentity pulses;
    pulses.m_strName = "Pulse 1";
    pulses.m_nToolType = static_cast<int>(ToolType::PulseStimulator);
    pulses.m_nHostDevice = 2;
    pulses.m_nIndex = 1;
    SaveToolList({stimulator, pulses});
    app.WriteSettingString(stimulator.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(pulses.GetKey(), "CtrlPort", "Analog Output 1 (buffered)");
    app.WriteSettingString(pulses.GetKey(), "AnalogInput", "Analog Input 1 (buffered)");
    app.WriteSettingDouble(pulses.GetKey(), "SampleRate", 10000);
    app.WriteSettingInt(pulses.GetKey(), "MPType0", 100);
    app.WriteSettingDouble(pulses.GetKey(), "Sweep", 500);
    app.WriteSettingDouble(pulses.GetKey(), "TotDur0", 1.0);
    app.WriteSettingInt(pulses.GetKey(), "Repetitions0", 20);
    app.WriteSettingInt(pulses.GetKey(), "NextStimDef0", -1);
    app.WriteSettingInt(pulses.GetKey(), "ProgStim", 1);
    app.WriteSettingString(stimulator.GetKey(), "ProfileText", R"(ButtonSample(0, "Pain", "", "", "Pain", ""))");
    // The scale as the scale editor saves a new one: its colours, no marks.
    const std::filesystem::path scales = std::filesystem::path(app.GetInstallFolder()) / "VAS";
    std::filesystem::create_directories(scales);
    std::ofstream(scales / "Pain.vas") << "[COLOR_SETTINGS]\n255\n16711680\n16777215\n";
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

    // scale < 1 shrinks a window that fills the screen to a picture of a readable size.
    void Picture(QWidget* window, const char* name, double scale = 1.0)
    {
        const std::filesystem::path file = m_pictures / name;
        if (!window)
            Fail("no window for " + file.string());
        QPixmap picture = window->grab();
        if (scale < 1.0)
            picture = picture.scaledToWidth(static_cast<int>(picture.width() * scale), Qt::SmoothTransformation);
        if (!picture.save(QString::fromStdString(file.string())))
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

// Clicks at a point of the screen as the system delivers a click, so that a grab of the pointer decides who gets it.
// The pointer is moved there first, and the click comes on a later call, once the pointer is there; true then.
bool ClickOnScreen(QWidget* window, QPoint global)
{
    if (QCursor::pos() != global)
    {
        QCursor::setPos(global);
        return false;
    }
    QTest::mouseMove(window->windowHandle(), window->mapFromGlobal(global));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(global));
    return true;
}

// The browser whose title holds the given part.
CV7BrowserDlg* BrowserOf(const QString& part)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* browser = dynamic_cast<CV7BrowserDlg*>(w); browser && browser->isVisible() &&
                                                             browser->windowTitle().contains(part))
            return browser;
    return nullptr;
}

CPulseTrainStimDlg* PulseWindow() { return dynamic_cast<CPulseTrainStimDlg*>(TopLevel("CPulseTrainStimDlg")); }

CRateDlg* RatingWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* rating = dynamic_cast<CRateDlg*>(w); rating && rating->isVisible())
            return rating;
    return nullptr;
}

// Rates 75 on the rating window's scale; true once it asks to confirm.
bool Rate()
{
    CRateDlg* rating = RatingWindow();
    if (!rating)
        return false;
    if (!rating->GetConfirmationPanel())
    {
        const QRect slot = rating->GetSlotRect(0);
        ClickOnScreen(rating, rating->mapToGlobal(QPoint(slot.center().x(), slot.top() + slot.height() / 4)));
    }
    return rating->GetConfirmationPanel() != nullptr;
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

CCreateLatencyTrackDlg* LatencyTracksOf(CV7BrowserDlg* browser)
{
    return browser ? dynamic_cast<CCreateLatencyTrackDlg*>(browser->GetLatencyTracks()) : nullptr;
}

// The two fibres' latency tracks, made by Auto-create. The later fibre slows by almost 3 ms per pulse at first,
// more than the 1.5 ms / stimulus the search allows a new user: "Max Latency Shift" goes up to 3.
void AddTrackSteps(CWalkthrough& walk)
{
    walk.Add("Create Latency Tracks...", [] {
        CV7BrowserDlg* browser = BrowserOf("All Responses");
        // What the waterfall's context menu entry does.
        if (browser && !LatencyTracksOf(browser))
            browser->OnCommand(ID_CREATE_LATENCY_TRACKS);
        return LatencyTracksOf(browser) != nullptr;
    });
    walk.Add("2 new latency tracks, Max Latency Shift 3", [] {
        CCreateLatencyTrackDlg* tracks = LatencyTracksOf(BrowserOf("All Responses"));
        if (!tracks)
            return false;
        platform::FindControl<CCWNumEdit>(tracks, CCreateLatencyTrackDlg::IDC_TRACKS)->SetValue(2);
        platform::FindControl<CCWNumEdit>(tracks, CCreateLatencyTrackDlg::IDC_MAX_SHIFT)->SetValue(3);
        return true;
    });
    walk.Add("Auto-create", [] { return ClickButton(LatencyTracksOf(BrowserOf("All Responses")), "Auto-create"); });
    walk.Add("tracks drawn", After(3000));
}

// Stimulating with the pulse stimulator, and the responses stacked in the waterfall.
void AddPulseSteps(CWalkthrough& walk)
{
    walk.Add("close Stim 1", [] {
        QWidget* stimulator = TopLevel("CDAPStimulator");
        if (stimulator)
            stimulator->close();
        return stimulator != nullptr;
    });
    walk.Add("Tools > Pulse 1", [] { return ChooseTool("Pulse 1"); });
    walk.Add("press 1", [] {
        CPulseTrainStimDlg* pulses = PulseWindow();
        if (pulses)
            QTest::mouseClick(pulses->DefinitionButton(0), Qt::LeftButton);
        return pulses != nullptr;
    });
    walk.Add("the run ended", [] {
        CPulseTrainStimDlg* pulses = PulseWindow();
        return pulses && !pulses->Controller().IsRunning();
    });
    walk.Add("browse the responses", [] { return DoubleClickInTree("All Responses"); });
    walk.Add("the responses' browser", [] {
        CV7BrowserDlg* browser = BrowserOf("All Responses");
        if (browser)
            browser->setGeometry(80, 80, 1100, 750);
        return browser != nullptr;
    });
    walk.Add("the waterfall of the responses",
             [] { return ChooseInList(BrowserOf("All Responses"), "Open/Close Waterfall", "All Responses"); });
    walk.Add("Show All", [] { return ClickButton(BrowserOf("All Responses"), "Show All"); });
    walk.Add("the responses stacked", [] { return ChooseInList(BrowserOf("All Responses"), "Autoselect", "Waterfall"); });
    walk.Add("responses drawn", After(3000));
    AddTrackSteps(walk);
    walk.Add("picture of the responses' waterfall", [&walk] {
        walk.Picture(BrowserOf("All Responses"), "walkthrough-waterfall.png");
        return true;
    });
}

// The walk-through's steps (the preferences they set are set before the program starts).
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
    walk.Add("Tools > Stim 1", [] { return ChooseTool("Stim 1"); });
    walk.Add("Run All", [] { return ClickButton(TopLevel("CDAPStimulator"), "Run\nAll"); });
    walk.Add("rated", Rate);
    walk.Add("picture of the rating", [&walk] {
        walk.Picture(RatingWindow(), "walkthrough-rating.png", 0.5);
        return true;
    });
    walk.Add("Yes", [] {
        CRateDlg* rating = RatingWindow();
        if (!rating || !rating->GetConfirmationPanel())
            return false;
        QWidget* yes = rating->GetConfirmationPanel()->GetYesButton();
        return ClickOnScreen(rating, yes->mapToGlobal(yes->rect().center()));
    });
    walk.Add("the rating stored", [] { return RatingWindow() == nullptr; });
    AddPulseSteps(walk);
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
