// CV7StripChartChild's controls and commands: the value and time edits, paging, history, the mouse modes, the
// waterfall combo box and the context menu's commands.
#include "displays/V7StripChart.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "browser/CopyDlg.h"
#include "browser/SaveSubsetDlg.h"
#include "browser/V7BrowserDlg.h"
#include "displays/V7StripChartInternal.h"
#include "platform/WindowMessages.h"
#include "platform/cw/CWButton.h"
#include "platform/cw/CWGraph.h"
#include "platform/cw/CWNumEdit.h"
#include "platform/qt/QtStrings.h"
#include "run_data/StreamElement.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "shell/KVXDoc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>

#include <vector>
#include <QCursor>
#include <QMenu>
#include <algorithm>

using strip_chart::kMinValueRange;
using strip_chart::UsableWidth;

namespace
{
constexpr int IDR_STRIP_CHART_MENU = 315;
} // namespace

// A maximum typed by the user turns the automatic range off and wins over the minimum, which is
// pushed down when it lies closer than kMinValueRange. With the maximum at 5 and the minimum at 7,
// the minimum becomes 4.999 and the axis shows 4.999 to 5.
void CV7StripChartChild::OnYMaxChanged()
{
    if (m_bUpdatingControls)
        return;
    m_pAuto->setChecked(false);
    double lo = m_pYMin->GetValue();
    const double hi = m_pYMax->GetValue();
    if (lo > hi - kMinValueRange)
    {
        lo = hi - kMinValueRange;
        // With the flag up, OnYMinChanged returns at once for this write instead of taking it for
        // the user's own edit.
        m_bUpdatingControls = 1;
        m_pYMin->SetValue(lo);
        m_bUpdatingControls = 0;
    }
    m_pGraph->SetAxisRange(CWAxis::Y, lo, hi);
}

// Here the minimum just typed stands and the maximum gives way: a minimum of 7 with a maximum of 5
// shows 7 to 7.001.
void CV7StripChartChild::OnYMinChanged()
{
    if (m_bUpdatingControls)
        return;
    m_pAuto->setChecked(false);
    const double lo = m_pYMin->GetValue();
    double hi = m_pYMax->GetValue();
    if (lo > hi - kMinValueRange)
    {
        hi = lo + kMinValueRange;
        m_bUpdatingControls = 1;
        m_pYMax->SetValue(hi);
        m_bUpdatingControls = 0;
    }
    m_pGraph->SetAxisRange(CWAxis::Y, lo, hi);
}

void CV7StripChartChild::OnWidthChanged()
{
    if (m_bUpdatingControls)
        return;
    ShowEditedTimeWindow();
}

void CV7StripChartChild::OnStartChanged()
{
    if (m_bUpdatingControls)
        return;
    ShowEditedTimeWindow();
}

// Corrects the two edits first and shows the window afterwards, so the handlers of the corrections
// stay quiet and the window is set once. A start of -2 becomes 0, and a width of 0 becomes at
// least kMinWidth.
void CV7StripChartChild::ShowEditedTimeWindow()
{
    // The edits show the window the chart uses.
    m_bUpdatingControls = 1;
    if (m_pStart->GetValue() < 0)
        m_pStart->SetValue(0);
    const double width = UsableWidth(m_pStart->GetValue(), m_pWidth->GetValue());
    if (width != m_pWidth->GetValue())
        m_pWidth->SetValue(width);
    m_bUpdatingControls = 0;
    ShowTimeWindow(m_pStart->GetValue(), m_pStart->GetValue() + width, 1);
}

// Sets the view and then pulls the ends of the focus span back into it, so that both cursors stay
// within reach. For a view of 10 to 20, a span of 2 to 30 becomes 10.1 to 19.9, and one of 25 to
// 30 becomes 15 to 19.9. Edits and zooming pass record as 1, the history buttons pass 0.
void CV7StripChartChild::ShowTimeWindow(double start, double end, int record)
{
    CBrowseContext& c = *m_pContext;
    c.SetViewWindow(start, start + UsableWidth(start, end - start), record);
    if (c.HasFocus())
    {
        const double width = c.GetViewWidth();
        double a = c.GetSpanStart();
        double b = c.GetSpanEnd();
        const double a0 = a;
        const double b0 = b;
        if (a < c.GetViewStart())
            a = c.GetViewStart() + 0.01 * width;
        else if (a > c.GetViewEnd())
            a = c.GetViewStart() + 0.5 * width;
        if (b < c.GetViewStart())
            b = c.GetViewStart() + 0.5 * width;
        else if (b > c.GetViewEnd())
            b = c.GetViewStart() + 0.99 * width;
        // A span that already lies inside the view is left alone, and so are the current elements
        // derived from it.
        if (a != a0 || b != b0)
        {
            c.ShowSpan(a, b);
            c.SetCurrentFromSpan();
        }
    }
    RefreshDialog();
}

// Writes only the start edit and leaves showing the window to that edit's change handling. With a
// start of 3 and a width of 5 it stops at 0.
void CV7StripChartChild::OnPageBack()
{
    m_pStart->SetValue(std::max(0.0, m_pStart->GetValue() - m_pWidth->GetValue()));
    m_pGraph->setFocus();
}

void CV7StripChartChild::OnPageForward()
{
    m_pStart->SetValue(m_pStart->GetValue() + m_pWidth->GetValue());
    m_pGraph->setFocus();
}

void CV7StripChartChild::OnHistoryBack()
{
    // This is a reference to the context's own position, so stepping it here moves the history
    // itself.
    auto& position = m_pContext->HistoryPosition();
    if (position == m_pContext->HistoryBegin())
        return;
    --position;
    ShowTimeWindow(position->m_dStart, position->m_dStart + position->m_dWidth, 0);
}

void CV7StripChartChild::OnHistoryForward()
{
    auto& position = m_pContext->HistoryPosition();
    if (position == m_pContext->HistoryEnd())
        return;
    // The end is past the last entry. A step that reaches it is taken back, so the position stays
    // on an entry that can be read.
    if (++position == m_pContext->HistoryEnd())
    {
        --position;
        return;
    }
    ShowTimeWindow(position->m_dStart, position->m_dStart + position->m_dWidth, 0);
}

void CV7StripChartChild::SetModeButtons(int mode)
{
    m_pSelectMode->SetValue(mode != 0);
    m_pZoomMode->SetValue(mode == 0);
}

void CV7StripChartChild::OnSelectMode()
{
    SetModeButtons(1);
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        platform::SendMessage(dialog->GetHandle(), WM_BROWSER_MOUSE_MODE, 1, 0);
}

void CV7StripChartChild::OnZoomMode()
{
    SetModeButtons(0);
    if (CV7BrowserDlg* dialog = GetBrowserDlg())
        platform::SendMessage(dialog->GetHandle(), WM_BROWSER_MOUSE_MODE, 0, 0);
}

// Entry 0 is the prompt and carries node ID 0; the displayed substreams that are not text follow.
// names and ids grow in step, because the IDs are attached by index after the insertion.
void CV7StripChartChild::FillWaterfallCombo()
{
    m_bUpdatingControls = 1;
    // A folder of thousands of streams: the list takes its entries in one insertion, not one at a time.
    QStringList names{QStringLiteral("Open/Close Waterfall")};
    std::vector<int> ids{0};
    for (CV7Substream* s : m_pContext->GetDisplayed())
        if (s->GetKind() != kTextKind)
        {
            names.append(platform::ToQString(s->GetName()));
            ids.push_back(s->GetNodeID());
        }
    m_pCombo->clear();
    m_pCombo->insertItems(0, names);
    for (int i = 0; i < static_cast<int>(ids.size()); ++i)
        m_pCombo->setItemData(i, ids[static_cast<std::size_t>(i)]);
    // The flag goes down before SelectComboNode, which raises and lowers it for its own write.
    m_bUpdatingControls = 0;
    const CV7Substream* focus = m_pContext->GetFocusNode();
    SelectComboNode(focus ? focus->GetNodeID() : 0);
}

void CV7StripChartChild::SelectComboNode(int nodeID)
{
    m_bUpdatingControls = 1;
    const int index = m_pCombo->findData(nodeID);
    // A node that is not in the list, such as a text substream, falls back to the prompt at index
    // 0.
    m_pCombo->setCurrentIndex(index >= 0 ? index : 0);
    m_bUpdatingControls = 0;
}

int CV7StripChartChild::GetComboNode() const
{
    if (m_pCombo->currentIndex() < 0)
    {
        KVX_INTERNAL_ERROR();
        return 0;
    }
    return m_pCombo->currentData().toInt();
}

QMenu* CV7StripChartChild::MakeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(IDR_STRIP_CHART_MENU));
    AddCommonCommands(menu);
    AddCommand(menu, "Play Selection", ID_PLAY_SELECTION);
    return menu;
}

void CV7StripChartChild::ShowContextMenu()
{
    QMenu* menu = MakeContextMenu();
    ReleaseForNestedLoop();
    QAction* chosen = menu->exec(QCursor::pos());
    // The chosen ID is copied out before the menu is deleted, and the command runs only after
    // that.
    const QVariant id = chosen ? chosen->data() : QVariant();
    delete menu;
    if (id.isValid())
        RunCommand(id.toInt());
}

// Handles the two commands that need this chart's time window; the rest, Play Selection among
// them, goes to the base class.
bool CV7StripChartChild::OnCommand(int id)
{
    if (id == ID_COPY_EXPORT)
        OnCopyExport();
    else if (id == ID_SAVE_TO_FILE)
        OnSaveToFile();
    else
        return CV7BrowserChild::OnCommand(id);
    return true;
}

void CV7StripChartChild::OnCopyExport()
{
    std::vector<CV7Substream*> streams;
    for (CV7Substream* s : m_pContext->GetDisplayed())
        if (!IsHidden(s))
            streams.push_back(s);
    const double start = m_pStart->GetValue();
    const std::list<CStreamCursor>& selected = m_pContext->m_selection.GetCursorList();
    // An empty selection is passed as null rather than as an empty list.
    CCopyDlg::Show(*m_pRunData, streams, start, start + m_pWidth->GetValue(), selected.empty() ? nullptr : &selected,
                   this);
}

void CV7StripChartChild::OnSaveToFile()
{
    CSaveSubsetDlg dialog(m_pRunData, this);
    dialog.m_Filter.m_bTimeRange = 1;
    dialog.m_Filter.m_dStartTime = m_pStart->GetValue();
    dialog.m_Filter.m_dEndTime = m_pStart->GetValue() + m_pWidth->GetValue();
    dialog.m_Filter.m_bStreamSelection = 1;
    for (CV7Substream* s : m_pContext->GetDisplayed())
        dialog.m_Filter.m_SelectedStreams.push_back(s);
    // The save takes the lock in short holds of its own, which an outer hold would keep from letting storing
    // threads in.
    ReleaseForNestedLoop();
    const QPointer<CV7StripChartChild> self(this);
    // The window can be destroyed while the dialog runs its own event loop. The QPointer is null
    // then, and m_pRunData is not touched.
    if (dialog.exec() != QDialog::Accepted || !self)
        return;
    if (CKVXDoc* document = m_pRunData->GetDocument())
        document->DoSave(std::string(), &dialog.m_Filter);
}
