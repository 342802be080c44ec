#include "shell/AboutDlg.h"

#include "platform/InstallFolder.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "res/Resource.h"
#include "app_core/KivexApp.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
constexpr const char* kNotFound = "Not found";
constexpr std::size_t kMaxExePathLength = 499;

std::string OrNotFound(const std::string& text) { return text.empty() ? kNotFound : text; }

std::string DapBoardStatusText()
{
    IDapBoardStatus* board = KivexApp().GetDapBoardStatus();
    if (!board)
        return "Not found or failed during reset.";
    return platform::FormatC("Ready.  Memory used: %.0f%%", board->GetMemoryUsedPercent());
}

QLabel* MakeValue(QWidget* parent, const std::string& text, int id)
{
    auto* label = platform::WithId(new QLabel(platform::ToQString(text), parent), id);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent ? parent : platform::FindMainWindow())
{
    setObjectName(platform::ControlName(IDD_ABOUTBOX));
    setWindowTitle("About Kivex");
    auto* layout = new QVBoxLayout(this);
    MakeHeader(layout);
    auto* form = new QFormLayout;
    MakeFields(form);
    layout->addLayout(form);
    layout->addLayout(MakeButtons());
}

std::string CAboutDlg::FormatInstallDate(const std::string& date)
{
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos)
        return kNotFound;
    return date.substr(4, 2) + "-" + date.substr(6, 2) + "-" + date.substr(0, 4);
}

void CAboutDlg::MakeHeader(QLayout* layout)
{
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    const QIcon appIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                              : QApplication::windowIcon();
    icon->setPixmap(appIcon.pixmap(32, 32));
    header->addWidget(icon);
    auto* name = new QLabel(platform::ToQString(platform::GetProductName() + "\n" +
                                                "Recording and analysis of microneurography experiments"),
                            this);
    header->addWidget(name, 1);
    layout->addItem(header);
}

void CAboutDlg::MakeFields(QFormLayout* form)
{
    std::string exePath = platform::GetExecutablePath().string();
    if (exePath.size() > kMaxExePathLength)
        exePath.resize(kMaxExePathLength);
    // Without an installer the running build stands in; fields it cannot fill stay "Not found".
    std::string installDate = kNotFound, version = kNotFound, support = kNotFound;
    const platform::InstalledProduct product = platform::GetInstalledProduct();
    if (!product.installedProductName.empty())
    {
        installDate = FormatInstallDate(product.installDate);
        version = OrNotFound(product.versionString);
        support = OrNotFound(product.urlInfoAbout);
    }
    form->addRow("DAP Board Status:", MakeValue(this, DapBoardStatusText(), IDC_ABOUT_DAP_STATUS));
    form->addRow("EXE Path:", MakeValue(this, exePath, IDC_ABOUT_EXE_PATH));
    form->addRow("Install Date:", MakeValue(this, installDate, IDC_ABOUT_INSTALL_DATE));
    form->addRow("Version: ", MakeValue(this, version, IDC_ABOUT_VERSION));
    form->addRow("Support and updates:", MakeValue(this, support, IDC_ABOUT_SUPPORT));
}

QLayout* CAboutDlg::MakeButtons()
{
    auto* buttons = new QHBoxLayout;
    auto* details = platform::WithId(new QPushButton("Details", this), IDC_ABOUT_DETAILS);
    details->setEnabled(KivexApp().GetDapBoardStatus() != nullptr);
    connect(details, &QPushButton::clicked, this, &CAboutDlg::OnDetails);
    auto* view = platform::WithId(new QPushButton("View", this), IDC_ABOUT_VIEW_ERRORS);
    connect(view, &QPushButton::clicked, this, [] { KivexApp().ViewErrorRing(); });
    auto* clear = platform::WithId(new QPushButton("Clear", this), IDC_ABOUT_CLEAR_ERRORS);
    connect(clear, &QPushButton::clicked, this, [] { KivexApp().ClearErrorRing(); });
    auto* ok = platform::WithId(new QPushButton("OK", this), IDOK);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* button : {details, view, clear})
    {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    buttons->addWidget(ok);
    return buttons;
}

void CAboutDlg::OnDetails()
{
    IDapBoardStatus* board = KivexApp().GetDapBoardStatus();
    if (!board)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    KivexMessageBox(board->GetBoardInformation(), MB_OK | MB_ICONINFORMATION);
}
