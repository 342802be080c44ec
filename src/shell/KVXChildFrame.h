// The MDI child window of one experiment document; it shows the document's view and follows its title.
// Closing it asks the document's questions first.
#pragma once

#include <QMdiSubWindow>
#include <functional>

class CKVXDoc;

class CKVXChildFrame : public QMdiSubWindow
{
    Q_OBJECT

public:
    static constexpr int kInitialWidth = 300;
    static constexpr int kInitialHeight = 400;

    // Makes the document's view (parent: the frame); the program installs the run-data tree view. Without a
    // factory, or when it makes none, the frame shows a plain label.
    using ViewFactory = std::function<QWidget*(CKVXDoc*, QWidget* parent)>;
    static void SetViewFactory(ViewFactory factory);

    // canClose is asked when the user closes the window; it closes the document itself when it agrees.
    CKVXChildFrame(CKVXDoc* document, std::function<void(CKVXChildFrame*)> closeRequest);
    // Null once the window closes without asking (its document is closing or closed).
    CKVXDoc* GetDocument() const { return m_pDocument; }
    void UpdateTitle();
    // Closes the window without asking (the document has been closed); its view is deleted at once.
    void CloseWithoutAsking();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CKVXDoc* m_pDocument;
    std::function<void(CKVXChildFrame*)> m_closeRequest;
    bool m_bClosing = false;
};
