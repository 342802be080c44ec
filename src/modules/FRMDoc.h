// A data-entry form as a document of the form designer: the form, the file it came from, whether it has unsaved
// changes, and the item being edited with the designer's editing rules (add above or below, delete, commit an
// edited item). The designer's windows show it; nothing in the program opens the designer.
#pragma once

#include "modules/FRMParam.h"

#include <functional>
#include <string>

class CFRMDoc
{
public:
    // What an item shows when none is current: no type, green.
    static constexpr int kNoType = -1;
    static constexpr COLORREF kNoItemColor = 0x00FF00;
    static constexpr const char* kExtension = ".frm";

    CFRMDoc() = default;

    CFRMParam& GetForm() { return m_form; }
    const CFRMParam& GetForm() const { return m_form; }
    const std::string& GetPath() const { return m_strPath; }

    // Reads the file; false (after a message naming it) when it cannot be read or holds no complete form, and
    // the document stays as it was. The file's folder becomes the program's data folder.
    bool OpenDocument(const std::string& path);
    // Saves to path, or without one to the path choose gives (empty: the user cancelled). A path without any
    // "." takes ".frm"; the chosen file's folder becomes the form folder. False when cancelled or not written.
    bool DoSave(const std::string& path, const std::function<std::string()>& choose);

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified);
    // The window title: the file's name (or "Untitled"), with " [modified]" while modified.
    std::string GetTitle() const;

    // The item being edited, -1 for none.
    int GetCurrent() const { return m_nCurrent; }
    void SetCurrent(int index);
    // A new item (empty label and default, numeric, white) becomes current: above the current one (at 0 when
    // the current one is the first or none), or below it. Adding does not mark the form modified.
    void AddAbove();
    void AddBelow();
    // Removes the current item; the same index stays current, or the new last one, or none.
    void DeleteCurrent();
    // Replaces the current item by the edited one when they differ, and marks the form modified.
    bool CommitCurrent(const CFRMItem& edited);
    // After a load: the first item current, or none.
    void ResetCurrent() { m_nCurrent = m_form.m_items.empty() ? -1 : 0; }

private:
    void InsertAt(int index);

    CFRMParam m_form;
    std::string m_strPath;
    bool m_bModified = false;
    int m_nCurrent = -1;
};
