// The form designer's editing view: the list of the form's items, the current item's label, type, default
// value and colour, and Add Above, Add Below, Delete and Preview. The rules live in CFRMDoc; the view shows
// them. Nothing in the program opens the designer; it is complete for the day a command does. UI thread only.
#pragma once

#include "modules/EnterDataDlg.h"
#include "modules/FRMDoc.h"

#include <QWidget>

#include <functional>
#include <memory>

class CCWButton;
class CDataFormDlg;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CFRMView : public QWidget
{
public:
    // Chooses a colour starting from the given one; false when the user cancelled.
    using ColorChooser = std::function<bool(COLORREF&)>;

    CFRMView(CFRMDoc& document, QWidget* parent = nullptr);
    ~CFRMView() override;

    CFRMDoc& GetDocument() { return m_doc; }
    void SetColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }
    // Called whenever the document's title may have changed.
    void SetTitleChanged(std::function<void()> changed) { m_titleChanged = std::move(changed); }

    // Shows the whole document again, its first item current.
    void OnUpdate();
    void OnAddAbove();
    void OnAddBelow();
    void OnDelete();
    void OnPreview();
    void OnChooseColour();
    CDataFormDlg* GetPreview() const { return m_pPreview.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeControls();
    void ShowItem();
    void CommitItem();
    void FillList();
    void OnSelChange();
    void OnLabelChange();
    void AfterAdd();
    CFRMItem EditedItem(bool* representable) const;
    void NotifyTitle();

    CFRMDoc& m_doc;
    QListWidget* m_pList = nullptr;
    QLineEdit* m_pLabel = nullptr;
    QRadioButton* m_pNumeric = nullptr;
    QRadioButton* m_pText = nullptr;
    CCWButton* m_pColor = nullptr;
    QLineEdit* m_pNumberValue = nullptr;
    QLineEdit* m_pTextValue = nullptr;
    COLORREF m_color = CFRMDoc::kNoItemColor;
    bool m_bFilling = false;
    CEnterDataDlg m_previewModule;
    std::unique_ptr<CDataFormDlg> m_pPreview;
    ColorChooser m_chooseColor;
    std::function<void()> m_titleChanged;
};

// The window the designer's view lives in: no maximise box, no sizing border, titled by the document.
class CFRMChildFrame : public QWidget
{
public:
    explicit CFRMChildFrame(std::unique_ptr<CFRMDoc> document, QWidget* parent = nullptr);
    CFRMView* GetView() const { return m_pView; }
    CFRMDoc& GetDocument() { return *m_pDoc; }

private:
    void UpdateTitle();

    std::unique_ptr<CFRMDoc> m_pDoc;
    CFRMView* m_pView;
};
