/*
 * Edits display settings through working copies, so that nothing reaches a substream until OK.
 * OnInitDialog copies the settings of each stream in m_Streams into m_Settings; LoadControls shows
 * the copy of m_pCurrent and StoreControls writes the controls back into it. Switching streams
 * runs store, change of m_pCurrent, load, in that order. accept stores the visible stream, refuses
 * unusable input, then hands the copies to the substreams, the shortcut hook and the program's
 * readers. The caller must fill m_Streams, and may set m_pCurrent, before the dialog is first
 * shown.
 */
#include "browser/V7DisplaySettingsDlg.h"

#include "app_core/KivexApp.h"
#include "browser/SelectStreams.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Folder.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using platform::WithId;

namespace
{
// These numbers go into the object names of the dialog and its buttons through ControlName, and to
// WithId for the controls, so changing one changes how a control is found from outside.
constexpr int IDD_DISPLAY_SETTINGS = 293;
constexpr int IDC_REFERENCE = 3;
constexpr int IDC_HIDE = 1036;
constexpr int IDC_AUTO_OPEN = 1037;
constexpr int IDC_POINT_STYLE = 1038;
constexpr int IDC_COLOR = 1057;
constexpr int IDC_LATENCY_UNITS = 1059;
constexpr int IDC_UNITS = 1060;
constexpr int IDC_STREAM_LIST = 1498;
constexpr int IDC_HIST_PERIOD = 1499;
constexpr int IDC_HIST_START = 1501;
// The position in this array is the plot type kept in m_nPlotType, so the order must match the
// captions in the constructor. The numbers themselves are not in ascending order: type 1 has 1500
// and type 2 has 1494.
constexpr int kPlotRadioIds[] = {1493, 1500, 1494, 1495};
constexpr int kMaxUnits = 50;
constexpr UINT WM_DISPLAY_CHANGE = WM_SHORTCUT_SETTINGS_CHANGED;

// The second number is what m_nPointStyle stores, carried as the combo box item's data. "Empty
// circle" is entry 2 of the list but is stored as 9, so entries can be reordered without changing
// stored settings.
const std::pair<const char*, int> kPointStyles[] = {
    {"Simple dot", 21}, {"Solid circle", 10}, {"Empty circle", 9}, {"Solid square", 2}, {"Empty square", 1}};

// A static inside a function is made on first use, so the hook can be installed at any point of
// start-up. It starts empty, and accept tests it before calling.
CV7DisplaySettingsDlg::ShortcutHook& Hook()
{
    static CV7DisplaySettingsDlg::ShortcutHook hook;
    return hook;
}

// Holds the Qt colour dialog until SetColorChooser replaces it. OnChooseColor calls it without
// testing for an empty function, so a replacement must be callable.
CV7DisplaySettingsDlg::ColorChooser& ColorChooserHook()
{
    static CV7DisplaySettingsDlg::ColorChooser chooser = [](COLORREF& color, QWidget* parent) {
        // The chooser starts from black, whatever the stream's colour.
        const QColor chosen = QColorDialog::getColor(Qt::black, parent);
        // An invalid colour is how QColorDialog reports Cancel; the caller's colour is then left
        // untouched.
        if (!chosen.isValid())
            return false;
        color = platform::FromQColor(chosen);
        return true;
    };
    return chooser;
}

void PaintColorButton(QPushButton* button, COLORREF color)
{
    button->setStyleSheet(QString("background-color: %1").arg(platform::ToQColor(color).name()));
}
} // namespace

void CV7DisplaySettingsDlg::SetShortcutHook(ShortcutHook hook) { Hook() = std::move(hook); }
void CV7DisplaySettingsDlg::SetColorChooser(ColorChooser chooser) { ColorChooserHook() = std::move(chooser); }

CV7DisplaySettingsDlg::CV7DisplaySettingsDlg(CV7RunData* runData, const std::vector<CV7Substream*>& hiddenList,
                                             bool hasHiddenList, QWidget* parent)
    : QDialog(parent), m_pRunData(runData), m_bHasHiddenList(hasHiddenList)
{
    // Construction goes on after the error is reported, so LoadControls and OnChooseReference test
    // m_pRunData again before they use it.
    if (!runData)
        KVX_INTERNAL_ERROR();
    // Without a hidden list the member stays empty, so each working copy starts as not hidden and
    // the invisible hide box stays unchecked.
    if (hasHiddenList)
        m_HiddenList = hiddenList;
    setObjectName(platform::ControlName(IDD_DISPLAY_SETTINGS));
    setWindowTitle("Stream Display Properties");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    m_pStreamList = WithId(new QComboBox, IDC_STREAM_LIST);
    top->addRow("Stream to configure", m_pStreamList);
    layout->addLayout(top);

    auto* plotBox = new QGroupBox("Plot Type");
    auto* plotLayout = new QVBoxLayout(plotBox);
    const char* captions[] = {"Normal (full waveform or vertical bar for text elements)",
                              "Instantaneous Frequency (Hz) (measured to previous element)", "Histogram",
                              "Latency measured relative to closest preceding element of the stream"};
    // The radio buttons end up as children of the same group box, which makes Qt keep them
    // mutually exclusive; StoreControls relies on finding at most one checked. The histogram's two
    // number fields are placed directly below its own button, at index 2.
    for (int i = 0; i < 4; ++i)
    {
        m_plotRadios.push_back(WithId(new QRadioButton(captions[i]), kPlotRadioIds[i]));
        plotLayout->addWidget(m_plotRadios.back());
        if (i == 2)
        {
            auto* row = new QHBoxLayout;
            m_pHistPeriod = WithId(new CCWNumEdit, IDC_HIST_PERIOD);
            m_pHistStart = WithId(new CCWNumEdit, IDC_HIST_START);
            m_pHistPeriod->SetMinMax(CV7DisplaySettings::kMinHistogramPeriod, CV7DisplaySettings::kMaxHistogramPeriod);
            m_pHistStart->SetMinMax(CV7DisplaySettings::kMinHistogramStart, CV7DisplaySettings::kMaxHistogramStart);
            for (CCWNumEdit* edit : {m_pHistPeriod, m_pHistStart})
                edit->SetFormat(".######");
            row->addWidget(m_pHistPeriod);
            row->addWidget(new QLabel("seconds per interval beginning at time"));
            row->addWidget(m_pHistStart);
            plotLayout->addLayout(row);
        }
    }
    auto* latencyRow = new QHBoxLayout;
    m_pReferenceButton = WithId(new QPushButton("(select)"), IDC_REFERENCE);
    m_pUnitsList = WithId(new QComboBox, IDC_LATENCY_UNITS);
    // The entry's position is the stored value of m_nLatencyUnits: 0 for milliseconds, 1 for
    // seconds, 2 for Hz. Reordering the entries would change the meaning of settings already
    // stored.
    m_pUnitsList->addItems({"milliseconds", "seconds", "Hz"});
    latencyRow->addWidget(m_pReferenceButton);
    latencyRow->addWidget(new QLabel("using units of"));
    latencyRow->addWidget(m_pUnitsList);
    plotLayout->addLayout(latencyRow);
    layout->addWidget(plotBox);

    m_pHide = WithId(new QCheckBox("Hide stream in this window"), IDC_HIDE);
    m_pAutoOpen = WithId(new QCheckBox("Automatically open this stream"), IDC_AUTO_OPEN);
    layout->addWidget(m_pHide);
    layout->addWidget(m_pAutoOpen);
    auto* form = new QFormLayout;
    m_pColorButton = WithId(new QPushButton, IDC_COLOR);
    m_pPointStyle = WithId(new QComboBox, IDC_POINT_STYLE);
    m_pUnitsText = WithId(new QLineEdit, IDC_UNITS);
    m_pUnitsText->setMaxLength(kMaxUnits);
    form->addRow("Color", m_pColorButton);
    form->addRow("Point Style", m_pPointStyle);
    form->addRow("Units (e.g. volts or deg C)", m_pUnitsText);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(IDCANCEL));
    layout->addWidget(buttons);
    // accept is virtual, so this connection reaches the override below, which can refuse and leave
    // the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pReferenceButton, &QPushButton::clicked, this, &CV7DisplaySettingsDlg::OnChooseReference);
    connect(m_pColorButton, &QPushButton::clicked, this, &CV7DisplaySettingsDlg::OnChooseColor);
}

// The streams are set after construction, so the lists can be filled only now. The flag keeps a
// second showing from replacing edited working copies with the substreams' settings.
void CV7DisplaySettingsDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CV7DisplaySettingsDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_pPointStyle->clear();
    for (const auto& [name, code] : kPointStyles)
        m_pPointStyle->addItem(name, code);
    // Filling the list moves its current index. If this runs again with the connection already
    // made, OnStreamChanged would otherwise store half-filled controls into a working copy. The
    // blocker lasts to the end of the method, and LoadControls is called directly instead.
    QSignalBlocker block(m_pStreamList);
    m_pStreamList->clear();
    for (CV7Substream* s : m_Streams)
    {
        if (!s)
            continue;
        m_pStreamList->addItem(platform::ToQString(s->GetName()), QVariant::fromValue(static_cast<void*>(s)));
        CV7DisplaySettings copy = s->GetDisplaySettings();
        // Hiding belongs to the browser window and not to the stream, so the copy's flag comes
        // from the hidden list and overrides what the substream holds.
        copy.m_bHide = std::find(m_HiddenList.begin(), m_HiddenList.end(), s) != m_HiddenList.end() ? 1 : 0;
        m_Settings[s] = copy;
    }
    // If the caller's m_pCurrent is null or not in the list, the first stream is chosen. An empty
    // list gives index -1 and a null m_pCurrent, which LoadControls and StoreControls both accept.
    int index = 0;
    for (int i = 0; i < m_pStreamList->count(); ++i)
        if (m_pStreamList->itemData(i).value<void*>() == m_pCurrent)
            index = i;
    m_pStreamList->setCurrentIndex(m_pStreamList->count() ? index : -1);
    m_pCurrent =
        m_pStreamList->count() ? static_cast<CV7Substream*>(m_pStreamList->itemData(index).value<void*>()) : nullptr;
    m_pHide->setVisible(m_bHasHiddenList);
    // The unique connection keeps a repeated call from making OnStreamChanged run twice for one
    // change.
    connect(m_pStreamList, &QComboBox::currentIndexChanged, this, &CV7DisplaySettingsDlg::OnStreamChanged,
            Qt::UniqueConnection);
    LoadControls();
}

// Gives null for a stream that OnInitDialog did not load. What is typed for the current stream
// appears in the copy only after StoreControls has run, on a stream change or OK.
const CV7DisplaySettings* CV7DisplaySettingsDlg::GetWorkingCopy(CV7Substream* s) const
{
    auto it = m_Settings.find(s);
    return it == m_Settings.end() ? nullptr : &it->second;
}

void CV7DisplaySettingsDlg::LoadControls()
{
    const bool any = m_pCurrent != nullptr;
    for (QWidget* w : {static_cast<QWidget*>(m_pReferenceButton), static_cast<QWidget*>(m_pStreamList),
                       static_cast<QWidget*>(m_pHistPeriod), static_cast<QWidget*>(m_pHistStart),
                       static_cast<QWidget*>(m_pUnitsList)})
        w->setEnabled(any);
    for (QRadioButton* r : m_plotRadios)
        r->setEnabled(any);
    if (!any)
        return;
    const CV7DisplaySettings& s = m_Settings[m_pCurrent];
    // Only 0 to 3 have a radio button; the test keeps another stored value from indexing outside
    // m_plotRadios.
    if (s.m_nPlotType >= 0 && s.m_nPlotType < 4)
        m_plotRadios[s.m_nPlotType]->setChecked(true);
    m_pUnitsList->setCurrentIndex(s.m_nLatencyUnits);
    m_pHide->setChecked(s.m_bHide != 0);
    m_pAutoOpen->setChecked(s.m_bAutoOpen != 0);
    CV7TreeNode* node = nullptr;
    if (m_pRunData)
    {
        // Storing threads add to the live document's folders.
        const CStoreLock lock = m_pRunData->GetStore().Lock(__LINE__, "V7DisplaySettingsDlg");
        node = lock.owns_lock() ? m_pRunData->GetRootFolder().FindNodeByID(s.m_nLatencyRefID) : nullptr;
    }
    // The stored ID may name a node that is gone or a folder; neither can serve as a reference, so
    // the button then shows "(select)".
    m_pReference = node && node->IsSubstream() ? node : nullptr;
    ShowReference();
    m_pHistPeriod->SetValue(s.m_dHistPeriod);
    m_pHistStart->SetValue(s.m_dHistStart);
    m_crColor = s.m_crPlotColor;
    PaintColorButton(m_pColorButton, m_crColor);
    // Point style and units apply to waveforms only. For other kinds both fields are disabled and
    // emptied, and StoreControls then reads -1 as the style.
    m_bIsWaveform = m_pCurrent->GetKind() == kWaveformKind;
    m_pPointStyle->setEnabled(m_bIsWaveform);
    m_pUnitsText->setEnabled(m_bIsWaveform);
    if (m_bIsWaveform)
    {
        // A stored code that is not in kPointStyles selects the first entry, "Simple dot", so a
        // waveform has a valid style when it is stored again.
        const int found = m_pPointStyle->findData(s.m_nPointStyle);
        m_pPointStyle->setCurrentIndex(found >= 0 ? found : 0);
        m_pUnitsText->setText(platform::ToQString(s.m_strUnits));
    }
    else
    {
        m_pPointStyle->setCurrentIndex(-1);
        m_pUnitsText->clear();
    }
}

// Writes the controls into the working copy of m_pCurrent, so it must run while m_pCurrent is
// still the stream on display.
void CV7DisplaySettingsDlg::StoreControls()
{
    if (!m_pCurrent)
        return;
    CV7DisplaySettings& s = m_Settings[m_pCurrent];
    for (int i = 0; i < 4; ++i)
        if (m_plotRadios[i]->isChecked())
            s.m_nPlotType = i;
    s.m_nLatencyUnits = m_pUnitsList->currentIndex();
    s.m_nLatencyRefID = m_pReference ? m_pReference->GetNodeID() : 0;
    s.m_dHistPeriod = m_pHistPeriod->GetValue();
    s.m_dHistStart = m_pHistStart->GetValue();
    // The colour is taken from m_crColor because the button only shows it through its style sheet.
    s.m_crPlotColor = m_crColor;
    s.m_nPointStyle = m_pPointStyle->currentIndex() >= 0 ? m_pPointStyle->currentData().toInt() : -1;
    // The stored settings hold Western European text: units they would change are refused, not stored with
    // question marks.
    bool representable = true;
    const std::string units = platform::FromQString(m_pUnitsText->text(), &representable);
    if (representable)
        s.m_strUnits = units;
    else
    {
        // The copy still holds the last accepted units, which go back into the field. The flag
        // tells accept that input was refused; a stream change goes ahead regardless.
        m_pUnitsText->setText(platform::ToQString(s.m_strUnits));
        KivexMessageBox("Units can hold only characters of Western European languages (Windows-1252).",
                        MB_OK | MB_ICONEXCLAMATION);
        m_bUnitsRefused = true;
    }
    s.m_bHide = m_pHide->isChecked() ? 1 : 0;
    s.m_bAutoOpen = m_pAutoOpen->isChecked() ? 1 : 0;
}

// The combo box has already moved to the new index, but m_pCurrent still names the old stream.
// Storing first saves the edits to that one; the other order would write them over the new
// stream's copy.
void CV7DisplaySettingsDlg::OnStreamChanged(int index)
{
    StoreControls();
    m_pCurrent = index >= 0 ? static_cast<CV7Substream*>(m_pStreamList->itemData(index).value<void*>()) : nullptr;
    LoadControls();
}

void CV7DisplaySettingsDlg::ShowReference()
{
    m_pReferenceButton->setText(m_pReference ? platform::ToQString(m_pReference->GetName()) : "(select)");
}

void CV7DisplaySettingsDlg::OnChooseReference()
{
    if (!m_pRunData)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CSelectStreams chooser(std::string(), this);
    chooser.m_pRunData = m_pRunData;
    chooser.m_nKindFilter = CSelectStreams::kListText | CSelectStreams::kListWaveforms;
    if (m_pReference)
        chooser.m_Selected.push_back(m_pReference);
    // Cancel leaves the reference and the plot type as they were.
    if (chooser.exec() != QDialog::Accepted)
        return;
    ApplyReferenceChoice(std::vector<CV7TreeNode*>(chooser.m_Selected.begin(), chooser.m_Selected.end()));
}

// Choosing a reference also selects the plot type: latency when there is one, normal when nothing
// is ticked, since latency needs a reference. Of several ticked streams the first is used, after a
// message.
void CV7DisplaySettingsDlg::ApplyReferenceChoice(const std::vector<CV7TreeNode*>& ticked)
{
    if (ticked.empty())
    {
        m_pReference = nullptr;
        m_plotRadios[PLOT_NORMAL]->setChecked(true);
    }
    else
    {
        if (ticked.size() > 1)
            KivexMessageBox("Only one stream can be selected as a\nreference stream for a latency measurement.", MB_OK);
        // The earlier reference and plot type stay in force when the choice is not a substream.
        if (!ticked.front()->IsSubstream())
        {
            KVX_INTERNAL_ERROR();
            return;
        }
        m_pReference = ticked.front();
        m_plotRadios[PLOT_LATENCY]->setChecked(true);
    }
    ShowReference();
}

void CV7DisplaySettingsDlg::OnChooseColor()
{
    COLORREF color = m_crColor;
    if (!ColorChooserHook()(color, this))
        return;
    m_crColor = color;
    PaintColorButton(m_pColorButton, m_crColor);
}

// Only streams plotted as histograms are checked: a period of 0 is refused with that type and
// accepted with the others. It reads the working copies, so StoreControls must have run before.
bool CV7DisplaySettingsDlg::RefuseEmptyHistogramBins()
{
    for (CV7Substream* s : m_Streams)
    {
        auto it = m_Settings.find(s);
        if (it == m_Settings.end() || it->second.m_nPlotType != PLOT_HISTOGRAM || it->second.m_dHistPeriod > 0.0)
            continue;
        KivexMessageBox(
            platform::FormatC("The histogram of \"%s\" needs bins of more than 0 seconds.", s->GetName().c_str()),
            MB_OK | MB_ICONEXCLAMATION);
        // Selecting the entry runs OnStreamChanged, which loads the offending stream. If it is
        // already current no signal comes, and the controls show it anyway.
        for (int i = 0; i < m_pStreamList->count(); ++i)
            if (m_pStreamList->itemData(i).value<void*>() == s)
                m_pStreamList->setCurrentIndex(i);
        m_pHistPeriod->setFocus();
        return true;
    }
    return false;
}

// The checks come before the first SetDisplaySettings, so a refusal leaves the substreams and the
// hidden list unchanged and the dialog open.
void CV7DisplaySettingsDlg::accept()
{
    // A stream change may have left the flag set for units that were since put back; without this
    // reset it would block OK.
    m_bUnitsRefused = false;
    StoreControls();
    if (std::exchange(m_bUnitsRefused, false) || RefuseEmptyHistogramBins())
        return;
    // The list is rebuilt from the copies' hide flags, in the order of m_Streams.
    m_HiddenList.clear();
    for (CV7Substream* s : m_Streams)
    {
        if (!s || !m_Settings.count(s))
            continue;
        const CV7DisplaySettings& copy = m_Settings[s];
        s->SetDisplaySettings(copy, 1);
        if (copy.m_bHide)
            m_HiddenList.push_back(s);
        if (Hook() && !s->GetShortcutName().empty())
            Hook()(s->GetShortcutName(), copy);
    }
    // Sent once, after the loop, so that a reader which looks at several streams finds the new
    // settings in all of them.
    KivexApp().SendToReaders(WM_DISPLAY_CHANGE, 0, 0);
    QDialog::accept();
}
