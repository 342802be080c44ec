// A pane of the main window's status line.
#pragma once

#include <QLabel>

// At least its given width while the line has room, so that the line does not move as the pane's text changes;
// narrower, its text cut, when the window is too narrow for every pane. (A minimum width would be kept even where
// the line has less room to give, and the panes would be drawn over each other.)
class CStatusPane : public QLabel
{
public:
    CStatusPane(QWidget* parent, int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_nWidth;
};
