#include "browser/SaveSubsetDlg.h"

#include "browser/BrowserResource.h"
#include "browser/SelectStreams.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace
{
constexpr double kTimeLimit = 1e9;
// The element IDs looked at between two let-ins of storing threads.
constexpr std::uint32_t kSpanPiece = 16384;

CCWNumEdit* MakeTimeEdit(QWidget* parent, int id)
{
    auto* edit = platform::WithId(new CCWNumEdit(parent), id);
    edit->SetMinMax(-kTimeLimit, kTimeLimit);
    return edit;
}
} // namespace

CSaveSubsetDlg::CSaveSubsetDlg(CV7RunData* runData, QWidget* parent) : QDialog(parent), m_pRunData(runData)
{
    setObjectName(platform::ControlName(IDD_SAVE_SUBSET));
    setWindowTitle("Save Subset");
    MakeControls();
}

void CSaveSubsetDlg::MakeControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* streams = new QGroupBox("Streams to Save", this);
    auto* streamLayout = new QVBoxLayout(streams);
    m_pAllStreams = platform::WithId(new QRadioButton("All events in the streams", streams), IDC_ALL_STREAMS);
    m_pSelectedStreams = platform::WithId(new QRadioButton("Select streams to save", streams), IDC_SELECTED_STREAMS);
    auto* select = platform::WithId(new QPushButton("Select", streams), IDC_SUBSET_SELECT);
    connect(select, &QPushButton::clicked, this, &CSaveSubsetDlg::OnSelectStreams);
    streamLayout->addWidget(m_pAllStreams);
    streamLayout->addWidget(m_pSelectedStreams);
    streamLayout->addWidget(select);
    layout->addWidget(streams);

    auto* times = new QGroupBox("Time Stamp Range to Save", this);
    auto* timeLayout = new QVBoxLayout(times);
    m_pAllEvents = platform::WithId(new QRadioButton("All events in the streams", times), IDC_ALL_EVENTS);
    m_pLimited = platform::WithId(new QRadioButton("Limited to events between:", times), IDC_LIMITED_TIME_RANGE);
    m_pStart = MakeTimeEdit(times, IDC_SUBSET_START);
    m_pEnd = MakeTimeEdit(times, IDC_SUBSET_END);
    auto* range = new QHBoxLayout;
    range->addWidget(m_pStart);
    range->addWidget(new QLabel("and", times));
    range->addWidget(m_pEnd);
    timeLayout->addWidget(m_pAllEvents);
    timeLayout->addWidget(m_pLimited);
    timeLayout->addLayout(range);
    layout->addWidget(times);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(1));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSaveSubsetDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSaveSubsetDlg::reject);
    layout->addWidget(buttons);
}

void CSaveSubsetDlg::OfferRecordingSpan()
{
    double end = 0.0;
    CV7Stream& store = m_pRunData->GetStore();
    CStoreLock lock = store.Lock(__LINE__, "SaveSubsetDlg");
    const auto later = [&end](const CStreamElement& element) { end = std::max(end, element.GetStartTime()); };
    for (std::uint32_t from = 0; lock.owns_lock();)
    {
        from = store.ForEachElementFrom(from, kSpanPiece, later);
        if (from == 0)
            break;
        CV7Stream::LetStorersIn(lock);
    }
    m_Filter.m_dStartTime = 0.0;
    m_Filter.m_dEndTime = std::max(end, 1.0);
}

void CSaveSubsetDlg::showEvent(QShowEvent* event)
{
    OnInitDialog();
    QDialog::showEvent(event);
}

void CSaveSubsetDlg::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    if (m_Filter.m_dEndTime <= m_Filter.m_dStartTime)
        KVX_INTERNAL_ERROR();
    m_pStart->SetValue(m_Filter.m_dStartTime);
    m_pEnd->SetValue(m_Filter.m_dEndTime);
    (m_Filter.m_bStreamSelection ? m_pSelectedStreams : m_pAllStreams)->setChecked(true);
    (m_Filter.m_bTimeRange ? m_pLimited : m_pAllEvents)->setChecked(true);
    // Typing a time means the window is wanted; connected after the values above were shown.
    for (CCWNumEdit* edit : {m_pStart, m_pEnd})
        connect(edit, &CCWNumEdit::ValueChanged, this, [this] { m_pLimited->setChecked(true); });
}

void CSaveSubsetDlg::OnSelectStreams()
{
    CSelectStreams chooser(std::string(), this);
    chooser.m_pRunData = m_pRunData;
    for (const CNodeHandle<CV7Substream>& handle : m_Filter.m_SelectedStreams)
        if (CV7Substream* substream = handle.Get())
            chooser.m_Selected.push_back(substream);
    if (chooser.exec() != QDialog::Accepted)
        return;
    m_Filter.m_SelectedStreams.clear();
    for (CV7TreeNode* node : chooser.m_Selected)
        m_Filter.m_SelectedStreams.emplace_back(static_cast<CV7Substream*>(node));
    m_Filter.m_bStreamSelection = 1;
    m_pSelectedStreams->setChecked(true);
}

void CSaveSubsetDlg::accept()
{
    m_Filter.m_dStartTime = m_pStart->GetValue();
    m_Filter.m_dEndTime = m_pEnd->GetValue();
    if (m_Filter.m_dStartTime > m_Filter.m_dEndTime)
        std::swap(m_Filter.m_dStartTime, m_Filter.m_dEndTime);
    m_Filter.m_bStreamSelection = m_pSelectedStreams->isChecked() ? 1 : 0;
    m_Filter.m_bTimeRange = m_pLimited->isChecked() ? 1 : 0;
    QDialog::accept();
}
