#include "profile/V6Profile.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "profile/Parser.h"

namespace
{
constexpr const char* kUntitled = CV6Profile::kUntitledName;
}

bool CV6Profile::Translate(const std::string& text, const std::vector<int>* allowed, bool rangeCheck)
{
    m_modules.clear();
    CSourceBuffer buffer(text);
    CScanner scanner(buffer);
    CParser parser(scanner);
    const bool ok = parser.Parse(*this, allowed, rangeCheck);
    m_error = parser.GetError();
    return ok;
}

std::string CV6Profile::GetText() const
{
    std::string text;
    for (std::size_t i = 0; i < m_modules.size(); ++i)
    {
        if (i > 0)
            text += '\n';
        text += m_modules[i]->GetText();
    }
    return text;
}

bool CV6Profile::InsertModules(int position, std::unique_ptr<CV6Profile> source)
{
    if (position < 0)
    {
        KVX_INTERNAL_ERROR();
        position = 0;
    }
    position = std::min(position, GetSize());
    if (source)
    {
        m_modules.insert(m_modules.begin() + position, std::make_move_iterator(source->m_modules.begin()),
                         std::make_move_iterator(source->m_modules.end()));
        source->m_modules.clear();
    }
    m_bModified = true;
    return true;
}

std::vector<CV6Profile::ModulePtr> CV6Profile::RemoveModules(int first, int last, bool deleteModules)
{
    std::vector<ModulePtr> removed;
    if (m_modules.empty())
        return removed;
    if (last < first || first < 0)
    {
        KVX_INTERNAL_ERROR();
        return removed;
    }
    last = std::min(last, GetSize() - 1);
    if (first <= last)
    {
        const auto begin = m_modules.begin() + first;
        const auto end = m_modules.begin() + last + 1;
        if (!deleteModules)
            removed.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
        m_modules.erase(begin, end);
    }
    m_bModified = true;
    return removed;
}

void CV6Profile::SetPathName(const std::string& path)
{
    // The extension is the text from the last '.' of the file name; a path may use either separator.
    const std::size_t name = path.find_last_of("\\/");
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
    m_strPath = (hasExtension ? path.substr(0, dot) : path) + ".prf";
    m_bUntitled = false;
}

std::string CV6Profile::GetPathName() const { return m_bUntitled ? kUntitled : m_strPath; }

std::string CV6Profile::GetTitle() const
{
    if (m_bUntitled)
        return kUntitled;
    const std::size_t name = m_strPath.find_last_of("\\/");
    return platform::PathToText(name == std::string::npos ? m_strPath : m_strPath.substr(name + 1));
}

int CV6Profile::GetSegmentStart(int index) const
{
    if (index < 0)
    {
        KVX_INTERNAL_ERROR();
        return index;
    }
    while (index > 0 && index - 1 < GetSize() && !IsDTI(index - 1))
        --index;
    return index;
}

int CV6Profile::GetSegmentNumber(int index) const
{
    if (m_modules.empty())
        return -1;
    const int end = index >= GetSize() ? GetSize() - 1 : index;
    int number = 0;
    for (int i = 0; i < end; ++i)
        number += IsDTI(i) ? 1 : 0;
    return number;
}

double CV6Profile::GetSegmentDuration(int index) const
{
    const int start = GetSegmentStart(index);
    if (start < 0)
        return 0.0;
    double duration = 0.0;
    for (int i = start; i < GetSize(); ++i)
    {
        duration += m_modules[i]->GetDuration();
        if (IsDTI(i))
            break;
    }
    return duration;
}

bool CV6Profile::GetModuleStimulusValues(int index, double& startValue, double& endValue) const
{
    if (index < 0 || index >= GetSize())
    {
        KVX_INTERNAL_ERROR();
        return false;
    }
    int i = index;
    while (i > 0 && !m_modules[i]->SetsAbsoluteValue())
        --i;
    if (!m_modules[i]->SetsAbsoluteValue())
        return false;
    startValue = m_modules[i]->GetAbsoluteValue();
    if (!m_modules[i]->KeepsStimulus())
        return false;
    endValue = m_modules[i]->GetEndValue(startValue);
    while (i < index)
    {
        startValue = endValue;
        ++i;
        if (!m_modules[i]->KeepsStimulus())
            return false;
        endValue = m_modules[i]->GetEndValue(startValue);
    }
    return true;
}
