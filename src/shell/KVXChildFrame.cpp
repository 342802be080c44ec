#include "shell/KVXChildFrame.h"

#include "platform/qt/QtStrings.h"
#include "shell/KVXDoc.h"

#include <QCloseEvent>
#include <QLabel>

namespace
{
CKVXChildFrame::ViewFactory& ViewFactoryTable()
{
    static CKVXChildFrame::ViewFactory factory;
    return factory;
}
} // namespace

void CKVXChildFrame::SetViewFactory(ViewFactory factory) { ViewFactoryTable() = std::move(factory); }

CKVXChildFrame::CKVXChildFrame(CKVXDoc* document, std::function<void(CKVXChildFrame*)> closeRequest)
    : m_pDocument(document), m_closeRequest(std::move(closeRequest))
{
    setObjectName("KVXChildFrame");
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* view = ViewFactoryTable() ? ViewFactoryTable()(document, this) : nullptr;
    if (!view)
    {
        auto* label = new QLabel(this);
        label->setObjectName("RunDataView");
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view = label;
    }
    setWidget(view);
    resize(kInitialWidth, kInitialHeight);
    UpdateTitle();
}

void CKVXChildFrame::UpdateTitle()
{
    if (!m_pDocument)
        return;
    const QString title = platform::ToQPath(m_pDocument->GetTitle());
    if (windowTitle() != title)
        setWindowTitle(title);
    if (auto* view = qobject_cast<QLabel*>(widget()))
        view->setText(m_pDocument->IsLive() ? "Live Data" : "Root Folder");
}

void CKVXChildFrame::CloseWithoutAsking()
{
    m_bClosing = true;
    // The document goes before the window's deferred deletion: nothing may reach it through the window.
    m_pDocument = nullptr;
    // The view reads the document's run data: it goes now, not with the window's deferred deletion, which
    // comes after the document is gone.
    if (QWidget* view = widget())
    {
        setWidget(nullptr);
        delete view;
    }
    close();
}

void CKVXChildFrame::closeEvent(QCloseEvent* event)
{
    // The document decides: its questions, then its own close, which closes this window. A close asked for
    // from inside this handler cannot start a second close of the window: this one accepts it instead.
    if (!m_bClosing && m_closeRequest)
        m_closeRequest(this);
    if (m_bClosing)
        QMdiSubWindow::closeEvent(event);
    else
        event->ignore();
}
