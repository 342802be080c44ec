// The button control: an on/off value shown with a caption and a colour for each state (and an optional
// image). As a switch a click toggles the value; as a command button it only reports the click; as an
// indicator the user cannot change it. ValueChanged fires also when the program writes the value.
#pragma once

#include "platform/WinTypes.h"

#include <QIcon>
#include <QString>
#include <QWidget>

class CCWButton : public QWidget
{
    Q_OBJECT

public:
    enum class Mode : int
    {
        Indicator = 0,
        Switch = 1,
        Command = 2,
    };

    explicit CCWButton(QWidget* parent = nullptr);

    bool GetValue() const { return m_bValue; }
    void SetValue(bool on);
    Mode GetMode() const { return m_mode; }
    void SetMode(Mode mode) { m_mode = mode; }
    COLORREF GetOnColor() const { return m_onColor; }
    void SetOnColor(COLORREF color);
    COLORREF GetOffColor() const { return m_offColor; }
    void SetOffColor(COLORREF color);
    QString GetOnCaption() const { return m_onCaption; }
    void SetOnCaption(const QString& caption);
    QString GetOffCaption() const { return m_offCaption; }
    void SetOffCaption(const QString& caption);
    void SetImage(const QIcon& image);

    QSize sizeHint() const override;

signals:
    void Click();
    void ValueChanged(bool on);
    // button and shift as in CWMouse and CWShift; x, y in pixels of the button.
    void MouseMove(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Activate();

    bool m_bValue = false;
    bool m_bPressed = false;
    Mode m_mode = Mode::Switch;
    COLORREF m_onColor = RGB(0, 200, 0);
    COLORREF m_offColor = RGB(200, 200, 200);
    QString m_onCaption;
    QString m_offCaption;
    QIcon m_image;
};
