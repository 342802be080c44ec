// The subject's side of the running program: the one blank screen (made hidden at start-up, shown and hidden for
// the rating modules), the rating store's way to the program's storage shortcuts, and the rating-scale editor
// behind the rating modules' "Select/Edit...". The program makes one at start-up and keeps it until exit.
#pragma once

#include "modules/VASDataStore.h"
#include "modules/rating/BlankScreen.h"

class CSubjectWindows
{
public:
    explicit CSubjectWindows(CVASDataStore::ShortcutGetter getShortcut);
    ~CSubjectWindows();
    CSubjectWindows(const CSubjectWindows&) = delete;
    CSubjectWindows& operator=(const CSubjectWindows&) = delete;

    CBlankScreen& GetBlankScreen() { return m_blank; }

private:
    CBlankScreen m_blank;
};
