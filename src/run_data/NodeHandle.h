// A handle on a tree node that does not keep it alive and reads as absent once the node's destruction began.
// Windows keep these instead of bare pointers or node IDs: a node ID is handed out again once its node is
// gone, and a pointer to a deleted node must never be read.
#pragma once

#include <memory>

// UI thread (the thread that deletes nodes). T is CV7TreeNode or a class derived from it; its definition must
// be visible where a handle is made from a pointer.
template <typename T>
class CNodeHandle
{
public:
    CNodeHandle() = default;
    CNodeHandle(T* node) : m_pNode(node)
    {
        if (node)
            m_life = node->GetLifeToken();
    }

    // The node, or null when none was given or it is being or has been deleted.
    T* Get() const { return m_life.expired() ? nullptr : m_pNode; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // Whether a node was given, deleted since or not.
    bool IsSet() const { return m_pNode != nullptr; }
    // The node's address as a lookup key, kept after the node is gone: never read through it (a new node may
    // live there; operator== tells them apart).
    const void* GetKey() const { return m_pNode; }
    // Whether this handle names the node (a live one).
    bool Is(const T* node) const { return node && Get() == node; }
    // Same node object: a handle of a deleted node never equals a handle of a new node at the same address.
    bool operator==(const CNodeHandle& other) const
    {
        return m_pNode == other.m_pNode && !m_life.owner_before(other.m_life) && !other.m_life.owner_before(m_life);
    }
    void Reset() { *this = CNodeHandle(); }

private:
    T* m_pNode = nullptr;
    std::weak_ptr<void> m_life;
};
