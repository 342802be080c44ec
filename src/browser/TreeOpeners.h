// The windows the run-data tree view opens on a node: a stream browser ("Browse", a double click, AutoOpen),
// the display settings of a substream and the copy dialog ("Copy to Excel...").
#pragma once

#include "browser/V7TreeView.h"

CV7TreeView::Openers MakeTreeOpeners();
