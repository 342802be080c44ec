#include "shell/KivexDocManager.h"

#include "app_core/KivexApp.h"
#include "shell/KVXChildFrame.h"
#include "shell/StorageShortcuts.h"

#include <QMdiArea>
#include <QTimer>
#include <algorithm>

namespace
{
// Devices store into the live document from their own threads: its title shows "[modified]" within this time.
constexpr int kTitleRefreshMs = 1000;
} // namespace

CKivexDocManager::CKivexDocManager(CKVXDoc::ContentFactory factory, CKVXDoc::NameChooser chooser)
    : m_factory(std::move(factory)), m_chooser(std::move(chooser))
{
    auto* titles = new QTimer(this);
    connect(titles, &QTimer::timeout, this, &CKivexDocManager::RefreshTitles);
    titles->start(kTitleRefreshMs);
}

CKivexDocManager::~CKivexDocManager()
{
    for (Entry& entry : m_entries)
        if (entry.frame)
            entry.frame->CloseWithoutAsking();
}

void CKivexDocManager::Show(Entry& entry)
{
    if (!m_pMdiArea)
        return;
    entry.frame = new CKVXChildFrame(entry.document.get(),
                                     [this](CKVXChildFrame* frame) { CloseThroughFrame(frame->GetDocument()); });
    m_pMdiArea->addSubWindow(entry.frame);
    entry.frame->resize(CKVXChildFrame::kInitialWidth, CKVXChildFrame::kInitialHeight);
    entry.frame->show();
}

CKVXDoc* CKivexDocManager::CreateLiveDocument()
{
    if (m_onNewLiveDocument)
        m_onNewLiveDocument();
    m_entries.push_back({std::make_unique<CKVXDoc>(m_factory, m_chooser), nullptr});
    Entry& entry = m_entries.back();
    entry.document->OnNewDocument();
    Show(entry);
    return entry.document.get();
}

CKVXDoc* CKivexDocManager::GetLiveDocument() const
{
    for (const Entry& entry : m_entries)
        if (entry.document->IsLive())
            return entry.document.get();
    return nullptr;
}

void CKivexDocManager::OnFileNew()
{
    if (CKVXDoc* live = GetLiveDocument())
    {
        // What the closing document recorded is kept under its temporary name before the next one starts.
        live->SaveBeforeNew();
        CloseDocument(live);
    }
    else
        CreateLiveDocument();
    if (!KivexApp().GetCurrentExperimentDoc())
        KVX_INTERNAL_ERROR();
}

void CKivexDocManager::OnFileOpen()
{
    const std::optional<std::string> path = m_openChooser ? m_openChooser() : std::nullopt;
    if (path && !path->empty())
        OpenDocumentFile(*path);
}

CKVXDoc* CKivexDocManager::OpenDocument(const std::string& path)
{
    auto document = std::make_unique<CKVXDoc>(m_factory, m_chooser);
    if (!document->OnOpenDocument(path))
        return nullptr;
    m_entries.push_back({std::move(document), nullptr});
    Show(m_entries.back());
    return m_entries.back().document.get();
}

void CKivexDocManager::CloseDocument(CKVXDoc* document)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [document](const Entry& e) { return e.document.get() == document; });
    if (it == m_entries.end())
        return;
    const bool live = document->IsLive();
    document->OnCloseDocument();
    if (it->frame)
        it->frame->CloseWithoutAsking();
    m_entries.erase(it);
    // A closed live document is followed by the next at once, unless the program is closing.
    if (live && !KivexApp().IsMainFrameClosing())
        CreateLiveDocument();
    else if (live)
        StorageShortcuts().UnlockStorageShortcuts();
}

bool CKivexDocManager::CloseThroughFrame(CKVXDoc* document)
{
    document->SetClosingThroughFrame(true);
    const bool agreed = document->SaveModified();
    document->SetClosingThroughFrame(false);
    if (agreed)
        CloseDocument(document);
    else
        RefreshTitles();
    return agreed;
}

bool CKivexDocManager::CloseAllDocuments()
{
    // Every document answers first: a Cancel on any one keeps them all open, the live document too.
    std::vector<CKVXDoc*> documents;
    for (const Entry& entry : m_entries)
        documents.push_back(entry.document.get());
    for (CKVXDoc* document : documents)
        if (!document->SaveModified())
        {
            RefreshTitles();
            return false;
        }
    for (CKVXDoc* document : documents)
        CloseDocument(document);
    return true;
}

std::vector<IExperimentDocument*> CKivexDocManager::GetDocuments() const
{
    std::vector<IExperimentDocument*> documents;
    for (const Entry& entry : m_entries)
        documents.push_back(entry.document.get());
    return documents;
}

CKVXDoc* CKivexDocManager::ActiveDoc() const
{
    if (!m_pMdiArea)
        return nullptr;
    auto* frame = qobject_cast<CKVXChildFrame*>(m_pMdiArea->activeSubWindow());
    return frame ? frame->GetDocument() : nullptr;
}

IExperimentDocument* CKivexDocManager::GetActiveDocument() const { return ActiveDoc(); }

void CKivexDocManager::OnFileClose()
{
    if (CKVXDoc* document = ActiveDoc())
        CloseThroughFrame(document);
}

void CKivexDocManager::OnFileSave()
{
    if (CKVXDoc* document = ActiveDoc())
        document->OnFileSave();
    RefreshTitles();
}

void CKivexDocManager::OnFileSaveAs()
{
    if (CKVXDoc* document = ActiveDoc())
        document->OnFileSaveAs();
    RefreshTitles();
}

void CKivexDocManager::RefreshTitles()
{
    for (Entry& entry : m_entries)
        if (entry.frame)
            entry.frame->UpdateTitle();
}
