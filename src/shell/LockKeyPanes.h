// The status line's CAP, NUM and SCRL panes: each shows its text while its lock key is on and is blank
// otherwise. The keys' state is asked of the X server; without one (offscreen) the panes stay blank.
#pragma once

#include <QObject>

#include <array>

class QLabel;
class QStatusBar;

class CLockKeyPanes : public QObject
{
    Q_OBJECT

public:
    explicit CLockKeyPanes(QStatusBar* bar);
    void Update();

private:
    std::array<QLabel*, 3> m_panes{};
};
