// The window in which the test subject rates: it covers the subject's part of a monitor, shows up to five
// vertical sliders with the scale's marks, labels and prompt, follows the mouse or a joystick, asks "Is this your
// rating?" for ButtonSample and MultiButtonSample, samples an AutoSample rating at its period (firing a trigger
// line when the rating crosses its threshold) and stores ratings in the live document. A rating module opens one
// per scale; the rating-scale editor runs one modally as a preview, which stores nothing.
// UI thread only. The module must outlive the window, or call DetachModule first.
#pragma once

#include "modules/RatingRules.h"
#include "platform/joystick/Joystick.h"

#include <QDialog>
#include <QFont>
#include <QTimer>

#include <array>
#include <memory>

class CCWSlide;
class CVASBase;
class CYesNoDlg;

class CRateDlg : public QDialog
{
public:
    enum State
    {
        kRating = 1,
        kAsking = 2,
        kAccepted = 3,
    };

    CRateDlg(CVASBase* module, bool preview, QWidget* parent = nullptr);
    ~CRateDlg() override;

    // Places and shows the window on the subject's monitor and starts rating (the modeless form).
    void Create();
    // Runs the window modally (the preview form); returns when the subject accepted or pressed Escape.
    int RunModal();
    // The module goes away before the window: nothing more is reported to it or read from it.
    void DetachModule() { m_pModule = nullptr; }

    double GetRating() const { return m_slots[0].value; }
    double GetSlotValue(int slot) const;
    int GetState() const { return m_nState; }
    int GetShownSlots() const { return m_nShownSlots; }
    QRect GetSlotRect(int slot) const;
    int GetTriggerCount() const { return m_nTriggerCount; }
    bool UsesJoystick() const { return m_nInputDevice == 1; }
    CYesNoDlg* GetConfirmationPanel() const { return m_pConfirm; }
    // Where the prompt of that slot and the preview's "Preview mode" line are written, in client coordinates.
    QRect GetPromptRect(int slot) const;
    QRect GetPreviewLineRect() const;
    // The preview's bottom line: "Preview mode", with the rating once there is one.
    QString PreviewLine() const;
    // The font of the prompts, the marks' labels, the preview line and the confirmation question.
    static QFont TextFont();

    // From the confirmation panel.
    void AcceptRating();
    void RejectRating();
    // The pointer moved (also over a slider): follows it with the mouse as input device.
    void OnPointerMoved();
    // A button was released: over the window (slider < 0) or over that slider.
    void OnButtonReleased(Qt::MouseButton button, int slider);
    // One joystick reading (every 50 ms while the joystick is used); public so tests can drive it.
    void OnJoystickTick();
    // The joystick the window reads; tests open one on their peer before Create.
    static void SetJoystickPath(const std::string& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ScaleSlot
    {
        rating::Rect rect;
        double value = -1.0;
        double previous = -1.0;
        CCWSlide* slider = nullptr;
    };

    void MakeSliders();
    void PrepareWindow();
    void LayOutSlots(int width, int height);
    void ChooseInputDevice();
    void ZeroRating();
    void StartSampling();
    void UpdateRating();
    void FireOnCrossing();
    void AskConfirmation();
    void StoreRating();
    void Finish();
    void ReleasePointer();
    void UpdateCursor();
    void PaintSlot(QPainter& painter, int slot);
    void PaintLabel(QPainter& painter, const QString& label, int y, const rating::Rect& slot, bool left);
    bool IsMulti() const;
    bool IsAuto() const;

    CVASBase* m_pModule = nullptr;
    bool m_bPreview = false;
    int m_nState = 0;
    int m_nInputDevice = 0;
    rating::JoystickCalibration m_joystickCalibration;
    rating::JoystickChoice m_highlighted = rating::JoystickChoice::None;
    std::array<ScaleSlot, 5> m_slots;
    int m_nShownSlots = 1;
    QRect m_windowRect;
    QRect m_bottomBand;
    QPoint m_savedCursor;
    bool m_bRestoreCursor = false;
    int m_nTriggerCount = 0;
    CYesNoDlg* m_pConfirm = nullptr;
    CJoystick m_joystick;
    QTimer m_joystickTimer;
    QTimer m_sampleTimer;
};
