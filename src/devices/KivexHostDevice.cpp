#include "devices/KivexHostDevice.h"

#include "platform/MessageBox.h"

// The device thread's own destruction stops it. A device whose thread function uses members of the derived
// class stops the thread in its own destructor.
CKivexHostDevice::~CKivexHostDevice() = default;

bool CKivexHostDevice::StartThread(CDeviceThread::ThreadFunction function)
{
    return m_thread.Start(std::move(function), std::make_shared<ChannelList>(m_routineChannels));
}

void CKivexHostDevice::SendSoftTrigger(int line, double time)
{
    MessageHeader header = MessageHeader::Make(routine_msg::SoftTrigger);
    header.time = time;
    header.SetInt(16, line);
    for (const auto& channel : m_routineChannels)
        channel->SendHeader(header);
}

std::shared_ptr<CRoutineCommChannel> CKivexHostDevice::NewRoutineChannel(RoutineKind kind)
{
    m_routineChannels.push_back(std::make_shared<CRoutineCommChannel>(kind));
    return m_routineChannels.back();
}

CRoutineCommChannel* CKivexHostDevice::AddRoutineChannel(RoutineKind kind) { return NewRoutineChannel(kind).get(); }

CRoutineCommChannel* CKivexHostDevice::AddRoutineChannel(RoutineKind kind, const CHostDeviceIOChannelInfo& channel)
{
    CRoutineCommChannel* added = AddRoutineChannel(kind);
    added->SetChannel(channel);
    return added;
}

CHostDeviceIOChannelInfo CKivexHostDevice::GetChannelByName(const std::string& name) const
{
    for (const CHostDeviceIOChannelInfo& info : m_channelInfos)
    {
        if (info.GetName() == name)
            return info;
    }
    return CHostDeviceIOChannelInfo();
}

CRoutineCommChannel* CKivexHostDevice::FindRoutineChannelByKind(RoutineKind kind) const
{
    for (const auto& channel : m_routineChannels)
    {
        if (channel->GetKind() == kind && channel->IsAvailable())
            return channel.get();
    }
    return nullptr;
}

CRoutineCommChannel* CKivexHostDevice::FindRoutineChannel(RoutineKind kind, const CHostDeviceIOChannelInfo& info) const
{
    for (const auto& channel : m_routineChannels)
    {
        if (channel->GetKind() == kind && channel->HasChannel() && channel->IsAvailable() &&
            channel->GetChannel() == info)
            return channel.get();
    }
    std::string text = "Unable to find available instance of " + GetRoutineKindName(kind);
    if (!info.IsNull())
        text += " for " + info.GetName();
    KivexMessageBox(text, MB_OK);
    return nullptr;
}

CRoutineCommChannel* CKivexHostDevice::FindRoutineChannelByName(RoutineKind kind, const std::string& channelName) const
{
    return FindRoutineChannel(kind, GetChannelByName(channelName));
}

bool CKivexHostDevice::StartHub(const std::string& deviceName, CDeviceThread::ThreadFunction function)
{
    if (StartThread(std::move(function)))
        return true;
    KivexMessageBox("Unable to start the Hub for the " + deviceName + " device", MB_OK);
    return false;
}

bool CKivexHostDevice::StopHub(const std::string& deviceName)
{
    if (StopThread())
        return true;
    KivexMessageBox("Unable to stop the Hub for the " + deviceName + " device", MB_OK);
    return false;
}
