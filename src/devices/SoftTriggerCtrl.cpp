#include "devices/SoftTriggerCtrl.h"

#include "devices/DeviceServices.h"
#include "devices/SoftTrigger.h"
#include "platform/qt/QtStrings.h"

CSoftTriggerCtrl::CSoftTriggerCtrl(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CSoftTriggerCtrl::OnSelectionChanged);
}

CSoftTriggerCtrl::~CSoftTriggerCtrl()
{
    if (m_bListen && m_nListenerId > 0)
        if (CSoftTrigger* line = SelectedLine())
            line->RemoveListener(m_nListenerId);
}

void CSoftTriggerCtrl::SetNotifyWindow(HWND window)
{
    m_hNotify = window;
    m_bListen = true;
}

CSoftTrigger* CSoftTriggerCtrl::SelectedLine() const
{
    IDeviceServices* services = DeviceServices();
    return m_nSelected >= 0 && services ? services->GetSoftTrigger(m_nSelected) : nullptr;
}

void CSoftTriggerCtrl::FillList()
{
    const QSignalBlocker blocker(this);
    clear();
    addItem("Disable", -1);
    for (int line = 0; line < 8; ++line)
    {
        CSoftTrigger* trigger = DeviceServices() ? DeviceServices()->GetSoftTrigger(line) : nullptr;
        addItem(trigger ? platform::ToQString(trigger->GetName()) : QString(), line);
    }
}

void CSoftTriggerCtrl::SelectTrigger(int line)
{
    const int index = findData(line);
    if (index < 0)
    {
        m_nSelected = -1;
        return;
    }
    if (index == currentIndex())
        OnSelectionChanged(index);
    else
        setCurrentIndex(index);
}

int CSoftTriggerCtrl::GetSelectedTrigger() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

void CSoftTriggerCtrl::OnSelectionChanged(int index)
{
    if (index < 0)
    {
        if (count() > 0)
            setCurrentIndex(0);
        return;
    }
    if (m_bListen)
    {
        if (CSoftTrigger* line = SelectedLine())
            line->RemoveListener(m_nListenerId);
        m_nListenerId = -1;
        m_nSelected = -1;
    }
    const int data = itemData(index).toInt();
    if (data >= 0 && data <= 7)
    {
        m_nSelected = data;
        if (m_bListen)
            if (CSoftTrigger* line = SelectedLine())
                m_nListenerId = line->AddWindowListener(m_hNotify);
    }
    else
        m_nSelected = -1;
    emit triggerChanged();
}

void CSoftTriggerCtrl::ClearPending()
{
    if (CSoftTrigger* line = SelectedLine())
        line->ClearPending(m_nListenerId);
}

double CSoftTriggerCtrl::GetNextTime()
{
    CSoftTrigger* line = SelectedLine();
    return line ? line->GetNextTime(m_nListenerId) : -1.0;
}

double CSoftTriggerCtrl::FindTimeAfter(double t, bool inclusive)
{
    CSoftTrigger* line = SelectedLine();
    return line ? line->FindTimeAfter(m_nListenerId, t, inclusive) : -1.0;
}

void CSoftTriggerCtrl::Fire(double time)
{
    if (CSoftTrigger* line = SelectedLine())
        line->Fire(time);
}
