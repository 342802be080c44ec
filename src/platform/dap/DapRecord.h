// A message record as the board's pipes carry it: a 56-byte little-endian header (routine id, type, payload
// length, time, five parameter slots) followed by the payload. The board's routines and tests build and read
// records with this; the program's own record class lives with the routine channels.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dapsim
{

// Message types the board's routines take and send.
enum class DapMsg : std::uint16_t
{
    LineSettings = 6,
    DiscrimConfig = 7,
    SnippetPiece = 8,
    SnippetLast = 9,
    ManualTrigger = 11,
    StimConfig = 14,
    DataBlock = 19,
    Suspend = 42,
    RoutineInfo = 45,
    TooMuchData = 57,
    CursorDistance = 58,
    OpenClose = 60,
    Opened = 61,
    Closed = 62,
    HfTrigger = 64,
    Start = 67,
    TriggerFired = 69,
    FireTrigger = 70,
    TimeRequest = 71,
    WindowConnected = 73,
};

constexpr std::uint16_t kHubRoutineId = 20;

struct DapRecord
{
    static constexpr std::size_t kHeaderSize = 56;
    static constexpr std::size_t kMaxPayload = 10000;

    std::array<std::uint8_t, kHeaderSize> header{};
    std::vector<std::uint8_t> payload;

    DapRecord() = default;
    DapRecord(std::uint16_t routineId, DapMsg type, double time = 0.0)
    {
        SetU16(0, routineId);
        SetU16(2, static_cast<std::uint16_t>(type));
        SetDouble(8, time);
    }

    std::uint16_t RoutineId() const { return U16(0); }
    std::uint16_t Type() const { return U16(2); }
    bool Is(DapMsg type) const { return Type() == static_cast<std::uint16_t>(type); }
    std::uint16_t PayloadLength() const { return U16(4); }
    double Time() const { return Double(8); }

    void SetRoutineId(std::uint16_t id) { SetU16(0, id); }
    void SetType(DapMsg type) { SetU16(2, static_cast<std::uint16_t>(type)); }
    void SetTime(double time) { SetDouble(8, time); }
    // Copies the bytes into the payload and sets the header's length.
    void SetPayload(const void* data, std::size_t length)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        payload.assign(bytes, bytes + length);
        SetU16(4, static_cast<std::uint16_t>(length));
    }

    std::uint16_t U16(std::size_t offset) const { return Get<std::uint16_t>(offset); }
    std::int16_t Int16(std::size_t offset) const { return Get<std::int16_t>(offset); }
    std::int32_t Int(std::size_t offset) const { return Get<std::int32_t>(offset); }
    double Double(std::size_t offset) const { return Get<double>(offset); }
    void SetU16(std::size_t offset, std::uint16_t v) { Put(offset, v); }
    void SetInt16(std::size_t offset, std::int16_t v) { Put(offset, v); }
    void SetInt(std::size_t offset, std::int32_t v) { Put(offset, v); }
    void SetDouble(std::size_t offset, double v) { Put(offset, v); }

    // Header then payload, as the pipes carry them.
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

private:
    // The build targets are little-endian, like the wire format, so fields are copied as they are.
    template <typename T>
    T Get(std::size_t offset) const
    {
        T v;
        std::memcpy(&v, header.data() + offset, sizeof v);
        return v;
    }
    template <typename T>
    void Put(std::size_t offset, T v)
    {
        std::memcpy(header.data() + offset, &v, sizeof v);
    }
};

// Reads a little-endian value from a byte block (payloads such as the discriminator's configuration).
template <typename T>
T ReadLE(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T v{};
    if (offset + sizeof v <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

} // namespace dapsim
