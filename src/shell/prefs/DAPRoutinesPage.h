// CDAPRoutinesPage: the "DAP Routines" page: the routines the DAP board runs, with the channel each one uses,
// and "Use digital expansion". It edits a CDapRoutines.
#pragma once

#include <QWidget>

class CDapRoutines;
class QCheckBox;
class QComboBox;
class QListWidget;

class CDAPRoutinesPage : public QWidget
{
    Q_OBJECT

public:
    explicit CDAPRoutinesPage(CDapRoutines& routines, QWidget* parent = nullptr);
    void Store();

private:
    void FillRoutineList();
    void FillChannelList();
    void OnAddNew();
    void OnDeleteSelection();

    CDapRoutines& m_routines;
    QListWidget* m_pList = nullptr;
    QComboBox* m_pType = nullptr;
    QComboBox* m_pChannel = nullptr;
    QCheckBox* m_pOption = nullptr;
    QCheckBox* m_pDigitalExpansion = nullptr;
};
