/*
 * Connects a form of search settings to a latency track maker and shows the progress of its work.
 * Stored settings go into the controls when the dialog opens, and ReadControls copies the controls
 * back before each track creation and each save, so the maker works with what is on screen. Radius
 * and maximum shift also reach the maker at each change. The maker gets at the browse context, the
 * store lock and the parent window through callbacks built here, and reports back through
 * ShowProgress and SetProgress.
 */
#include "discrimination/CreateLatencyTrackDlg.h"

#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7RunData.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

using platform::WithId;

namespace
{
// Packs access to the browser into callbacks that look up their values when called, so the maker
// gets the focus, range and trace window of that moment and not those at opening. The lambdas hold
// the raw context and run data pointers, so both must outlive the use of the result.
TrackMakerContext TrackMakerContextOf(CV7RunData* runData, CBrowseContext* context, HWND parent)
{
    TrackMakerContext c;
    c.focus = [context] { return context ? context->GetFocusNode() : nullptr; };
    c.displayed = [context] { return context ? context->GetDisplayed() : std::vector<CV7Substream*>{}; };
    c.currentRange = [context](int& first, int& last) {
        first = context->GetCurrentElement();
        last = context->GetLastCurrentElement();
    };
    c.traceWindow = [context](double& start, double& end) {
        start = context->GetTraceWindowStart();
        end = context->GetTraceWindowEnd();
    };
    c.distinctColor = [context] { return context->PickDistinctColor(); };
    c.created = [parent](int nodeID) { platform::SendMessage(parent, WM_BROWSER_SHOW_NODE, 0, nodeID); };
    c.lock = [runData] { return runData ? runData->GetStore().Lock(__LINE__, "CreateLatencyTrackDlg") : CStoreLock(); };
    return c;
}

// The position in this array is also the button's ID in the alignment group and the latencyAdjust
// setting, so a new order would change the meaning of saved settings. "Maximum power" at index 3
// gets control ID 1605 + 3 = 1608.
constexpr const char* kAlignments[] = {"Use raw track", "Align track to maximum positive signal",
                                       "Align track to maximum negative signal", "Align track to maximum power",
                                       "Align track to template"};
} // namespace

// m_maker is built from m_random, so m_random must stay declared before it in the class. It also
// receives this dialog as its progress display while the control pointers are still unset, so it
// must not report progress before MakeControls has run.
CCreateLatencyTrackDlg::CCreateLatencyTrackDlg(CV7RunData* runData, CBrowseContext* context, QWidget* parent,
                                               HWND parentHandle, std::uint32_t seed)
    : CClassificationBase(IDD, runData, context, parent, parentHandle), m_random(seed),
      m_maker(TrackMakerContextOf(runData, context, parentHandle), m_random, this)
{
    setWindowTitle("Create Latency Tracks");
    MakeControls();
    // Called here and not in the base constructor, where the virtual call would not reach this
    // class's LoadSettings. It must follow MakeControls, as the settings go straight into the
    // controls.
    OnInitDialog();
    m_pRadius->SetMaximum(CLatencyTrackSearch::kMaxRadius);
    UpdateEnabling();
}

// Fills the grid from top to bottom: row++ stands at the last widget of a line, so the widgets
// added before it share that row. Ranges and formats are set before the signals are connected, so
// setting them cannot run a handler.
void CCreateLatencyTrackDlg::MakeControls()
{
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(new QLabel("Double-Click on a plot to create a new latency track at that location"), row++, 0, 1,
                    3);
    grid->addWidget(new QLabel("--OR--"), row++, 0);
    auto* autoCreate = WithId(new QPushButton("Auto-create"), IDC_AUTO_CREATE);
    grid->addWidget(autoCreate, row, 0);
    grid->addWidget(m_pTracks = WithId(new CCWNumEdit, IDC_TRACKS), row, 1);
    grid->addWidget(new QLabel("new latency tracks"), row++, 2);
    grid->addWidget(m_pExcludeArtifacts =
                        WithId(new QCheckBox("Exclude electrical artifacts out to "), IDC_EXCLUDE_ARTIFACTS),
                    row, 0);
    grid->addWidget(m_pArtifactWindow = WithId(new CCWNumEdit, IDC_ARTIFACT_WINDOW), row, 1);
    grid->addWidget(new QLabel("ms"), row++, 2);
    grid->addWidget(m_pExcludeMissing =
                        WithId(new QCheckBox("Exclude latencies where spike is missing"), IDC_EXCLUDE_MISSING),
                    row, 0);
    grid->addWidget(m_pMatch = WithId(new CCWNumEdit, IDC_MATCH), row, 1);
    grid->addWidget(new QLabel("% match required"), row++, 2);
    grid->addWidget(
        m_pSearchInWindow =
            WithId(new QCheckBox("Search for tracks only within the currently displayed window"), IDC_SEARCH_IN_WINDOW),
        row++, 0, 1, 3);
    m_pAlignment = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i)
    {
        auto* radio = WithId(new QRadioButton(kAlignments[i]), IDC_ALIGN_RAW + i);
        m_pAlignment->addButton(radio, i);
        grid->addWidget(radio, row++, 0, 1, 3);
    }
    grid->addWidget(new QLabel("TC Radius"), row, 0);
    grid->addWidget(m_pRadius = WithId(new CCWNumEdit, IDC_TC_RADIUS), row++, 1);
    grid->addWidget(new QLabel("Max Latency Shift"), row, 0);
    grid->addWidget(m_pMaxShift = WithId(new CCWNumEdit, IDC_MAX_SHIFT), row, 1);
    grid->addWidget(new QLabel("ms / stimulus"), row++, 2);
    grid->addWidget(m_pProgress = WithId(new QProgressBar, IDC_PROGRESS), row++, 0, 1, 3);
    grid->addWidget(m_pStatus = WithId(new QLabel("Status update for latency tracking"), IDC_STATUS), row++, 0, 1, 3);
    m_pProgress->setRange(0, 100);
    m_pProgress->hide();
    m_pStatus->hide();
    // The line fit needs two points, and a drift below 0.05 ms would round to no drift at all.
    m_pRadius->SetMinMax(CLatencyTrackSearch::kMinRadius, CLatencyTrackSearch::kMaxRadius);
    m_pRadius->SetFormat("#");
    m_pMaxShift->SetMinMax(CLatencyTrackSearch::kMinShiftMs, CLatencyTrackSearch::kMaxShiftMs);
    m_pTracks->SetMinMax(0, TrackMakerSettings::kMaxTracksToCreate);
    m_pTracks->SetFormat("#");
    m_pArtifactWindow->SetMinMax(0, TrackMakerSettings::kMaxArtifactWindowMs);
    m_pMatch->SetMinMax(0, TrackMakerSettings::kMaxMatchPercent);

    connect(autoCreate, &QPushButton::clicked, this, &CCreateLatencyTrackDlg::OnAutoCreate);
    // m_bLoading keeps the values that LoadSettings writes from going back to the maker one by
    // one. The cast drops a fraction: 4.9 would become 4.
    connect(m_pRadius, &CCWNumEdit::ValueChanged, this, [this](double value) {
        if (!m_bLoading)
            m_maker.SetRadius(static_cast<int>(value));
    });
    connect(m_pMaxShift, &CCWNumEdit::ValueChanged, this, [this](double value) {
        if (!m_bLoading)
            m_maker.SetMaxShift(value);
    });
    // The clicked signal comes from the user's action and not from setChecked, which is why the
    // constructor calls UpdateEnabling once after the settings are loaded.
    connect(m_pExcludeArtifacts, &QCheckBox::clicked, this, &CCreateLatencyTrackDlg::UpdateEnabling);
    connect(m_pExcludeMissing, &QCheckBox::clicked, this, &CCreateLatencyTrackDlg::UpdateEnabling);
}

void CCreateLatencyTrackDlg::UpdateEnabling()
{
    m_pArtifactWindow->setEnabled(m_pExcludeArtifacts->isChecked());
    m_pMatch->setEnabled(m_pExcludeMissing->isChecked());
}

void CCreateLatencyTrackDlg::LoadSettings()
{
    TrackMakerSettings& s = m_maker.Settings();
    s.Load();
    m_bLoading = true;
    m_pTracks->SetValue(s.tracksToCreate);
    m_pMaxShift->SetValue(s.maxShiftMs);
    m_pMatch->SetValue(s.matchPercent);
    m_pArtifactWindow->SetValue(s.artifactWindowMs);
    m_pExcludeArtifacts->setChecked(s.excludeArtifacts);
    m_pExcludeMissing->setChecked(s.excludeMissing);
    m_pSearchInWindow->setChecked(s.searchInWindow);
    // A value outside 0 to 4 has no button, and the choice then stays as it was.
    if (QAbstractButton* radio = m_pAlignment->button(s.latencyAdjust))
        radio->setChecked(true);
    m_pRadius->SetValue(s.tcRadius);
    m_bLoading = false;
    // Read back at once, so that the settings agree with the controls even where a control did not
    // take a value unchanged.
    ReadControls();
}

void CCreateLatencyTrackDlg::ReadControls()
{
    TrackMakerSettings& s = m_maker.Settings();
    s.tracksToCreate = m_pTracks->GetValue();
    s.artifactWindowMs = m_pArtifactWindow->GetValue();
    s.excludeArtifacts = m_pExcludeArtifacts->isChecked();
    s.excludeMissing = m_pExcludeMissing->isChecked();
    s.searchInWindow = m_pSearchInWindow->isChecked();
    // checkedId is -1 while no button is checked; std::max turns that into 0, the raw track.
    s.latencyAdjust = std::max(m_pAlignment->checkedId(), 0);
    s.tcRadius = static_cast<int>(m_pRadius->GetValue());
    s.maxShiftMs = m_pMaxShift->GetValue();
    s.matchPercent = m_pMatch->GetValue();
}

void CCreateLatencyTrackDlg::SaveSettings()
{
    // Takes over edits made since the last read, which would otherwise be missing from the saved
    // settings.
    ReadControls();
    m_maker.Settings().Save();
}

bool CCreateLatencyTrackDlg::CreateTrackAt(int trace, double latency)
{
    ReadControls();
    return m_maker.CreateTrackAt(trace, latency);
}

void CCreateLatencyTrackDlg::OnAutoCreate()
{
    ReadControls();
    // The message needs both a true result and a count of zero; a false result is passed over here
    // without a word.
    if (m_maker.AutoCreateTracks() && m_maker.GetTracksMade() == 0)
        KivexMessageBox("Auto-create found no new latency track: no run of spikes at a steady latency over enough "
                        "traces that is not a track already. Widen the search, or create a track at a spike with "
                        "the mouse.",
                        MB_OK | MB_ICONINFORMATION);
}

// The maker calls this and SetProgress through ITrackSearchProgress, which is inherited privately,
// so other classes cannot use the dialog as a progress display.
void CCreateLatencyTrackDlg::ShowProgress(bool show)
{
    m_pProgress->setVisible(show);
    m_pStatus->setVisible(show);
}

void CCreateLatencyTrackDlg::SetProgress(int percent, const std::string& text)
{
    const QString status = platform::ToQString(text);
    // Repainting is immediate and holds up the search, so a report that changes neither the number
    // nor the text is dropped.
    if (percent == m_pProgress->value() && status == m_pStatus->text())
        return;
    m_pProgress->setValue(percent);
    m_pStatus->setText(status);
    // No event loop runs during the search: paint the two now.
    m_pProgress->repaint();
    m_pStatus->repaint();
}
