// CPulseTrainDefDlg: the modeless "Pulse Train Definitions" dialog of a pulse-train stimulator window. It shows
// one of the window's fourteen definitions at a time, writes every change straight back into the window's
// array and has the window queue the running definition again, so that an edit reaches a running stimulus with
// its next block. It also loads and saves the definitions as ".sdf" files.
//
// UI thread. The window owns the dialog; the dialog reports its closing with message 1056.
#pragma once

#include "app_core/SettingsFile.h"
#include "platform/WinTypes.h"

#include <QDialog>

#include <functional>
#include <list>
#include <string>

class CCWNumEdit;
class CPulseTrainStimDlg;
class CStimDef;
class CV7TreeNode;
class QCheckBox;
class QComboBox;
class QLineEdit;

// Sent to the window when the dialog has closed (lParam: the dialog).
constexpr UINT WM_DEFINITIONS_CLOSED = WM_USER + 32; // 1056

class CPulseTrainDefDlg : public QDialog
{
    Q_OBJECT

public:
    // What the dialog asks the user outside itself: a file path (empty: cancelled) and the ticked streams of
    // the stream chooser (false: cancelled). Replaced by tests.
    struct Questions
    {
        std::function<std::string(bool save, const std::string& folder)> askPath;
        std::function<bool(std::list<CV7TreeNode*>& ticked)> chooseStreams;
    };

    explicit CPulseTrainDefDlg(CPulseTrainStimDlg& window);

    virtual void Close();
    virtual void SaveState();
    virtual void LoadState();
    void ShowDefinition(int index);
    void StoreDefinition(int index);
    void SetAmplitudeRange(double minimum, double maximum);
    void FillTrackingSources();
    void UpdateTitle();
    std::string GetDefinitionName(int index) const;
    const CSettingsFile& GetFile() const { return m_file; }
    int GetCurrentIndex() const;
    Questions& GetQuestions() { return m_questions; }

    // ".sdf" commands; the path forms skip the file dialogs.
    void OnLoad();
    bool LoadFile(const std::string& path);
    void OnSave();
    void OnSaveAs();
    bool SaveFile(const std::string& path);
    void OnDefaults();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { Close(); }

private:
    void MakeControls();
    void MakeConnections();
    CStimDef& Current();
    // Copies every control into the definition with the conversions of the fields.
    void ReadControls(CStimDef& def) const;
    // Empty when the controls make a definition that a file could hold too, else what is wrong with it.
    std::string CheckControls();
    void OnChanged(bool requeue);
    void OnDefinitionChanged(double value);
    void OnSelchangeTrackingSource();
    bool SelectEventStream(CStimDef& def);
    void FillTriggerList();
    void EnableEdits();
    std::string DefaultFolder() const;
    void PrepareToClose();

    CPulseTrainStimDlg& m_window;
    CSettingsFile m_file;
    bool m_bUpdating = false;
    bool m_bClosed = false;
    Questions m_questions;
    CCWNumEdit* m_pSelector = nullptr;
    CCWNumEdit* m_pTotDur = nullptr;
    QLineEdit* m_pLabel = nullptr;
    CCWNumEdit* m_pIterations = nullptr;
    CCWNumEdit* m_pNext = nullptr;
    QComboBox* m_pCPList = nullptr;
    CCWNumEdit* m_pCPStart = nullptr;
    CCWNumEdit* m_pCPNum = nullptr;
    CCWNumEdit* m_pCPAmp = nullptr;
    CCWNumEdit* m_pCPWidth = nullptr;
    CCWNumEdit* m_pCPFreq = nullptr;
    QComboBox* m_pMPList = nullptr;
    QComboBox* m_pTriggerList = nullptr;
    CCWNumEdit* m_pMPNum = nullptr;
    CCWNumEdit* m_pMPAmp = nullptr;
    CCWNumEdit* m_pMPWidth = nullptr;
    CCWNumEdit* m_pMPFreq = nullptr;
    QCheckBox* m_pDigOut[3] = {};
    QComboBox* m_pTrackSource = nullptr;
    CCWNumEdit* m_pMaxStim = nullptr;
    CCWNumEdit* m_pTrackPercent = nullptr;
    CCWNumEdit* m_pTrackDelta = nullptr;
};
