// A text event of a recording: an event mark, a log entry, a profile step, a trigger firing, a latency mark.
#pragma once

#include "run_data/StreamElement.h"

#include <string>

class CTextElement : public CStreamElement
{
public:
    CTextElement(double time, const std::string& text, int newID = 1, CV7RunData* owner = nullptr);

    const std::string& GetText() const { return m_strText; }
    void SetText(const std::string& text);
    // Moves the start time only; the stored end time keeps the time the element was made with.
    void SetTime(double t);
    double GetStoredEndTime() const { return m_dEndTime; }
    // For loading: both times exactly as stored.
    void SetTimes(double start, double storedEnd);

    CStreamElement* Clone(bool keepID) const override;
    int GetStorageSize() const override { return 4 + static_cast<int>(m_strText.size()) + 8; }
    double GetStartTime() const override { return m_dStartTime; }
    double GetEndTime(const int* pointFlag = nullptr) const override { return m_dStartTime; }
    int GetCount() const override { return static_cast<int>(m_strText.size()); }
    int GetType() const override { return static_cast<int>(ElementType::Text); }
    bool IsInWindow(double t0, double t1, double low, double high) const override;
    double GetCoverage(double t0, double t1) const override;

private:
    std::string m_strText;
    double m_dStartTime = 0.0;
    double m_dEndTime = 0.0;
};
