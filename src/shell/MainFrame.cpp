#include "shell/MainFrame.h"

#include <QApplication>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_pMdiArea(new QMdiArea(this))
{
    setWindowTitle("Kivex");
    setObjectName("MainFrame");
    setCentralWidget(m_pMdiArea);
    MakeMenus();
    statusBar()->showMessage("Ready");
}

void CMainFrame::MakeMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    QAction* exit = file->addAction("E&xit");
    connect(exit, &QAction::triggered, this, &QWidget::close);
    menuBar()->addMenu("&Tools");
    menuBar()->addMenu("&Window");
    menuBar()->addMenu("&Help");
}
