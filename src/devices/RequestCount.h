// CRequestCount: requests that the board answers one for one and in order, also those whose waiter gave up
// waiting. The asking side numbers each request before it sends it; the side that takes the replies counts
// them, which tells which request a reply answers: the latest one, an older one that was given up (its reply
// comes late and is dropped) or none at all (a fault).
//
// Threads: one thread asks, one other thread takes the replies.
#pragma once

#include <atomic>
#include <cstdint>

class CRequestCount
{
public:
    // Numbers a request before it is sent, so that its reply always finds it counted.
    std::int64_t Add() { return ++m_nRequests; }
    // Takes back the request just numbered: it was not sent and gets no reply.
    void Withdraw() { --m_nRequests; }
    // Counts a reply after handing use the number of the request it answers, so that whatever use stores is in
    // place before a waiter sees the reply. False, counting nothing, for a reply that no request asked for.
    template <class Use>
    bool TakeReply(Use&& use)
    {
        const std::int64_t replies = m_nReplies.load();
        if (replies >= m_nRequests.load())
            return false;
        use(replies + 1);
        m_nReplies = replies + 1;
        return true;
    }
    // Counts the reply to a request that the reply names itself: the requests before it are answered too, or
    // never will be (their replies went missing), so that a missing reply does not put every later one behind.
    // False, counting nothing, for a number no request was given or one already answered.
    template <class Use>
    bool TakeReplyTo(std::int64_t request, Use&& use)
    {
        if (request <= m_nReplies.load() || request > m_nRequests.load())
            return false;
        use(request);
        m_nReplies = request;
        return true;
    }
    bool IsLatest(std::int64_t request) const { return request == m_nRequests.load(); }
    bool IsAnswered(std::int64_t request) const { return m_nReplies.load() >= request; }

private:
    std::atomic<std::int64_t> m_nRequests{0};
    std::atomic<std::int64_t> m_nReplies{0};
};
