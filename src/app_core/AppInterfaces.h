// What the application's registries need of objects that other parts of the program provide: host devices
// (the device layer), device windows (device, discriminator and stimulator windows) and experiment documents.
// The application keeps these behind small interfaces so that it does not depend on their libraries.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

// A hardware back-end with its worker thread. Start, Stop and StopBufferedIO are called on the UI thread;
// IsRunning from any thread.
class IKivexHostDevice
{
public:
    virtual ~IKivexHostDevice() = default;
    virtual bool Start() = 0;
    // Ends the worker thread and waits for it.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual std::string GetDeviceName() const = 0;
    virtual void StopBufferedIO() = 0;
    // The serial device file the device has open, or opened last; empty when it never opened one.
    virtual std::string GetSerialDevice() const { return {}; }
    // Any thread: a trigger line fired at the experiment time; devices whose routines run on the computer pass
    // it to them (message 69).
    virtual void SendSoftTrigger(int line, double time) {}
    // One "name  (status)" text per routine channel, in the device's order.
    virtual std::vector<std::string> GetChannelTexts() const = 0;
    // Live-document change-over of the DAP board: its time base and its hub channel.
    virtual void InitTimeBase() {}
    virtual void OpenHubChannel() {}
    virtual void CloseHubChannel() {}
    // The DAP board's figures for the status line: bytes per ms since the previous call, memory use in %.
    virtual double GetDataRate() { return 0.0; }
    virtual double GetMemoryUsePercent() { return 0.0; }
    // Why the device's routines stopped while it runs, for the status line; empty while all is well.
    virtual std::string GetRoutinesLostText() const { return {}; }
};

// An open device window (also called a reader). UI thread.
class IDeviceWindow
{
public:
    virtual ~IDeviceWindow() = default;
    // Prepares the window for deletion; false when it refuses (how 1: a forced close, fewer questions).
    virtual bool Shutdown(int how) = 0;
    virtual std::string GetToolName() const = 0;
    // The window's handle for the messages sent to every device window (1107, 1108, 1044).
    virtual HWND GetHandle() const = 0;
    virtual void ShowAndFocus() = 0;
    // Deletes the window after a successful Shutdown. Windows that may be closing from their own event
    // handler delete themselves later instead.
    virtual void Destroy() { delete this; }
};

// The experiment document as the application and the main frame see it. UI thread.
class IExperimentDocument
{
public:
    virtual ~IExperimentDocument() = default;
    virtual bool IsLive() const = 0;
    // The file name of its path as the system spells it (show it with ToQPath), with " [modified]" while modified.
    virtual std::string GetTitle() const = 0;
    // The absolute time at the document's creation: experiment time counts from here.
    virtual double GetTimeOrigin() const = 0;
    // Stores a text element at the time in the text stream under the folder path ("" the root folder), both
    // created when missing.
    virtual void AddTextElement(const std::string& folderPath, const std::string& stream, const std::string& text,
                                double time) = 0;
    // Saves a modified document under its own path (the checks and messages of its save included).
    virtual void OnAutosaveTimer() = 0;
    // Called every second while autosave is on, with a steady clock's seconds: the live document's first save
    // follows its first change within a minute, not a whole autosave period later.
    virtual void OnFirstSaveTick(double /*seconds*/) {}
    // Size figures for the status line: bytes, the next warning threshold in MB, its text.
    virtual long long ComputeStorageSize() const = 0;
    virtual int GetSizeWarningStep() const = 0;
    virtual void CountSizeWarning() = 0;
    virtual std::string GetFileSizeText() const = 0;
};

// The documents as the main frame sees them. UI thread.
class IDocumentManager
{
public:
    virtual ~IDocumentManager() = default;
    virtual void OnFileNew() = 0;
    virtual void OnFileOpen() = 0;
    // Opens the file as a further document; false when it could not be opened.
    virtual bool OpenDocumentFile(const std::string& path) = 0;
    virtual std::vector<IExperimentDocument*> GetDocuments() const = 0;
    // The document of the active child window, or none.
    virtual IExperimentDocument* GetActiveDocument() const = 0;
    // Asks each modified document (the live one its rename question), then closes them all; false when the user
    // cancelled a question (then every document stays open).
    virtual bool CloseAllDocuments() = 0;
    // The document commands for the active document.
    virtual void OnFileClose() = 0;
    virtual void OnFileSave() = 0;
    virtual void OnFileSaveAs() = 0;
    // "Save Subset...": a partial copy of the active document under a name the user chooses.
    virtual void OnFileSaveSubset() {}
    // The recent-file list, newest first; opening an entry whose file is gone drops it.
    virtual std::vector<std::string> GetRecentFiles() const { return {}; }
    virtual void OpenRecentFile(int index) {}
    // "New Window": one more window on the active document.
    virtual void OnWindowNew() {}
};
