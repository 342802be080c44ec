#include "devices/MessagePair.h"

CMessagePair::CMessagePair(const MessageHeader& header, std::unique_ptr<std::uint8_t[]> payload)
    : m_header(header), m_payload(std::move(payload))
{
    if (!m_payload)
        m_header.length = 0;
}

CMessagePair::CMessagePair(const MessageHeader& header, const void* payload) : m_header(header)
{
    if (!payload || header.length == 0)
    {
        m_header.length = 0;
        return;
    }
    m_payload = std::make_unique_for_overwrite<std::uint8_t[]>(header.length);
    std::memcpy(m_payload.get(), payload, header.length);
}

std::uint8_t* CMessagePair::AllocatePayload(std::uint16_t length)
{
    m_header.length = length;
    m_payload = length ? std::make_unique_for_overwrite<std::uint8_t[]>(length) : nullptr;
    return m_payload.get();
}
