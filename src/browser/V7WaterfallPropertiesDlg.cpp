/*
 * Lets the user choose how elements are drawn, overlapped or as a waterfall, and which or how many
 * of them are shown. The constructor loads the saved defaults into m_settings and builds the
 * controls, but leaves the combo boxes empty. The first show fills them from whatever m_settings
 * holds by then. OK copies the controls back and saves them as the new defaults, while Cancel
 * writes nothing to the saved settings.
 */
#include "browser/V7WaterfallPropertiesDlg.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <cmath>

using platform::WithId;

namespace
{
constexpr int IDD_WATERFALL_PROPERTIES = 297;
constexpr int IDC_ELEMENT_SEL = 1503;
constexpr int IDC_DISPLAY_STYLE = 1504;
constexpr int IDC_NUM_PLOTS = 220;
constexpr const char* kWaterfallSection = "DefaultWFSettings";
} // namespace

CV7WaterfallPropertiesDlg::CV7WaterfallPropertiesDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD_WATERFALL_PROPERTIES));
    setWindowTitle("Additional Settings");
    CKivexApp& app = KivexApp();
    m_settings.m_nDisplayStyle = app.GetSettingInt(kWaterfallSection, "DisStyle", 0, {0, 1});
    // The value is the row index in the element list; 2 is usable only while m_bAllowMainWindowSel
    // is set.
    m_settings.m_nElementSel = app.GetSettingInt(kWaterfallSection, "EltSel", 1, {0, 2});
    m_settings.m_bAutoScroll = app.GetSettingInt(kWaterfallSection, "AutoScroll", 1);
    m_settings.m_nNumPlots =
        app.GetSettingInt(kWaterfallSection, "NumPlots", 10, {1, CBrowseContext::kMaxShownCount});
    auto* form = new QFormLayout(this);
    m_pStyle = WithId(new QComboBox, IDC_DISPLAY_STYLE);
    m_pElements = WithId(new QComboBox, IDC_ELEMENT_SEL);
    m_pCount = WithId(new CCWNumEdit, IDC_NUM_PLOTS);
    m_pCount->SetMinMax(1, CBrowseContext::kMaxShownCount);
    m_pCount->SetFormat("#");
    form->addRow("Display style", m_pStyle);
    form->addRow("Elements", m_pElements);
    form->addRow("N", m_pCount);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(IDOK));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CV7WaterfallPropertiesDlg::showEvent(QShowEvent* event)
{
    // A later show keeps what the controls hold instead of filling them again from m_settings.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CV7WaterfallPropertiesDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_pStyle->clear();
    m_pStyle->addItems({"Overlapped", "Waterfall"});
    if (m_settings.m_nDisplayStyle != 0 && m_settings.m_nDisplayStyle != 1)
        KVX_INTERNAL_ERROR();
    m_pStyle->setCurrentIndex(m_settings.m_nDisplayStyle == 1 ? 1 : 0);
    // Clearing and filling the list changes its index; on a repeated call that would reach
    // OnElementSelChanged and overwrite m_nElementSel before it is read below.
    QSignalBlocker block(m_pElements);
    m_pElements->clear();
    m_pElements->addItems({"Display All Elements", "Display N Elements", "Display Elements Shown in Main Window"});
    const int choices = m_settings.m_bAllowMainWindowSel ? 3 : 2;
    // The removed row is the last, so indexes 0 and 1 keep their meaning.
    if (!m_settings.m_bAllowMainWindowSel)
        m_pElements->removeItem(2);
    if (m_settings.m_nElementSel < 0 || m_settings.m_nElementSel >= choices)
        KVX_INTERNAL_ERROR();
    // With two choices, a selection of 2 is reported above and row 0 is shown instead.
    m_pElements->setCurrentIndex(
        m_settings.m_nElementSel >= 0 && m_settings.m_nElementSel < choices ? m_settings.m_nElementSel : 0);
    m_pCount->SetValue(m_settings.m_nNumPlots);
    // No signal arrives during filling, so the count's state is set here; only row 1 uses N.
    m_pCount->setEnabled(m_pElements->currentIndex() == 1);
    connect(m_pElements, &QComboBox::currentIndexChanged, this, &CV7WaterfallPropertiesDlg::OnElementSelChanged,
            Qt::UniqueConnection);
}

void CV7WaterfallPropertiesDlg::OnElementSelChanged(int index)
{
    m_settings.m_nElementSel = index;
    m_pCount->setEnabled(index == 1);
}

void CV7WaterfallPropertiesDlg::accept()
{
    // A fraction is cut off, not rounded: 12.7 gives 12.
    m_settings.m_nNumPlots = static_cast<int>(std::trunc(m_pCount->GetValue()));
    m_settings.m_nDisplayStyle = m_pStyle->currentIndex();
    m_settings.m_nElementSel = m_pElements->currentIndex();
    CKivexApp& app = KivexApp();
    app.WriteSettingInt(kWaterfallSection, "DisStyle", m_settings.m_nDisplayStyle);
    app.WriteSettingInt(kWaterfallSection, "EltSel", m_settings.m_nElementSel);
    // No control here edits this value; it is saved as m_settings holds it.
    app.WriteSettingInt(kWaterfallSection, "AutoScroll", m_settings.m_bAutoScroll);
    app.WriteSettingInt(kWaterfallSection, "NumPlots", m_settings.m_nNumPlots);
    QDialog::accept();
}
