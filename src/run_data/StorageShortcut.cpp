#include "run_data/StorageShortcut.h"

#include "app_core/KivexApp.h"
#include "run_data/LockWarning.h"
#include "run_data/RunDataHost.h"
#include "run_data/V7RunData.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

namespace
{
constexpr const char* kShortcutUnit = "StorageShortcut";
} // namespace

CStorageShortcut::CStorageShortcut(const std::string& folderPath, const std::string& streamName, int elementType,
                                   const std::string& name)
    : m_strFolderPath(folderPath), m_strStreamName(streamName), m_nElementType(elementType), m_strName(name)
{
    m_settings.Load(m_strName);
    // A file holds waveform and text streams only: a stream of any other kind would leave the file unreadable.
    if (!HoldsStorableKind())
        KVX_INTERNAL_ERROR();
}

bool CStorageShortcut::HoldsStorableKind() const { return m_nElementType == kWaveformKind || m_nElementType == kTextKind; }

CStorageShortcut::Lock CStorageShortcut::LockShortcut(int line)
{
    Lock lock = LockOrWarn(m_mutex, line, kShortcutUnit);
    if (lock.owns_lock())
        ApplyReleases();
    return lock;
}

CStoreLock CStorageShortcut::LockStore(CV7RunData& runData)
{
    CStoreLock lock = runData.GetStore().Lock(__LINE__, kShortcutUnit);
    if (lock.owns_lock())
        ApplyReleases();
    return lock;
}

void CStorageShortcut::ApplyReleases()
{
    const std::lock_guard guard(m_releasedMutex);
    for (const CV7Substream* released : m_released)
        if (released == m_pSubstream)
            Forget();
    m_released.clear();
}

void CStorageShortcut::ReleaseSubstream(CV7Substream* substream)
{
    // Waiting for the shortcut's lock under a store's lock (the substream's document's, or the live one's, which
    // storing threads wait for) would invert their order.
    const auto holds = [](const CV7RunData* runData) { return runData && runData->GetStore().IsHeldByThisThread(); };
    const bool storeHeld = holds(substream ? substream->GetRunData() : nullptr) || holds(CV7RunData::GetLive());
    const Lock lock = storeHeld ? Lock(m_mutex, std::try_to_lock) : LockShortcut(__LINE__);
    {
        const std::lock_guard guard(m_releasedMutex);
        m_released.push_back(substream);
    }
    if (lock.owns_lock())
        ApplyReleases();
}

CV7RunData* CStorageShortcut::Resolve()
{
    CV7RunData* runData = CV7RunData::GetLive();
    if (!runData || !HoldsStorableKind())
        return nullptr;
    if (runData->GetInstanceNumber() == m_nResolvedInstance)
        return runData;
    m_nResolvedInstance = runData->GetInstanceNumber();
    m_pRunData = runData;
    m_pSubstream = nullptr;
    m_nCurrentID = 0;
    m_nGrowingID = 0;
    auto storeLock = LockStore(*runData);
    if (!storeLock.owns_lock())
    {
        m_nResolvedInstance = 0;
        return nullptr;
    }
    CV7Folder* folder = runData->FindOrCreateFolderPath(m_strFolderPath, 1);
    if (!folder)
    {
        KVX_INTERNAL_ERROR();
        return runData;
    }
    if (CV7TreeNode* child = folder->GetChild(m_strStreamName))
    {
        if (!child->IsSubstream() || static_cast<CV7Substream*>(child)->GetKind() != m_nElementType)
        {
            KVX_INTERNAL_ERROR();
            return runData;
        }
        m_pSubstream = static_cast<CV7Substream*>(child);
        m_pSubstream->SetDisplaySettings(m_settings, 0);
        return runData;
    }
    auto* substream = new CV7Substream(m_strStreamName, m_nElementType, runData);
    std::unique_ptr<CV7TreeNode> node(substream);
    substream->SetShortcutName(m_strName);
    substream->SetDisplaySettings(m_settings, 0);
    if (folder->AppendChild(node, 1, 1) == NODE_OK)
        m_pSubstream = substream;
    return runData;
}

std::uint32_t CStorageShortcut::Store(std::unique_ptr<CStreamElement> element, int notify, int addID, bool replace)
{
    if (!element)
        return 0;
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return 0;
    CV7RunData* runData = Resolve();
    if (!runData || !m_pSubstream)
        return 0;
    CV7Stream& store = runData->GetStore();
    auto storeLock = LockStore(*runData);
    if (!storeLock.owns_lock() || !m_pSubstream)
        return 0;
    // A current element that has gone from the store (removed, then purged by a save) cannot be extended.
    if (element->GetType() == kTextKind || m_nCurrentID == 0 || !store.GetElement(m_nCurrentID))
        m_nCurrentID = element->GetID();
    // The element that grew before this one has stopped growing: it gives back its room for growth.
    if (m_nGrowingID != 0 && m_nGrowingID != m_nCurrentID)
        if (CStreamElement* grown = store.GetElement(m_nGrowingID); grown && grown->GetType() == kWaveformKind)
            static_cast<CWaveformElement*>(grown)->FitCapacity();
    m_nGrowingID = m_nCurrentID;
    element->SetOwner(runData);
    const bool stored = replace ? store.ReplaceElement(std::move(element), m_nCurrentID)
                                : store.AddElement(std::move(element), m_nCurrentID);
    if (!stored)
        return 0;
    if (addID)
        m_pSubstream->AddElementID(m_nCurrentID, notify, 0);
    return m_nCurrentID;
}

std::uint32_t CStorageShortcut::AddElement(std::unique_ptr<CStreamElement> element, int notify, int addID)
{
    return Store(std::move(element), notify, addID, false);
}

std::uint32_t CStorageShortcut::ReplaceElement(std::unique_ptr<CStreamElement> element, int notify, int addID)
{
    return Store(std::move(element), notify, addID, true);
}

void CStorageShortcut::ClearCurrentElement()
{
    auto lock = LockShortcut(__LINE__);
    if (lock.owns_lock())
        m_nCurrentID = 0;
}

bool CStorageShortcut::SplitCurrentElementAt(double time)
{
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return false;
    CV7RunData* runData = Resolve();
    if (!runData || !m_pSubstream)
        return false;
    auto storeLock = LockStore(*runData);
    if (!storeLock.owns_lock() || !m_pSubstream)
        return false;
    CStreamElement* found = m_pSubstream->GetElement(m_pSubstream->FindElementIndex(time, FindMode::Nearest));
    if (!found || found->GetType() != kWaveformKind)
        return false;
    const auto* waveform = static_cast<const CWaveformElement*>(found);
    if (waveform->GetPeriodType() != PT_FIXED || waveform->SampleIndexAtTime(time, true) < 0)
        return false;
    std::unique_ptr<CWaveformElement> head, tail;
    waveform->SplitAt(time, head, tail);
    ListSplitPieces(*runData, found->GetID(), std::move(head), std::move(tail));
    return true;
}

// The element that was split keeps its ID for the head. A split at its first sample leaves it whole (it
// already starts there), a split after its last sample has nothing to move: either way no data is replaced. A
// recording goes on in the tail only when the split element was the one being recorded.
void CStorageShortcut::ListSplitPieces(CV7RunData& runData, std::uint32_t splitID, std::unique_ptr<CStreamElement> head,
                                       std::unique_ptr<CStreamElement> tail)
{
    const bool recording = splitID == m_nCurrentID;
    if (!head || !tail)
    {
        if (!tail && recording)
            m_nCurrentID = 0;
        return;
    }
    head->SetOwner(&runData);
    runData.GetStore().ReplaceElement(std::move(head), splitID);
    m_pSubstream->AddElementID(splitID, 1, 0);
    if (recording)
    {
        m_nCurrentID = 0;
        Store(std::move(tail), 1, 1, false);
        return;
    }
    const std::uint32_t tailID = tail->GetID();
    tail->SetOwner(&runData);
    if (runData.GetStore().AddElement(std::move(tail), 0))
        m_pSubstream->AddElementID(tailID, 1, 0);
}

void CStorageShortcut::RemoveCurrentElement(int notify)
{
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return;
    CV7RunData* runData = Resolve();
    if (!runData || !m_pSubstream || m_nCurrentID == 0)
        return;
    auto storeLock = LockStore(*runData);
    if (!storeLock.owns_lock() || !m_pSubstream)
        return;
    m_pSubstream->RemoveElementID(m_nCurrentID, notify, 0);
    m_nCurrentID = 0;
}

void CStorageShortcut::AddElementID(std::uint32_t id, int notify)
{
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return;
    CV7RunData* runData = Resolve();
    if (!runData || !m_pSubstream)
        return;
    auto storeLock = LockStore(*runData);
    if (storeLock.owns_lock() && m_pSubstream)
        m_pSubstream->AddElementID(id, notify, 0);
}

template <class Read>
auto CStorageShortcut::ReadCurrentElement(Read read) -> decltype(read(nullptr))
{
    auto lock = LockShortcut(__LINE__);
    CV7RunData* runData = lock.owns_lock() ? Resolve() : nullptr;
    if (!runData || m_nCurrentID == 0)
        return read(nullptr);
    const auto storeLock = LockStore(*runData);
    return read(storeLock.owns_lock() ? runData->GetStore().GetElement(m_nCurrentID) : nullptr);
}

bool CStorageShortcut::GetCurrentStartTime(double& start)
{
    return ReadCurrentElement([&start](const CStreamElement* current) {
        if (current)
            start = current->GetStartTime();
        return current != nullptr;
    });
}

std::unique_ptr<CStreamElement> CStorageShortcut::CopyCurrentElement()
{
    return ReadCurrentElement([](const CStreamElement* current) {
        return std::unique_ptr<CStreamElement>(current ? current->Clone(false) : nullptr);
    });
}

CV7Substream* CStorageShortcut::GetSubstream(bool resolve)
{
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return nullptr;
    if (!m_pSubstream && resolve)
        Resolve();
    return m_pSubstream;
}

void CStorageShortcut::NotifyViews()
{
    auto lock = LockShortcut(__LINE__);
    if (!lock.owns_lock())
        return;
    if (CV7RunData* runData = Resolve())
        runData->GetChangeLogSet().NotifyWindows(1);
}

void CStorageShortcut::SetDisplaySettings(const CV7DisplaySettings& settings, bool apply)
{
    {
        auto lock = LockShortcut(__LINE__);
        if (!lock.owns_lock())
            return;
        m_settings = settings;
        m_settings.Save(m_strName);
        if (apply && m_pSubstream && m_pRunData)
        {
            auto storeLock = LockStore(*m_pRunData);
            if (storeLock.owns_lock() && m_pSubstream)
                m_pSubstream->SetDisplaySettings(m_settings, 1);
        }
    }
    RunDataHost().SendToReaders(WM_SHORTCUT_SETTINGS_CHANGED, 0, 0);
}

void CStorageShortcut::SetColor(COLORREF color)
{
    CV7DisplaySettings settings = m_settings;
    settings.m_crPlotColor = color;
    SetDisplaySettings(settings, true);
}

void CStorageShortcut::Reset()
{
    auto lock = LockShortcut(__LINE__);
    if (lock.owns_lock())
        Forget();
}

void CStorageShortcut::Forget()
{
    m_nResolvedInstance = 0;
    m_nCurrentID = 0;
    m_nGrowingID = 0;
    m_pSubstream = nullptr;
}
