// CDiscrimLink: the discriminator window's hold on the board's discriminator routine: the routine channel of
// its analog input (none when no routine is free) and the drain of what the routine sends. Kept apart from
// the window so that the routine records never meet the window library's headers.
//
// UI thread.
#pragma once

#include "discrimination/DiscrimConfig.h"
#include "discrimination/SpikeDrain.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>

class CKivexHostDevice;
class CRoutineCommChannel;

class CDiscrimLink
{
public:
    // Asks the device for an available discriminator routine channel on the analog input; without one the
    // device has told the user and the link does nothing.
    CDiscrimLink(CKivexHostDevice* device, int analogInput, ISpikeReceiver& receiver);
    ~CDiscrimLink();

    CRoutineCommChannel* GetChannel() const { return m_pChannel; }
    // None without a channel.
    CSpikeDrain* GetDrain() const { return m_drain.get(); }
    // Opens the routine for the window, named `holder` to the user, and waits for its answer. A routine that does not
    // answer (the user was told) is given back, closed, for another window or a later try: the link then has no channel
    // and no drain. False then.
    bool Open(HWND window, std::string holder);
    void Close();
    // Whether an open or close waits for the routine's answer.
    bool IsHandshaking() const;
    void SendConfiguration(const DISCRIM_CONFIG_TAG& config);
    void SendManualTrigger();

private:
    CRoutineCommChannel* m_pChannel = nullptr;
    std::unique_ptr<CSpikeDrain> m_drain;
    // The drain of a channel given back: kept until the link goes, as a call of it may still be on the stack.
    std::unique_ptr<CSpikeDrain> m_givenBack;
};
