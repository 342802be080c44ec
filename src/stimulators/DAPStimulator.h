// CDAPStimulator: the stimulator status window of a Generic Stimulator (tool type 2, with the waveform graph) or a
// Null Stimulator (tool type 4). It fixes the statements its profiles may use and sends its configuration by
// choosing its routine channels again from it and reconnecting first. UI thread.
#pragma once

#include "stimulators/StimStatusDlg.h"

class CDAPStimulator : public CStimStatusDlg
{
    Q_OBJECT

public:
    // The keyword codes of the statements this window runs, in the order of its "Insert new module" menu.
    static const std::vector<int>& AllowedKeywords();

    CDAPStimulator(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                   QWidget* parent = nullptr);

    std::string GetTypeName() const override { return "Generic"; }
    void SendConfiguration() override;
};

// Opens the window of a Generic or Null Stimulator tool and shows it.
CDAPStimulator* OpenStimulatorWindow(const CToolIdentity& identity, CWaveformGraphChild::ShortcutGetter getShortcut,
                                     QWidget* owner);
