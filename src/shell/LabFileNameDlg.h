// "Lab File Naming": the user picks the fields of a lab file name from lists; the full path is shown below,
// and the fields turn yellow while a file of that name exists. The choices are kept in the settings.
#pragma once

#include "shell/LabFileName.h"

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

class CLabFileNameDlg : public QDialog
{
    Q_OBJECT

public:
    // Control identifiers, also the controls' object names.
    enum Control
    {
        IDC_EXP_LETTER = 1184,
        IDC_NEW_LETTER = 1185,
        IDC_SERIES_LETTER = 1186,
        IDC_RUN_NUMBER = 1187,
        IDC_EDIT_NUMBER = 1188,
        IDC_SERIES_NUMBER = 1189,
        IDC_FIBER = 1159,
        IDC_FULL_PATH = 1598,
    };

    explicit CLabFileNameDlg(QWidget* parent = nullptr);
    ~CLabFileNameDlg() override;

    const CLabFileName& GetLabFileName() const { return m_name; }
    // When a file exists at the chosen path: selects the next run number that names none (the fields stay as
    // they are when every later run is taken).
    void ProposeFreeRun();
    // True while a file or folder exists at the chosen path (the fields are yellow then).
    bool FileExists() const { return m_bExists; }
    // The choices, kept for the next time (also when the dialog goes, whatever its answer).
    void SaveSettings();

private:
    struct ListField
    {
        int id;
        const char* key;
        QComboBox* combo;
    };

    void MakeControls();
    void LoadSettings();
    void OnFieldChanged();

    CLabFileName m_name;
    bool m_bExists = false;
    std::array<ListField, 6> m_lists;
    QLineEdit* m_pFiber = nullptr;
    QLabel* m_pFullPath = nullptr;
};
