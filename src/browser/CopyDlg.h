// "Copy Properties": turns the elements of substreams into text, a tab-separated table on the clipboard ("Copy")
// or one comma-separated file per substream ("Export..."). Each run data has one; its window is made on first
// use and shown again by later requests. The work is CCopyEngine's; this window runs it in timer-driven steps,
// so its own button (which reads "Cancel" meanwhile) stays live.
#pragma once

#include "browser/CopyEngine.h"
#include "platform/WindowMessages.h"
#include "run_data/DocChange.h"
#include "run_data/NodeHandle.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class CCWNumEdit;
class CV7Folder;
class CV7RunData;
class CV7Substream;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CCopyDlg : public QDialog, public platform::IMessageTarget
{
    Q_OBJECT

public:
    // The save-file chooser of Export (tests replace it; null restores the system's); empty when cancelled.
    using FileChooser = std::function<std::string(const std::string& defaultPath, QWidget* parent)>;
    static void SetFileChooser(FileChooser chooser);
    // The run data's copy dialog, shown for the substreams, the time range (both >= 0 for a range) and the
    // browser's selection (null for none). Shown from a window (a browser), it stays above that window.
    static CCopyDlg* Show(CV7RunData& runData, const std::vector<CV7Substream*>& substreams, double t0, double t1,
                          const std::list<CStreamCursor>* selection, QWidget* from = nullptr);
    // The run data's dialog if it has one.
    static CCopyDlg* Find(const CV7RunData& runData);
    // Closes and deletes every copy dialog (at exit).
    static void DeleteAll();

    explicit CCopyDlg(CV7RunData& runData, QWidget* parent = nullptr);
    ~CCopyDlg() override;

    void ShowFor(const std::vector<CV7Substream*>& substreams, double t0, double t1,
                 const std::list<CStreamCursor>* selection);
    void OnCopy();
    void OnExport();
    void OnSelect();
    bool IsBusy() const { return m_engine.IsBusy(); }
    CCopyEngine& GetEngine() { return m_engine; }
    QString GetStreamsText() const;
    int GetRangeMode() const;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void KeepAbove(QWidget* window);
    void BuildControls();
    CCopyOptions ReadControls() const;
    void LoadSettings();
    void SaveSettings();
    void UpdateStreamsText();
    void Start(bool exportFiles);
    void RunStep();
    void Finish();
    bool RunDataAlive() const { return m_root.Get() != nullptr; }

    CV7RunData* m_pRunData;
    // The run data's root: once it is gone the run data is going too, and the dialog touches nothing of it.
    CNodeHandle<CV7Folder> m_root;
    HWND m_hWnd;
    CDocChangeLog m_changeLog;
    bool m_bRegistered = false;
    CCopyEngine m_engine;
    QTimer m_stepTimer;
    bool m_bExporting = false;

    QLabel* m_pStreams;
    QProgressBar* m_pProgress;
    QCheckBox* m_pFileInfo;
    QCheckBox* m_pTrigger;
    QCheckBox* m_pID;
    CCWNumEdit* m_pFrom;
    CCWNumEdit* m_pTo;
    QRadioButton* m_pSelected;
    QRadioButton* m_pAll;
    QRadioButton* m_pLimited;
    std::vector<QRadioButton*> m_formats;
    QPushButton* m_pCopy;
    QPushButton* m_pExport;
};
