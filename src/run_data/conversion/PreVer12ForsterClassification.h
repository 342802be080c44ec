// The older run files' Forster-Handwerker classification: an automatic classification with four parameters;
// files of versions 6 and 7 follow them with a list of streams that is read and dropped.
#pragma once

#include "run_data/conversion/PreVer12Classification.h"

namespace PreVer12
{

class CForsterClassification : public CAutomaticClassification
{
public:
    using CAutomaticClassification::CAutomaticClassification;
    void Load(COlderArchive& ar, bool flag) override { LoadAll(ar, flag, false); }
    // With loadBins the older extra stream list becomes further bins; without, it is read and dropped.
    virtual void LoadAll(COlderArchive& ar, bool flag, bool loadBins);

private:
    double m_Parameters[4] = {0.0, 0.0, 0.0, 0.0};
};

} // namespace PreVer12
