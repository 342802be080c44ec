// CSoftTriggerCtrl: the drop-down list through which a dialog picks one of the eight trigger lines ("Disable"
// for none) and, unless told otherwise, listens to it: the notify window is registered as a listener of the
// selected line and gets message 1037 when it fires. UI thread only.
#pragma once

#include "platform/WinTypes.h"

#include <QComboBox>

class CSoftTrigger;

class CSoftTriggerCtrl : public QComboBox
{
    Q_OBJECT

public:
    explicit CSoftTriggerCtrl(QWidget* parent = nullptr);
    ~CSoftTriggerCtrl() override;

    void SetNotifyWindow(HWND window);
    // The control only picks a line (trigger outputs, manual events).
    void DisableAutoUnsubscribe() { m_bListen = false; }
    // "Disable" (-1), then the names of the eight lines (0 to 7).
    void FillList();
    // Selects the entry of the line; a line not in the list leaves no line selected.
    void SelectTrigger(int line);
    int GetSelectedTrigger() const;

    // The selected line's operations for this control's listener; nothing and -1 without a line.
    void ClearPending();
    double GetNextTime();
    double FindTimeAfter(double t, bool inclusive);
    void Fire(double time);

signals:
    // The chosen line changed (by the user or SelectTrigger).
    void triggerChanged();

private:
    void OnSelectionChanged(int index);
    CSoftTrigger* SelectedLine() const;

    int m_nSelected = -1;
    bool m_bListen = true;
    HWND m_hNotify = 0;
    int m_nListenerId = -1;
};
