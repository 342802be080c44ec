// The progress window of a waveform copy job: a progress bar and "Cancel". Cancel only sets the cancel flag
// that a running job looks at; the owner destroys the window. Modeless. UI thread.
#pragma once

#include <QDialog>

#include <vector>

class CV7Substream;
class QProgressBar;

class CMainGraphCopyProgressDlg : public QDialog
{
    Q_OBJECT

public:
    // What a copy job takes: its substreams, its two flags and its time range in seconds.
    struct Job
    {
        std::vector<CV7Substream*> substreams;
        bool flag1 = false;
        bool flag2 = false;
        double start = 0.0;
        double end = 0.0;
    };

    explicit CMainGraphCopyProgressDlg(QWidget* parent = nullptr);

    void SetJob(Job job) { m_job = std::move(job); }
    const Job& GetJob() const { return m_job; }
    void SetProgress(int percent);
    bool IsCancelled() const { return m_bCancelled; }
    // Handles every event waiting for this thread, so that a running job sees a click on "Cancel".
    void PumpMessages();

    void reject() override { m_bCancelled = true; }

private:
    Job m_job;
    QProgressBar* m_pProgress;
    bool m_bCancelled = false;
};
