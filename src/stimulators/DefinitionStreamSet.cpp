/*
 * Keeps one storage shortcut per stimulus definition and creates it through m_source when it is
 * first asked for. StoreValue goes through GetShortcut and so may create a stream, while SetLabel
 * and EndElements work only on those that exist. Every public method that takes an index, except
 * GetLabel, checks it first and does nothing for one out of range beyond the internal error
 * report.
 */
#include "stimulators/DefinitionStreamSet.h"

#include "app_core/KivexApp.h"
#include "app_core/PlotColors.h"
#include "platform/Text.h"
#include "run_data/StorageShortcut.h"
#include "run_data/StreamElement.h"
#include "run_data/V7Substream.h"
#include "run_data/WaveformElement.h"

namespace
{
}

CDefinitionStreamSet::CDefinitionStreamSet(const std::string& category, const std::string& toolName,
                                           const std::string& toolKey, ShortcutSource source)
    : m_strCategory(category), m_strToolName(toolName), m_strToolKey(toolKey), m_source(std::move(source))
{
    if (category.empty())
        KVX_INTERNAL_ERROR();
    for (int i = 0; i < CStimDef::kCount; ++i)
        m_labels[i] = platform::FormatC("Stim Def: %d", i + 1);
}

bool CDefinitionStreamSet::IsIndex(int index) const
{
    if (index >= 0 && index < CStimDef::kCount)
        return true;
    KVX_INTERNAL_ERROR();
    return false;
}

CStorageShortcut* CDefinitionStreamSet::GetExistingShortcut(int index) const
{
    return IsIndex(index) ? m_shortcuts[index] : nullptr;
}

CStorageShortcut* CDefinitionStreamSet::GetShortcut(int index)
{
    if (!IsIndex(index))
        return nullptr;
    // A null answer from the source is not remembered as final: the next call asks again. Without
    // a source the result stays null.
    if (m_shortcuts[index] || !m_source)
        return m_shortcuts[index];
    // The name is built from the definition's number and not its label, so the shortcut and its
    // settings keep their key after a rename. Index 0 gives "Stim Def: 1".
    const std::string name = m_strToolKey + m_strCategory + platform::FormatC("Stim Def: %d", index + 1);
    CStorageShortcut* shortcut = m_source(m_strToolName + "\\" + m_strCategory, m_labels[index], kWaveformKind, name);
    m_shortcuts[index] = shortcut;
    // The table colour only once, so that a colour the user chose later stays.
    if (shortcut && KivexApp().GetSettingInt(name, "FirstTime", 1) != 0)
    {
        shortcut->SetColor(GetPlotColor(index));
        KivexApp().WriteSettingInt(name, "FirstTime", 0);
    }
    return shortcut;
}

void CDefinitionStreamSet::SetLabel(int index, const std::string& label)
{
    if (!IsIndex(index) || label.empty() || label == m_labels[index])
        return;
    m_labels[index] = label;
    // Without a shortcut only the label changes; GetShortcut then uses it as the stream name at
    // creation.
    if (CStorageShortcut* shortcut = m_shortcuts[index])
        if (CV7Substream* substream = shortcut->GetSubstream(false))
            substream->Rename(label, 1);
}

void CDefinitionStreamSet::StoreValue(int index, double value, double time)
{
    CStorageShortcut* shortcut = GetShortcut(index);
    // With no shortcut to be had, the value is dropped without a message.
    if (!shortcut)
        return;
    auto point = std::make_unique<CWaveformElement>();
    point->BeginPoints(static_cast<float>(value), time, -1.0, -1);
    shortcut->AddElement(std::move(point), 1);
}

void CDefinitionStreamSet::EndElements()
{
    for (CStorageShortcut* shortcut : m_shortcuts)
        if (shortcut)
            shortcut->ClearCurrentElement();
}
