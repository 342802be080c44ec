// The run data's internal clipboard: whole streams, or element IDs shared between substreams of one document.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class CStreamCursor;
class CV7Folder;
class CV7RunData;
class CV7Substream;
class CV7TreeNode;

// UI thread only. Copying, cutting and pasting elements read and change the substreams under the store's lock
// (the document may be the live one), and show their boxes with it let go.
class CV7Clipboard
{
public:
    static constexpr int kEmpty = 0;
    static constexpr int kStream = 1;
    static constexpr int kElements = 2;

    explicit CV7Clipboard(CV7RunData* runData);
    ~CV7Clipboard();

    // Keeps a duplicate of the substream or folder.
    bool CopyStream(const CV7TreeNode* node);
    // Copies the element IDs of a selection's cursors (all of one element type).
    bool CopyElements(const std::list<CStreamCursor>& selection, bool quiet);
    // Copies, then removes the selection from its substream with an undo record.
    bool CutElements(const std::list<CStreamCursor>& selection);
    int GetContentType() const;
    // Adds the copied elements (or the copied stream's elements) to a substream of the same kind; nothing is
    // copied, the substream shares the elements.
    bool Paste(CV7Substream* substream);
    // Inserts a duplicate of the copied stream into the folder; with copied elements offers a new substream.
    bool PasteStream(CV7Folder* folder);
    CV7Substream* PasteIntoNewStream();

    int GetKind() const { return m_nKind; }
    const std::vector<std::uint32_t>& GetElementIDs() const { return m_ids; }
    const CV7TreeNode* GetCopiedNode() const { return m_pCopied.get(); }
    // Every element ID the clipboard still refers to.
    void CollectElementIDs(std::vector<std::uint32_t>& ids) const;

private:
    // The selection's element IDs into m_ids, read under the store's lock; the text of the box that refuses
    // the copy, or null.
    const char* TakeElementIDs(const std::list<CStreamCursor>& selection);
    bool HoldsPastableElements() const;
    CV7Substream* CreatePasteTarget(CV7Folder& folder);
    void Feedback(const std::string& text);

    CV7RunData* m_pRunData;
    int m_nKind = kEmpty;
    std::vector<std::uint32_t> m_ids;
    std::unique_ptr<CV7TreeNode> m_pCopied;
    int m_nSourceID = 0;
};
