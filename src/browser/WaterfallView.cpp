/*
 * Keeps one program-wide factory in a function-local static, built on first use; creating a view
 * while none is set yields null.
 */
#include "browser/WaterfallView.h"

namespace
{
CWaterfallView::Factory& FactorySlot()
{
    static CWaterfallView::Factory factory;
    return factory;
}
} // namespace

void CWaterfallView::SetFactory(Factory factory) { FactorySlot() = std::move(factory); }

CWaterfallView* CWaterfallView::Create(CV7RunData& runData, CBrowseContext& context, CV7BrowserDlg& dialog)
{
    return FactorySlot() ? FactorySlot()(runData, context, dialog) : nullptr;
}
