// What a stream browser asks of the tool windows it opens on its context (the manual classification, the
// latency-track creation): the changes it drains, the end of each refresh and its digit keys. The tools live in
// another part of the program; a browser reaches them only through this interface. UI thread only.
#pragma once

#include "run_data/V7Stream.h"

class CDocChange;

class IBrowserTool
{
public:
    virtual ~IBrowserTool() = default;
    // One change of the run data; non-zero when the browser must refresh.
    virtual int HandleNotification(const CDocChange& change) = 0;
    // At the end of every refresh of the browser's views, with the store's lock the refresh holds: a long read
    // lets storing threads in through it.
    virtual void RefreshIfChanged(CStoreLock* lock) = 0;
    // The digit keys 1 to 9 of the browser.
    virtual void OnDigit(int digit) = 0;
};
