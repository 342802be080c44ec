#include "shell/StatusPane.h"

#include <algorithm>

CStatusPane::CStatusPane(QWidget* parent, int width) : QLabel(parent), m_nWidth(width) {}

QSize CStatusPane::sizeHint() const
{
    const QSize text = QLabel::sizeHint();
    return {std::max(text.width(), m_nWidth), text.height()};
}

QSize CStatusPane::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }
