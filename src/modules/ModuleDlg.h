// CModuleDlg: the editing dialog of one profile module. It shows the module's parameters in the controls of the
// module's dialog (duration 1044, sound 1041 with Browse 1032, and the kind's own), writes them back on OK and
// refuses texts that a statement cannot hold. With a statement check it also refuses, on OK, a module whose
// statement the profile would not take: it says why and stays open with the user's values. UI thread.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CCWNumEdit;
class CModuleBase;
class QFormLayout;
class QLineEdit;

class CModuleDlg : public QDialog
{
    Q_OBJECT

public:
    // The refusal of a module's statement text (why the profile would not take it), empty when it is taken.
    using StatementCheck = std::function<std::string(const std::string& statement)>;
    // The refusal of a field's value (why the module cannot take it), empty when it is taken.
    using NumberRefusal = std::function<std::string(double value)>;

    // A refused OK leaves the refused values in the module: callers use the module only after the dialog's OK.
    CModuleDlg(CModuleBase& module, QWidget* parent = nullptr, StatementCheck check = {});

    void accept() override;

    // The dialog caption of a module kind ("Plateau Module", ...).
    static QString Caption(const CModuleBase& module);

    // The rating-scale editor behind "Select/Edit...": runs on a scale name, true with the chosen name on OK.
    using ScaleEditor = std::function<bool(std::string& name, QWidget* parent)>;
    static void SetScaleEditor(ScaleEditor editor);
    // The colour chooser behind the rating dialogs' colour button; false when cancelled.
    using ColorChooser = std::function<bool(unsigned int& color)>;
    static void SetColorChooser(ColorChooser chooser);
    // The file-open dialog behind the form and sound "Browse..." buttons: the path chosen, empty when cancelled.
    using FileChooser = std::function<QString(QWidget* parent, const QString& start, const QString& filter)>;
    static void SetFileChooser(FileChooser chooser);

private:
    void MakeControls();
    void MakeStimulusControls();
    void MakeOutputControls();
    void MakeTriggerOutControls();
    void MakeThreshTrackControls();
    void MakeTTLControls();
    void MakeRatingControls();
    void MakeAutoSampleControls();
    void MakeSoundControls();
    // refusal: why the field's value is refused (empty: taken), checked on OK before anything is written.
    CCWNumEdit* AddNumber(int id, const QString& label, const QString& unit, std::function<double()> get,
                          std::function<void(double)> set, NumberRefusal refusal = {});
    // On OK, before anything is written into the module: a refused value is told and keeps the dialog open.
    void CheckOnOK(CCWNumEdit* edit, NumberRefusal refusal);
    // A text the statement writes between double quotes; field names it in the refusal.
    QLineEdit* AddText(int id, const QString& label, const QString& field, std::function<std::string()> get,
                       std::function<void(const std::string&)> set);
    void AddLine(int id, const QString& label, bool withDisable, std::function<int()> get,
                 std::function<void(int)> set);
    void AddOnOff(int id, const QString& on, const QString& off, std::function<int()> get,
                  std::function<void(int)> set);
    void OnBrowseSound();
    // Lets the user pick a file of the install folder's folder; its name, or empty when cancelled or when the file
    // lies elsewhere (the module only names files of that folder: the user is told to copy it there).
    std::string ChooseFileIn(const std::string& folder, const std::string& current, const QString& filter);

    CModuleBase& m_module;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_sound = nullptr;
    // Checks run before anything is saved; savers write the controls into the module.
    std::vector<std::function<bool()>> m_checks;
    std::vector<std::function<void()>> m_savers;
    StatementCheck m_statementCheck;
};

// Runs the module's dialog modally; IDOK or IDCANCEL.
int EditModule(CModuleBase& module, QWidget* parent, CModuleDlg::StatementCheck check = {});
