// The confirmation panel of the rating window: "Is this your rating?" with Yes and No, at the window's top
// left. The pointer is kept on the two buttons while it is open; with a joystick the stick chooses.
#pragma once

#include <QFrame>

class CCWButton;
class CRateDlg;

class CYesNoDlg : public QFrame
{
public:
    static constexpr unsigned kHighlight = 65280;    // green
    static constexpr unsigned kNotChosen = 13158600; // light grey

    explicit CYesNoDlg(CRateDlg* parent);

    void HighlightYes();
    void HighlightNo();
    // Keeps the pointer on the two buttons and puts it in the middle of them.
    void ConfineCursor();
    CCWButton* GetYesButton() const { return m_pYes; }
    CCWButton* GetNoButton() const { return m_pNo; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CRateDlg* m_pRate;
    CCWButton* m_pYes;
    CCWButton* m_pNo;
};
