// CDiscrimChildDlg: the spike display of the discriminator window (its primary display) and of each filter
// window. Shows every spike it is handed with its history, average, reference spikes, rate and count, plays a
// sound per spike, and carries the controls whose values make up its part of the routine's configuration:
// the cursors and amplitude windows, the trigger-out line, the latency window and "File Storage On".
//
// UI thread. Changes go to the parent through the message callback (1045 reconfigure, 1048 cursor 1 or 2
// moved, 1082 storage switched, 1111 colour chosen). The graph repaints at most 30 times a second however
// fast spikes come.
#pragma once

#include "discrimination/DiscrimConfig.h"
#include "discrimination/DisplayCursors.h"
#include "discrimination/SpikeDisplay.h"
#include "discrimination/SpikeRouter.h"
#include "platform/WinTypes.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class CCWButton;
class CCWGraph;
class CCWNumEdit;
class CCWSlide;
class CSoftTriggerCtrl;
class CSound;
class CSoundGenerator;
class CV7DisplaySettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class CDiscrimChildDlg : public QWidget, public ISpikeView
{
    Q_OBJECT

public:
    using ParentMessage = std::function<void(UINT message, WPARAM wParam)>;

    CDiscrimChildDlg(bool primary, CV7DisplaySettings* settings, ParentMessage toParent, QWidget* parent);
    ~CDiscrimChildDlg() override;

    // ISpikeView
    void AddSpike(std::unique_ptr<CWaveformElement> spike) override;
    bool IsStorageOn() const override { return m_bStorage; }

    void LoadSettings(const std::string& section);
    void SaveSettings(const std::string& section);
    void SetSound(const std::string& path, double pitchFactor, CSoundGenerator* generator);
    std::string GetSoundFile() const;
    void ClearDisplay();
    void UpdateColourButton();
    double GetSweep() const;
    // Sets the check box and runs the storage handling.
    void SetStorage(bool on);
    void SetTriggerMode(int mode) { m_cursors->SetTriggerMode(mode); }
    CDisplayCursors& Cursors() { return *m_cursors; }
    CSpikeDisplay& Display() { return *m_display; }
    CCWGraph& Graph() { return *m_pGraph; }
    // The display's filter record (the caller sets on) and its latency window.
    void FillFilterRecord(DISCRIM_FILTER_TAG& record) const;
    DISCRIM_LATENCY_TAG GetLatencyRecord() const;
    // "Copy in rows" (false) and "Copy in columns" (true): the samples as tab-separated text on the clipboard,
    // while the copy progress window offers "Cancel".
    void CopySpikes(bool columns);
    // The primary display's volume slide, double-clicked: a file dialog for the spike sound; the chosen file
    // goes to the handler (the discriminator window sets every display's sound).
    void SetSoundChosenHandler(std::function<void(const std::string& path)> handler)
    {
        m_soundChosen = std::move(handler);
    }
    void ChooseSound();
    // Repaints suppressed since the last paint are drawn now.
    void FlushRepaint();

private:
    void MakeControls();
    QWidget* MakeAxisFields();
    QWidget* MakeSpikeControls();
    QWidget* MakeFilterControls();
    void ConnectControls();
    void OnCursorNotice(CDisplayCursors::Notice notice);
    void OnStorageSwitch();
    void OnHistoryChanged(double value);
    void OnReferenceMode(int slot);
    void OnColourButton();
    void OnGraphRightClick();
    void ShowCount();
    void ScheduleRepaint();
    void LoadCursors(const std::string& section);
    void SetField(CCWNumEdit* field, double value);
    void Send(UINT message, WPARAM wParam = 0);
    // Pop-up texts over the reference switches and the volume slide, and the slide's double-click.
    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr double kRefSpikeInfoSeconds = 0.25;
    static constexpr double kSoundInfoSeconds = 1.0;

    bool m_bPrimary;
    CV7DisplaySettings* m_pSettings;
    ParentMessage m_toParent;
    bool m_bStorage = false;
    bool m_bLoading = false;

    CCWGraph* m_pGraph = nullptr;
    CCWNumEdit* m_pYMax = nullptr;
    CCWNumEdit* m_pYMin = nullptr;
    CCWNumEdit* m_pOffset = nullptr;
    CCWNumEdit* m_pSweep = nullptr;
    CCWNumEdit* m_pHistory = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pForward = nullptr;
    std::array<CCWButton*, 3> m_refSwitches{};
    std::array<QPushButton*, 3> m_refModes{};
    std::array<CCWButton*, 3> m_windowSwitches{};
    CCWButton* m_pCursorsSwitch = nullptr;
    CCWButton* m_pColour = nullptr;
    CCWSlide* m_pVolume = nullptr;
    QCheckBox* m_pAve = nullptr;
    QCheckBox* m_pStorage = nullptr;
    QLabel* m_pCount = nullptr;
    QLabel* m_pRate = nullptr;
    QLabel* m_pReadout = nullptr;
    CSoftTriggerCtrl* m_pTriggerOut = nullptr;
    QComboBox* m_pLatencyLine = nullptr;
    CCWNumEdit* m_pLatencyMin = nullptr;
    CCWNumEdit* m_pLatencyMax = nullptr;

    std::unique_ptr<CSpikeDisplay> m_display;
    std::unique_ptr<CDisplayCursors> m_cursors;
    std::unique_ptr<CSound> m_sound;
    std::function<void(const std::string&)> m_soundChosen;
    QTimer* m_pRepaint = nullptr;
    QElapsedTimer m_sincePaint;
};
