// CDefinitionStreamSet: one result stream per stimulus definition for one kind of result (individual responses,
// averages, latencies, ...), below the tool's folder. Streams are made on first use, named after the
// definition's label, and take a new label when it changes. The shortcuts belong to the application.
#pragma once

#include "stimulators/StimDef.h"

#include <array>
#include <functional>
#include <string>

class CStorageShortcut;

// The application's shortcut of that name, made from folder path, stream name and element type when missing.
using ShortcutSource = std::function<CStorageShortcut*(const std::string& folder, const std::string& stream,
                                                       int elementType, const std::string& name)>;

class CDefinitionStreamSet
{
public:
    // The category names the folder below the window's folder ("Responses\Individual"); it must not be empty.
    CDefinitionStreamSet(const std::string& category, const std::string& toolName, const std::string& toolKey,
                         ShortcutSource source);

    CStorageShortcut* GetExistingShortcut(int index) const;
    CStorageShortcut* GetShortcut(int index);
    void SetLabel(int index, const std::string& label);
    const std::string& GetLabel(int index) const { return m_labels[index]; }
    // Appends the value at the time (experiment seconds) to the definition's growing trace.
    void StoreValue(int index, double value, double time);
    // The next value of every definition starts a new element.
    void EndElements();
    const std::string& GetCategory() const { return m_strCategory; }

private:
    bool IsIndex(int index) const;

    std::array<CStorageShortcut*, CStimDef::kCount> m_shortcuts{};
    std::string m_strCategory;
    std::string m_strToolName;
    std::string m_strToolKey;
    std::array<std::string, CStimDef::kCount> m_labels;
    ShortcutSource m_source;
};
