// How a stream browser makes its display windows, which sit in a layer above the browser: the program installs a
// factory per kind of window before the first browser opens, and the browser asks it for one window per dialog.
// A kind without a factory gives no window. UI thread.
#pragma once

#include <functional>
#include <utility>

class CBrowseContext;
class CV7BrowserDlg;
class CV7RunData;

template <class View>
class CBrowserChildFactory
{
public:
    using Factory = std::function<View*(CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog)>;

    static void SetFactory(Factory factory) { Slot() = std::move(factory); }
    // The window of the installed factory (its parent is the dialog), or null.
    static View* Create(CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog)
    {
        return Slot() ? Slot()(runData, context, dialog) : nullptr;
    }

private:
    static Factory& Slot()
    {
        static Factory factory;
        return factory;
    }
};
