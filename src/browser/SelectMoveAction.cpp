#include "browser/SelectMoveAction.h"

#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"
#include "app_core/KivexApp.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
constexpr const char* kGeneralSection = "GENERAL";
constexpr const char* kKey = "MoveCombine";
} // namespace

CSelectMoveAction::CSelectMoveAction(QWidget* parent)
    : QDialog(parent), m_pInsert(platform::WithId(
                           new QRadioButton("Insert this stream as an item in this folder", this), IDC_INSERT_STREAM)),
      m_pCombine(
          platform::WithId(new QRadioButton("Combine the elements of these two streams", this), IDC_COMBINE_STREAMS))
{
    setObjectName(platform::ControlName(IDD_SELECT_MOVE_ACTION));
    setWindowTitle("Select an action");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pInsert);
    layout->addWidget(m_pCombine);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(1));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectMoveAction::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectMoveAction::reject);
    layout->addWidget(buttons);
    m_nAction = KivexApp().GetSettingInt(kGeneralSection, kKey, kInsert) == kCombine ? kCombine : kInsert;
    (m_nAction == kCombine ? m_pCombine : m_pInsert)->setChecked(true);
    move(QCursor::pos());
}

void CSelectMoveAction::accept()
{
    m_nAction = m_pCombine->isChecked() ? kCombine : kInsert;
    KivexApp().WriteSettingInt(kGeneralSection, kKey, m_nAction);
    QDialog::accept();
}

DropAction CSelectMoveAction::Ask(QWidget* parent)
{
    CSelectMoveAction dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return DropAction::Cancel;
    return dialog.m_nAction == kCombine ? DropAction::Combine : DropAction::Move;
}
