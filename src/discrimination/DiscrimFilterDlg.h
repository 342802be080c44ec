// CDiscrimFilterDlg: one of a discriminator window's three secondary filter windows. Its display sets a
// further set of amplitude windows, a trigger-out line and a latency window; it shows the spikes the routine
// marked with its bit, sounds them at a higher pitch and stores their IDs in a substream of its own.
//
// UI thread. Owned by the discriminator window, which opens and closes it.
#pragma once

#include "discrimination/DiscrimConfig.h"

#include <QWidget>

#include <cstdint>
#include <string>

class CDiscrimChildDlg;
class CDiscriminatorDlg;
class CStorageShortcut;

class CDiscrimFilterDlg : public QWidget
{
    Q_OBJECT

public:
    // Filter number 0 to 2.
    CDiscrimFilterDlg(int number, CDiscriminatorDlg* discriminator);
    ~CDiscrimFilterDlg() override;

    int GetNumber() const { return m_nNumber; }
    // "<discriminator key>_<number + 1>".
    std::string GetSectionName() const;
    void LoadSettings();
    void SaveSettings();
    void AddElementID(std::uint32_t id);
    DISCRIM_LATENCY_TAG FillLatencyRecord() const;
    CDiscrimChildDlg* GetDisplay() const { return m_pDisplay; }
    CStorageShortcut* GetShortcut() const { return m_pShortcut; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnDisplayMessage(unsigned message, std::uintptr_t wParam);

    CStorageShortcut* m_pShortcut = nullptr;
    CDiscrimChildDlg* m_pDisplay = nullptr;
    CDiscriminatorDlg* m_pDiscriminator;
    int m_nNumber;
};
