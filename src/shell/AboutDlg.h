// The About box: the program's name, the DAP board's status, the executable and what the installer knows of
// the installed program, and the buttons that show, copy and clear the stored internal-error reports.
#pragma once

#include <QDialog>
#include <string>

class QFormLayout;

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "MM-DD-YYYY" from the installer's "YYYYMMDD"; "Not found" when that is not a date.
    static std::string FormatInstallDate(const std::string& yyyymmdd);

private:
    void MakeHeader(QLayout* layout);
    void MakeFields(QFormLayout* form);
    QLayout* MakeButtons();
    void OnDetails();
};
