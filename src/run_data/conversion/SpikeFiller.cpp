#include "run_data/conversion/SpikeFiller.h"

#include <algorithm>
#include <cstring>

CSpikeFiller::CSpikeFiller(std::vector<SpikeRecord>& records, std::optional<double> period)
    : m_records(records), m_period(period)
{
    m_order.resize(records.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&records](std::size_t a, std::size_t b) { return records[a].offset < records[b].offset; });
}

void CSpikeFiller::Take(const char* bytes, std::size_t size)
{
    const std::int64_t from = m_received;
    m_received += static_cast<std::int64_t>(size);
    if (!m_period && from < kPeriodBytes)
    {
        const std::int64_t n = std::min<std::int64_t>(m_received, kPeriodBytes) - from;
        std::memcpy(m_head + from, bytes, static_cast<std::size_t>(n));
        if (m_received >= kPeriodBytes)
        {
            double period = 0.0;
            std::memcpy(&period, m_head, sizeof period);
            m_period = period;
        }
    }
    StartRecordsBefore(m_received);
    for (std::size_t r : m_inFlight)
    {
        SpikeRecord& record = m_records[r];
        const std::int64_t first = std::max(from, record.offset + record.received);
        const std::int64_t last = std::min(m_received, record.offset + record.bytes);
        if (last <= first)
            continue;
        std::memcpy(reinterpret_cast<char*>(record.samples.data()) + record.received, bytes + (first - from),
                    static_cast<std::size_t>(last - first));
        record.received += last - first;
    }
    FinishArrived();
}

bool CSpikeFiller::Finish()
{
    // Records without samples may begin at the very end.
    StartRecordsBefore(m_received + 1);
    FinishArrived();
    if (!m_period)
        m_period = 0.0;
    for (std::size_t r : m_waiting)
        MakeElement(m_records[r]);
    m_waiting.clear();
    return m_inFlight.empty() && m_next == m_order.size();
}

void CSpikeFiller::StartRecordsBefore(std::int64_t end)
{
    for (; m_next < m_order.size() && m_records[m_order[m_next]].offset < end; ++m_next)
    {
        SpikeRecord& record = m_records[m_order[m_next]];
        record.samples.resize(static_cast<std::size_t>(record.bytes) / sizeof(float));
        m_inFlight.push_back(m_order[m_next]);
    }
}

void CSpikeFiller::FinishArrived()
{
    std::erase_if(m_inFlight, [this](std::size_t r) {
        if (m_records[r].received < m_records[r].bytes)
            return false;
        if (m_period)
            MakeElement(m_records[r]);
        else
            m_waiting.push_back(r);
        return true;
    });
    if (m_period)
    {
        for (std::size_t r : m_waiting)
            MakeElement(m_records[r]);
        m_waiting.clear();
    }
}

void CSpikeFiller::MakeElement(SpikeRecord& record)
{
    record.element = std::make_unique<CWaveformElement>();
    record.element->SetTimebase(record.start, *m_period, record.sourceValue, 0.0, -1);
    if (!record.samples.empty())
        record.element->AppendSamples(record.samples.data(), static_cast<int>(record.samples.size()), false);
    std::vector<float>().swap(record.samples);
}
