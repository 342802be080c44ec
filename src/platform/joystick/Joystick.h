// Our reader of the Linux joystick interface (/dev/input/js*): a reader thread takes the device's event records
// and keeps the latest position of axes 0 and 1 and the buttons' presses; the window polls them at its own pace.
// Axes run from -32767 to 32767 with the centre at 0. A device that cannot be opened, or that fails while
// being read (unplugged), reads as not plugged, and the caller falls back to the mouse.
// Open and Close on one thread; the readings may be taken from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CJoystick
{
public:
    // Joystick 1 of the system.
    static constexpr const char* kDefaultPath = "/dev/input/js0";
    static constexpr int kAxisMin = -32767;
    static constexpr int kAxisMax = 32767;

    struct Position
    {
        int x = 0;
        int y = 0;
    };

    CJoystick() = default;
    ~CJoystick() { Close(); }
    CJoystick(const CJoystick&) = delete;
    CJoystick& operator=(const CJoystick&) = delete;

    // Starts reading the device; false (and nothing running) when it cannot be opened.
    bool Open(const std::string& path = kDefaultPath);
    // Stops the reader and closes the device.
    void Close();
    // Open and not failed since.
    bool IsPlugged() const { return m_bPlugged.load(); }

    Position GetPosition() const;
    // Button presses since the last call.
    int TakeButtonPresses();
    // Waits up to timeoutMs for the reader to have taken at least that many records; for tests and tools.
    bool WaitForRecords(long long count, int timeoutMs) const;

private:
    void ReadLoop();
    void Handle(const unsigned char* record);

    int m_fd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_reader;
    std::atomic<bool> m_bPlugged{false};
    mutable std::mutex m_mutex;
    Position m_position;
    int m_nPresses = 0;
    std::atomic<long long> m_nRecords{0};
};
