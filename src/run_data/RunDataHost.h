// What the run-data model asks of the application around it: the plot-colour table, the element-information
// pop-up, sound cues and beeps, the registry of storage shortcuts, the device windows and the text clipboard.
// The application installs its implementation at start-up; without one (tests of the model) a quiet default
// answers, and records the pop-up texts and cues so that they can be checked.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CV7Substream;

class IRunDataHost
{
public:
    virtual ~IRunDataHost() = default;
    // The next colour of the plot-colour table (advances its counter). UI thread.
    virtual COLORREF NextPlotColor() = 0;
    // Shows the text next to the mouse pointer for the given seconds.
    virtual void ShowElementInfo(const std::string& text, double seconds) = 0;
    // Plays a short WAVE cue asynchronously ("click.wav").
    virtual void PlayCue(const std::string& fileName) = 0;
    // The system beep of the given message-box icon type (MB_OK, MB_ICONINFORMATION).
    virtual void Beep(UINT type) = 0;
    // A substream is being deleted: the shortcut that targets it must forget it.
    virtual void ReleaseStorageShortcut(CV7Substream* substream) = 0;
    // Sends the message to every open device window.
    virtual void SendToReaders(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool CopyTextToClipboard(const std::string& text) = 0;
};

// The installed host; nullptr restores the default. Returns the previous one.
IRunDataHost* SetRunDataHost(IRunDataHost* host);
IRunDataHost& RunDataHost();
