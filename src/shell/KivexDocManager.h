// The open experiment documents of the program and their child windows: the live document (exactly one while
// the main window is open) and opened files. UI thread.
#pragma once

#include "app_core/AppInterfaces.h"
#include "shell/KVXDoc.h"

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

private:
    struct Entry
    {
        std::unique_ptr<CKVXDoc> document;
        QPointer<CKVXChildFrame> frame;
    };

    CKVXDoc* CreateLiveDocument();
    void Show(Entry& entry);
    void CloseDocument(CKVXDoc* document);
    CKVXDoc* ActiveDoc() const;

    CKVXDoc::ContentFactory m_factory;
    CKVXDoc::NameChooser m_chooser;
    QMdiArea* m_pMdiArea = nullptr;
    std::vector<Entry> m_entries;
};
