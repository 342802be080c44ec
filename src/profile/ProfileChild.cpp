#include "profile/ProfileChild.h"

#include "app_core/KivexApp.h"
#include "devices/RoutineMessages.h"
#include "devices/SoftTriggerCtrl.h"
#include "modules/ModuleDlg.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWSlide.h"
#include "platform/qt/Controls.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/QtStrings.h"
#include "profile/PulseTrainBuilderDlg.h"
#include "res/ProfileResource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <array>
#include <chrono>
#include <thread>

using Kivex::Keyword;
using platform::ToQString;
using platform::WithId;

namespace
{
struct InsertCommand
{
    int command;
    Keyword keyword;
};
constexpr std::array<InsertCommand, 19> kInsertCommands{{{32784, Keyword::AutoSample},
                                                         {32785, Keyword::ButtonSample},
                                                         {33080, Keyword::Contact},
                                                         {32806, Keyword::Dramp},
                                                         {32803, Keyword::DTI},
                                                         {32802, Keyword::EnterData},
                                                         {32807, Keyword::Idle},
                                                         {33073, Keyword::FileStorage},
                                                         {32840, Keyword::MessageBox},
                                                         {33078, Keyword::MultiButtonSample},
                                                         {32805, Keyword::Plateau},
                                                         {32841, Keyword::TriggerOut},
                                                         {32912, Keyword::SetCompressor},
                                                         {32913, Keyword::Sine},
                                                         {32809, Keyword::SRamp},
                                                         {32832, Keyword::StimOff},
                                                         {33068, Keyword::ThreshTrack},
                                                         {33087, Keyword::TTL},
                                                         {32804, Keyword::Wait}}};
const char* const kTemplateCaptions[] = {
    "AutoSample...", "ButtonSample... ", "Contact...",       "DRamp...",      "DTI...",
    "EnterData...",  "Idle...",          "FileStorage...",   "MessageBox...", "MultiButtonSample...",
    "Plateau...",    "SendTrigger...",   "SetCompressor...", "Sine...",       "SRamp...",
    "Stimoff...",    "ThreshTrack...",   "TTL...",           "Wait..."};

constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
} // namespace

int InsertCommandOf(Keyword keyword)
{
    for (const InsertCommand& c : kInsertCommands)
        if (c.keyword == keyword)
            return c.command;
    return 0;
}

int KeywordOfInsertCommand(int command)
{
    for (const InsertCommand& c : kInsertCommands)
        if (c.command == command)
            return static_cast<int>(c.keyword);
    return -1;
}

double CApplicationRunClock::Now() { return KivexApp().GetAbsoluteTime(); }

void CApplicationRunClock::Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    platform::PumpMessages();
}

CProfileChild::CProfileChild(const CToolIdentity& identity, HWND parentWindow, ProfileRunServices services,
                             QWidget* parent)
    : QWidget(parent), m_identity(identity), m_hParent(parentWindow), m_hWnd(platform::RegisterWindow(this)),
      m_editor(*this), m_runner(m_editor, *this, identity, [&] {
          services.clock = &m_clock;
          return services;
      }())
{
    setObjectName(platform::ControlName(IDD_PROFILE_CHILD));
    m_runner.SetOwner(m_hWnd);
    MakeControls();
}

CProfileChild::~CProfileChild()
{
    m_timer->stop();
    platform::UnregisterWindow(m_hWnd);
}

void CProfileChild::MakeControls()
{
    auto* grid = new QGridLayout(this);
    m_text = WithId(new QTextEdit(this), IDC_PROFILE_TEXT);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(9.5);
    m_text->setFont(font);
    m_text->setContextMenuPolicy(Qt::NoContextMenu);
    m_text->installEventFilter(this);
    m_text->viewport()->installEventFilter(this);
    grid->addWidget(m_text, 0, 0, 1, 4);

    m_runAll = WithId(new QPushButton("Run\nAll", this), IDC_RUN_ALL);
    m_runSelection = WithId(new QPushButton("Run\nSelection", this), IDC_RUN_SELECTION);
    m_runFromCursor = WithId(new QPushButton("Run from Cursor", this), IDC_RUN_FROM_CURSOR);
    m_stopSaveAs = WithId(new QPushButton("Save As...", this), IDC_STOP_SAVE_AS);
    m_nextLoad = WithId(new QPushButton("Load...", this), IDC_NEXT_LOAD);
    m_idleSave = WithId(new CCWButton(this), IDC_IDLE_SAVE);
    m_idleColor = m_idleSave->GetOffColor();
    int column = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_runAll, m_runSelection, m_runFromCursor})
        grid->addWidget(w, 1, column++);
    grid->addWidget(m_stopSaveAs, 2, 0);
    grid->addWidget(m_nextLoad, 2, 1);
    grid->addWidget(m_idleSave, 2, 2);

    auto* triggering = new QGroupBox("Triggering", this);
    auto* tgrid = new QGridLayout(triggering);
    m_triggerInput = WithId(new CSoftTriggerCtrl(triggering), IDC_TRIGGER_INPUT);
    m_triggerAction = WithId(new QComboBox(triggering), IDC_TRIGGER_ACTION);
    m_synchronize = WithId(new QCheckBox("Synchronize Run Starts", triggering), IDC_SYNCHRONIZE);
    tgrid->addWidget(new QLabel("Input", triggering), 0, 0);
    tgrid->addWidget(m_triggerInput, 0, 1);
    tgrid->addWidget(new QLabel("Action", triggering), 1, 0);
    tgrid->addWidget(m_triggerAction, 1, 1);
    tgrid->addWidget(m_synchronize, 2, 0, 1, 2);
    grid->addWidget(triggering, 3, 0, 1, 2);

    auto* time = new QGroupBox("Time", this);
    auto* timeGrid = new QGridLayout(time);
    m_remaining = WithId(new QLabel(time), IDC_TIME_REMAINING);
    m_elapsed = WithId(new QLabel(time), IDC_TIME_ELAPSED);
    m_idle = WithId(new QLabel(time), IDC_TIME_IDLE);
    timeGrid->addWidget(new QLabel("Remaining: ", time), 0, 0);
    timeGrid->addWidget(m_remaining, 0, 1);
    timeGrid->addWidget(new QLabel("Elapsed:", time), 1, 0);
    timeGrid->addWidget(m_elapsed, 1, 1);
    timeGrid->addWidget(new QLabel("Idle:", time), 2, 0);
    timeGrid->addWidget(m_idle, 2, 1);
    grid->addWidget(time, 3, 2, 1, 2);

    m_restart = WithId(new QCheckBox("Restart profile after last module", this), IDC_RESTART);
    grid->addWidget(m_restart, 4, 0, 1, 3);
    m_volume = WithId(new CCWSlide(Qt::Horizontal, this), IDC_VOLUME);
    m_volume->SetRange(-5000.0, 0.0);
    grid->addWidget(new QLabel("Volume", this), 5, 0);
    grid->addWidget(m_volume, 5, 1, 1, 3);

    for (const TriggerAction& action : kTriggerActions)
        m_triggerAction->addItem(action.label, action.code);
    m_triggerInput->SetNotifyWindow(m_hWnd);
    m_triggerInput->FillList();
    m_triggerInput->ClearPending();
    m_timer = new QTimer(this);
    m_timer->setInterval(200);

    connect(m_timer, &QTimer::timeout, this, [this] { m_runner.OnTimer(); });
    connect(m_runAll, &QPushButton::clicked, this, [this] { m_runner.RunAll(); });
    connect(m_runSelection, &QPushButton::clicked, this, [this] { m_runner.RunSelection(); });
    connect(m_runFromCursor, &QPushButton::clicked, this, [this] { m_runner.RunFromCursor(); });
    connect(m_stopSaveAs, &QPushButton::clicked, this, &CProfileChild::OnStopSaveAs);
    connect(m_nextLoad, &QPushButton::clicked, this, &CProfileChild::OnNextLoad);
    connect(m_idleSave, &CCWButton::Click, this, &CProfileChild::OnIdleSave);
    connect(m_restart, &QCheckBox::clicked, this, &CProfileChild::OnRestartClicked);
    connect(m_volume, &CCWSlide::PointerValueChanged, this,
            [this](int, double value) { m_runner.SetVolume(static_cast<int>(value)); });
    connect(m_synchronize, &QCheckBox::toggled, this, [this](bool on) { m_runner.SetSynchronize(on); });
    connect(m_triggerInput, &CSoftTriggerCtrl::triggerChanged, this, &CProfileChild::SendTriggerSetting);
    connect(m_triggerAction, &QComboBox::activated, this, &CProfileChild::SendTriggerSetting);
    ApplyIdleButtonLook();
    UpdateDisplay();
}

void CProfileChild::UpdateDisplay()
{
    const bool running = m_runner.IsRunInProgress();
    for (QPushButton* button : {m_runAll, m_runSelection, m_runFromCursor})
        button->setEnabled(!running);
    m_stopSaveAs->setText(running ? "Stop" : "Save As...");
    m_nextLoad->setText(running ? "Next" : "Load...");
    ApplyIdleButtonLook();
    const QString text = ToQString(m_editor.GetText());
    if (m_text->toPlainText() != text)
        m_text->setPlainText(text);
    const auto [start, end] = m_editor.GetLineSpan(m_editor.GetFirstLine(), m_editor.GetLastLine());
    QTextCursor cursor(m_text->document());
    cursor.setPosition(std::min(start, static_cast<int>(text.size())));
    cursor.setPosition(std::min(end, static_cast<int>(text.size())), QTextCursor::KeepAnchor);
    m_text->setTextCursor(cursor);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base,
                     m_restart->isChecked() && !running ? ToQColor(kYellow) : QWidget::palette().color(QPalette::Base));
    m_text->setPalette(palette);

    int remaining = 0;
    int elapsed = 0;
    int paused = 0;
    m_runner.GetModuleTimes(remaining, elapsed, paused);
    const auto show = [](QLabel* label, int value) { label->setText(value < 0 ? QString() : QString::number(value)); };
    show(m_remaining, remaining);
    show(m_elapsed, elapsed);
    show(m_idle, paused);
}

void CProfileChild::ApplyIdleButtonLook()
{
    switch (m_runner.GetIdleButtonLook())
    {
    case IdleButtonLook::Save:
        m_idleSave->SetMode(CCWButton::Mode::Command);
        m_idleSave->SetOnCaption("Save");
        m_idleSave->SetOffCaption("Save");
        m_idleSave->SetOffColor(m_idleColor);
        break;
    case IdleButtonLook::Idle:
        m_idleSave->SetMode(CCWButton::Mode::Switch);
        m_idleSave->SetOffCaption("Idle");
        m_idleSave->SetOnCaption("Continue");
        m_idleSave->SetOffColor(m_idleColor);
        break;
    case IdleButtonLook::Continue:
        m_idleSave->SetMode(CCWButton::Mode::Switch);
        m_idleSave->SetOffCaption("Continue");
        m_idleSave->SetOffColor(kGreen);
        break;
    }
    m_idleSave->SetValue(false);
}

void CProfileChild::LoadSettings(const std::string& section)
{
    const ProfilePaneSettings s = m_editor.LoadSettings(section);
    m_triggerInput->SelectTrigger(s.trigIn);
    m_triggerAction->setCurrentIndex(std::clamp(s.trigAction, 0, m_triggerAction->count() - 1));
    m_volume->SetValue(s.volume);
    m_runner.SetVolume(s.volume);
    m_synchronize->setChecked(s.synchronize);
    m_restart->setChecked(s.restart);
    m_runner.SetRestart(s.restart);
    UpdateDisplay();
}

void CProfileChild::SaveSettings(const std::string& section)
{
    ProfilePaneSettings s;
    s.trigIn = m_triggerInput->GetSelectedTrigger();
    s.trigAction = m_triggerAction->currentIndex();
    s.volume = static_cast<int>(m_volume->GetValue());
    s.synchronize = m_synchronize->isChecked();
    s.restart = m_restart->isChecked();
    m_editor.SaveSettings(section, s);
}

bool CProfileChild::InsertBuiltText(const std::string& text)
{
    return !m_editor.AreLinesLocked() && m_editor.QuerySaveProfile() && m_editor.InsertProfileText(text, true);
}

void CProfileChild::SendTriggerSetting()
{
    m_runner.SendTriggerSetting(m_triggerInput->GetSelectedTrigger(),
                                TriggerActionCode(m_triggerAction->currentIndex()));
}

void CProfileChild::OnStopSaveAs()
{
    if (m_runner.IsRunInProgress())
        return m_runner.OnStopButton();
    // A second click on Stop opens no file dialog.
    if (m_runner.IsJustStopped())
        return;
    m_editor.SaveProfile(true);
    TitleChanged();
}

void CProfileChild::OnNextLoad()
{
    if (m_runner.IsRunInProgress())
        return m_runner.OnNextButton();
    if (m_editor.QuerySaveProfile())
        m_editor.LoadProfile(true);
}

void CProfileChild::OnIdleSave()
{
    if (m_runner.IsRunInProgress())
        m_runner.OnIdleButton();
    else
        m_editor.SaveProfile(false);
    TitleChanged();
    ApplyIdleButtonLook();
}

void CProfileChild::OnRestartClicked()
{
    m_runner.SetRestart(m_restart->isChecked());
    UpdateDisplay();
}

void CProfileChild::OnTriggerFired(int line)
{
    if (line != m_triggerInput->GetSelectedTrigger())
        return;
    switch (TriggerActionCode(m_triggerAction->currentIndex()))
    {
    case 0: m_runner.RunAll(); break;
    case 1: m_runner.RunSelection(); break;
    case 3:
        // A trigger line stops a run; it never opens a file dialog.
        if (m_runner.IsRunInProgress())
            m_runner.OnStopButton();
        break;
    default: break; // the control routine acts on the firing itself
    }
    m_triggerInput->ClearPending();
}

void CProfileChild::ModulesChanged() { platform::PostMessage(m_hParent, WM_PROFILE_CHANGED); }

void CProfileChild::TitleChanged() { platform::PostMessage(m_hParent, WM_UPDATE_TITLE); }

void CProfileChild::SelectionChanged() { platform::PostMessage(m_hParent, WM_PROFILE_SELECTION); }

void CProfileChild::FileStorageSwitched(bool on)
{
    platform::SendMessage(m_hParent, WM_FILE_STORAGE_SWITCHED, 0, on ? 1 : 0);
}

void CProfileChild::PauseChanged(bool begins, int timeMs)
{
    platform::SendMessage(m_hParent, WM_PAUSE_CHANGED, begins ? 1 : 0, timeMs);
}

void CProfileChild::SetRunTimer(bool on)
{
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

int CProfileChild::EditModule(CModuleBase& module)
{
    return ::EditModule(module, this, [this](const std::string& text) {
        return TranslationRefusal(text, m_editor.GetAllowedKeywords());
    });
}

bool CProfileChild::AskProfilePath(bool save, const std::string& folder, std::string& path)
{
    const std::string chosen = platform::AskFileName(this, save, folder, "Run Profile (*.prf);;All files (*.*)", "prf");
    if (chosen.empty())
        return false;
    path = chosen;
    return true;
}

bool CProfileChild::OnCommand(int command)
{
    switch (command)
    {
    case profile_cmd::Cut: m_editor.Cut(); return true;
    case profile_cmd::Copy: m_editor.Copy(); return true;
    case profile_cmd::Paste: m_editor.Paste(); return true;
    case profile_cmd::Delete: m_editor.Delete(); return true;
    case profile_cmd::SelectAll: m_editor.SelectAll(); return true;
    case profile_cmd::Modify: m_editor.Modify(); return true;
    case profile_cmd::InsertFromFile: m_editor.LoadProfile(false); return true;
    case profile_cmd::BuildPulseTrain:
        if (!m_pBuilder)
            m_pBuilder = std::make_unique<CPulseTrainBuilderDlg>(*this, m_hWnd);
        m_pBuilder->show();
        m_pBuilder->raise();
        m_pBuilder->activateWindow();
        return true;
    default: break;
    }
    const int keyword = KeywordOfInsertCommand(command);
    if (keyword < 0)
        return false;
    m_editor.InsertNewModule(static_cast<Keyword>(keyword));
    return true;
}

void CProfileChild::ShowContextMenu(const QPoint& global)
{
    if (m_runner.IsRunInProgress())
        return;
    const int line = LineAt(m_text->viewport()->mapFromGlobal(global));
    if (m_editor.GetFirstLine() == m_editor.GetLastLine() || line < m_editor.GetFirstLine() ||
        line > m_editor.GetLastLine())
        m_editor.SelectLines(line, line);
    // The menu acts on the selection, and Run Selection after it too: show it before the menu opens.
    UpdateDisplay();
    MakeContextMenu()->exec(global);
}

std::unique_ptr<QMenu> CProfileChild::MakeContextMenu()
{
    auto menuOwner = std::make_unique<QMenu>(this);
    QMenu& menu = *menuOwner;
    const auto add = [this](QMenu* into, const QString& text, int command) {
        into->addAction(text, this, [this, command] { OnCommand(command); });
    };
    add(&menu, "Cut\tCtrl+X", profile_cmd::Cut);
    add(&menu, "Copy\tCtrl+C", profile_cmd::Copy);
    add(&menu, "Paste\tCtrl+V", profile_cmd::Paste);
    add(&menu, "Delete\tDel", profile_cmd::Delete);
    add(&menu, "Select all\tCtrl+A", profile_cmd::SelectAll);
    add(&menu, "Modify selected module...", profile_cmd::Modify);
    add(&menu, "Build a Pulse Train...", profile_cmd::BuildPulseTrain);
    QMenu* insert = menu.addMenu("Insert new module");
    const std::vector<int>& allowed = m_editor.GetAllowedKeywords();
    if (allowed.empty())
        for (std::size_t k = 0; k < kInsertCommands.size(); ++k)
            add(insert, kTemplateCaptions[k], kInsertCommands[k].command);
    else
        for (int code : allowed)
            if (const int command = InsertCommandOf(static_cast<Keyword>(code)))
                add(insert, ToQString(std::string(Kivex::kKeywords[code]) + "..."), command);
    add(&menu, "Insert modules from file...", profile_cmd::InsertFromFile);
    return menuOwner;
}

int CProfileChild::LineAt(const QPoint& viewportPos) const
{
    return m_text->cursorForPosition(viewportPos).block().blockNumber();
}

bool CProfileChild::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return FilterKey(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return FilterMouse(event);
    case QEvent::ContextMenu: ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos()); return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

bool CProfileChild::FilterKey(QEvent* event)
{
    if (m_runner.IsRunInProgress())
        return true;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease)
    {
        if (key->key() == Qt::Key_Control)
            m_bCtrl = false;
        return true;
    }
    m_bCtrl = m_bCtrl || key->key() == Qt::Key_Control || (key->modifiers() & Qt::ControlModifier);
    switch (key->key())
    {
    case Qt::Key_Up: m_editor.MoveCurrentLine(-1); break;
    case Qt::Key_Down: m_editor.MoveCurrentLine(1); break;
    case Qt::Key_Delete: m_editor.Delete(); break;
    case Qt::Key_X:
        if (m_bCtrl)
            m_editor.Cut();
        break;
    case Qt::Key_C:
        if (m_bCtrl)
            m_editor.Copy();
        break;
    case Qt::Key_V:
        if (m_bCtrl)
            m_editor.Paste();
        break;
    case Qt::Key_A:
        if (m_bCtrl)
            m_editor.SelectAll();
        break;
    default: break;
    }
    UpdateDisplay();
    return true;
}

bool CProfileChild::FilterMouse(QEvent* event)
{
    if (m_runner.IsRunInProgress())
        return true;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const int line = LineAt(m_text->viewport()->mapFromGlobal(mouse->globalPosition().toPoint()));
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return mouse->button() != Qt::RightButton;
        m_text->setFocus();
        m_nDragAnchor = line;
        m_editor.SelectLines(line, line);
        break;
    case QEvent::MouseMove:
        if (m_nDragAnchor >= 0)
            m_editor.SelectLines(m_nDragAnchor, line);
        break;
    case QEvent::MouseButtonRelease:
        m_text->setFocus();
        if (m_nDragAnchor >= 0)
            m_editor.SelectLines(m_nDragAnchor, line);
        m_nDragAnchor = -1;
        break;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() == Qt::LeftButton)
            m_editor.Modify();
        break;
    default: break;
    }
    UpdateDisplay();
    return true;
}

LRESULT CProfileChild::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ROUTINE_DATA: m_runner.ProcessRoutineMessages(); return 0;
    case WM_TRIGGER_FIRED: OnTriggerFired(static_cast<int>(wParam)); return 0;
    case WM_MESSAGE_BOX_CLOSED: m_runner.OnMessageBoxClosed(); return 0;
    case WM_PROFILE_NEXT: m_runner.GoNextModule(true, 0.0); return 0;
    case WM_PROFILE_STOP: m_runner.StopProfile(); return 0;
    case WM_SELECT_PROFILE_LINE:
        if (m_runner.IsRunInProgress())
            return 0;
        m_editor.SelectLines(static_cast<int>(wParam), static_cast<int>(wParam));
        UpdateDisplay();
        if (lParam != 0)
            m_editor.Modify();
        return 0;
    case WM_CHILD_CLOSING: m_pBuilder.reset(); return 0;
    default: return 0;
    }
}
