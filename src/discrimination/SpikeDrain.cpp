/*
 * Empties the channel in bounded slices and turns its records into calls on the receiver. RunSlice
 * takes one record at a time and gives it to Handle, where a snippet piece passes DropPiece before
 * HandlePiece adds it to m_partial, and other types go through a switch. m_partial, m_bSkipSnippet
 * and m_bStored outlive a slice, so an unfinished snippet or an owed notification carries over to
 * the next one. The caller schedules a slice when Request returns true and goes on until RunSlice
 * returns Done, which clears the running state.
 */
#include "discrimination/SpikeDrain.h"

#include "devices/RoutineCommChannel.h"
#include "run_data/WaveformElement.h"
#include "app_core/KivexApp.h"

namespace
{
bool IsPiece(const CMessagePair& record)
{
    return record.GetType() == routine_msg::SpikePiece || record.GetType() == routine_msg::SpikeLastPiece;
}

void AppendPayload(CWaveformElement& spike, const CMessagePair& piece)
{
    // The division drops trailing bytes that do not fill a float: 10 bytes give 2 samples.
    const int n = piece.GetLength() / static_cast<int>(sizeof(float));
    if (n > 0)
        spike.AppendSamples(reinterpret_cast<const float*>(piece.GetPayload()), n, false);
}
} // namespace

CSpikeDrain::CSpikeDrain(CRoutineCommChannel& channel, ISpikeReceiver& receiver, std::function<double()> clock,
                         Limits limits)
    : m_channel(channel), m_receiver(receiver), m_clock(std::move(clock)), m_limits(limits)
{
    m_dLastNotify = m_clock();
}

CSpikeDrain::CSpikeDrain(CRoutineCommChannel& channel, ISpikeReceiver& receiver)
    : CSpikeDrain(
          channel, receiver, [] { return KivexApp().GetAbsoluteTime(); }, Limits())
{
}

CSpikeDrain::~CSpikeDrain() = default;

bool CSpikeDrain::Request()
{
    if (m_bScheduled)
        return false;
    m_bScheduled = true;
    return true;
}

void CSpikeDrain::Discard()
{
    m_bDiscard = true;
    if (m_partial)
    {
        m_partial.reset();
        // The drain may end, and clear m_bDiscard, before the snippet's last piece arrives;
        // without this flag a late piece would then start a new element in mid-waveform.
        m_bSkipSnippet = true;
    }
}

CSpikeDrain::Next CSpikeDrain::RunSlice()
{
    m_bScheduled = true;
    const double start = m_clock();
    for (int n = 0; n < m_limits.sliceRecords && m_clock() - start < m_limits.sliceSeconds; ++n)
    {
        std::unique_ptr<CMessagePair> record = m_channel.GetMessage();
        if (!record)
        {
            // The age of a waiting snippet is looked at just when the channel is empty, so a
            // backlog of records cannot time it out.
            if (m_partial && m_clock() - m_dPartialSince > m_limits.partialTimeout)
                DropPartial();
            if (m_partial)
            {
                NotifyIfDue(false);
                return Next::WaitForPiece;
            }
            NotifyIfDue(true);
            m_bScheduled = false;
            m_bDiscard = false;
            m_nTaken = 0;
            return Next::Done;
        }
        ++m_nTaken;
        Handle(std::move(record));
        NotifyIfDue(false);
    }
    return Next::Continue;
}

void CSpikeDrain::Handle(std::unique_ptr<CMessagePair> record)
{
    if (IsPiece(*record))
    {
        if (!DropPiece(*record))
            HandlePiece(*record);
        return;
    }
    // Pieces of one snippet follow each other: another record in between is handled as itself, and the
    // snippet goes on waiting for its pieces.
    if (m_partial)
        KVX_INTERNAL_ERROR();
    switch (record->GetType())
    {
    case routine_msg::OpenConfirmed: m_channel.TakeHostConfirmation(record->Header()); break;
    case routine_msg::CloseConfirmed:
        m_channel.TakeHostConfirmation(record->Header());
        if (!m_channel.IsAvailable())
            break; // a late one, for a close given up on
        if (m_partial)
            DropPartial();
        // No more pieces of the old snippet follow a close. This must come after DropPartial,
        // which sets the flag and would otherwise cost the next snippet.
        m_bSkipSnippet = false;
        break;
    case routine_msg::SecondCursorLevel: m_receiver.OnCursorDistance(record->Header().GetDouble(16)); break;
    default: break;
    }
}

bool CSpikeDrain::DropPiece(const CMessagePair& piece)
{
    if (!m_bDiscard && !m_bSkipSnippet)
        return false;
    // A last piece ends the skipping, so the snippet after it is taken again unless the drain is
    // discarding.
    m_bSkipSnippet = piece.GetType() == routine_msg::SpikePiece;
    return true;
}

void CSpikeDrain::HandlePiece(const CMessagePair& piece)
{
    const MessageHeader& h = piece.Header();
    if (!m_partial)
    {
        m_partial = std::make_unique<CWaveformElement>();
        m_partial->SetTimebase(h.time, h.GetDouble(16), h.GetDouble(24), h.time + h.GetDouble(32), h.GetInt(40));
        m_dPartialSince = m_clock();
    }
    AppendPayload(*m_partial, piece);
    if (piece.GetType() != routine_msg::SpikeLastPiece)
        return;
    // Going through the unsigned type keeps bit 15 from extending the sign: 0x8000 becomes 32768,
    // not -32768.
    const int mask = static_cast<std::uint16_t>(h.GetInt16(48));
    // The move leaves m_partial null, so the next piece opens a new element.
    if (m_receiver.OnSnippet(std::move(m_partial), mask))
        m_bStored = true;
}

void CSpikeDrain::DropPartial()
{
    KVX_INTERNAL_ERROR();
    m_partial.reset();
    m_bSkipSnippet = true;
}

void CSpikeDrain::NotifyIfDue(bool drainEnded)
{
    if (!m_bStored)
        return;
    const double now = m_clock();
    // With a 0.25 s interval and a last call at 10.00, a spike stored at 10.10 waits until 10.25
    // or the end of the drain, whichever comes first.
    if (!drainEnded && now - m_dLastNotify < m_limits.notifyInterval)
        return;
    m_bStored = false;
    m_dLastNotify = now;
    m_receiver.OnNotifyViews();
}
