/*
 * Runs a file dialog that can end in two ways: with a file picked in Qt's own list, or with a name
 * built in the nested lab dialog. The lab route closes the file dialog as rejected, so a flag and
 * a stored path carry its result past Qt's return code. DoModal reads that flag to decide between
 * IDOK and IDCANCEL, and GetFileName reads it to decide which path to return.
 */
#include "shell/KivexFileDialogV2.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "shell/LabFileName.h"
#include "shell/LabFileNameDlg.h"

#include <QGridLayout>
#include <QPushButton>
#include <filesystem>

CKivexFileDialogV2::CKivexFileDialogV2(bool open, QWidget* parent) : QFileDialog(parent), m_bOpen(open)
{
    // Our own dialog, so that the lab-name button can sit in it on every desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setDefaultSuffix("kvx");
    setNameFilters(Filters());
    setDirectory(platform::ToQPath(KivexApp().GetLastDataFolder()));
    setWindowTitle(open ? "Open" : "Save As");

    auto* labButton = new QPushButton("Lab Name", this);
    labButton->setObjectName(QString::number(IDC_LAB_NAME));
    connect(labButton, &QPushButton::clicked, this, &CKivexFileDialogV2::OnLabName);
    // Row rowCount() is the first one below the existing rows, so the button covers none of the
    // dialog's own controls.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(labButton, grid->rowCount(), grid->columnCount() - 1);
}

QStringList CKivexFileDialogV2::Filters()
{
    const QString ext = platform::ToQString(CKivexApp::GetDocumentExtension());
    return {"Experimental Data Files (" + ext + ") (*" + ext + ")", "All files (*.*) (*)"};
}

std::string CKivexFileDialogV2::WithExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    // The search starts behind the last separator, so a dot in a folder name does not count:
    // "a.b/run7" gets the extension, "a.b/run.7" stays as it is.
    const std::size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    return dot == std::string::npos ? path + CLabFileName::GetExtension() : path;
}

void CKivexFileDialogV2::Propose(const std::string& path)
{
    m_strProposed = path;
    const std::filesystem::path proposed(path);
    setDirectory(platform::ToQPath(proposed.parent_path().string()));
    selectFile(platform::ToQPath(proposed.filename().string()));
}

int CKivexFileDialogV2::DoModal()
{
    // Cleared for each run; a lab name left from an earlier one would turn a later Cancel into
    // IDOK.
    m_bLab = false;
    const int result = exec();
    return m_bLab || result == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CKivexFileDialogV2::OnLabName()
{
    CLabFileNameDlg lab(this);
    m_bLab = false;
    // A copy is saved under a run of its own: the one of an existing recording would only be refused.
    if (!m_bOpen)
        lab.ProposeFreeRun();
    if (lab.exec() != QDialog::Accepted)
        return;
    const std::string path = lab.GetLabFileName().GetFullPath();
    std::error_code ec;
    // With the error code given, a failed check does not throw but counts as no existing file, and
    // no question is asked.
    if (!m_bOpen && std::filesystem::exists(path, ec))
    {
        const std::string name = platform::PathToText(std::filesystem::path(path).filename().string());
        if (KivexMessageBox(name + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
    }
    // Reached only once no question is open; each earlier return leaves the file dialog running.
    m_strLabPath = path;
    m_bLab = true;
    reject(); // ends the file dialog; DoModal reports the lab name as chosen
}

std::string CKivexFileDialogV2::GetFileName() const
{
    if (m_bLab)
        return m_strLabPath;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : WithExtension(platform::FromQPath(files.first(), m_strProposed));
}
