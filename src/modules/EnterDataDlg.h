// EnterData: names a data-entry form (".frm" in the "FRM" folder), read when the statement is parsed. Towards
// the control routine it runs as a Wait of its duration, or untimed (duration 0) as an Idle without a line.
#pragma once

#include "modules/FRMParam.h"
#include "modules/ModuleBase.h"

class CEnterDataDlg : public CModuleBase
{
public:
    ModuleType GetModuleType() const override { return ModuleType::EnterData; }
    void GetTrialInfo(TRIAL_TAG& tag) const override;
    std::string FormatStatement() const override;

    // Stores the name, without folder; loads nothing.
    void SetFormName(const std::string& name) { m_strFormName = name; }
    const std::string& GetFormName() const { return m_strFormName; }
    // Reads the form of that name from the "FRM" folder and takes the name. False, with form and name as they
    // were, when the file cannot be read or is no complete form.
    bool LoadForm(const std::string& name);
    const CFRMParam& GetForm() const { return m_form; }
    // A form that is not read from a file (the designer's preview).
    void SetForm(const CFRMParam& form) { m_form = form; }

    static std::filesystem::path GetFormPath(const std::string& name);

private:
    std::string m_strFormName;
    CFRMParam m_form;
};
