#include "stimulators/ResponseRecorder.h"

#include "run_data/StorageShortcut.h"
#include "run_data/WaveformElement.h"

#include <algorithm>

namespace
{
double Duration(const CWaveformElement* w)
{
    return w && w->GetCount() > 0 ? w->GetEndTime() - w->GetStartTime() : 0.0;
}

bool HasSamples(const std::unique_ptr<CWaveformElement>& w) { return w && w->GetCount() > 0; }

void AppendTo(std::unique_ptr<CWaveformElement>& target, std::unique_ptr<CWaveformElement> piece)
{
    if (!HasSamples(piece))
        return;
    if (HasSamples(target))
        target->AppendSamples(piece->GetSamples(), piece->GetCount(), false);
    else
        target = std::move(piece);
}

// Keeps a buffer of the recorder's own within the bound: beyond it, the older half goes.
void Bound(CWaveformElement& w)
{
    if (Duration(&w) > CResponseRecorder::kMaxBufferSeconds)
        w.TrimBefore((w.GetStartTime() + w.GetEndTime()) / 2.0);
}
} // namespace

CResponseRecorder::CResponseRecorder(Hooks hooks, CStorageShortcut* allResponses, CStorageShortcut* continuous)
    : m_hooks(std::move(hooks)), m_pAllResponses(allResponses), m_pContinuous(continuous)
{
}

CResponseRecorder::~CResponseRecorder() = default;

void CResponseRecorder::SetSweep(double x0, double x1)
{
    m_x0 = x0;
    m_x1 = x1;
}

void CResponseRecorder::AddPendingPulse(int definition, double time) { m_pending.push_back({definition, time}); }

std::unique_ptr<CWaveformElement> CResponseRecorder::MakeBlock(double t, double rate, const float* samples, int n) const
{
    auto block = std::make_unique<CWaveformElement>();
    block->SetTimebase(t, 1.0 / rate, -1.0, 0.0, -1);
    block->AppendSamples(samples, n, false);
    return block;
}

void CResponseRecorder::OnDataBlock(double t, double rate, bool discontinuous, const float* samples, int n)
{
    if (n <= 0 || !(rate > 0.0))
        return;
    if (discontinuous)
        Discontinue();
    AppendToCapture(t, rate, samples, n);
    auto block = MakeBlock(t, rate, samples, n);
    if (m_pResponseShortcut || !m_pending.empty())
    {
        AppendToRecording(std::move(block));
        CutResponses();
    }
    else
        NothingPending(std::move(block));
}

void CResponseRecorder::Discontinue()
{
    // What the document holds stays there; only the recorder's own samples go.
    m_pOwn.reset();
    m_dLastWindowEnd = -1.0;
    m_owner = RecordingOwner::None;
    if (m_pResponseShortcut)
        m_pResponseShortcut->ClearCurrentElement();
    m_pResponseShortcut = nullptr;
    if (m_pAllResponses)
        m_pAllResponses->ClearCurrentElement();
    if (m_pContinuous)
        m_pContinuous->ClearCurrentElement();
    m_pCapture.reset();
}

void CResponseRecorder::AppendToCapture(double t, double rate, const float* samples, int n)
{
    // A capture trimmed up to a window that its samples had not reached yet holds nothing: appending to it
    // would date the block from where the old samples stood.
    if (!HasSamples(m_pCapture))
    {
        m_pCapture = MakeBlock(t, rate, samples, n);
        return;
    }
    m_pCapture->AppendSamples(samples, n, false);
    Bound(*m_pCapture);
}

void CResponseRecorder::AppendToRecording(std::unique_ptr<CWaveformElement> block)
{
    const double start = block->GetStartTime(), last = block->GetEndTime();
    switch (m_owner)
    {
    case RecordingOwner::None:
        if (m_bContinuousActive && m_pContinuous)
        {
            m_pContinuous->AddElement(std::move(block), 1);
            m_owner = RecordingOwner::Continuous;
        }
        else
            TakeOwnBuffer(std::move(block));
        SetRecorded(start, last);
        return;
    case RecordingOwner::Recorder: AppendTo(m_pOwn, std::move(block)); break;
    case RecordingOwner::Response:
        // Samples from the window's end on belong to the next recording, which the capture keeps.
        block->SplitOffAfter(WindowEnd());
        if (!HasSamples(block))
            return;
        m_dRecLast = block->GetEndTime();
        m_pResponseShortcut->AddElement(std::move(block), 1);
        return;
    case RecordingOwner::Continuous: m_pContinuous->AddElement(std::move(block), 1); break;
    }
    m_dRecLast = last;
}

void CResponseRecorder::TakeOwnBuffer(std::unique_ptr<CWaveformElement> buffer)
{
    m_pOwn = std::move(buffer);
    m_owner = HasSamples(m_pOwn) ? RecordingOwner::Recorder : RecordingOwner::None;
    if (m_owner == RecordingOwner::Recorder)
        SetRecorded(m_pOwn->GetStartTime(), m_pOwn->GetEndTime());
}

double CResponseRecorder::WindowEnd() const
{
    const double ws = m_pending.front().m_dTime + m_x0;
    double w = m_x1 - m_x0;
    if (m_pending.size() > 1)
    {
        const double next = m_pending[1].m_dTime + m_x0;
        if (ws + w >= next)
            w = next - ws;
    }
    return ws + w;
}

void CResponseRecorder::CutResponses()
{
    // One block may complete several windows: pulses can come faster than blocks, and a busy thread learns of
    // pulses in bunches.
    while (true)
    {
        if (!m_pResponseShortcut && (m_pending.empty() || !OpenWindow()))
            return;
        if (m_pResponseShortcut && !ContinueResponse())
            return;
    }
}

bool CResponseRecorder::OpenWindow()
{
    const CMainPulseStartInfo pulse = m_pending.front();
    const double ws = pulse.m_dTime + m_x0;
    // A recording that starts where the previous response ended still serves a window reaching back before it:
    // the stored response then starts there, so that stored responses never overlap.
    const bool continuesLast = m_dLastWindowEnd > ws && m_dRecStart <= m_dLastWindowEnd + 1e-9;
    // No input since the recording began anew: the pulse went out before its input's first block came (a box
    // whose output starts with its acquisition, a one-pulse run that ends before the block arrives). It waits
    // for that block, which holds its window or, starting after it, drops it below.
    if (m_owner == RecordingOwner::None)
        return false;
    if (m_dRecStart > ws + 1e-9 && !continuesLast)
    {
        // The buffer no longer reaches back to the oldest window: no response can be cut for it. A later pulse
        // (of the next run, after a gap in the input) may still have its samples.
        m_pending.pop_front();
        return true;
    }
    if (m_dRecLast < ws)
        return false;
    CStorageShortcut* target = m_hooks.responseShortcut ? m_hooks.responseShortcut(pulse.m_nStimDef) : nullptr;
    if (!target)
    {
        m_pending.pop_front();
        return true;
    }
    m_pResponseShortcut = target;
    target->ClearCurrentElement();
    if (m_owner == RecordingOwner::Continuous)
        OpenWindowContinuous(ws, target);
    else
    {
        m_pOwn->TrimBefore(ws);
        m_pOwn->SplitOffAfter(WindowEnd());
        m_dRecLast = HasSamples(m_pOwn) ? m_pOwn->GetEndTime() : ws;
        m_dResponseStart = HasSamples(m_pOwn) ? m_pOwn->GetStartTime() : ws;
        const std::uint32_t id = target->AddElement(std::move(m_pOwn), 1);
        if (id && m_pAllResponses)
            m_pAllResponses->AddElementID(id, 1);
        m_owner = RecordingOwner::Response;
    }
    return true;
}

void CResponseRecorder::OpenWindowContinuous(double ws, CStorageShortcut* target)
{
    // The continuous element before the response ends at the window start; the response goes on in it.
    m_pContinuous->SplitCurrentElementAt(ws);
    const std::uint32_t id = m_pContinuous->GetCurrentElementID();
    m_dResponseStart = ws;
    m_pContinuous->GetCurrentStartTime(m_dResponseStart);
    m_dRecStart = m_dResponseStart;
    if (!id)
        return;
    target->AddElementID(id, 1);
    if (m_pAllResponses)
        m_pAllResponses->AddElementID(id, 1);
}

bool CResponseRecorder::ContinueResponse()
{
    if (!HasSamples(m_pCapture) || m_pCapture->GetEndTime() < WindowEnd())
        return false;
    CompleteResponse();
    return true;
}

void CResponseRecorder::CompleteResponse()
{
    const CMainPulseStartInfo pulse = m_pending.front();
    const double ws = pulse.m_dTime + m_x0, we = WindowEnd();
    std::unique_ptr<CWaveformElement> copy;
    if (HasSamples(m_pCapture))
    {
        const int a = m_pCapture->SampleIndexAtTime(ws, false);
        const int b = m_pCapture->SampleIndexAtTime(we, false);
        copy = std::make_unique<CWaveformElement>();
        copy->SetTimebase(m_x0, m_pCapture->GetFixedPeriod(), -1.0, 0.0, -1);
        copy->AppendSamples(m_pCapture->GetSamples() + a, b - a + 1, false);
    }
    if (m_owner == RecordingOwner::Continuous)
    {
        m_pContinuous->SplitCurrentElementAt(we);
        m_dRecStart = we;
    }
    else
    {
        // A later pulse may have shortened the window after samples past its new end were stored.
        if (m_dRecLast >= we)
            TrimStoredResponse(we);
        TakeOwnBuffer(CaptureFrom(we));
    }
    m_pResponseShortcut->ClearCurrentElement();
    m_pResponseShortcut = nullptr;
    m_pending.pop_front();
    m_dLastWindowEnd = we;
    // A pulse closer than one block to this one keeps its samples: the capture loses only what lies before its
    // window.
    if (!m_pending.empty() && HasSamples(m_pCapture))
        m_pCapture->TrimBefore(m_pending.front().m_dTime + m_x0);
    if (copy && m_hooks.onResponse)
        m_hooks.onResponse(pulse.m_nStimDef, std::move(copy), m_dResponseStart);
}

std::unique_ptr<CWaveformElement> CResponseRecorder::CaptureFrom(double t) const
{
    if (!HasSamples(m_pCapture) || t > m_pCapture->GetEndTime())
        return nullptr;
    const int a = m_pCapture->SampleIndexAtTime(t, false);
    auto piece = std::make_unique<CWaveformElement>();
    piece->SetTimebase(m_pCapture->SampleTime(a), m_pCapture->GetFixedPeriod(), -1.0, 0.0, -1);
    piece->AppendSamples(m_pCapture->GetSamples() + a, m_pCapture->GetCount() - a, false);
    return piece;
}

void CResponseRecorder::TrimStoredResponse(double we)
{
    std::unique_ptr<CStreamElement> stored = m_pResponseShortcut->CopyCurrentElement();
    if (!dynamic_cast<const CWaveformElement*>(stored.get()))
        return;
    std::unique_ptr<CWaveformElement> head(static_cast<CWaveformElement*>(stored.release())); // its own ID
    head->SplitOffAfter(we);
    if (HasSamples(head))
        m_pResponseShortcut->ReplaceElement(std::move(head), 1);
}

void CResponseRecorder::NothingPending(std::unique_ptr<CWaveformElement> block)
{
    if (!m_bContinuousActive && m_bContinuousWanted && m_pContinuous)
    {
        m_pOwn.reset();
        const double start = block->GetStartTime(), last = block->GetEndTime();
        m_pContinuous->ClearCurrentElement();
        m_pContinuous->AddElement(std::move(block), 1);
        m_owner = RecordingOwner::Continuous;
        m_bContinuousActive = true;
        SetRecorded(start, last);
        return;
    }
    AppendToRecording(std::move(block));
    if (!m_bContinuousActive && m_pOwn)
    {
        Bound(*m_pOwn);
        m_dRecStart = m_pOwn->GetStartTime();
    }
    if (m_bContinuousActive && !m_bContinuousWanted)
    {
        m_bContinuousActive = false;
        m_pContinuous->ClearCurrentElement();
        m_owner = RecordingOwner::None;
        m_dRecLast = -1.0;
    }
}

void CResponseRecorder::Reset()
{
    if (m_pResponseShortcut)
        m_pResponseShortcut->ClearCurrentElement();
    m_pResponseShortcut = nullptr;
    m_pending.clear();
    m_pOwn.reset();
    m_owner = RecordingOwner::None;
    if (m_pAllResponses)
        m_pAllResponses->ClearCurrentElement();
    if (m_pContinuous)
        m_pContinuous->ClearCurrentElement();
    m_bContinuousActive = false;
}

double CResponseRecorder::GetRecordingSeconds() const
{
    return m_owner == RecordingOwner::Recorder ? Duration(m_pOwn.get()) : 0.0;
}

double CResponseRecorder::GetCaptureSeconds() const { return Duration(m_pCapture.get()); }
