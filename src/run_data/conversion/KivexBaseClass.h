// The common base of the older folder-and-stream model that files of versions 12 to 15 store: a name and the
// windows told of changes. The model exists only while such a file is opened (and for the older
// classification code, which no command reaches).
#pragma once

#include "platform/WinTypes.h"

#include <set>
#include <string>

class COlderArchive;

// Type codes of the older model's classes.
constexpr int OLDER_STREAM = 0;
constexpr int TEXT_STREAM = 1;
constexpr int WAVEFORM_STREAM = 2;
constexpr int FORSTER_BIN = WAVEFORM_STREAM | 0x10;
constexpr int SON_BIN = WAVEFORM_STREAM | 0x20;
constexpr int KVX_FOLDER = 1024;
constexpr int TEXT_FOLDER = 256;
constexpr int WAVEFORM_FOLDER = 512;

// Change codes of the observers' message (wParam).
constexpr int OLDER_CHANGE_NAME = 10;
constexpr int OLDER_CHANGE_FOLDER_ADDED = 20;
constexpr int OLDER_CHANGE_FOLDER_REMOVED = 30;
constexpr int OLDER_CHANGE_FOLDERS_SORTED = 50;
constexpr int OLDER_CHANGE_STREAM_DELETED = 60;
constexpr int OLDER_CHANGE_ELEMENT_INSERTED = 80;
constexpr int OLDER_CHANGE_ELEMENT_REMOVED = 90;

constexpr UINT WM_OLDER_MODEL_CHANGE = WM_USER + 23; // 1047

// UI thread only. Objects are deleted through their own classes' virtual destructors (folders and streams
// each declare one), never through this base.
class CKivexBaseClass
{
public:
    explicit CKivexBaseClass(const std::string& name) : m_strName(name) {}
    CKivexBaseClass(const CKivexBaseClass&) = delete;
    CKivexBaseClass& operator=(const CKivexBaseClass&) = delete;

    virtual int GetType() const = 0;
    virtual std::string GetName() const { return m_strName; }
    // Sets the name and tells the observers (code 10 with the object).
    virtual void SetName(const std::string& name);
    // The name record that begins every folder and stream record.
    virtual void Serialize(COlderArchive& ar);
    // Not meant to be called; checked against.
    virtual void AddObservers(const std::set<HWND>& windows, bool recursive);
    virtual void AddObserver(HWND window, bool recursive) { m_Observers.insert(window); }
    virtual void RemoveObserver(HWND window, bool recursive) { m_Observers.erase(window); }
    // Posts the change message to every observer: wParam the code (16 bits), lParam the value.
    virtual void NotifyObservers(int code, LPARAM value);

    const std::set<HWND>& GetObservers() const { return m_Observers; }

protected:
    ~CKivexBaseClass() = default;
    // The stored name itself, whatever a subclass answers for GetName.
    const std::string& GetOwnName() const { return m_strName; }
    void SetOwnName(const std::string& name) { m_strName = name; }

private:
    std::string m_strName;
    std::set<HWND> m_Observers;
};
