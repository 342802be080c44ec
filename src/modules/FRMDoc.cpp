/*
 * Keeps a form, its path, the modified flag and the current index in step while the form is
 * opened, edited and saved. The index is -1 or a position in the item list, and the editing
 * methods use it without checking its upper bound. Opening and saving change this state only once
 * the file has been read or written, so a failure leaves the document as it was.
 */
#include "modules/FRMDoc.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"

#include <filesystem>

namespace
{
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
} // namespace

bool CFRMDoc::OpenDocument(const std::string& path)
{
    // Read into a local first, so that a failed load cannot damage m_form.
    CFRMParam form;
    if (!form.LoadFile(path))
    {
        KivexMessageBox("Unable to read the form file " + platform::PathToText(path) + ".", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_form = std::move(form);
    m_strPath = path;
    m_bModified = false;
    ResetCurrent();
    KivexApp().SetDataFolder(FolderOf(path));
    return true;
}

bool CFRMDoc::DoSave(const std::string& path, const std::function<std::string()>& choose)
{
    std::string target = path;
    if (target.empty())
    {
        target = choose ? choose() : std::string();
        if (target.empty())
            return false;
        // Set before the write, so the folder is kept even if saving fails.
        KivexApp().SetFormFolder(FolderOf(target));
    }
    // Only the file name is searched: "a.b/form" becomes "a.b/form.frm", while "form.txt" stays.
    if (std::filesystem::path(target).filename().string().find('.') == std::string::npos)
        target += kExtension;
    const std::string bytes = m_form.Store();
    if (!platform::WriteFileAtomically(target, bytes))
    {
        KivexMessageBox("Unable to save the form file " + platform::PathToText(target) + ".",
                        MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Saving drops items without a label: keep the current index on an item that still exists.
    m_form.Load(bytes);
    if (m_nCurrent >= static_cast<int>(m_form.m_items.size()))
        m_nCurrent = static_cast<int>(m_form.m_items.size()) - 1;
    m_strPath = target;
    m_bModified = false;
    return true;
}

void CFRMDoc::SetModifiedFlag(bool modified) { m_bModified = modified; }

std::string CFRMDoc::GetTitle() const
{
    std::string title = m_strPath.empty() ? "Untitled" : std::filesystem::path(m_strPath).filename().string();
    if (m_bModified && title.find("[modified]") == std::string::npos)
        title += " [modified]";
    return title;
}

void CFRMDoc::SetCurrent(int index)
{
    m_nCurrent = index >= 0 && index < static_cast<int>(m_form.m_items.size()) ? index : -1;
}

void CFRMDoc::InsertAt(int index)
{
    m_form.m_items.insert(m_form.m_items.begin() + index, CFRMItem());
    m_nCurrent = index;
}

void CFRMDoc::AddAbove() { InsertAt(m_nCurrent > 0 ? m_nCurrent : 0); }

// With none current, -1 + 1 inserts at 0.
void CFRMDoc::AddBelow() { InsertAt(m_nCurrent + 1); }

void CFRMDoc::DeleteCurrent()
{
    if (m_nCurrent < 0)
        return;
    m_form.m_items.erase(m_form.m_items.begin() + m_nCurrent);
    const int count = static_cast<int>(m_form.m_items.size());
    // Deleting index 2 of three items moves to 1; deleting the only item gives -1, none.
    if (m_nCurrent >= count)
        m_nCurrent = count - 1;
    m_bModified = true;
}

bool CFRMDoc::CommitCurrent(const CFRMItem& edited)
{
    if (m_nCurrent < 0 || m_form.m_items[m_nCurrent] == edited)
        return false;
    m_form.m_items[m_nCurrent] = edited;
    m_bModified = true;
    return true;
}
