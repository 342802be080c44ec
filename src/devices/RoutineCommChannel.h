// CRoutineCommChannel: how a window on the UI thread talks to one routine (on the DAP board or run on the
// computer by a device's worker thread). Two locked queues of records, one towards the routine and one back,
// and a notify window that gets message 1058 when records arrive for it.
//
// Threads: the host side (Send, Open, Close, GetMessage, ...) runs on the UI thread; the routine side
// (GetRoutineMessage, RoutineReceive, RoutineSend, DeliverToHost) on the device's worker thread. Status and
// notify window are atomic; records belong to whoever removed them from a queue.
#pragma once

#include "app_core/TransferList.h"
#include "devices/Event.h"
#include "devices/HostDeviceIOChannelInfo.h"
#include "devices/MessagePair.h"
#include "devices/RequestCount.h"
#include "devices/RoutineMessages.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

enum class ChannelStatus : int
{
    InUse = 0,
    Available = 1,
    Closing = 2,
    Opening = 3,
};

class CRoutineCommChannel
{
public:
    // How long Open and Close wait for the routine's answer.
    static constexpr double kHandshakeTimeout = 5.0;

    explicit CRoutineCommChannel(RoutineKind kind) : m_kind(kind) {}
    virtual ~CRoutineCommChannel() = default;
    CRoutineCommChannel(const CRoutineCommChannel&) = delete;
    CRoutineCommChannel& operator=(const CRoutineCommChannel&) = delete;

    // Host side.
    // Queues a record of the type; payload and length come together (exactly one of them is an internal
    // error). The payload is copied.
    void Send(std::uint16_t type, const void* payload = nullptr, int length = 0);
    // Queues a record with the header and a copy of header.length payload bytes (none without a payload;
    // a payload with length 0 is an internal error). Posts no window message.
    void SendHeader(const MessageHeader& header, const void* payload = nullptr);
    // False when the record was dropped (its queue's lock was not obtained; the user was warned).
    bool PostToRoutine(std::unique_ptr<CMessagePair> record);
    // The oldest record for the host, or none.
    std::unique_ptr<CMessagePair> GetMessage();
    // Opens the routine for the window (message 60 with 1); with wait, pumps window messages for up to 5 s
    // until the window's handler of reply 61 made the channel in use.
    virtual bool Close();
    virtual bool Open(HWND window, bool wait);
    void SetStatus(ChannelStatus status) { m_status = static_cast<int>(status); }
    // Deletes every record still waiting for the host.
    void ClearIncoming() { m_toHost.RemoveAll(); }

    // Routine side.
    std::unique_ptr<CMessagePair> GetRoutineMessage();
    // Takes the oldest record for the routine: header into the caller's header, payload into the buffer (at
    // most its capacity). False when there is none.
    bool RoutineReceive(MessageHeader& header, void* buffer, int capacity);
    // Queues a record for the host with copies of header and payload; with post, wakes the notify window.
    void RoutineSend(const MessageHeader& header, const void* payload, bool post);
    void DeliverToHost(std::unique_ptr<CMessagePair> record, bool post);
    // Takes the routine's confirmation of an open (type 61) or a close (62): it completes the latest request if
    // the channel still waits for it. One that answers a request given up on (the channel was closed or asked
    // again meanwhile) comes late and is dropped. The confirmation names its request (a copy of the request's
    // number); one without a number is taken as the answer to the oldest unanswered request. False for a
    // confirmation that no request asked for. Any thread.
    bool TakeConfirmation(const MessageHeader& reply);
    // The same for a confirmation that reached the channel's window (host side): a completed close also drops
    // what the routine sent before it, and a confirmation that no request asked for is an internal error.
    void TakeHostConfirmation(const MessageHeader& reply);
    // Records the routine has not been handed yet: still queued, or taken by a worker that carries them on to a
    // routine elsewhere (on the DAP board) and has not written them there yet.
    bool HasRoutineMessages() const { return m_nHandingOn > 0 || !m_toRoutine.IsEmpty(); }
    // For such a worker: takes the oldest record like GetRoutineMessage, and it counts as not yet handed until
    // the worker calls HandedOn.
    std::unique_ptr<CMessagePair> TakeToHandOn();
    void HandedOn() { --m_nHandingOn; }
    // The event a sleeping device thread waits on: set whenever a record is queued for the routine (none: no
    // wake-up). The event must outlive its use here.
    void SetRoutineWaker(CEvent* waker) { m_pWaker = waker; }
    // The routine no longer runs and sends nothing more: marks the channel and wakes its window (message
    // 1058), whose handler looks at IsRoutineStopped.
    void MarkRoutineStopped();
    bool IsRoutineStopped() const { return m_bRoutineStopped; }
    // An input routine that a device fault halted says so here, until it takes a configuration again: its window
    // restarts it before it stimulates, so that no response goes unrecorded.
    void MarkInputHalted(bool halted) { m_bInputHalted = halted; }
    bool IsInputHalted() const { return m_bInputHalted; }
    int GetHostQueueCount() const { return m_toHost.GetCount(); }

    ChannelStatus GetStatus() const { return static_cast<ChannelStatus>(m_status.load()); }
    bool IsInUse() const { return GetStatus() == ChannelStatus::InUse; }
    bool IsAvailable() const { return GetStatus() == ChannelStatus::Available; }
    bool IsClosing() const { return GetStatus() == ChannelStatus::Closing; }
    bool IsOpening() const { return GetStatus() == ChannelStatus::Opening; }

    RoutineKind GetKind() const { return m_kind; }
    bool HasChannel() const { return m_bHasChannel; }
    const CHostDeviceIOChannelInfo& GetChannel() const { return m_channel; }
    void SetChannel(const CHostDeviceIOChannelInfo& info);
    HWND GetNotifyWindow() const { return m_hNotify; }
    // The name of the window that holds the routine open ("Stim 1"), for the user; set by that window after its
    // open, forgotten when the routine is free again. UI thread.
    void SetHolder(std::string name) { m_strHolder = std::move(name); }
    const std::string& GetHolder() const { return m_strHolder; }
    // Who holds the routine, in a message's words: the window "Stim 1", or another window when it is not known.
    std::string GetHolderText() const;

    // "Discriminator Routine(Analog Input 1)", or the bare kind name without a hardware channel.
    std::string GetName() const;
    std::string GetStatusText() const;

private:
    // Sets the status that waits for the routine's answer and asks the routine to open or close.
    void QueueOpenClose(int open, ChannelStatus status);
    // Pumps window messages, and the program's other events but user input, until the status is reached or the
    // handshake time is up. Whatever runs meanwhile may close this channel's window or ask for this very close.
    bool WaitForStatus(ChannelStatus status);
    void NotifyHost();
    // Appends the record; it is dropped when the queue's lock was not obtained (the user was warned).
    static bool Queue(CTransferPtrList<CMessagePair*>& queue, std::unique_ptr<CMessagePair> record);

    RoutineKind m_kind;
    CTransferPtrList<CMessagePair*> m_toRoutine;
    CTransferPtrList<CMessagePair*> m_toHost;
    bool m_bHasChannel = false;
    CHostDeviceIOChannelInfo m_channel;
    std::atomic<HWND> m_hNotify{0};
    std::string m_strHolder;
    // Close is waiting for the routine's answer (UI thread).
    bool m_bInCloseWait = false;
    std::atomic<CEvent*> m_pWaker{nullptr};
    std::atomic<int> m_nHandingOn{0};
    std::atomic<int> m_status{static_cast<int>(ChannelStatus::Available)};
    // Open and close requests sent to the routine, and its confirmations.
    CRequestCount m_handshakes;
    std::atomic<bool> m_bRoutineStopped{false};
    std::atomic<bool> m_bInputHalted{false};
};
