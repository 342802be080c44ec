/*
 * Builds the widgets of four small input dialogs and copies what was entered into public members
 * on OK. Each accept reads its widgets first and then calls QDialog::accept, so the members are
 * current when the dialog closes; Cancel leaves them as they were. The marker and shift dialogs
 * also load members into their widgets when shown, so a caller sets those beforehand.
 */
#include "browser/SmallBrowserDialogs.h"

#include "app_core/KivexApp.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

using platform::WithId;

namespace
{
// The connections name QDialog's slots, but these are virtual, so OK runs the derived dialog's
// accept. The box is made without a parent and gets one when it is added to the form.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(IDCANCEL));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The range includes negative values, which a shift to the left needs.
CCWNumEdit* SecondsEdit(int id)
{
    auto* edit = WithId(new CCWNumEdit, id);
    edit->SetMinMax(-1e12, 1e12);
    edit->SetFormat(".######");
    return edit;
}
} // namespace

CImportDlg::CImportDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("192");
    setWindowTitle("Import Properties");
    auto* form = new QFormLayout(this);
    auto* text = new QLabel("The input file is assumed to be in CSV format with one waveform in each row. Samples are "
                            "delimited by commas. Optionally (see below) you can include a timestamp as the first "
                            "numeric value in each row.");
    text->setWordWrap(true);
    form->addRow(text);
    m_pName = WithId(new QLineEdit, 1236);
    m_pPeriod = SecondsEdit(1045);
    m_pTimeStamp = WithId(new QCheckBox("First item is a time stamp"), 1054);
    form->addRow("Stream Name", m_pName);
    form->addRow("Period between samples (s)", m_pPeriod);
    form->addRow(m_pTimeStamp);
    form->addRow(OkCancel(this));
}

void CImportDlg::accept()
{
    // An empty name closes the dialog like any other; judging it is left to the caller.
    m_strName = platform::FromQString(m_pName->text());
    m_bFirstIsTimeStamp = m_pTimeStamp->isChecked() ? 1 : 0;
    m_dPeriod = m_pPeriod->GetValue();
    QDialog::accept();
}

CNewNameDlg::CNewNameDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("195");
    setWindowTitle("Select a New Name");
    auto* form = new QFormLayout(this);
    m_pName = WithId(new QLineEdit, 1159);
    form->addRow(m_pName);
    form->addRow(OkCancel(this));
}

void CNewNameDlg::accept()
{
    m_strName = platform::FromQString(m_pName->text());
    QDialog::accept();
}

// The object pointers are opaque here: they travel through the list and come back in m_pChosen,
// neither followed nor freed.
CSetMarkerDlg::CSetMarkerDlg(std::vector<std::pair<std::string, void*>> objects, QWidget* parent)
    : QDialog(parent), m_objects(std::move(objects))
{
    setObjectName("211");
    setWindowTitle("Set Marker for Counting Stream Elements");
    auto* form = new QFormLayout(this);
    m_pList = WithId(new QComboBox, 1040);
    m_pLeft = WithId(new QRadioButton("Left"), 1317);
    m_pRight = WithId(new QRadioButton("Right"), 1081);
    m_pTime = WithId(new QLineEdit, 1318);
    form->addRow("Count Elements between Markers in Stream", m_pList);
    form->addRow(m_pLeft);
    form->addRow(m_pRight);
    form->addRow("at time", m_pTime);
    auto* clear = WithId(new QPushButton("Clear Markers"), kClearMarkers);
    // Closes the dialog with result 3, distinct from Accepted (1) and Rejected (0). The dialog's
    // accept is not run, so side, time and chosen object keep their earlier values.
    connect(clear, &QPushButton::clicked, this, &CSetMarkerDlg::OnClearMarkers);
    form->addRow(clear);
    form->addRow(OkCancel(this));
}

void CSetMarkerDlg::showEvent(QShowEvent* event)
{
    // Only the first show loads the widgets; later changes to m_nSide or m_dTime by the caller
    // don't reach them this way.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CSetMarkerDlg::OnInitDialog()
{
    m_bInitialised = true;
    // A negative time is reported, yet the dialog still opens with it.
    if (m_dTime < 0)
        KVX_INTERNAL_ERROR();
    // Sorting a copy leaves m_objects in the caller's order.
    auto order = m_objects;
    // "Beta", "Discriminator 2", "Alpha" become "Discriminator 2", "Alpha", "Beta". Objects with
    // equal names keep the caller's order, as the sort is stable.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const bool aFirst = a.first.find("Discriminator") != std::string::npos;
        const bool bFirst = b.first.find("Discriminator") != std::string::npos;
        return aFirst != bFirst ? aFirst : a.first < b.first;
    });
    m_pList->clear();
    for (const auto& [name, object] : order)
        m_pList->addItem(platform::ToQString(name), QVariant::fromValue(object));
    // An empty list has no current entry; accept then sets m_pChosen to null.
    m_pList->setCurrentIndex(m_pList->count() ? 0 : -1);
    (m_nSide == 1 ? m_pRight : m_pLeft)->setChecked(true);
    m_pTime->setText(QString::number(m_dTime));
}

void CSetMarkerDlg::accept()
{
    m_pChosen = m_pList->currentIndex() >= 0 ? m_pList->currentData().value<void*>() : nullptr;
    m_nSide = m_pRight->isChecked() ? 1 : 0;
    m_dTime = m_pTime->text().toDouble();
    QDialog::accept();
}

CShiftStream::CShiftStream(QWidget* parent) : QDialog(parent)
{
    setObjectName("315");
    setWindowTitle("Shift Text Stream");
    auto* form = new QFormLayout(this);
    m_pShift = SecondsEdit(1552);
    form->addRow("Enter a number of seconds to shift the stream (negative shifts to the left)", m_pShift);
    form->addRow(OkCancel(this));
}

void CShiftStream::showEvent(QShowEvent* event)
{
    // Loaded at every show, unlike in the marker dialog, so a value typed and then cancelled gives
    // way to m_dShift the next time.
    m_pShift->SetValue(m_dShift);
    QDialog::showEvent(event);
}

void CShiftStream::accept()
{
    m_dShift = m_pShift->GetValue();
    QDialog::accept();
}
