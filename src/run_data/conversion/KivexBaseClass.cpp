/*
 * Stores an object's name, moves it to and from the archive, and posts changes to the observing
 * windows. SetName notifies them, while loading through Serialize changes the name silently.
 */
#include "run_data/conversion/KivexBaseClass.h"

#include "platform/WindowMessages.h"
#include "run_data/conversion/OlderArchive.h"

namespace
{
// Versions that follow the name with a creation time, which is read and dropped.
constexpr int kFirstNameTimeVersion = 15;
constexpr int kLastNameTimeVersion = 18;
} // namespace

void CKivexBaseClass::SetName(const std::string& name)
{
    m_strName = name;
    NotifyObservers(OLDER_CHANGE_NAME, reinterpret_cast<LPARAM>(this));
}

void CKivexBaseClass::Serialize(COlderArchive& ar)
{
    CKVXArchive& archive = ar.Archive();
    archive.TransferString(m_strName);
    const int version = archive.GetVersion();
    if (archive.IsLoading() && version >= kFirstNameTimeVersion && version <= kLastNameTimeVersion)
    {
        double dropped = 0;
        // The eight bytes must be consumed although nobody uses them, or the next field would be
        // read from the wrong position. Saving writes no such time.
        archive.TransferDouble(dropped);
    }
}

void CKivexBaseClass::AddObservers(const std::set<HWND>& windows, bool recursive)
{
    OLDER_ASSERT(false);
    for (HWND window : windows)
        AddObserver(window, recursive);
}

void CKivexBaseClass::NotifyObservers(int code, LPARAM value)
{
    for (HWND window : m_Observers)
        platform::PostMessage(window, WM_OLDER_MODEL_CHANGE, static_cast<WPARAM>(code & 0xFFFF), value);
}
