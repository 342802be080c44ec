// The main window: the MDI frame with the program's menus and status line.
#pragma once

#include <QMainWindow>

class QMdiArea;

class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFrame(QWidget* parent = nullptr);

    QMdiArea* GetMdiArea() const { return m_pMdiArea; }

private:
    void MakeMenus();

    QMdiArea* m_pMdiArea = nullptr;
};
