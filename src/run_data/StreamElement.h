// The abstract time-stamped element of a recording, known everywhere by its process-wide 32-bit ID.
#pragma once

#include <cstdint>
#include <optional>

class CV7RunData;
class CV7Substream;

// Type codes answered by CStreamElement::GetType.
enum class ElementType : int
{
    Any = 1,
    Waveform = 2,
    Text = 3,
};
// The same codes as a substream's kind (CV7Substream::GetKind).
inline constexpr int kWaveformKind = static_cast<int>(ElementType::Waveform);
inline constexpr int kTextKind = static_cast<int>(ElementType::Text);

// An element is built, changed and read on the UI thread (system-log text elements may be built on device
// threads). Once handed to an element store the store owns it. The ID counter is the only shared state; it is
// safe from every thread, never goes down and never wraps.
class CStreamElement
{
public:
    // newID non-zero takes the next ID from the counter; zero takes the counter's current value (a clone then
    // sets the ID it needs).
    explicit CStreamElement(int newID = 1, CV7RunData* owner = nullptr);
    virtual ~CStreamElement() = default;

    virtual CStreamElement* Clone(bool keepID) const = 0;
    virtual double GetDuration() const { return 0.0; }
    virtual int GetStorageSize() const { return 4; }
    virtual double GetStartTime() const = 0;
    virtual double GetTriggerTime() const { return GetStartTime(); }
    // With a non-zero flag the element is treated as a point: a waveform answers its start time.
    virtual double GetEndTime(const int* pointFlag = nullptr) const = 0;
    virtual int GetCount() const = 0;
    virtual int GetType() const { return static_cast<int>(ElementType::Any); }
    virtual bool IsInWindow(double t0, double t1, double low, double high) const = 0;
    virtual double GetCoverage(double t0, double t1) const = 0;

    std::uint32_t GetID() const { return m_nID; }
    // Overwrites the ID without touching the counter (loading, renumbering).
    void SetID(std::uint32_t id) { m_nID = id; }
    int GetReferenceID() const { return m_nReferenceID; }
    void SetReferenceID(int id) { m_nReferenceID = id; }
    CV7RunData* GetOwner() const { return m_pOwner; }
    void SetOwner(CV7RunData* owner) { m_pOwner = owner; }

    // Tells the owner's change logs that this element's content changed ("Element Modified").
    void NotifyChanged() const;

    // Instantaneous rate in Hz against the previous element of the substream (0 when there is none).
    double GetFrequency(const CV7Substream& substream) const;
    // Seconds from the start of the reference element in the substream's latency reference substream to this
    // element's trigger time; -1 (index -1) when there is no reference substream or element. An element with a
    // reference ID (a latency mark) is measured only from that element: while it is not in the reference
    // substream (cut, or dropped from the file) the element has no latency. Only elements without one (older
    // files) are measured from the last reference element starting at or before them.
    double GetLatency(const CV7Substream& substream, int* index = nullptr) const;
    bool OverlapsWindow(double t0, double t1) const;
    // Duration in kTick steps, rounded; empty when it is no number or does not fit an int.
    std::optional<int> GetDurationTicks() const;
    static constexpr double kTick = 1e-4;

    // Raises the process-wide counter to value; a value not above the counter leaves it unchanged.
    static void SetIDCounter(std::uint32_t value);
    static std::uint32_t GetIDCounter();
    // Takes the next ID from the counter. The counter never wraps: once the last ID is given out, every further
    // element gets 0, which no store accepts as a new element's ID.
    static std::uint32_t TakeNewID();
    static bool AreIDsUsedUp();
    static constexpr std::uint32_t kLastElementID = 0xFFFFFFFF;

protected:
    CStreamElement(const CStreamElement&) = default;
    CStreamElement& operator=(const CStreamElement&) = default;

private:
    std::uint32_t m_nID = 0;
    int m_nReferenceID = -1;
    CV7RunData* m_pOwner = nullptr;
};
