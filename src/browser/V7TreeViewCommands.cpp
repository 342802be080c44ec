// The tree view's commands.
#include "app_core/KivexApp.h"
#include "browser/BrowserResource.h"
#include "browser/MainGraphCopyProgressDlg.h"
#include "browser/RootPropertiesDlg.h"
#include "browser/V7TreeView.h"
#include "platform/MessageBox.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/qt/QtStrings.h"
#include "run_data/NodeHandle.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformImport.h"
#include "shell/KVXDoc.h"
#include "shell/ProgressDlg.h"

#include <QFileDialog>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
constexpr int kMaxDuplicateCounter = 1000;

// The progress dialog as the import sees it.
class ImportProgress : public IImportProgress
{
public:
    explicit ImportProgress(QWidget* parent) : m_dialog("Import in progress...", parent) {}
    void SetPos(int percent) override { m_dialog.SetPos(percent); }
    void SetStatus(const std::string& text) override { m_dialog.SetStatus(text); }

private:
    CProgressDlg m_dialog;
};

std::string RenameMessage(int result)
{
    switch (result)
    {
    case NODE_NAME_IN_USE: return "An item with that name already exists in this folder.";
    case NODE_BAD_CHARACTER: return std::string("The following characters are not allowed: ") + kForbiddenNodeNameChars;
    case NODE_BAD_LENGTH: return platform::FormatC("Names must be between 1 and %d characters.", kMaxNodeNameLength);
    default: return {};
    }
}

std::string DuplicateName(const CV7Folder& parent, const std::string& name)
{
    std::string candidate = "Copy of " + name;
    auto& folder = const_cast<CV7Folder&>(parent);
    for (int counter = 1; folder.GetChild(candidate) && counter < kMaxDuplicateCounter; ++counter)
        candidate = platform::FormatC("Copy of %s %d", name.c_str(), counter);
    return candidate;
}
} // namespace

bool CV7TreeView::IsCommandEnabled(int id) const
{
    const bool treeEdit = id == ID_NODE_RENAME || id == ID_NODE_DELETE || id == ID_NEW_FOLDER;
    // The live document's folders are where recording stores: they are not renamed or deleted from its menu.
    return !(treeEdit && m_pDocument && KivexApp().GetCurrentExperimentDoc() == m_pDocument);
}

bool CV7TreeView::OnCommand(int id)
{
    if (!IsCommandEnabled(id) || !GetItemNode())
        return false;
    switch (id)
    {
    case ID_NODE_RENAME: OnRename(); break;
    case ID_NODE_DELETE: OnDelete(); break;
    case ID_NEW_FOLDER: OnNewFolder(); break;
    case ID_NEW_TEXT_STREAM: OnNewSubstream(kTextKind); break;
    case ID_NEW_WAVEFORM_STREAM: OnNewSubstream(kWaveformKind); break;
    case ID_NODE_DUPLICATE: OnDuplicate(); break;
    case ID_NODE_SORT: OnSort(); break;
    case ID_NODE_PROPERTIES: OnProperties(); break;
    case ID_NODE_BROWSE: OnBrowse(); break;
    case ID_EDIT_COPY: OnCopy(); break;
    case ID_EDIT_PASTE: OnPaste(); break;
    case ID_IMPORT_WAVEFORMS_CSV: OnImportCSV(); break;
    case ID_COPY_TO_EXCEL:
        if (!GetItemNode()->IsSubstream())
            KVX_INTERNAL_ERROR();
        else if (OpenersTable().copyDialog)
            OpenersTable().copyDialog(m_runData, GetItemNode());
        break;
    default:
        if (id < ID_COPY_WAVEFORMS_FIRST || id > ID_COPY_WAVEFORMS_LAST)
            return false;
        OnCopyWaveforms(id - ID_COPY_WAVEFORMS_FIRST);
    }
    return true;
}

void CV7TreeView::OnCopyWaveforms(int flags)
{
    CV7TreeNode* node = GetItemNode();
    if (!node->IsSubstream())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    // The job is set up and shown, but no copy runs behind it: the window goes again at once.
    setEnabled(false);
    {
        CMainGraphCopyProgressDlg progress(this);
        progress.SetJob({{static_cast<CV7Substream*>(node)}, (flags & 2) != 0, (flags & 1) != 0, -1.0, 1e100});
        progress.show();
    }
    setEnabled(true);
    activateWindow();
}

void CV7TreeView::OnBrowse()
{
    if (CV7TreeNode* node = GetItemNode(); node && OpenersTable().browse)
        OpenersTable().browse(m_runData, node);
}

void CV7TreeView::OnRename()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    {
        // Changing the flags signals an item change, which must not count as the end of the edit.
        QSignalBlocker block(this);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_bEditing = true;
    editItem(item);
}

void CV7TreeView::OnEndLabelEdit(QTreeWidgetItem* item, const std::string& text, bool representable)
{
    m_bEditing = false;
    CV7TreeNode* node = GetItemNode(item);
    {
        // The label changes only through the run data's "Rename Node" change.
        QSignalBlocker block(this);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        if (node)
            item->setText(0, platform::ToQString(node->GetName()));
    }
    // The node went while its label was edited (the tree's Delete, its document closing): nothing to rename.
    if (!node)
        return;
    // Converted, the name would show question marks, which the naming rules then refuse as if typed.
    if (!representable)
    {
        KivexMessageBox("Names can hold only characters of Western European languages (Windows-1252).", MB_OK);
        return;
    }
    std::string message;
    {
        // Storing threads look their streams up by name in the same folders.
        const CStoreLock lock = LockStore();
        if (!lock.owns_lock())
            return;
        message = RenameMessage(node->Rename(text, 1));
    }
    if (!message.empty())
        KivexMessageBox(message, MB_OK);
}

void CV7TreeView::OnDelete()
{
    CV7TreeNode* node = GetItemNode();
    // The root folder is never deleted (its menu offers no Delete; the Delete key must not either).
    if (!node || !node->GetParent())
        return;
    const std::string question =
        node->IsFolder()
            ? platform::FormatC("Are you sure you want to delete the folder \"%s\"\nand all of its contents?",
                                node->GetName().c_str())
            : platform::FormatC("Are you sure you want to delete the substream \"%s\"?", node->GetName().c_str());
    // The question's event loop lets the node go (its document closed, another window deleted it).
    const CNodeHandle<CV7TreeNode> asked(node);
    if (KivexMessageBox(question, MB_YESNO) == IDNO || !asked)
        return;
    // Storing threads look their streams up in the same folders and append to them: the node leaves under the
    // store's lock.
    CStoreLock lock = LockStore();
    if (!lock.owns_lock())
        return;
    CV7Folder* parent = node->GetParent();
    if (!parent || parent->ExtractChild(node, 1) != 0)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    if (node->IsFolder())
        static_cast<CV7Folder*>(node)->DeleteAllChildren(&lock);
    delete node;
}

CV7Folder* CV7TreeView::TargetFolder() const
{
    CV7TreeNode* node = GetItemNode();
    if (!node)
        return nullptr;
    return node->IsFolder() ? static_cast<CV7Folder*>(node) : node->GetParent();
}

void CV7TreeView::ShowNewNode(CV7TreeNode* node)
{
    OnDocChanges(); // the node's item comes with its change, which may still wait in the log
    if (SelectNode(node))
        OnRename();
}

CStoreLock CV7TreeView::LockStore() const { return m_runData.GetStore().Lock(__LINE__, "V7TreeView"); }

void CV7TreeView::OnNewFolder()
{
    CV7Folder* created = nullptr;
    if (CV7Folder* folder = TargetFolder())
    {
        const CStoreLock lock = LockStore();
        created = lock.owns_lock() ? folder->AddFolder(1) : nullptr;
    }
    if (created)
        ShowNewNode(created);
}

void CV7TreeView::OnNewSubstream(int kind)
{
    CV7Folder* folder = TargetFolder();
    if (!folder)
        return;
    CV7Substream* created = nullptr;
    {
        const CStoreLock lock = LockStore();
        if (!lock.owns_lock())
            return;
        created = folder->AddSubstream(kind, 1, kind == kWaveformKind ? "Untitled Waveform" : "Untitled Text");
        if (!created)
            return;
        if (kind == kWaveformKind)
            created->GetDisplaySettings().m_nPlotType = PLOT_FREQUENCY;
    }
    ShowNewNode(created);
}

void CV7TreeView::OnDuplicate()
{
    CV7TreeNode* node = GetItemNode();
    CV7Folder* parent = node ? node->GetParent() : nullptr;
    if (!parent)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    const char* refusal = nullptr;
    CV7TreeNode* created = nullptr;
    {
        // Storing threads add to the live document's streams and look them up in its folders: a folder is copied
        // in pieces, letting them store in between.
        CStoreLock lock = LockStore();
        if (!lock.owns_lock())
            return;
        std::unique_ptr<CV7TreeNode> copy =
            node->IsFolder() ? static_cast<CV7Folder*>(node)->DuplicateInPieces(1,
                                                                                [&lock] {
                                                                                    CV7Stream::LetStorersIn(lock);
                                                                                    return true;
                                                                                })
                             : node->Duplicate(1, &lock);
        if (!copy)
            refusal = "Error creating duplicate.";
        else
        {
            copy->SetLoadedName(DuplicateName(*parent, node->GetName()));
            created = copy.get();
            if (parent->AppendChild(copy, 1, 1) != NODE_OK)
                refusal = "Error inserting the duplicated item.";
        }
    }
    if (refusal)
    {
        KivexMessageBox(refusal, MB_OK);
        return;
    }
    ShowNewNode(created);
}

void CV7TreeView::OnSort()
{
    CV7TreeNode* node = GetItemNode();
    if (!node->IsFolder())
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    {
        const CStoreLock lock = LockStore();
        if (!lock.owns_lock())
            return;
        static_cast<CV7Folder*>(node)->Sort(1);
    }
    OnDocChanges();
    SelectNode(node);
}

void CV7TreeView::OnProperties()
{
    CV7TreeNode* node = GetItemNode();
    if (node == &m_runData.GetRootFolder())
    {
        CRootPropertiesDlg dialog(m_pDocument, this);
        dialog.exec();
    }
    else if (node->IsSubstream() && OpenersTable().displaySettings)
        OpenersTable().displaySettings(m_runData, node);
}

void CV7TreeView::OnCopy()
{
    if (CV7TreeNode* node = GetItemNode(); node->IsSubstream())
        m_runData.GetClipboard().CopyStream(node);
}

void CV7TreeView::OnPaste()
{
    CV7TreeNode* node = GetItemNode();
    if (node->IsFolder())
        m_runData.GetClipboard().PasteStream(static_cast<CV7Folder*>(node));
    else if (node->IsSubstream())
        m_runData.GetClipboard().Paste(static_cast<CV7Substream*>(node));
    else
        KVX_INTERNAL_ERROR();
}

void CV7TreeView::OnImportCSV()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), QString(), "Comma-Separated Values (*.csv);;All files (*.*)");
    if (!path.isEmpty())
        ImportCSVFile(platform::FromQPath(path));
}

void CV7TreeView::ImportCSVFile(const std::string& path)
{
    CV7Folder* folder = TargetFolder();
    if (!folder)
        return;
    // A pipe would block the open; the import reads the file as a stream, so only its size is bounded.
    std::string refusal = platform::CheckRegularFile(path, platform::kMaxImportBytes);
    std::ifstream file;
    if (refusal.empty())
    {
        file.open(path, std::ios::binary);
        if (!file)
            refusal = std::strerror(errno);
    }
    if (!refusal.empty())
    {
        KivexMessageBox(
            platform::FormatC("Unable to open %s  (%s)", platform::PathToText(path).c_str(), refusal.c_str()), MB_OK);
        return;
    }
    // The stream is named as a Rename would name it: the file's name as text, with the characters a node name must
    // not hold (and control characters) made blanks; a name too long for a node is refused.
    std::string name = SanitizeNodeName(platform::PathToText(std::filesystem::path(path).filename().string()));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }, ' ');
    name = TrimNodeName(name);
    if (!IsValidNodeNameLength(name))
    {
        KivexMessageBox(platform::FormatC("Unable to import %s as a stream: %s", platform::PathToText(path).c_str(),
                                          RenameMessage(NODE_BAD_LENGTH).c_str()),
                        MB_OK);
        return;
    }
    CV7Substream* stream = nullptr;
    {
        // Storing threads look their streams up in the live document's folders.
        const CStoreLock lock = LockStore();
        if (!lock.owns_lock() || !(stream = folder->AddSubstream(kWaveformKind, 1, name)))
            return;
        stream->GetDisplaySettings().m_nPlotType = PLOT_FREQUENCY;
    }
    int count = 0;
    {
        ImportProgress progress(this);
        count = ImportWaveformsCSV(*stream, file, &progress);
    }
    if (count == 0)
        KivexMessageBox("No waveforms imported", MB_OK);
    else
        ShowNewNode(stream);
}
