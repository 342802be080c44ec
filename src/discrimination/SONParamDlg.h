// "Neural Network Classification Parameters": the sample range, the number of bins and the deviation threshold
// of a neural-network classification. The caller sets the range and the sample period, runs the dialog and
// reads the fields after OK. No command opens it. UI thread only.
#pragma once

#include <QDialog>

class CCWNumEdit;
class QLabel;

class CSONParamDlg : public QDialog
{
    Q_OBJECT

public:
    // Each bin becomes a stream of its own; the threshold is in standard deviations.
    static constexpr int kMaxBins = 100;
    static constexpr double kMaxThreshold = 1000.0;

    enum Control
    {
        IDD = 193,
        IDC_TO_SAMPLE = 1067,
        IDC_FROM_SAMPLE = 1224,
        IDC_TO_TIME = 1227,
        IDC_FROM_TIME = 1229,
        IDC_BINS = 1237,
        IDC_THRESHOLD = 1238,
    };

    explicit CSONParamDlg(QWidget* parent = nullptr);

    // 0-based samples.
    int m_nFirstSample = 0;
    int m_nLastSample = 0;
    int m_nSampleCount = 0;
    int m_nBins = 15;
    double m_dThreshold = 5.0;
    double m_dSamplePeriod = -1.0; // seconds

    // Applies the caller's values to the controls; run by exec and usable by tests without a loop.
    void OnInitDialog();
    void ShowValues();
    void ReadValues();
    void OnFromSampleChanged();
    void OnToSampleChanged();
    int exec() override;
    void accept() override;

private:
    CCWNumEdit* m_pFrom = nullptr;
    CCWNumEdit* m_pTo = nullptr;
    CCWNumEdit* m_pBins = nullptr;
    CCWNumEdit* m_pThreshold = nullptr;
    QLabel* m_pFromTime = nullptr;
    QLabel* m_pToTime = nullptr;
    bool m_bUpdating = false;
};
