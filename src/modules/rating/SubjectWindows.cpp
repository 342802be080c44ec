/*
 * Installs the storage-shortcut getter and the rating-scale editor as program-wide hooks, and
 * clears both on destruction so neither outlives this object.
 */
#include "modules/rating/SubjectWindows.h"

#include "modules/ModuleDlg.h"
#include "modules/rating/VASSelectDlg.h"

CSubjectWindows::CSubjectWindows(CVASDataStore::ShortcutGetter getShortcut)
{
    VASDataStore().SetShortcutGetter(std::move(getShortcut));
    CModuleDlg::SetScaleEditor(EditRatingScale);
}

CSubjectWindows::~CSubjectWindows()
{
    CModuleDlg::SetScaleEditor(nullptr);
    VASDataStore().SetShortcutGetter(nullptr);
}
