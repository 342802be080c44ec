// CSettingsChild: a small child dialog that a larger dialog embeds to manage named settings kept as files in one
// folder: a list of the names and "Save", "Save As..." and "Delete". It does no file work itself: it tells its
// parent through messages 1052 to 1055 (sent, so the parent's answer counts) what the user wants. Mode 1 names
// stimulator settings, mode 2 rating scales. CStimSettingsNameDlg asks for a new name. UI thread.
#pragma once

#include "modules/SettingsNames.h"
#include "platform/WinTypes.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

class CSettingsChild : public QDialog
{
    Q_OBJECT

public:
    // notify receives the messages; typeName names the stimulator settings' folder (mode 1).
    CSettingsChild(int mode, QWidget* parent, HWND notify, std::string typeName = {});

    // The name to select when the list is first filled; set before OnInitDialog.
    void SetInitialName(const std::string& name) { m_strInitialName = name; }
    // Fills the list and sets the buttons.
    void OnInitDialog();
    // Refills the list from the folder and selects the name (empty: the name selected now).
    void FillList(const std::string& name);
    std::string GetSelectedName() const;
    // The name typed in Save As..., trimmed; the parent takes its extension off.
    const std::string& GetNewName() const { return m_strNewName; }
    void UpdateButtons();

private:
    void OnSelectionChanged(int index);
    void OnSaveAs();
    LRESULT Notify(UINT message);

    int m_nMode;
    HWND m_hNotify;
    std::string m_strTypeName;
    std::string m_strInitialName;
    std::string m_strNewName;
    int m_nRemembered = -1;
    bool m_bFilling = false;
    QComboBox* m_list;
    QPushButton* m_save;
    QPushButton* m_saveAs;
    QPushButton* m_delete;
};

class CStimSettingsNameDlg : public QDialog
{
    Q_OBJECT

public:
    // The name's rule: that of stimulator settings or of rating scales (SettingsNames.h).
    CStimSettingsNameDlg(const QString& caption, const QString& prompt, NameRule rule, QWidget* parent = nullptr);
    // The entered name, trimmed, after OK.
    const std::string& GetName() const { return m_strName; }
    void accept() override;

private:
    QLineEdit* m_edit;
    NameRule m_rule;
    std::string m_strName;
};
