// The slide control: one pointer on an axis, shown as a knob the user can drag or as a thermometer fill that
// only displays its value. Labelled positions, when given, are the only values dragging can reach.
// PointerValueChanged fires for every value, written by the program or dragged by the user.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class CCWSlide : public QWidget
{
    Q_OBJECT

public:
    enum class PointerStyle : int
    {
        Knob = 0,
        Thermometer = 1,
    };

    // Pixels between the control's ends and its track's (room for the knob): a track that must span a length
    // exactly takes a control this much longer at each end.
    static constexpr int kTrackMargin = 10;

    explicit CCWSlide(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

    double GetValue() const { return m_dValue; }
    // Brought into the axis range.
    void SetValue(double value);
    double GetMinimum() const { return m_dMinimum; }
    double GetMaximum() const { return m_dMaximum; }
    void SetRange(double minimum, double maximum);
    COLORREF GetPointerColor() const { return m_pointerColor; }
    void SetPointerColor(COLORREF color);
    PointerStyle GetPointerStyle() const { return m_pointerStyle; }
    void SetPointerStyle(PointerStyle style);
    // Positions with a text each (e.g. 1 "On", 0 "Off", -1 "No Change").
    void SetLabels(std::vector<std::pair<double, QString>> labels);
    // The track as wide as the control (less the margins) instead of a narrow bar at its left: a wide scale
    // whose marks are drawn at the control's edges.
    void SetTrackFillsWidth(bool fills);

    QSize sizeHint() const override;

signals:
    // pointer counts from 0; a slide has one.
    void PointerValueChanged(int pointer, double value);
    // button and shift as in CWMouse and CWShift; x, y in pixels of the slide.
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF Track() const;
    double ValueAt(QPointF pixel) const;
    QPointF PixelOf(double value) const;
    double Snap(double value) const;
    void DragTo(QPointF pixel);

    Qt::Orientation m_orientation;
    double m_dValue = 0.0;
    double m_dMinimum = 0.0;
    double m_dMaximum = 10.0;
    COLORREF m_pointerColor = RGB(0, 0, 255);
    PointerStyle m_pointerStyle = PointerStyle::Knob;
    bool m_bTrackFillsWidth = false;
    std::vector<std::pair<double, QString>> m_labels;
    bool m_bDragging = false;
};
