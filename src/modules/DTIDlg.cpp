/*
 * Fills the trial record of a DTI from constants alone.
 */
#include "modules/DTIDlg.h"

void CDTIDlg::GetTrialInfo(TRIAL_TAG& tag) const
{
    WriteTrialHeader(tag, ModuleType::DTI);
    tag.params[0] = -1.0;
}
