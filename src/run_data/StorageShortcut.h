// A named target through which acquisition, stimulation and rating code store new elements into the live
// document without knowing its tree; also implements continuous recording.
#pragma once

#include "run_data/V7DisplaySettings.h"
#include "run_data/V7Stream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CStreamElement;
class CV7RunData;
class CV7Substream;

// Sent to every device window when a shortcut's display settings change.
constexpr unsigned int WM_SHORTCUT_SETTINGS_CHANGED = 0x0400 + 20; // 1044

// Every operation holds the shortcut's lock for its whole length (re-entrant for its own thread), and then
// the live run data's element store lock: the lock order is shortcut, element store, change logs. Storing
// works from any thread. Without a live document, or when the shortcut has no target, stored elements are
// deleted and 0 is returned.
class CStorageShortcut
{
public:
    CStorageShortcut(const std::string& folderPath, const std::string& streamName, int elementType,
                     const std::string& name);

    const std::string& GetName() const { return m_strName; }
    const std::string& GetFolderPath() const { return m_strFolderPath; }
    const std::string& GetStreamName() const { return m_strStreamName; }
    int GetElementType() const { return m_nElementType; }
    CV7DisplaySettings& GetDisplaySettings() { return m_settings; }
    // The application's all-shortcut lock waits on these.
    std::recursive_timed_mutex& GetMutex() { return m_mutex; }

    // Stores the element and returns the ID under which its data now lies: while a current element is set, a
    // further waveform is appended to it; a text element always starts a new element.
    std::uint32_t AddElement(std::unique_ptr<CStreamElement> element, int notify, int addID = 1);
    std::uint32_t ReplaceElement(std::unique_ptr<CStreamElement> element, int notify, int addID = 1);
    // The next waveform starts a new element.
    void ClearCurrentElement();
    std::uint32_t GetCurrentElementID() const { return m_nCurrentID; }
    // Cuts the recording element at the time: the data from the time on continues as a new element.
    bool SplitCurrentElementAt(double time);
    void RemoveCurrentElement(int notify);
    void AddElementID(std::uint32_t id, int notify);
    // The current element is read under the store's lock (storing threads may replace or extend it
    // meanwhile): its start time (false when there is none), or a copy with an ID of its own (null when none).
    bool GetCurrentStartTime(double& start);
    std::unique_ptr<CStreamElement> CopyCurrentElement();
    CV7Substream* GetSubstream(bool resolve);
    // Wakes the live document's windows once for a batch stored with notify 0.
    void NotifyViews();
    void SetDisplaySettings(const CV7DisplaySettings& settings, bool apply);
    void SetColor(COLORREF color);
    // Forgets the target and the current element; the next store resolves again.
    void Reset();
    // The substream, being deleted, is the target no more. The caller may hold the store's lock while a storing
    // thread holds this shortcut's lock and waits for the store's: then this does not wait, and the holder
    // forgets the target as soon as it has the store's lock, before it touches the target.
    void ReleaseSubstream(CV7Substream* substream);

private:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;
    // Both apply the releases that came meanwhile; every use of the target follows one of them.
    Lock LockShortcut(int line);
    // The store's lock of runData, with the shortcut's held.
    CStoreLock LockStore(CV7RunData& runData);
    void ApplyReleases();
    void Forget();
    // Calls read with the current element (or null) under both locks.
    template <class Read>
    auto ReadCurrentElement(Read read) -> decltype(read(nullptr));
    // Finds or creates the target in the live run data; null without a live document, or for a kind no file can
    // hold (nothing is stored then).
    CV7RunData* Resolve();
    bool HoldsStorableKind() const;
    std::uint32_t Store(std::unique_ptr<CStreamElement> element, int notify, int addID, bool replace);
    void ListSplitPieces(CV7RunData& runData, std::uint32_t splitID, std::unique_ptr<CStreamElement> head,
                         std::unique_ptr<CStreamElement> tail);

    std::recursive_timed_mutex m_mutex;
    // Substreams released while another thread held m_mutex. A leaf lock: nothing is taken while it is held.
    std::mutex m_releasedMutex;
    std::vector<const CV7Substream*> m_released;
    int m_nResolvedInstance = 0;
    std::uint32_t m_nCurrentID = 0;
    // The element the last store went into (it may be growing).
    std::uint32_t m_nGrowingID = 0;
    CV7Substream* m_pSubstream = nullptr;
    CV7RunData* m_pRunData = nullptr;
    std::string m_strFolderPath;
    std::string m_strStreamName;
    int m_nElementType;
    std::string m_strName;
    CV7DisplaySettings m_settings;
};
