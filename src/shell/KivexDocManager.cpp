#include "shell/KivexDocManager.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "shell/KVXChildFrame.h"
#include "shell/StorageShortcuts.h"

#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <utility>

namespace
{
// Devices store into the live document from their own threads: its title shows "[modified]" within this time.
constexpr int kTitleRefreshMs = 1000;
} // namespace

CKivexDocManager::CKivexDocManager(CKVXDoc::ContentFactory factory, CKVXDoc::NameChooser chooser)
    : m_factory(std::move(factory))
{
    auto* titles = new QTimer(this);
    connect(titles, &QTimer::timeout, this, &CKivexDocManager::RefreshTitles);
    titles->start(kTitleRefreshMs);
    // The name a save asks for is remembered, so that a subset file can enter the recent-file list.
    m_chooser = [this, chooser = std::move(chooser)](const std::string& proposed) {
        m_lastChosenName = chooser ? chooser(proposed) : std::nullopt;
        return m_lastChosenName;
    };
    m_recent.Load();
}

CKivexDocManager::~CKivexDocManager()
{
    for (Entry& entry : m_entries)
        CloseFrames(entry);
}

void CKivexDocManager::CloseFrames(Entry& entry)
{
    for (const QPointer<CKVXChildFrame>& frame : entry.frames)
        if (frame)
            frame->CloseWithoutAsking();
    entry.frames.clear();
}

void CKivexDocManager::Show(Entry& entry)
{
    if (!m_pMdiArea)
        return;
    auto* frame = new CKVXChildFrame(entry.document.get(), [this](CKVXChildFrame* f) { OnFrameCloseRequest(f); });
    entry.frames.emplace_back(frame);
    m_pMdiArea->addSubWindow(frame);
    frame->resize(CKVXChildFrame::kInitialWidth, CKVXChildFrame::kInitialHeight);
    frame->show();
}

void CKivexDocManager::OnFrameCloseRequest(CKVXChildFrame* frame)
{
    Entry* entry = FindEntry(frame->GetDocument());
    if (!entry)
        return;
    std::erase_if(entry->frames, [](const QPointer<CKVXChildFrame>& f) { return f.isNull(); });
    // One of several windows on a document goes alone; the last one closes the document, its questions first.
    if (entry->frames.size() > 1)
    {
        std::erase(entry->frames, QPointer<CKVXChildFrame>(frame));
        // The window is inside its own close handling, which accepts the close once this returns.
        frame->CloseWithoutAsking();
        return;
    }
    CloseThroughFrame(frame->GetDocument());
}

CKivexDocManager::Entry* CKivexDocManager::FindEntry(const CKVXDoc* document)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [document](const Entry& e) { return e.document.get() == document; });
    return it == m_entries.end() ? nullptr : &*it;
}

CKVXDoc* CKivexDocManager::CreateLiveDocument()
{
    const bool changing = std::exchange(m_bChangingLive, true);
    if (m_onNewLiveDocument)
        m_onNewLiveDocument();
    m_entries.push_back({std::make_unique<CKVXDoc>(m_factory, m_chooser), {}});
    CKVXDoc* document = m_entries.back().document.get();
    // Opening the hub waits for the board, and a file may be opened meanwhile: the entry is found again after it.
    document->OnNewDocument();
    if (Entry* entry = FindEntry(document))
        Show(*entry);
    m_bChangingLive = changing;
    return document;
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
    // Asked for by something that ran while the live document is being replaced: that replacement is the new one.
    if (m_bChangingLive)
        return;
    if (CKVXDoc* live = GetLiveDocument())
    {
        // What the closing document recorded is kept under its temporary name before the next one starts. When
        // that fails it is neither closed nor stopped: closing would leave its latest data on no disk.
        if (!live->SaveBeforeNew())
        {
            KivexMessageBox("The live data could not be saved, so it stays open and goes on recording.\n"
                            "Use Save As to save it under another name.",
                            MB_OK | MB_ICONWARNING);
            return;
        }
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

CKivexDocManager::Entry* CKivexDocManager::FindOpenFile(const std::string& path)
{
    std::error_code ec;
    for (Entry& entry : m_entries)
    {
        const std::string& own = entry.document->GetPathName();
        if (!own.empty() && std::filesystem::exists(own, ec) && std::filesystem::equivalent(own, path, ec))
            return &entry;
    }
    return nullptr;
}

void CKivexDocManager::BringForward(Entry& entry)
{
    std::erase_if(entry.frames, [](const QPointer<CKVXChildFrame>& f) { return f.isNull(); });
    if (entry.frames.empty())
    {
        Show(entry);
        return;
    }
    CKVXChildFrame* frame = entry.frames.front();
    if (frame->isMinimized())
        frame->showNormal();
    if (m_pMdiArea)
        m_pMdiArea->setActiveSubWindow(frame);
}

CKVXDoc* CKivexDocManager::OpenDocument(const std::string& path)
{
    // A file that is open already is not read a second time, into a copy that would be edited apart from the
    // first: its window comes forward instead.
    if (Entry* open = FindOpenFile(path))
    {
        m_recent.Add(open->document->GetPathName());
        BringForward(*open);
        return open->document.get();
    }
    auto document = std::make_unique<CKVXDoc>(m_factory, m_chooser);
    if (!document->OnOpenDocument(path))
        return nullptr;
    m_recent.Add(document->GetPathName());
    m_entries.push_back({std::move(document), {}});
    Show(m_entries.back());
    return m_entries.back().document.get();
}

void CKivexDocManager::CloseDocument(CKVXDoc* document)
{
    const bool live = document->IsLive();
    if (!FindEntry(document) || (live && m_bChangingLive))
        return;
    // The live document waits for the devices as it closes; what runs meanwhile finds the replacement under way.
    const bool changing = std::exchange(m_bChangingLive, m_bChangingLive || live);
    document->OnCloseDocument();
    m_bChangingLive = changing;
    Entry* entry = FindEntry(document);
    if (!entry)
        return;
    CloseFrames(*entry);
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
    // A closed live document is followed by the next at once, unless the program is closing.
    if (live && !KivexApp().IsMainFrameClosing())
        CreateLiveDocument();
    else if (live)
        StorageShortcuts().UnlockStorageShortcuts();
}

bool CKivexDocManager::CloseThroughFrame(CKVXDoc* document)
{
    if (m_bChangingLive && document->IsLive())
        return false;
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
    // Not while the live document is being replaced (from something that ran during its waits): try again later.
    if (m_bChangingLive)
        return false;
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
    {
        document->OnFileSave();
        RememberSavedPath(*document);
    }
    RefreshTitles();
}

void CKivexDocManager::OnFileSaveAs()
{
    if (CKVXDoc* document = ActiveDoc())
    {
        document->OnFileSaveAs();
        RememberSavedPath(*document);
    }
    RefreshTitles();
}

void CKivexDocManager::OnFileSaveSubset()
{
    CKVXDoc* document = ActiveDoc();
    if (!document || !m_subsetChooser)
        return;
    const std::optional<CKVXSubsetFilter> subset = m_subsetChooser(*document);
    if (!subset)
        return;
    m_lastChosenName.reset();
    // The document keeps its own path; the subset file is only offered again in the recent-file list.
    if (document->DoSave(std::string(), &*subset) && m_lastChosenName)
    {
        std::string name = *m_lastChosenName;
        if (std::filesystem::path(name).filename().string().find('.') == std::string::npos)
            name += CKivexApp::GetDocumentExtension();
        m_recent.Add(name);
    }
    RefreshTitles();
}

void CKivexDocManager::RememberSavedPath(CKVXDoc& document)
{
    // A live document under its temporary name is no file the user chose.
    const std::string& path = document.GetPathName();
    if (!document.IsModified() && !path.empty() && !(document.IsLive() && path == document.GetTemporaryPath()))
        m_recent.Add(path);
}

void CKivexDocManager::OpenRecentFile(int index)
{
    const std::vector<std::string>& paths = m_recent.GetPaths();
    if (index < 0 || index >= static_cast<int>(paths.size()))
        return;
    const std::string path = paths[static_cast<std::size_t>(index)];
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
    {
        KivexMessageBox("The file " + platform::PathToText(path) +
                        " could not be found.\nIt is removed from the recent-file list.");
        m_recent.Remove(index);
        return;
    }
    OpenDocumentFile(path);
}

void CKivexDocManager::OnWindowNew()
{
    if (Entry* entry = FindEntry(ActiveDoc()))
        Show(*entry);
}

void CKivexDocManager::RefreshTitles()
{
    for (Entry& entry : m_entries)
        for (const QPointer<CKVXChildFrame>& frame : entry.frames)
            if (frame)
                frame->UpdateTitle();
    TellIDShortages();
}

void CKivexDocManager::TellIDShortages()
{
    // Devices store from their own threads, where no box may wait for the user: the refusal is told here, once
    // per document. The names are collected first, because a box lets documents close meanwhile.
    std::vector<std::string> names;
    for (const Entry& entry : m_entries)
        if (IDocumentContent* content = entry.document->GetContent(); content && content->TakeIDShortage())
            names.push_back(platform::PathToText(
                entry.document->GetPathName().empty() ? entry.document->GetTitle() : entry.document->GetPathName()));
    for (const std::string& name : names)
        KivexMessageBox(platform::FormatC("Nothing more can be stored in %s: Kivex has used up its element numbers."
                                          "\nEverything stored so far is kept. Save it, then start Kivex again to "
                                          "store more.",
                                          name.c_str()),
                        MB_OK | MB_ICONWARNING);
}
