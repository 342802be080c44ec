// The rating-scale editor, "Create Visual Analog Scale (VAS)": the experimenter creates, edits, previews,
// saves and deletes ".vas" scales. The scale files are chosen in the embedded named-settings child (rating-scale
// mode), which tells the editor by messages what the user wants (save as, open, delete, save). Modal; UI thread.
#pragma once

#include "modules/VASBase.h"
#include "platform/WindowMessages.h"

#include <QDialog>

#include <functional>

class CCWButton;
class CSettingsChild;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CVASSelectDlg : public QDialog, public platform::IMessageTarget
{
public:
    // Chooses a colour starting from the given one; false when cancelled.
    using ColorChooser = std::function<bool(COLORREF&)>;
    // Asks for a new scale name; empty when cancelled.
    using NamePrompt = std::function<std::string()>;

    CVASSelectDlg(const std::string& name, QWidget* parent = nullptr);
    ~CVASSelectDlg() override;

    // The current scale name, read after the dialog ends.
    const std::string& GetName() const { return m_strName; }
    const std::vector<CVASItem>& GetMarks() const { return m_marks; }
    const CVASColors& GetColors() const { return m_colors; }
    bool IsModified() const { return m_bModified; }
    int GetSelection() const { return m_nSelection; }
    CSettingsChild* GetSettingsChild() const { return m_pChild; }
    void SetColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }
    void SetNamePrompt(NamePrompt prompt) { m_namePrompt = std::move(prompt); }

    // The child's messages; also callable directly.
    int OnOpen();
    int OnSave();
    int OnSaveAs(const std::string& typedName);
    int OnDelete();
    void OnAddMark();
    void OnDeleteMark();
    void OnSortByRating();
    void OnColorButton(int id);

    void accept() override;
    void reject() override;
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeControls();
    void PlaceSettingsChild();
    void UpdateTitle();
    void SetModified();
    void ClearModified();
    void FillMarkList();
    void ShowMarkFields();
    // Takes the fields into the selected mark; a rating that is not a number from 0 to 100 is not taken.
    void CommitMark();
    // CommitMark, then false with a message when the rating field holds a rating that was not taken.
    bool TakeMark();
    // The rating as the field shows it: rounded to the single precision of the ".vas" files, in the
    // field's locale.
    QString ShownRating(double rating) const;
    void TakeColors();
    CVASItem EditedMark() const;
    bool SaveIfModified();
    void OnLabelChange();
    void OnMarkFieldChange();
    void OnMarkSelChange();
    void OnPreview();

    HWND m_hWnd = 0;
    std::string m_strName;
    std::vector<CVASItem> m_marks;
    CVASColors m_colors;
    int m_nSelection = -1;
    bool m_bModified = false;
    bool m_bFilling = false;
    CSettingsChild* m_pChild = nullptr;
    QListWidget* m_pList = nullptr;
    QLineEdit* m_pLabel = nullptr;
    QLineEdit* m_pRating = nullptr;
    QRadioButton* m_pRight = nullptr;
    QRadioButton* m_pLeft = nullptr;
    CCWButton* m_pColorButtons[3] = {};
    QWidget* m_pCancel = nullptr;
    ColorChooser m_chooseColor;
    NamePrompt m_namePrompt;
};

// Runs the editor on a scale name; true with the name the editor ended on when the user chose OK.
bool EditRatingScale(std::string& name, QWidget* parent);
