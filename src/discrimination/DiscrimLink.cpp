/*
 * Finds the routine channel for an analog input and pairs it with a drain that feeds the receiver.
 * Open either keeps both or gives both up, and the sending calls do nothing while there is no
 * channel.
 */
#include "discrimination/DiscrimLink.h"

#include "devices/KivexHostDevice.h"
#include "devices/RoutineCommChannel.h"

#include <utility>

CDiscrimLink::CDiscrimLink(CKivexHostDevice* device, int analogInput, ISpikeReceiver& receiver)
{
    // A window without an input (-1) asks for the null channel, which no discriminator routine serves.
    const CHostDeviceIOChannelInfo input =
        analogInput >= 0 ? CHostDeviceIOChannelInfo(analogInput, true, true, false) : CHostDeviceIOChannelInfo();
    if (device)
        m_pChannel = device->FindRoutineChannel(RoutineKind::Discriminator, input);
    if (m_pChannel)
        m_drain = std::make_unique<CSpikeDrain>(*m_pChannel, receiver);
}

CDiscrimLink::~CDiscrimLink() = default;

bool CDiscrimLink::Open(HWND window, std::string holder)
{
    if (!m_pChannel)
        return false;
    if (m_pChannel->Open(window, true))
    {
        m_pChannel->SetHolder(std::move(holder));
        return true;
    }
    // The channel is closed before the pointer is dropped, since afterwards the link can no longer
    // reach it. The drain is moved aside rather than destroyed.
    m_pChannel->Close();
    m_pChannel = nullptr;
    m_givenBack = std::move(m_drain);
    return false;
}

// Keeps m_pChannel, so IsHandshaking can still report the close while it waits for an answer.
void CDiscrimLink::Close()
{
    if (m_pChannel)
        m_pChannel->Close();
}

bool CDiscrimLink::IsHandshaking() const { return m_pChannel && (m_pChannel->IsOpening() || m_pChannel->IsClosing()); }

void CDiscrimLink::SendConfiguration(const DISCRIM_CONFIG_TAG& config)
{
    if (!m_pChannel)
        return;
    const DISCRIM_CONFIG_TAG::Bytes bytes = config.Write();
    m_pChannel->Send(routine_msg::DiscrimConfig, bytes.data(), DISCRIM_CONFIG_TAG::kSize);
}

void CDiscrimLink::SendManualTrigger()
{
    if (m_pChannel)
        m_pChannel->Send(routine_msg::ManualTrigger);
}
