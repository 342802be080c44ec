// The view of an experiment document: its run-data tree of folders and substreams in a tree control, kept in
// step with the run data through the view's own change log, and the place where the user renames, deletes,
// creates, duplicates, sorts, moves, combines and imports nodes. UI thread only.
#pragma once

#include "platform/WindowMessages.h"
#include "run_data/DocChange.h"
#include "run_data/V7Stream.h"

#include <QTreeWidget>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CKVXDoc;
class CV7Folder;
class CV7RunData;
class CV7TreeNode;
class QMenu;

class CV7TreeView : public QTreeWidget, public platform::IMessageTarget
{
    Q_OBJECT

public:
    // The change types the view follows.
    static constexpr std::uint16_t kChangeMask = 0x1077;
    static constexpr int kWaveformImage = 0;
    static constexpr int kTextImage = 1;
    static constexpr int kFolderImage = 3;

    // Windows of other parts the tree opens on a node (stream browser, display settings, copy dialog); the
    // program installs them, unset ones do nothing.
    struct Openers
    {
        std::function<void(CV7RunData&, CV7TreeNode*)> browse;
        std::function<void(CV7RunData&, CV7TreeNode*)> displaySettings;
        std::function<void(CV7RunData&, CV7TreeNode*)> copyDialog;
    };
    static void SetOpeners(Openers openers);
    // Makes the tree view the view of every document frame opened from now on.
    static void InstallAsDocumentView();

    // The document may be null (a run data shown without a document).
    CV7TreeView(CV7RunData& runData, CKVXDoc* document, QWidget* parent = nullptr);
    ~CV7TreeView() override;

    CV7RunData& GetRunData() const { return m_runData; }
    // Rebuilds the whole tree from the root folder.
    void OnUpdate();
    // Adds the items of the node and everything below it, read under the store's lock in pieces.
    QTreeWidgetItem* FillTree(CV7TreeNode* node, QTreeWidgetItem* parent, QTreeWidgetItem* after);
    QTreeWidgetItem* FindItemOfNode(const CV7TreeNode* node) const;
    QTreeWidgetItem* SelectNode(CV7TreeNode* node);
    // The node of the item, or of the selected item when none is given; null for an item whose node is gone.
    CV7TreeNode* GetItemNode(QTreeWidgetItem* item = nullptr) const;

    // Carries out a command on the selected item; false when the command is disabled or not the view's.
    bool OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The context menu of a node, as shown on a right click.
    QMenu* MakeContextMenu(CV7TreeNode* node, QWidget* parent);
    void OnBrowse();
    void OnRename();
    // The end of label editing: the confirmed text, or nothing when the edit was cancelled.
    // representable: false where the typed label had letters a node's name cannot hold (refused with a message).
    void OnEndLabelEdit(QTreeWidgetItem* item, const std::string& text, bool representable = true);
    // Imports the file into a new waveform substream of the selected folder; the file chooser is skipped.
    void ImportCSVFile(const std::string& path);
    // Drops the node of one item on the node of another, as a drag in the tree ends.
    bool DropItem(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    // Takes the pending changes out of the change log and handles them as one batch.
    void OnDocChanges();
    // How many batches of changes changed the tree.
    int GetRefreshCount() const { return m_nRefreshes; }

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Nodes whose names and IDs one hold of the store's lock reads when the tree is filled.
    static constexpr std::size_t kRowsPerHold = 256;
    // What an item shows of its node, read under the lock; depth 0 is the node the rows start from.
    struct Row
    {
        const CV7TreeNode* node;
        int id;
        std::string name;
        int image;
        int depth;
    };
    std::vector<Row> ReadRows(CV7TreeNode& top) const;
    // The items of the rows, outside the control; the first row's item, or null for none.
    QTreeWidgetItem* MakeItems(const std::vector<Row>& rows);
    static int ImageOf(const CV7TreeNode& node);
    static Openers& OpenersTable();
    void OnInitialUpdate();
    void HandleChange(const CDocChange& change);
    void OnInsertNode(CV7TreeNode* node, CV7TreeNode* predecessor);
    void OnSortFolder(CV7TreeNode* folder);
    void RemoveItem(QTreeWidgetItem* item);
    void Forget(QTreeWidgetItem* item);
    bool IsLiveDocument() const;
    CV7Folder* TargetFolder() const;
    // The store's lock, under which the tree changes: storing threads look their streams up in its folders.
    CStoreLock LockStore() const;
    void OnDelete();
    void OnNewFolder();
    void OnNewSubstream(int kind);
    void OnDuplicate();
    void OnSort();
    void OnProperties();
    // A copy job of the selected substream's waveforms (flags: bit 1 the first, bit 0 the second).
    void OnCopyWaveforms(int flags);
    void OnCopy();
    void OnPaste();
    void OnImportCSV();
    void AutoOpen(CV7TreeNode* node);
    void ShowNewNode(CV7TreeNode* node);

    CV7RunData& m_runData;
    CKVXDoc* m_pDocument;
    HWND m_hWnd;
    CDocChangeLog m_ChangeLog;
    // Items by node address: a deleted node's item is found without reading the node.
    std::unordered_map<const CV7TreeNode*, QTreeWidgetItem*> m_items;
    QTreeWidgetItem* m_hDragItem = nullptr;
    QTreeWidgetItem* m_hDropTarget = nullptr;
    bool m_bEditing = false;
    bool m_bShown = false;
    int m_nRefreshes = 0;
    QIcon m_icons[kFolderImage + 1];
};
