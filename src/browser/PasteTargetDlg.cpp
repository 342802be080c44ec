#include "browser/PasteTargetDlg.h"

#include "browser/BrowserResource.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/V7Substream.h"
#include "app_core/KivexApp.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr int kSubstreamRole = Qt::UserRole;
} // namespace

CPasteTargetDlg::CPasteTargetDlg(const std::list<CV7Substream*>& candidates, QWidget* parent)
    : QDialog(parent), m_pList(platform::WithId(new QListWidget(this), IDC_PASTE_TARGET_LIST))
{
    if (candidates.empty())
        KVX_INTERNAL_ERROR();
    setObjectName(platform::ControlName(IDD_PASTE_TARGET));
    setWindowTitle("Select Target Stream for Insert Opertion");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select a target stream for the paste operation", this));
    for (CV7Substream* candidate : candidates)
    {
        auto* item = new QListWidgetItem(platform::ToQString(candidate->GetName()), m_pList);
        item->setData(kSubstreamRole, QVariant::fromValue(reinterpret_cast<quintptr>(candidate)));
    }
    m_pList->sortItems();
    m_pList->setCurrentRow(0);
    layout->addWidget(m_pList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(1));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(platform::ControlName(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &CPasteTargetDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPasteTargetDlg::reject);
    layout->addWidget(buttons);
}

void CPasteTargetDlg::accept()
{
    if (QListWidgetItem* item = m_pList->currentItem())
        m_pTarget = reinterpret_cast<CV7Substream*>(item->data(kSubstreamRole).value<quintptr>());
    QDialog::accept();
}
