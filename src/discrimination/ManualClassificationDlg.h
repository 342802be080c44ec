// "Stream Element Information": sorting the browser's working selection by hand into bins (the model is
// CManualClassification). A click on a bin's item, or a digit key 1 to 9 in the browser, puts the selection
// into that bin or takes it out. UI thread only.
#pragma once

#include "discrimination/ClassificationBase.h"
#include "discrimination/ManualClassification.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;

class CManualClassificationDlg : public CClassificationBase
{
    Q_OBJECT

public:
    enum Control
    {
        IDD = 310,
        IDC_SHOW_CORRELATION = 1035,
        IDC_INFO = 1534,
        IDC_SELECT_BINS = 1546,
        IDC_BIN_LIST = 1547,
        IDC_CREATE_BIN = 1548,
    };

    CManualClassificationDlg(CV7RunData* runData, CBrowseContext* context, QWidget* parent, HWND parentHandle);

    std::string GetName() const override { return "Manual"; }
    int HandleNotification(const CDocChange& change) override { return m_model.HandleNotification(change); }
    void RefreshIfChanged(CStoreLock* lock) override;
    void OnDigit(int digit) override { ToggleBin(digit - 1); }

    void ToggleBin(int index);
    std::string GetSelectedBinNames() const { return m_model.GetSelectedBinNames(); }
    CV7Substream* GetBinNode(int index) const { return m_model.GetBinNode(index); }
    CManualClassification& GetModel() { return m_model; }
    void RefreshElementInfo();
    void OnSelectSortingBins();
    void OnCreateEmptyBin();

private:
    bool UnderStoreLock(const std::function<void(CStoreLock&)>& work);
    void ToggleInBins(int index);
    void MakeControls();
    void ShowItems();
    void OnItemClicked(int row);

    CManualClassification m_model;
    QListWidget* m_pList = nullptr;
    QLabel* m_pInfo = nullptr;
    QCheckBox* m_pCorrelation = nullptr;
    bool m_bShowing = false;
};
