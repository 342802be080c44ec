// The run data of one experiment document: its change-log set, element store, tree, clipboard and undo.
#pragma once

#include "platform/WinTypes.h"
#include "run_data/DocChange.h"
#include "run_data/V7Clipboard.h"
#include "run_data/V7Folder.h"
#include "run_data/V7Stream.h"
#include "run_data/V7UndoManager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

class CKVXDoc;
class CTextElement;

// Built, used and deleted on the UI thread; storage shortcuts and system-log entries store into it from other
// threads under the element store's lock (see CV7Stream).
class CV7RunData
{
public:
    // The live document passes "Live Data", an opened one "Root Folder".
    explicit CV7RunData(const std::string& rootName, CKVXDoc* document = nullptr);
    ~CV7RunData();
    CV7RunData(const CV7RunData&) = delete;
    CV7RunData& operator=(const CV7RunData&) = delete;

    // The live document's run data, the one storage shortcuts store into; null when there is none. Any
    // thread.
    static void SetLive(CV7RunData* runData);
    static CV7RunData* GetLive();
    bool IsLive() const { return GetLive() == this; }

    CDocChangeLogSet& GetChangeLogSet() { return m_changeLogs; }
    CV7Stream& GetStore() { return m_store; }
    const CV7Stream& GetStore() const { return m_store; }
    CV7Folder& GetRootFolder() { return *m_pRoot; }
    CV7Clipboard& GetClipboard() { return m_clipboard; }
    CV7UndoManager& GetUndoManager() { return m_undo; }
    CKVXDoc* GetDocument() const { return m_pDocument; }
    void SetDocument(CKVXDoc* document) { m_pDocument = document; }
    int GetInstanceNumber() const { return m_nInstance; }
    int GetChangeLogCount() const { return m_changeLogs.GetCount(); }
    bool IsChangeLogRegistered(CDocChangeLog* log) const { return m_changeLogs.IsRegistered(log); }

    // The document's modified flag as changes set it (any thread); the document clears it when it saves.
    bool IsModified() const { return m_bModified.load(); }
    void SetModified(bool modified) { m_bModified.store(modified); }

    // The document's size in a file, in bytes.
    std::int64_t GetTotalSize();
    // Walks down from the root, creating missing folders; null when a piece names a substream.
    CV7Folder* FindOrCreateFolderPath(const std::string& path, int postNow);
    // A negative time means now. Stores the element in the root's text stream of that name.
    CTextElement* AddTextElement(const std::string& streamName, const std::string& text, double time, int notify);
    CTextElement* AddElementToTextStream(const std::string& streamName, std::unique_ptr<CTextElement> element,
                                         int notify);
    bool SetTextElementTime(std::uint32_t elementID, double time);

    // The windows registered with the run data; each closes itself once the run data has gone (its change log
    // wakes it), so nothing is sent to them from here.
    int RegisterWindow(HWND window);
    void UnregisterWindow(HWND window) {}
    void BroadcastMessage1105(LPARAM context);
    void TellDocumentRenamed();
    // Elements a window needs although no substream may list them.
    void KeepElementForWindow(HWND window, std::uint32_t elementID);
    void AddWindowReference(HWND window, std::uint32_t elementID) { KeepElementForWindow(window, elementID); }

    // Appends the IDs of the elements something refers to: the tree, windows, the clipboard and the undo
    // history (unsorted, an ID may come more than once). Holding the store's lock for a live document.
    void CollectReferencedElementIDs(std::vector<std::uint32_t>& ids);
    // Deletes the elements nothing refers to any more; returns how many.
    int RemoveUnreferencedElements();
    // After loading: gives every node whose ID repeats an earlier one a new ID.
    void CheckDuplicateIDs();
    // Takes a node ID: one above the largest in the tree and the largest handed out, so that nodes built
    // outside the tree (a duplicate being assembled) never share an ID.
    int NextNodeID();
    // A node took the ID (read from a file, or repaired): the next ID counts from it without walking the tree.
    void NoteNodeID(int id) { m_nLastNodeID = std::max(m_nLastNodeID, id); }

private:
    int LowestFreeNodeID();

    CDocChangeLogSet m_changeLogs;
    CV7Stream m_store;
    std::unique_ptr<CV7Folder> m_pRoot;
    std::set<HWND> m_windows;
    CV7Clipboard m_clipboard;
    CV7UndoManager m_undo;
    std::map<HWND, std::set<std::uint32_t>> m_keptElements;
    CKVXDoc* m_pDocument;
    int m_nInstance;
    // The largest ID any node of this run data took: NextNodeID's and every one noted.
    int m_nLastNodeID = 0;
    // The last ID that LowestFreeNodeID handed out: nodes made before they join the tree get different IDs.
    int m_nLastFreeNodeID = 0;
    std::atomic<bool> m_bModified{false};
};
