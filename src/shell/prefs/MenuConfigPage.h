// CMenuConfigPage: the "Tool Menu Configuration" page: the stimulator windows the Tools menu offers, each with a
// name, a tool type and a host device. It edits a CToolMenuConfig.
#pragma once

#include <QWidget>

class CToolMenuConfig;
class QComboBox;
class QLineEdit;
class QListWidget;

class CMenuConfigPage : public QWidget
{
    Q_OBJECT

public:
    explicit CMenuConfigPage(CToolMenuConfig& config, QWidget* parent = nullptr);

private:
    // An edit of the list at the selected position that gives the position to select afterwards.
    using Edit = int (CToolMenuConfig::*)(int position);
    void ApplyEdit(Edit edit);
    void FillToolList(int selection);
    int SelectedPosition() const;
    void OnAddNew();

    CToolMenuConfig& m_config;
    QListWidget* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QComboBox* m_pType = nullptr;
    QComboBox* m_pHost = nullptr;
};
