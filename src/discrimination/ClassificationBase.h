// The modeless dialogs that a stream browser opens over the data it shows (manual classification, latency-track
// creation): the run data and the browser's browse context, settings loaded at opening and saved at closing,
// and one way to close (Escape, the close box, Close), which asks the browser to delete the dialog (message
// 1056). CAutomaticClassification adds a "Classify" button that runs a long classification with a progress bar
// into a new result folder; no concrete one exists, and the browser's three commands for them stay disabled.
// UI thread only.
#pragma once

#include "browser/BrowserTool.h"
#include "platform/WinTypes.h"
#include "run_data/NodeHandle.h"
#include "run_data/V7Folder.h"

#include <QDialog>
#include <QPointer>
#include <string>

class CBrowseContext;
class CV7RunData;
class CV7Substream;
class QProgressBar;
class QPushButton;

class CClassificationBase : public QDialog, public IBrowserTool
{
    Q_OBJECT

public:
    // Both pointers are required; parentHandle receives message 1056 when the dialog closes.
    CClassificationBase(int dialogId, CV7RunData* runData, CBrowseContext* context, QWidget* parent, HWND parentHandle);

    virtual void LoadSettings() {}
    virtual void SaveSettings() {}
    virtual std::string GetName() const = 0;
    int HandleNotification(const CDocChange&) override { return 0; }
    void RefreshIfChanged(CStoreLock*) override {}
    void OnDigit(int) override {}
    // Saves the settings and asks the parent to delete the dialog; once. During a call that runs a nested event
    // loop the dialog only hides, and the parent is asked once that call has returned.
    LRESULT Close();

    int GetDialogId() const { return m_nDialogId; }
    CV7RunData* GetRunData() const { return m_pRunData; }
    CBrowseContext* GetContext() const { return m_pContext; }

protected:
    // The class library's initialisation: settings into the controls. Subclasses call it once built.
    virtual void OnInitDialog();
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    // Held by each call of the dialog that runs a nested event loop (see Close). The dialog may still be
    // deleted meanwhile with its browser; the scope then does nothing more.
    class NestedLoopScope
    {
    public:
        explicit NestedLoopScope(CClassificationBase& dialog);
        ~NestedLoopScope();
        NestedLoopScope(const NestedLoopScope&) = delete;
        NestedLoopScope& operator=(const NestedLoopScope&) = delete;

    private:
        QPointer<CClassificationBase> m_dialog;
    };
    bool IsClosed() const { return m_bClosed; }

    CV7RunData* m_pRunData;
    CBrowseContext* m_pContext;
    HWND m_hParent;

private:
    LRESULT TellParentClosed();

    int m_nDialogId;
    bool m_bClosed = false;
    int m_nNestedLoops = 0;
};

class CAutomaticClassification : public CClassificationBase
{
    Q_OBJECT

public:
    enum Control
    {
        IDC_PROGRESS = 1000,
        IDC_CLASSIFY = 1527,
    };

    CAutomaticClassification(int dialogId, CV7RunData* runData, CBrowseContext* context, QWidget* parent,
                             HWND parentHandle);

    virtual void Classify() = 0;
    void OnClassify();
    bool IsCancelRequested() const { return m_bCancelRequested; }
    CV7Folder* GetResultFolder() const { return m_resultFolder.Get(); }
    CV7Substream* GetSourceSubstream() const;

protected:
    void OnInitDialog() override;
    // Lets the window live while Classify runs: every waiting message and event is handled. False when the run
    // must end (cancelled, the dialog closed, its result folder or the whole document gone meanwhile): Classify
    // then returns at once, touching nothing, as the dialog itself may be gone with its browser.
    bool PumpMessages();
    void PrepareResultFolder();

    int m_bRunning = 0;
    int m_bCancelRequested = 0;
    CNodeHandle<CV7Folder> m_resultFolder;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pClassify = nullptr;
};
