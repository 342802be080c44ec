// CMessagePair: one routine message record, a 56-byte header and an owned payload. The header is also the wire
// format of the DAP board's pipes (little-endian).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

static_assert(std::endian::native == std::endian::little, "routine records are little-endian on the wire");

// The 56-byte header. Parameter slots are addressed by their byte offset in the header (16, 24, 32, 40, 48),
// as the message catalogue gives them.
struct MessageHeader
{
    std::uint16_t routineId = 0;
    std::uint16_t type = 0;
    std::uint16_t length = 0; // payload bytes
    std::uint16_t reserved = 0;
    double time = 0.0;
    std::uint8_t params[40] = {};

    static MessageHeader Make(std::uint16_t type, std::uint16_t routineId = 0)
    {
        MessageHeader header;
        header.type = type;
        header.routineId = routineId;
        return header;
    }

    std::int32_t GetInt(int offset) const { return Get<std::int32_t>(offset); }
    std::int16_t GetInt16(int offset) const { return Get<std::int16_t>(offset); }
    double GetDouble(int offset) const { return Get<double>(offset); }
    void SetInt(int offset, std::int32_t value) { Set(offset, value); }
    void SetInt16(int offset, std::int16_t value) { Set(offset, value); }
    void SetDouble(int offset, double value) { Set(offset, value); }

private:
    template <typename V>
    V Get(int offset) const
    {
        V value{};
        if (SlotFits(offset, sizeof(V)))
            std::memcpy(&value, params + (offset - 16), sizeof(V));
        return value;
    }
    template <typename V>
    void Set(int offset, V value)
    {
        if (SlotFits(offset, sizeof(V)))
            std::memcpy(params + (offset - 16), &value, sizeof(V));
    }
    static bool SlotFits(int offset, std::size_t width)
    {
        return offset >= 16 && static_cast<std::size_t>(offset) + width <= 56;
    }
};
static_assert(sizeof(MessageHeader) == 56);

class CMessagePair
{
public:
    static constexpr int kHeaderSize = 56;

    // Empty: no payload, length 0.
    CMessagePair() = default;
    // Takes the payload over; the header's length is forced to 0 without one.
    CMessagePair(const MessageHeader& header, std::unique_ptr<std::uint8_t[]> payload);
    // Copies the header's length of bytes from the payload (none without one).
    CMessagePair(const MessageHeader& header, const void* payload);
    CMessagePair(const CMessagePair&) = delete;
    CMessagePair& operator=(const CMessagePair&) = delete;
    CMessagePair(CMessagePair&&) = default;
    CMessagePair& operator=(CMessagePair&&) = default;

    MessageHeader& Header() { return m_header; }
    const MessageHeader& Header() const { return m_header; }
    std::uint16_t GetType() const { return m_header.type; }
    int GetLength() const { return m_payload ? m_header.length : 0; }
    const std::uint8_t* GetPayload() const { return m_payload.get(); }
    std::uint8_t* GetPayload() { return m_payload.get(); }
    // Header and payload bytes as they travel on a pipe.
    int GetSize() const { return kHeaderSize + GetLength(); }

    // Replaces the payload by a fresh block of the given length (the header's length follows).
    std::uint8_t* AllocatePayload(std::uint16_t length);

private:
    MessageHeader m_header;
    std::unique_ptr<std::uint8_t[]> m_payload;
};
