// The open experiment documents of the program and their child windows: the live document (exactly one while
// the main window is open) and opened files. UI thread.
#pragma once

#include "app_core/AppInterfaces.h"
#include "run_data/KVXSubsetFilter.h"
#include "shell/KVXDoc.h"
#include "shell/RecentFileList.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class CKVXChildFrame;
class QMdiArea;
class QWidget;

class CKivexDocManager : public QObject, public IDocumentManager
{
    Q_OBJECT

public:
    CKivexDocManager(CKVXDoc::ContentFactory factory, CKVXDoc::NameChooser chooser);
    ~CKivexDocManager() override;

    void SetMdiArea(QMdiArea* area) { m_pMdiArea = area; }
    // Lets the user choose an experiment file to open. Empty when cancelled.
    std::function<std::optional<std::string>()> m_openChooser;
    // Called before each new live document starts (the trigger lines forget their pending firings).
    std::function<void()> m_onNewLiveDocument;
    // Lets the user choose the streams and times of a partial save of the document. Empty when cancelled.
    std::function<std::optional<CKVXSubsetFilter>(CKVXDoc&)> m_subsetChooser;

    bool OpenDocumentFile(const std::string& path) override { return OpenDocument(path) != nullptr; }
    CKVXDoc* OpenDocument(const std::string& path);
    CKVXDoc* GetLiveDocument() const;
    // Closes the document through its window: its questions first; a live document is followed by the next.
    bool CloseThroughFrame(CKVXDoc* document);
    void RefreshTitles();

    // IDocumentManager
    void OnFileNew() override;
    void OnFileOpen() override;
    std::vector<IExperimentDocument*> GetDocuments() const override;
    IExperimentDocument* GetActiveDocument() const override;
    bool CloseAllDocuments() override;
    void OnFileClose() override;
    void OnFileSave() override;
    void OnFileSaveAs() override;
    void OnFileSaveSubset() override;
    std::vector<std::string> GetRecentFiles() const override { return m_recent.GetPaths(); }
    void OpenRecentFile(int index) override;
    void OnWindowNew() override;

private:
    struct Entry
    {
        std::unique_ptr<CKVXDoc> document;
        std::vector<QPointer<CKVXChildFrame>> frames;
    };

    CKVXDoc* CreateLiveDocument();
    // Opens one more window on the document.
    void Show(Entry& entry);
    // The document whose file is the one at the path (under any spelling), if one is open.
    Entry* FindOpenFile(const std::string& path);
    // Makes a window of the document the active one, restored when minimised.
    void BringForward(Entry& entry);
    void CloseFrames(Entry& entry);
    void OnFrameCloseRequest(CKVXChildFrame* frame);
    Entry* FindEntry(const CKVXDoc* document);
    void RememberSavedPath(CKVXDoc& document);
    // Tells the user of each document that refused an element because the element IDs ran out.
    void TellIDShortages();
    void CloseDocument(CKVXDoc* document);
    CKVXDoc* ActiveDoc() const;

    CKVXDoc::ContentFactory m_factory;
    CKVXDoc::NameChooser m_chooser;
    QMdiArea* m_pMdiArea = nullptr;
    std::vector<Entry> m_entries;
    CRecentFileList m_recent;
    std::optional<std::string> m_lastChosenName;
    // The live document is closing or the next one starting. Both wait for the devices and let timers and queued
    // calls run meanwhile; a second File New, or a close of the live document or of them all, is refused then.
    bool m_bChangingLive = false;
};
