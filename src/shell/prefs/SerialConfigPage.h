// CSerialConfigPage: a page for choosing a serial port and its line settings (section "SerialComm"). No sheet of
// the program shows it. Like every page it writes only when its sheet ends with OK.
#pragma once

#include "shell/prefs/SerialConfig.h"

#include <QWidget>
#include <array>

class QComboBox;

class CSerialConfigPage : public QWidget
{
    Q_OBJECT

public:
    explicit CSerialConfigPage(QWidget* parent = nullptr);
    // The sheet's OK: the chosen entries are written.
    void OnOK();

private:
    CSerialConfig m_config;
    std::array<QComboBox*, 5> m_lists{};
};
