#include "devices/RoutineCommChannel.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <cstring>
#include <thread>

std::string GetRoutineKindName(RoutineKind kind)
{
    switch (kind)
    {
    case RoutineKind::AnalogInput: return "Analog Input Routine";
    case RoutineKind::Control: return "Control Routine";
    case RoutineKind::Discriminator: return "Discriminator Routine";
    case RoutineKind::Hub: return "Hub Routine";
    case RoutineKind::DigitalIo: return "Digitial I/O Routine";
    }
    return "";
}

void CRoutineCommChannel::Send(std::uint16_t type, const void* payload, int length)
{
    if ((payload == nullptr) != (length == 0) || length < 0 || length > kMaxPayloadLength)
    {
        KVX_INTERNAL_ERROR();
        payload = nullptr;
        length = 0;
    }
    MessageHeader header = MessageHeader::Make(type);
    header.length = static_cast<std::uint16_t>(length);
    SendHeader(header, payload);
}

void CRoutineCommChannel::SendHeader(const MessageHeader& header, const void* payload)
{
    if (payload && header.length == 0)
        KVX_INTERNAL_ERROR();
    PostToRoutine(std::make_unique<CMessagePair>(header, payload));
}

bool CRoutineCommChannel::PostToRoutine(std::unique_ptr<CMessagePair> record)
{
    const bool queued = Queue(m_toRoutine, std::move(record));
    if (CEvent* waker = m_pWaker.load())
        waker->Set();
    return queued;
}

bool CRoutineCommChannel::Queue(CTransferPtrList<CMessagePair*>& queue, std::unique_ptr<CMessagePair> record)
{
    if (!queue.AddTail(record.get()))
        return false;
    record.release();
    return true;
}

std::unique_ptr<CMessagePair> CRoutineCommChannel::GetMessage()
{
    return std::unique_ptr<CMessagePair>(m_toHost.RemoveHead());
}

void CRoutineCommChannel::QueueOpenClose(int open, ChannelStatus status)
{
    // Numbered before the status changes, so that a confirmation of an earlier request is never taken for
    // this one's.
    const std::int64_t request = m_handshakes.Add();
    SetStatus(status);
    MessageHeader header = MessageHeader::Make(routine_msg::OpenClose);
    header.SetInt(16, open);
    header.SetInt(routine_msg::kHandshakeNumberSlot, static_cast<std::int32_t>(request));
    if (!PostToRoutine(std::make_unique<CMessagePair>(header, nullptr)))
        m_handshakes.Withdraw();
}

bool CRoutineCommChannel::TakeConfirmation(const MessageHeader& reply)
{
    const bool open = reply.type == routine_msg::OpenConfirmed;
    if (!open && reply.type != routine_msg::CloseConfirmed)
        return false;
    const auto complete = [&](std::int64_t request) {
        if (!m_handshakes.IsLatest(request))
            return;
        // The host may give the request up at this moment: only a channel still waiting takes the answer.
        int waiting = static_cast<int>(open ? ChannelStatus::Opening : ChannelStatus::Closing);
        m_status.compare_exchange_strong(waiting,
                                         static_cast<int>(open ? ChannelStatus::InUse : ChannelStatus::Available));
    };
    const std::int64_t named = reply.GetInt(routine_msg::kHandshakeNumberSlot);
    return named > 0 ? m_handshakes.TakeReplyTo(named, complete) : m_handshakes.TakeReply(complete);
}

void CRoutineCommChannel::TakeHostConfirmation(const MessageHeader& reply)
{
    const bool closing = IsClosing();
    if (!TakeConfirmation(reply))
        KVX_INTERNAL_ERROR();
    else if (closing && IsAvailable())
        ClearIncoming();
}

bool CRoutineCommChannel::WaitForStatus(ChannelStatus status)
{
    const double start = KivexApp().GetAbsoluteTime();
    while (GetStatus() != status)
    {
        if (KivexApp().GetAbsoluteTime() - start > kHandshakeTimeout)
            return false;
        // The window's handler of the reply runs from this pump, and so do the program's timers and queued calls:
        // a board that stops answering costs the user this time, but never freezes the windows.
        if (platform::PumpMessagesWhileWaiting() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool CRoutineCommChannel::Open(HWND window, bool wait)
{
    if (IsInUse())
        return true;
    // A routine that stopped on the board answers nothing: waiting for it would only cost the user the time.
    if (wait && IsRoutineStopped())
    {
        KivexMessageBox("Unable to open \"" + GetName() + "\"", MB_OK);
        return false;
    }
    ClearIncoming();
    m_hNotify = window;
    QueueOpenClose(1, ChannelStatus::Opening);
    if (!wait)
    {
        SetStatus(ChannelStatus::InUse);
        return true;
    }
    if (!WaitForStatus(ChannelStatus::InUse))
    {
        KivexMessageBox("Unable to open \"" + GetName() + "\"", MB_OK);
        return false;
    }
    return true;
}

bool CRoutineCommChannel::Close()
{
    // A close asked for from inside the wait of one under way (its window closed meanwhile) is that one's.
    if (m_bInCloseWait)
        return true;
    if (!IsInUse())
    {
        SetStatus(ChannelStatus::Available);
        m_strHolder.clear();
        return true;
    }
    // A routine that stopped on the board answers nothing: its channel is given up without waiting.
    if (IsRoutineStopped())
    {
        SetStatus(ChannelStatus::Available);
        m_hNotify = 0;
        m_strHolder.clear();
        return true;
    }
    QueueOpenClose(0, ChannelStatus::Closing);
    m_bInCloseWait = true;
    const bool closed = WaitForStatus(ChannelStatus::Available);
    m_bInCloseWait = false;
    if (!closed)
    {
        KivexMessageBox("Unable to close \"" + GetName() + "\"", MB_OK);
        return false;
    }
    m_hNotify = 0;
    m_strHolder.clear();
    return true;
}

std::unique_ptr<CMessagePair> CRoutineCommChannel::GetRoutineMessage()
{
    return std::unique_ptr<CMessagePair>(m_toRoutine.RemoveHead());
}

std::unique_ptr<CMessagePair> CRoutineCommChannel::TakeToHandOn()
{
    // Counted before it leaves the queue, so that it never looks handed while it is on its way.
    ++m_nHandingOn;
    std::unique_ptr<CMessagePair> record = GetRoutineMessage();
    if (!record)
        --m_nHandingOn;
    return record;
}

bool CRoutineCommChannel::RoutineReceive(MessageHeader& header, void* buffer, int capacity)
{
    std::unique_ptr<CMessagePair> record = GetRoutineMessage();
    if (!record)
        return false;
    header = record->Header();
    const int length = record->GetLength();
    if (length > 0)
    {
        if (!buffer || capacity < length)
            KVX_INTERNAL_ERROR();
        if (buffer)
            std::memcpy(buffer, record->GetPayload(), std::min(length, std::max(capacity, 0)));
    }
    return true;
}

void CRoutineCommChannel::RoutineSend(const MessageHeader& header, const void* payload, bool post)
{
    DeliverToHost(std::make_unique<CMessagePair>(header, payload), post);
}

void CRoutineCommChannel::DeliverToHost(std::unique_ptr<CMessagePair> record, bool post)
{
    Queue(m_toHost, std::move(record));
    if (post)
        NotifyHost();
}

void CRoutineCommChannel::MarkRoutineStopped()
{
    m_bRoutineStopped = true;
    NotifyHost();
}

void CRoutineCommChannel::NotifyHost()
{
    if (const HWND window = m_hNotify.load())
        platform::PostMessage(window, WM_ROUTINE_DATA, 0, 0);
}

void CRoutineCommChannel::SetChannel(const CHostDeviceIOChannelInfo& info)
{
    m_channel = info;
    m_bHasChannel = true;
}

std::string CRoutineCommChannel::GetName() const
{
    std::string name = GetRoutineKindName(m_kind);
    if (m_bHasChannel)
        name.append("(").append(m_channel.GetName()).append(")");
    return name;
}

std::string CRoutineCommChannel::GetHolderText() const
{
    return m_strHolder.empty() ? std::string("another window") : "the window \"" + m_strHolder + "\"";
}

std::string CRoutineCommChannel::GetStatusText() const
{
    switch (GetStatus())
    {
    case ChannelStatus::Opening: return "Is opening";
    case ChannelStatus::InUse: return "In use";
    case ChannelStatus::Closing: return "Is closing";
    case ChannelStatus::Available: return "Available";
    }
    return "Unknown status";
}
