#include "shell/SoundGenerator.h"

#include "app_core/KivexApp.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TimedLock.h"
#include "platform/qt/Controls.h"
#include "shell/Sound.h"

#include <QMainWindow>
#include <QMediaDevices>
#include <QStatusBar>
#include <chrono>
#include <filesystem>

namespace
{
constexpr auto kLockTimeout = std::chrono::milliseconds(10'000);
const QString kNoSoundNotice = "Direct Sound Creation Failed: no audio output was found, Kivex runs without sound.";
constexpr int kNoticeMs = 15000;
} // namespace

CSoundGenerator::CSoundGenerator() = default;

CSoundGenerator::~CSoundGenerator() { m_cues.clear(); }

bool CSoundGenerator::Initialize()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
    {
        // Without an output the program runs on silently. The main window's status line says so once: a
        // window of its own would stand in the middle of the screen at every start on a machine without sound.
        if (auto* main = qobject_cast<QMainWindow*>(platform::FindMainWindow()))
            main->statusBar()->showMessage(kNoSoundNotice, kNoticeMs);
        return false;
    }
    std::lock_guard lock(m_deviceMutex);
    m_device = device;
    return true;
}

void CSoundGenerator::Release()
{
    m_cues.clear();
    std::lock_guard lock(m_deviceMutex);
    m_device = QAudioDevice();
}

bool CSoundGenerator::HasDevice() const
{
    std::lock_guard lock(m_deviceMutex);
    return !m_device.isNull();
}

QAudioDevice CSoundGenerator::GetDevice() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_device;
}

bool CSoundGenerator::Lock(const char* file, int line)
{
    while (!platform::TryLockFor(m_mutex, kLockTimeout))
    {
        const std::string name = std::filesystem::path(file).filename().string();
        const std::string text = platform::FormatC("Warning: Mutex lock failed at line %d in %s", line, name.c_str());
        if (KivexMessageBox(text, MB_RETRYCANCEL) != IDRETRY)
            return false;
    }
    return true;
}

void CSoundGenerator::Unlock() { m_mutex.unlock(); }

bool CSoundGenerator::PlayCue(const std::string& name)
{
    auto it = m_cues.find(name);
    if (it == m_cues.end())
    {
        std::filesystem::path path(name);
        if (path.is_relative())
            path = std::filesystem::path(KivexApp().GetInstallFolder()) / path;
        auto sound = std::make_unique<CSound>();
        sound->Create(path.string(), this, 1.0);
        it = m_cues.emplace(name, std::move(sound)).first;
    }
    return it->second->Play();
}
