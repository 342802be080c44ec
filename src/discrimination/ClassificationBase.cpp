/*
 * Gives a browser's tool dialogs one closing path that holds while a long call runs its own event
 * loop. Escape and the close box both lead to Close, which sets the closed flag, saves, hides and
 * tells the parent window. While a NestedLoopScope is alive, that message waits until the last
 * scope ends. The automatic variant runs a subclass's Classify under such a scope; PumpMessages,
 * called from there, tells it whether to go on.
 */
#include "discrimination/ClassificationBase.h"

#include "app_core/KivexApp.h"
#include "browser/BrowseContext.h"
#include "browser/BrowserMessages.h"
#include "platform/WindowMessages.h"
#include "platform/qt/Controls.h"
#include "run_data/V7Folder.h"
#include "run_data/V7Substream.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CClassificationBase::CClassificationBase(int dialogId, CV7RunData* runData, CBrowseContext* context, QWidget* parent,
                                         HWND parentHandle)
    : QDialog(parent, Qt::Tool), m_pRunData(runData), m_pContext(context), m_hParent(parentHandle),
      m_nDialogId(dialogId)
{
    if (!runData)
        KVX_INTERNAL_ERROR();
    if (!context)
        KVX_INTERNAL_ERROR();
    setModal(false);
    setObjectName(platform::ControlName(dialogId));
}

void CClassificationBase::OnInitDialog() { LoadSettings(); }

LRESULT CClassificationBase::Close()
{
    // The flag is set before anything else happens, so a second Close, say the close box after
    // Escape, returns 0 and neither saves nor notifies again.
    if (m_bClosed)
        return 0;
    m_bClosed = true;
    SaveSettings();
    hide();
    return m_nNestedLoops > 0 ? 0 : TellParentClosed();
}

LRESULT CClassificationBase::TellParentClosed()
{
    return platform::SendMessage(m_hParent, WM_BROWSER_TOOL_CLOSED, 0, reinterpret_cast<LPARAM>(this));
}

CClassificationBase::NestedLoopScope::NestedLoopScope(CClassificationBase& dialog) : m_dialog(&dialog)
{
    ++dialog.m_nNestedLoops;
}

CClassificationBase::NestedLoopScope::~NestedLoopScope()
{
    // The pointer is null once the dialog has been deleted, and the counter is then left alone.
    // With two scopes alive the count goes 2, 1, 0, and only the step to 0 sends the message that
    // Close held back.
    if (m_dialog && --m_dialog->m_nNestedLoops == 0 && m_dialog->m_bClosed)
        m_dialog->TellParentClosed();
}

// Escape: the dialog does not end itself.
void CClassificationBase::reject() { Close(); }

void CClassificationBase::closeEvent(QCloseEvent* event)
{
    // Close has hidden the dialog and asked the browser to delete it later: the close is done, and accepted, so
    // that the program's end (which closes every window and stops at one that refuses) goes on.
    Close();
    event->accept();
}

CAutomaticClassification::CAutomaticClassification(int dialogId, CV7RunData* runData, CBrowseContext* context,
                                                   QWidget* parent, HWND parentHandle)
    : CClassificationBase(dialogId, runData, context, parent, parentHandle)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pProgress = platform::WithId(new QProgressBar, IDC_PROGRESS));
    layout->addWidget(m_pClassify = platform::WithId(new QPushButton("Classify"), IDC_CLASSIFY));
    connect(m_pClassify, &QPushButton::clicked, this, &CAutomaticClassification::OnClassify);
}

void CAutomaticClassification::OnInitDialog()
{
    CClassificationBase::OnInitDialog();
    m_pProgress->hide();
}

bool CAutomaticClassification::PumpMessages()
{
    // Its browser may be deleted meanwhile (its document closed), and the dialog with it.
    const QPointer<CAutomaticClassification> self(this);
    platform::PumpMessages();
    QCoreApplication::processEvents();
    // self must be tested first: the other operands read members that are gone if the dialog was
    // deleted during the two calls above.
    return self && !IsClosed() && !m_bCancelRequested && m_resultFolder;
}

CV7Substream* CAutomaticClassification::GetSourceSubstream() const
{
    if (!m_pContext)
        return nullptr;
    if (m_pContext->m_cursor.IsValid())
        return m_pContext->m_cursor.GetSubstream();
    if (!m_pContext->m_selection.IsEmpty())
        return m_pContext->m_selection.GetSubstream();
    return nullptr;
}

void CAutomaticClassification::PrepareResultFolder()
{
    // Reset before the checks, so that after an early return the previous run's folder is no
    // longer held and PumpMessages returns false.
    m_resultFolder.Reset();
    CV7Substream* source = GetSourceSubstream();
    if (!source)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    CV7Folder* parent = source->GetParent();
    if (!parent)
    {
        KVX_INTERNAL_ERROR();
        return;
    }
    m_resultFolder = parent->AddFolder(1, GetName());
}

void CAutomaticClassification::OnClassify()
{
    if (m_bRunning)
    {
        m_bCancelRequested = 1;
        return;
    }
    PrepareResultFolder();
    m_bCancelRequested = 0;
    m_pClassify->setText("Cancel");
    const QPointer<CAutomaticClassification> self(this);
    const NestedLoopScope scope(*this);
    Classify();
    // The scope ends after this line, so a dialog closed during Classify still exists here unless
    // something else deleted it.
    if (self)
        m_pClassify->setText("Classify");
}
