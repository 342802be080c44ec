// "Create Latency Tracks": finds latency tracks in the browser's focus substream (CLatencyTrackMaker) with
// "Auto-create", or through the point the user double-clicks on the waterfall. The long steps show their
// progress in the dialog, repainted at once. UI thread only.
#pragma once

#include "discrimination/ClassificationBase.h"
#include "discrimination/LatencyTrackMaker.h"

#include <random>

class CCWNumEdit;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;

class CCreateLatencyTrackDlg : public CClassificationBase, private ITrackSearchProgress
{
    Q_OBJECT

public:
    enum Control
    {
        IDD = 338,
        IDC_EXCLUDE_ARTIFACTS = 1035,
        IDC_EXCLUDE_MISSING = 1036,
        IDC_SEARCH_IN_WINDOW = 1038,
        IDC_AUTO_CREATE = 1532,
        IDC_TC_RADIUS = 1593,
        IDC_MATCH = 1594,
        IDC_MAX_SHIFT = 1595,
        IDC_PROGRESS = 1596,
        IDC_STATUS = 1597,
        IDC_TRACKS = 1601,
        IDC_ARTIFACT_WINDOW = 1604,
        IDC_ALIGN_RAW = 1605, // 1605 to 1609: the five alignments
    };

    CCreateLatencyTrackDlg(CV7RunData* runData, CBrowseContext* context, QWidget* parent, HWND parentHandle,
                           std::uint32_t seed = std::random_device{}());

    std::string GetName() const override { return "LatTrack"; }
    void LoadSettings() override;
    void SaveSettings() override;
    // A track through the trace and latency (seconds) the user double-clicked; true when one was made.
    bool CreateTrackAt(int trace, double latency);
    void OnAutoCreate();
    CLatencyTrackMaker& GetMaker() { return m_maker; }

private:
    void MakeControls();
    void ReadControls();
    void UpdateEnabling();
    void ShowProgress(bool show) override;
    void SetProgress(int percent, const std::string& text) override;

    std::mt19937 m_random;
    CLatencyTrackMaker m_maker;
    CCWNumEdit* m_pTracks = nullptr;
    CCWNumEdit* m_pArtifactWindow = nullptr;
    CCWNumEdit* m_pRadius = nullptr;
    CCWNumEdit* m_pMaxShift = nullptr;
    CCWNumEdit* m_pMatch = nullptr;
    QCheckBox* m_pExcludeArtifacts = nullptr;
    QCheckBox* m_pExcludeMissing = nullptr;
    QCheckBox* m_pSearchInWindow = nullptr;
    QButtonGroup* m_pAlignment = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pStatus = nullptr;
    bool m_bLoading = false;
};
