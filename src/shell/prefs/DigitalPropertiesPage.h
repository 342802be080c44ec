// CDigitalPropertiesPage: the "DAP Digital Inputs" page: a mode per digital input line and the
// frequency-threshold trigger. It edits a CDigitalInputs.
#pragma once

#include <QWidget>
#include <array>

class CCWNumEdit;
class CDigitalInputs;
class QButtonGroup;
class QCheckBox;

class CDigitalPropertiesPage : public QWidget
{
    Q_OBJECT

public:
    explicit CDigitalPropertiesPage(CDigitalInputs& inputs, QWidget* parent = nullptr);
    void Store();

private:
    void Load();
    void OnThresholdTrigger();

    CDigitalInputs& m_inputs;
    std::array<QButtonGroup*, 8> m_lineModes{};
    QCheckBox* m_pTriggerActive = nullptr;
    CCWNumEdit* m_pTriggerLine = nullptr;
    CCWNumEdit* m_pThreshold = nullptr;
};
