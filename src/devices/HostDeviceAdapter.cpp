#include "devices/HostDeviceAdapter.h"

#include "devices/PeakTech1885.h"
#include "devices/VDAP.h"

CHostDeviceAdapter::CHostDeviceAdapter(std::unique_ptr<CKivexHostDevice> device)
    : m_device(std::move(device)), m_pDap(dynamic_cast<CVDAP*>(m_device.get()))
{
}

std::vector<std::string> CHostDeviceAdapter::GetChannelTexts() const
{
    std::vector<std::string> texts;
    for (const auto& channel : m_device->GetRoutineChannels())
    {
        // Only one window can hold a routine: the user needs to know which one to close.
        const bool named = channel->IsInUse() && !channel->GetHolder().empty();
        texts.push_back(channel->GetName() + "  (" + channel->GetStatusText() +
                        (named ? " by " + channel->GetHolder() : std::string()) + ")");
    }
    return texts;
}

void CHostDeviceAdapter::InitTimeBase()
{
    if (m_pDap)
        m_pDap->InitTimeBase();
}

void CHostDeviceAdapter::OpenHubChannel()
{
    if (m_pDap)
        m_pDap->OpenHubChannel();
}

void CHostDeviceAdapter::CloseHubChannel()
{
    if (m_pDap)
        m_pDap->CloseHubChannel();
}

double CHostDeviceAdapter::GetDataRate() { return m_pDap ? m_pDap->GetDataRate() : 0.0; }

double CHostDeviceAdapter::GetMemoryUsePercent() { return m_pDap ? m_pDap->GetMemoryUsePercent() : 0.0; }

std::string CHostDeviceAdapter::GetSerialDevice() const
{
    const auto* peakTech = dynamic_cast<const CPeakTech1885*>(m_device.get());
    return peakTech ? peakTech->GetDevicePath() : std::string();
}

void CHostDeviceAdapter::SendSoftTrigger(int line, double time)
{
    if (!m_pDap && m_device->IsRunning())
        m_device->SendSoftTrigger(line, time);
}

std::string CHostDeviceAdapter::GetRoutinesLostText() const
{
    return m_pDap ? m_pDap->GetRoutinesLostText() : std::string();
}
