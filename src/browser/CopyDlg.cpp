/*
 * Runs the copy and export dialog of stream data, one reusable window per run data, kept in a map
 * that owns it. Showing it loads substreams, a time range and an optional selection into the
 * controls and into the copy engine. Copy or Export then reads the controls into options and
 * starts a job, which a timer feeds to the engine one bounded step at a time so the window keeps
 * responding. Completion, cancelling, a failed start and closing all go through the same finishing
 * routine. While shown, the dialog is registered with the run data's change logs, and it checks
 * that the run data still exists before using it.
 */
#include "browser/CopyDlg.h"

#include "app_core/Clipboard.h"
#include "app_core/KivexApp.h"
#include "browser/SelectStreams.h"
#include "platform/MessageBox.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWindow>
#include <map>
#include <memory>

using platform::WithId;

namespace
{
constexpr int IDD_COPY = 299;
constexpr int IDC_COPY = 1282;
constexpr int IDC_EXPORT = 1283;
constexpr int IDC_CLOSE = 1505;
constexpr int IDC_SELECT = 1326;
constexpr int IDC_PROGRESS = 1357;
constexpr int IDC_STREAMS = 1513;
constexpr int IDC_FILE_INFO = 1038;
constexpr int IDC_TRIGGER = 1039;
constexpr int IDC_ID = 1037;
constexpr int IDC_FROM = 1514;
constexpr int IDC_TO = 1512;
constexpr int IDC_SELECTED = 1515;
constexpr int IDC_ALL = 1510;
constexpr int IDC_LIMITED = 1511;
constexpr int kFormatIds[] = {1508, 1509, 1171};
constexpr std::uint16_t kCopyMask = 3;
// The amount handed to the engine per timer tick. A larger value means fewer ticks but a longer
// wait before a click on Cancel is seen.
constexpr int kStepElements = 2000;
constexpr std::size_t kStreamsTextLimit = 60;
constexpr const char* kCopySection = "CopyDlg";

// Keyed by address, which a later run data can reuse, so a found entry may belong to one that is
// gone. The map owns the dialogs: closing one only hides it, and erasing its entry destroys it.
std::map<const CV7RunData*, std::unique_ptr<CCopyDlg>>& Dialogs()
{
    static std::map<const CV7RunData*, std::unique_ptr<CCopyDlg>> dialogs;
    return dialogs;
}

// Asks before overwriting (the dialog's default) and adds no recent-document entry.
std::string ChooseExportFile(const std::string& defaultPath, QWidget* parent)
{
    QFileDialog dialog(parent, QString(), platform::ToQPath(defaultPath),
                       "Comma-Separated Values (*.csv);;All files (*.*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("csv");
    dialog.selectFile(platform::ToQPath(defaultPath));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    return platform::FromQPath(dialog.selectedFiles().front(), defaultPath);
}

CCopyDlg::FileChooser& FileChooserHook()
{
    static CCopyDlg::FileChooser chooser = ChooseExportFile;
    return chooser;
}
} // namespace

// An empty function restores the standard file dialog, so the hook can be called without a null
// test.
void CCopyDlg::SetFileChooser(FileChooser chooser) { FileChooserHook() = chooser ? std::move(chooser) : ChooseExportFile; }

// Looks up without inserting, unlike the subscript in Show, so asking leaves no empty slot behind.
CCopyDlg* CCopyDlg::Find(const CV7RunData& runData)
{
    auto it = Dialogs().find(&runData);
    return it == Dialogs().end() ? nullptr : it->second.get();
}

CCopyDlg* CCopyDlg::Show(CV7RunData& runData, const std::vector<CV7Substream*>& substreams, double t0, double t1,
                         const std::list<CStreamCursor>* selection, QWidget* from)
{
    auto& slot = Dialogs()[&runData];
    // A dialog left from a run data that was deleted at the same address is not this run data's.
    if (slot && !slot->RunDataAlive())
        slot.reset();
    if (!slot)
        slot = std::make_unique<CCopyDlg>(runData);
    // Contents go in first, then the owner is set, and only then is the window shown, because the
    // owner has to be known when the window is mapped.
    slot->ShowFor(substreams, t0, t1, selection);
    slot->KeepAbove(from ? from->window() : nullptr);
    slot->show();
    slot->raise();
    slot->activateWindow();
    return slot.get();
}

// Each dialog's destructor takes its change log out of a run data that still exists. Pointers
// obtained from Show or Find dangle afterwards.
void CCopyDlg::DeleteAll() { Dialogs().clear(); }

// Above the window it was shown from, as a dialog above its owner, without that window owning it: the dialog
// serves every window of its run data and outlives each. Without it, a click on the browser hid it behind it.
void CCopyDlg::KeepAbove(QWidget* window)
{
    QWindow* owner = window ? window->windowHandle() : nullptr;
    // Asking for the window ID makes Qt create the native window. Before that, windowHandle()
    // returns null on a dialog that was never shown, and no owner could be set.
    winId();
    QWindow* self = windowHandle();
    if (!self || !owner || self->transientParent() == owner)
        return;
    // The window manager reads the owner when the window is mapped.
    const bool shown = isVisible();
    // A dialog that is already visible must be unmapped and mapped again for a new owner to take
    // effect. The early return above spares it that flicker when the owner is unchanged.
    if (shown)
        hide();
    self->setTransientParent(owner);
    if (shown)
        show();
}

// The engine starts with empty hooks and gets the real ones at the end of the body. The change log
// is built on m_hWnd, so the window must be registered before it.
CCopyDlg::CCopyDlg(CV7RunData& runData, QWidget* parent)
    : QDialog(parent), m_pRunData(&runData), m_root(&runData.GetRootFolder()), m_hWnd(platform::RegisterWindow(this)),
      m_changeLog(m_hWnd), m_engine(runData, CCopyHooks{})
{
    setObjectName(QString::number(IDD_COPY));
    setWindowTitle("Copy Properties");
    m_changeLog.SetTypeMask(kCopyMask);
    BuildControls();
    LoadSettings();
    // An interval of zero fires whenever the event loop has no events waiting, so a job runs at
    // full speed while clicks and repaints still get through.
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &CCopyDlg::RunStep);
    CCopyHooks hooks;
    hooks.ask = [](const std::string& text, unsigned flags) { return KivexMessageBox(text, flags); };
    // The hook is read at each call, so a chooser installed later also applies to dialogs that
    // already exist.
    hooks.chooseFile = [this](const std::string& path) { return FileChooserHook()(path, this); };
    hooks.setClipboard = [](const std::string& text) {
        CopyTextToClipboard(text);
        return true;
    };
    m_engine.SetHooks(std::move(hooks));
}

CCopyDlg::~CCopyDlg()
{
    // The log set belongs to the run data, so it may be touched only while that exists. A closed
    // dialog has already unregistered and skips this.
    if (m_bRegistered && RunDataAlive())
        m_pRunData->GetChangeLogSet().Unregister(&m_changeLog);
    platform::UnregisterWindow(m_hWnd);
}

void CCopyDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* streamsRow = new QHBoxLayout;
    m_pStreams = WithId(new QLabel("(none selected)"), IDC_STREAMS);
    auto* select = WithId(new QPushButton("Select"), IDC_SELECT);
    streamsRow->addWidget(m_pStreams, 1);
    streamsRow->addWidget(select);
    layout->addLayout(streamsRow);
    // Qt makes radio buttons with the same parent exclusive. The range and time stamp buttons sit
    // in separate group boxes, so a choice in one leaves the other alone.
    auto* range = new QGroupBox("Range");
    auto* rangeLayout = new QGridLayout(range);
    m_pSelected = WithId(new QRadioButton("Selected Elements"), IDC_SELECTED);
    m_pAll = WithId(new QRadioButton("All events in the stream"), IDC_ALL);
    m_pLimited = WithId(new QRadioButton("Limited to events between:"), IDC_LIMITED);
    m_pFrom = WithId(new CCWNumEdit, IDC_FROM);
    m_pTo = WithId(new CCWNumEdit, IDC_TO);
    for (CCWNumEdit* edit : {m_pFrom, m_pTo})
    {
        edit->SetMinMax(-1e12, 1e12);
        edit->SetFormat(".####");
    }
    rangeLayout->addWidget(m_pSelected, 0, 0);
    rangeLayout->addWidget(m_pAll, 1, 0);
    rangeLayout->addWidget(m_pLimited, 2, 0);
    rangeLayout->addWidget(m_pFrom, 2, 1);
    rangeLayout->addWidget(m_pTo, 2, 2);
    layout->addWidget(range);
    m_pFileInfo = WithId(new QCheckBox("File path, date, and time"), IDC_FILE_INFO);
    m_pTrigger = WithId(new QCheckBox("The trigger time of the event (e.g. with discriminator streams)"), IDC_TRIGGER);
    m_pID = WithId(new QCheckBox("Event ID (every event in a file has a unique ID)"), IDC_ID);
    for (QCheckBox* box : {m_pFileInfo, m_pTrigger, m_pID})
        layout->addWidget(box);
    auto* format = new QGroupBox("Time stamps");
    auto* formatLayout = new QVBoxLayout(format);
    const char* captions[] = {"Numeric: 1234.0923", "Text: Convert to time of day as text: \"14:03.345\"",
                              "Excel: Convert to Excel's Date/Time cell formats"};
    // The index is the time format's number in the options and in the saved settings, so captions
    // and kFormatIds must keep the same order.
    for (int i = 0; i < 3; ++i)
    {
        m_formats.push_back(WithId(new QRadioButton(captions[i]), kFormatIds[i]));
        formatLayout->addWidget(m_formats.back());
    }
    layout->addWidget(format);
    m_pProgress = WithId(new QProgressBar, IDC_PROGRESS);
    m_pProgress->setRange(0, 100);
    m_pProgress->hide();
    layout->addWidget(m_pProgress);
    auto* buttons = new QHBoxLayout;
    m_pCopy = WithId(new QPushButton("Copy"), IDC_COPY);
    m_pExport = WithId(new QPushButton("Export..."), IDC_EXPORT);
    auto* close = WithId(new QPushButton("Close"), IDC_CLOSE);
    for (QPushButton* b : {m_pCopy, m_pExport, close})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    m_pAll->setChecked(true);
    connect(m_pCopy, &QPushButton::clicked, this, &CCopyDlg::OnCopy);
    connect(m_pExport, &QPushButton::clicked, this, &CCopyDlg::OnExport);
    connect(select, &QPushButton::clicked, this, &CCopyDlg::OnSelect);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// Must run after BuildControls, since it indexes m_formats; the bounds passed for the format are 0
// to 2. The range choice is not stored, as ShowFor sets it on each showing.
void CCopyDlg::LoadSettings()
{
    CKivexApp& app = KivexApp();
    m_pFileInfo->setChecked(app.GetSettingInt(kCopySection, "CopyFileInfo", 0) != 0);
    m_pID->setChecked(app.GetSettingInt(kCopySection, "CopyID", 0) != 0);
    m_pTrigger->setChecked(app.GetSettingInt(kCopySection, "CopyTrigTS", 0) != 0);
    m_formats[app.GetSettingInt(kCopySection, "TSFormat", 0, {0, std::size(m_formats) - 1.0})]->setChecked(true);
}

void CCopyDlg::SaveSettings()
{
    const CCopyOptions o = ReadControls();
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(kCopySection, "CopyFileInfo", o.m_bCopyFileInfo);
    app.WriteSettingInt(kCopySection, "CopyID", o.m_bCopyID);
    app.WriteSettingInt(kCopySection, "CopyTrigTS", o.m_bCopyTrigger);
    app.WriteSettingInt(kCopySection, "TSFormat", o.m_nTimeFormat);
}

// Gives 0 for the selected elements, 1 for all events and 2 for the limited range. All is the
// fallback when neither other button is checked.
int CCopyDlg::GetRangeMode() const { return m_pSelected->isChecked() ? 0 : m_pLimited->isChecked() ? 2 : 1; }

CCopyOptions CCopyDlg::ReadControls() const
{
    CCopyOptions o;
    o.m_nRangeMode = GetRangeMode();
    o.m_dFrom = m_pFrom->GetValue();
    o.m_dTo = m_pTo->GetValue();
    o.m_bCopyFileInfo = m_pFileInfo->isChecked();
    o.m_bCopyTrigger = m_pTrigger->isChecked();
    o.m_bCopyID = m_pID->isChecked();
    for (int i = 0; i < 3; ++i)
        if (m_formats[i]->isChecked())
            o.m_nTimeFormat = i;
    return o;
}

// Picks the range mode from what the caller passes. Times 12.5 and 3 are swapped and give the
// limited range 3 to 12.5; if either is negative, as in -1 and 5, all events are chosen. A
// non-empty selection overrides both, though the time fields keep the values set here.
void CCopyDlg::ShowFor(const std::vector<CV7Substream*>& substreams, double t0, double t1,
                       const std::list<CStreamCursor>* selection)
{
    if (!RunDataAlive())
        return;
    // Show may be called again while the dialog is open, so the flag keeps the log from being
    // registered twice. Closing clears it, and the next showing registers again.
    if (!m_bRegistered)
    {
        m_pRunData->GetChangeLogSet().Register(&m_changeLog);
        m_bRegistered = true;
    }
    if (t0 > t1)
        std::swap(t0, t1);
    if (t0 >= 0 && t1 >= 0)
    {
        m_pLimited->setChecked(true);
        m_pFrom->SetValue(t0);
        m_pTo->SetValue(t1);
    }
    else
        m_pAll->setChecked(true);
    const bool withSelection = selection && !selection->empty();
    // With no selection this button cannot still be checked from an earlier showing, because one
    // of the other two was checked just above.
    m_pSelected->setEnabled(withSelection);
    // Not through a conditional expression, which would copy the selection's list first.
    static const std::list<CStreamCursor> none;
    m_engine.SetSelected(withSelection ? *selection : none);
    if (withSelection)
        m_pSelected->setChecked(true);
    m_engine.SetSubstreams(substreams);
    UpdateStreamsText();
}

QString CCopyDlg::GetStreamsText() const { return m_pStreams->text(); }

// Joins names until the text passes 60 characters, then cuts it there and adds dots. With names of
// 25 characters the length goes 25, 52, 79; the third passes the limit, so a fourth is not read.
void CCopyDlg::UpdateStreamsText()
{
    std::string text;
    for (CV7Substream* s : m_engine.GetSubstreams())
    {
        if (text.size() > kStreamsTextLimit)
            break;
        text += (text.empty() ? "" : ", ") + s->GetName();
    }
    if (text.size() > kStreamsTextLimit)
        text = text.substr(0, kStreamsTextLimit) + "...";
    m_pStreams->setText(text.empty() ? "(none selected)" : platform::ToQString(text));
}

void CCopyDlg::OnSelect()
{
    if (!RunDataAlive())
        return;
    CSelectStreams chooser(std::string(), this);
    chooser.m_pRunData = m_pRunData;
    for (CV7Substream* s : m_engine.GetSubstreams())
        chooser.m_Selected.push_back(s);
    // Cancelling leaves the engine's substreams and the label as they were.
    if (chooser.exec() != QDialog::Accepted)
        return;
    std::vector<CV7Substream*> list;
    // The chooser's list holds tree nodes of any kind. The test drops those that are not
    // substreams and is what makes the downcast valid.
    for (CV7TreeNode* node : chooser.m_Selected)
        if (node->IsSubstream())
            list.push_back(static_cast<CV7Substream*>(node));
    m_engine.SetSubstreams(list);
    UpdateStreamsText();
}

void CCopyDlg::OnCopy()
{
    // During a job either button cancels it, whichever started it, and no new job begins with that
    // click.
    if (m_engine.IsBusy())
    {
        m_engine.Cancel();
        m_engine.Step(0);
        Finish();
        return;
    }
    Start(false);
}

void CCopyDlg::OnExport()
{
    if (m_engine.IsBusy())
    {
        m_engine.Cancel();
        m_engine.Step(0);
        Finish();
        return;
    }
    Start(true);
}

void CCopyDlg::Start(bool exportFiles)
{
    if (!RunDataAlive())
        return;
    // Set before the engine begins, because Finish reads it even when the start fails.
    m_bExporting = exportFiles;
    const CKVXDoc* document = m_pRunData->GetDocument();
    // A run data without a document passes empty strings and a zero creation time.
    m_engine.SetDocument(document ? document->GetPathName() : std::string(),
                         document ? document->m_strRecordingStart : std::string(),
                         document ? document->m_creationTime : 0);
    const CCopyOptions options = ReadControls();
    const bool started = exportFiles ? m_engine.BeginExport(options) : m_engine.BeginCopy(options);
    if (!started)
    {
        Finish();
        return;
    }
    (exportFiles ? m_pExport : m_pCopy)->setText("Cancel");
    m_pProgress->setValue(0);
    m_pProgress->show();
    m_stepTimer.start();
}

void CCopyDlg::RunStep()
{
    // Questions and the file chooser of an export run inside a step: no further step may start meanwhile.
    m_stepTimer.stop();
    // The order matters: once the run data is gone, the job counts as done without another step
    // being taken.
    const bool done = !RunDataAlive() || m_engine.Step(kStepElements);
    const int total = m_engine.GetTotal();
    // The percentage is truncated, so 5 of 8 shows 62. A total of zero shows 100 and avoids the
    // division.
    m_pProgress->setValue(total > 0 ? static_cast<int>(100.0 * m_engine.GetDone() / total) : 100);
    if (done)
        Finish();
    else
        m_stepTimer.start();
}

// Can be called with or without a running job. Stopping the timer first keeps a queued tick from
// stepping a job that is being ended.
void CCopyDlg::Finish()
{
    m_stepTimer.stop();
    if (m_engine.IsBusy())
    {
        m_engine.Cancel();
        m_engine.Step(0);
    }
    m_pCopy->setText("Copy");
    m_pExport->setText("Export...");
    m_pProgress->setValue(m_bExporting ? 100 : 0);
    m_pProgress->hide();
}

// Taking the changes empties the log; their content is not looked at, since the label is rebuilt
// from the engine's substreams.
LRESULT CCopyDlg::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    if (message != WM_DOC_CHANGES || !RunDataAlive())
        return 0;
    // Deleted substreams already read as absent through their handles; the text just follows.
    m_changeLog.TakeChanges();
    UpdateStreamsText();
    return 1;
}

// QDialog::reject, which Escape triggers, would hide the window without a close event, skipping
// the cleanup and saving done there.
void CCopyDlg::reject() { close(); }

// Does not call the base handler, which would call reject and so come back to close. Clearing the
// flag keeps the destructor from unregistering a second time.
void CCopyDlg::closeEvent(QCloseEvent* event)
{
    Finish();
    if (m_bRegistered && RunDataAlive())
        m_pRunData->GetChangeLogSet().Unregister(&m_changeLog);
    m_bRegistered = false;
    SaveSettings();
    event->accept();
}
