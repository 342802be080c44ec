#include "browser/RootPropertiesDlg.h"

#include "app_core/KivexApp.h"
#include "browser/BrowserResource.h"
#include "platform/InstallFolder.h"
#include "platform/Text.h"
#include "platform/qt/Controls.h"
#include "platform/qt/QtStrings.h"
#include "run_data/CreationInfo.h"
#include "shell/KVXDoc.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <ctime>

CRootPropertiesDlg::CRootPropertiesDlg(CKVXDoc* document, QWidget* parent) : QDialog(parent)
{
    if (!document)
        KVX_INTERNAL_ERROR();
    setObjectName(platform::ControlName(IDD_ROOT_PROPERTIES));
    setWindowTitle("File Properties");
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    header->addWidget(icon);
    header->addWidget(new QLabel(platform::ToQString(platform::GetProductName() + "\nExperiment file"), this), 1);
    layout->addLayout(header);
    auto* form = new QFormLayout;
    MakeFacts(form, document);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(platform::ControlName(1));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

std::string CRootPropertiesDlg::RecordingStartText(const CKVXDoc& document)
{
    // The creation time is local wall-clock seconds: shown as stored, without a time-zone shift.
    CCreationInfo creation;
    creation.Set(document.m_creationTime);
    return creation.RecordingStartText(document.m_strRecordingStart);
}

void CRootPropertiesDlg::MakeFacts(QFormLayout* form, CKVXDoc* document)
{
    auto fact = [this](const std::string& text, int id) {
        auto* label = platform::WithId(new QLabel(platform::ToQString(text), this), id);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    std::string created, version, path, notes;
    if (document)
    {
        created = RecordingStartText(*document);
        version = platform::FormatC("%d  %s", document->m_nFileVersion, document->m_strBuildInformation.c_str());
        path = document->GetPathName();
        notes = document->m_strNotes + "   " + document->m_strSecondNotes;
    }
    form->addRow("Creation Date:", fact(created, IDC_PROPERTIES_CREATED));
    form->addRow("Version: ", fact(version, IDC_PROPERTIES_VERSION));
    form->addRow("Path:", fact(path, IDC_PROPERTIES_PATH));
    form->addRow(fact(notes, IDC_PROPERTIES_RUN_LOG));
}
