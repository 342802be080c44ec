// Chooses what a partial save writes: all streams or chosen ones, all events or those in a time window.
#pragma once

#include "run_data/KVXSubsetFilter.h"

#include <QDialog>

class CCWNumEdit;
class CV7RunData;
class QRadioButton;

class CSaveSubsetDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CSaveSubsetDlg(CV7RunData* runData, QWidget* parent = nullptr);

    // The caller may preset it before the dialog runs and saves with it after OK.
    CKVXSubsetFilter m_Filter;
    // Presets the filter's time window to span the recording, from 0 to the latest start of an element (at
    // least 1 s), so that choosing "Limited to events between:" starts from times the file holds. The store is
    // read under its lock, in pieces: a recording may be storing into it.
    void OfferRecordingSpan();

    // Shows the filter; runs once, when the dialog is first shown.
    void OnInitDialog();
    // "Select": the stream chooser over the run data with the filter's streams ticked.
    void OnSelectStreams();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MakeControls();

    CV7RunData* m_pRunData;
    QRadioButton* m_pAllStreams;
    QRadioButton* m_pSelectedStreams;
    QRadioButton* m_pAllEvents;
    QRadioButton* m_pLimited;
    CCWNumEdit* m_pStart;
    CCWNumEdit* m_pEnd;
    bool m_bInitialised = false;
};
