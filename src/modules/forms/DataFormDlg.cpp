#include "modules/forms/DataFormDlg.h"

#include "app_core/KivexApp.h"
#include "modules/EnterDataDlg.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWQtSupport.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "platform/qt/SubjectPointer.h"
#include "res/SubjectResource.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace
{
constexpr int kMargin = 20;
constexpr int kTop = 10;
constexpr int kGap = 10;
constexpr int kNumberWidth = 100;
constexpr int kTextWidth = 200;
} // namespace

CDataFormDlg::CDataFormDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(platform::ControlName(IDD_DATA_FORM));
    setWindowTitle(tr("Data Entry Form"));
    auto* ok = platform::WithId(new QPushButton(tr("OK"), this), IDOK);
    ok->setDefault(true);
    ok->adjustSize();
    connect(ok, &QPushButton::clicked, this, [this] { CloseForm(); });
}

void CDataFormDlg::Show(CEnterDataDlg* module, bool closeByItself, HWND notify)
{
    if (!module)
        KVX_INTERNAL_ERROR();
    else if (module->GetModuleType() != ModuleType::EnterData)
        KVX_INTERNAL_ERROR();
    if (!closeByItself && !notify)
        KVX_INTERNAL_ERROR();
    m_pModule = module;
    m_bCloseByItself = closeByItself;
    m_hNotify = notify;
    BuildControls();
    m_bClosed = false;
}

QString CDataFormDlg::GetItemValue(int item) const
{
    // The subject starts from the values the form gives.
    return platform::ToQString(m_pModule->GetForm().m_items[item].m_strDefault);
}

void CDataFormDlg::BuildControls()
{
    for (QWidget* old : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (old->objectName() != platform::ControlName(IDOK))
            delete old;
    const std::vector<CFRMItem> items = m_pModule ? m_pModule->GetForm().m_items : std::vector<CFRMItem>();
    const QFontMetrics metrics(font());
    int labelWidth = 0;
    for (const CFRMItem& item : items)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(platform::ToQString(item.m_strLabel)));
    const int rowHeight = static_cast<int>(metrics.height() * 1.3);
    int y = kTop;
    int right = 0;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
    {
        const CFRMItem& item = items[i];
        auto* label = new QLabel(platform::ToQString(item.m_strLabel), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(kMargin, y, labelWidth, rowHeight);
        int x = kMargin + labelWidth + kGap;
        auto* swatch = platform::WithId(new QLabel(this), 10 + 2 * i);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, platform::ToQColor(item.m_color));
        swatch->setPalette(palette);
        swatch->setGeometry(x, y, rowHeight, rowHeight);
        x += rowHeight + kGap;
        const int editWidth = item.m_nType == CFRMItem::kNumeric ? kNumberWidth : kTextWidth;
        auto* edit = platform::WithId(new QLineEdit(GetItemValue(i), this), 11 + 2 * i);
        edit->setGeometry(x, y, editWidth, rowHeight);
        right = std::max(right, x + editWidth);
        y += rowHeight + kGap;
        for (QWidget* w : std::initializer_list<QWidget*>{label, swatch, edit})
            w->show();
    }
    y += kGap;
    right += kMargin;
    auto* ok = platform::FindControl<QPushButton>(this, IDOK);
    const QSize button = ok->size();
    right = std::max(right, button.width() + 2 * kMargin);
    ok->move(kMargin + (right - button.width() - 2 * kMargin) / 2, y);
    ok->show();
    setFixedSize(right, y + button.height() + kMargin);
    const QRect screen = SubjectPointer().PrimaryMonitor();
    move(std::max(screen.left() + (screen.width() - width()) / 2, 0),
         std::max(screen.top() + (screen.height() - height()) / 2, 0));
    show();
    raise();
    SubjectPointer().MoveTo(mapToGlobal(rect().center()));
}

void CDataFormDlg::CloseForm()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    if (m_bCloseByItself)
        hide();
    else
        platform::PostMessage(m_hNotify, WM_FORM_CLOSED, static_cast<WPARAM>(ModuleType::EnterData), 0);
}
