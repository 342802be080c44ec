/*
 * Holds what profile modules share: the run-time clock, the optional sound, the "|"-separated
 * lists and the text of statements. Start resets the clock, and Pause and Resume then shift the
 * end time by the time spent paused. A sound name passes SoundRefusal before the host loads it.
 * The statement formatters turn their arguments into text and leave the assembly to FormatCall, so
 * spelling and punctuation are settled in one place.
 */
#include "modules/ModuleBase.h"

#include "app_core/KivexApp.h"
#include "modules/Keywords.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <filesystem>

using Kivex::Keyword;
using Kivex::KeywordName;

namespace
{
std::filesystem::path SoundPath(const std::string& name)
{
    return std::filesystem::path(KivexApp().GetInstallFolder()) / "Sound" / platform::TextToPath(name);
}
} // namespace

// Arguments are joined as they come, so text must already be quoted. With no arguments the result
// is a bare pair of brackets, as in "DTI()".
std::string CModuleBase::FormatCall(Keyword keyword, std::initializer_list<std::string> args)
{
    std::string text(KeywordName(keyword));
    text += '(';
    bool first = true;
    for (const std::string& arg : args)
    {
        if (!first)
            text += ", ";
        text += arg;
        first = false;
    }
    return text + ')';
}

// A module kind that is asked for its trial record must override this; the base has no parameters
// to write.
void CModuleBase::GetTrialInfo(TRIAL_TAG&) const { KVX_INTERNAL_ERROR(); }

void CModuleBase::WriteTrialHeader(TRIAL_TAG& tag, ModuleType type) const
{
    tag.moduleType = static_cast<std::int16_t>(type);
    tag.duration = m_dDuration;
}

void CModuleBase::Start(double startTime, HWND owner)
{
    // The clock must be reset before the Idle case below, because Pause sets m_dPauseStart and a
    // later reset would undo it.
    m_dPausedTime = 0.0;
    m_dPauseStart = -1.0;
    m_dStartTime = startTime;
    m_hOwner = owner;
    const ModuleType type = GetModuleType();
    // With duration 0 and a pause from the start, the end time moves along with now: started at
    // 50, at 58 it is 50 + 0 + 8 = 58.
    if (type == ModuleType::Idle)
        Pause(startTime); // an Idle module counts as paused from its start
    // The rating modules decide about the blank screen themselves.
    const bool rating =
        type == ModuleType::ButtonSample || type == ModuleType::AutoSample || type == ModuleType::MultiButtonSample;
    if (!rating && GetModuleHost())
        GetModuleHost()->HideBlankScreen();
}

double CModuleBase::GetAbsoluteValue() const
{
    KVX_INTERNAL_ERROR();
    return 0.0;
}

// The default ignores time and span and does not compare the two values. A module that relies on
// it has to override GetAbsoluteValue, which reports an internal error here.
void CModuleBase::GetValueRange(double, double, double startValue, double& low, double& high) const
{
    low = GetAbsoluteValue();
    high = GetEndValue(startValue);
}

std::string CModuleBase::DurationRefusal(double seconds)
{
    static_assert(kMaxModuleDuration == 86400.0, "the message states the longest module");
    // The comparisons are negated so that a NaN, for which each comparison is false, is refused
    // here instead of passing both tests.
    if (!(seconds >= 0.0))
        return "The duration of a module cannot be negative.";
    if (!(seconds <= kMaxModuleDuration))
        return "The maximum duration of a module is 86400 seconds (one day).";
    return {};
}

void CModuleBase::SetDuration(double seconds)
{
    if (seconds < 0.0)
        KVX_INTERNAL_ERROR();
    m_dDuration = seconds;
}

void CModuleBase::SetSoundList(const std::string& list)
{
    // The whole text is kept for the statement and also handed on as one file name, which names a
    // sound when the list has a single entry.
    m_strSoundList = list;
    SetSound(list);
}

void CModuleBase::SetSound(const std::string& fileName)
{
    // The old sound goes first, so each early return below leaves the module silent instead of
    // playing the previous sound.
    m_pSound.reset();
    IModuleHost* host = GetModuleHost();
    if (!host || fileName.empty() || !SoundRefusal(fileName).empty())
        return;
    m_pSound = host->LoadSound(SoundPath(fileName));
    if (m_pSound)
        m_pSound->SetVolume(KivexApp().GetSettingInt("GENERAL", "Module Sound", -1000, CKivexApp::kVolume));
}

std::string CModuleBase::SoundRefusal(const std::string& name)
{
    if (name.empty())
        return {};
    if (!platform::IsPlainFileName(name))
        return platform::FormatC("The sound file \"%s\" must be named without a folder: sounds are taken from the "
                                 "Sound folder.",
                                 name.c_str());
    const std::filesystem::path path = SoundPath(name);
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined gives false
    // and is treated like a missing file.
    if (!std::filesystem::exists(path, error))
        return {};
    const std::string reason = platform::CheckRegularFile(path, platform::kMaxSoundFileBytes);
    if (reason.empty())
        return {};
    // The shift by 20 turns the byte limit into megabytes for the message.
    return platform::FormatC("The sound file \"%s\" cannot be used (%s): a sound is a WAVE file of at most %d MB "
                             "in the Sound folder.",
                             name.c_str(), reason.c_str(), static_cast<int>(platform::kMaxSoundFileBytes >> 20));
}

void CModuleBase::PlaySound(int volume)
{
    if (!m_pSound)
        return;
    // The volume stays set on the sound, so a later PlaySoundOnce plays at it.
    m_pSound->SetVolume(volume);
    m_pSound->Play();
}

void CModuleBase::PlaySoundOnce()
{
    if (m_pSound)
        m_pSound->Play();
}

// ---- Run-time clock
// -----------------------------------------------------------------------------------------

void CModuleBase::Pause(double time)
{
    if (time < 0.0)
        KVX_INTERNAL_ERROR();
    m_dPauseStart = time;
}

void CModuleBase::Resume(double time)
{
    if (m_dPauseStart < 0.0)
        KVX_INTERNAL_ERROR();
    if (time < m_dPauseStart)
        KVX_INTERNAL_ERROR();
    // Finished pauses add up here, while a running one is counted by GetPausedTime. The negative
    // start marks the clock as running again.
    m_dPausedTime += time - m_dPauseStart;
    m_dPauseStart = -1.0;
}

double CModuleBase::GetPausedTime(double now) const
{
    // With 2 seconds from earlier pauses and a pause begun at 10, the result at 13 is 2 + 13 - 10
    // = 5.
    return IsPaused() ? m_dPausedTime + now - m_dPauseStart : m_dPausedTime;
}

double CModuleBase::GetTimeRemaining(double now) const
{
    // Start 100 and duration 10 leave 6 seconds at 104. If the module is paused then, the end at
    // 107 has moved to 113 and 6 seconds are still left. After the end the result stays 0, so the
    // elapsed time stops at the duration.
    const double end = GetEndTime(now);
    return now > end ? 0.0 : end - now;
}

// Each of these forms reads the clock anew; values that must agree with each other should come
// from the forms that take one now.
double CModuleBase::GetPausedTime() const { return GetPausedTime(KivexApp().GetExperimentTime()); }
double CModuleBase::GetEndTime() const { return GetEndTime(KivexApp().GetExperimentTime()); }
double CModuleBase::GetTimeRemaining() const { return GetTimeRemaining(KivexApp().GetExperimentTime()); }
double CModuleBase::GetTimeElapsed() const { return GetTimeElapsed(KivexApp().GetExperimentTime()); }

// ---- Lists
// ----------------------------------------------------------------------------------------------------

void CModuleBase::SplitList(std::string_view list, std::vector<std::string>& out, std::string_view delimiters)
{
    // The output is cleared before the list is read, so list must not view a string held in out.
    out.clear();
    std::size_t start = 0;
    while (start <= list.size())
    {
        std::size_t end = list.find_first_of(delimiters, start);
        if (end == std::string_view::npos)
            end = list.size();
        // Empty pieces are skipped: "a||b" split at "|" gives "a" and "b", and an empty list gives
        // nothing.
        if (end > start)
            out.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
}

std::string CModuleBase::GetListItem(std::string_view list, int index)
{
    if (index < 0)
    {
        KVX_INTERNAL_ERROR();
        return std::string();
    }
    std::vector<std::string> items;
    SplitList(list, items, "|");
    if (items.empty())
        return std::string();
    // An index past the end repeats the last entry: index 5 of "a|b" gives "b".
    return items[std::min<std::size_t>(static_cast<std::size_t>(index), items.size() - 1)];
}

int CModuleBase::GetListCount(std::string_view list)
{
    std::vector<std::string> items;
    SplitList(list, items, "|");
    return static_cast<int>(items.size());
}

std::string CModuleBase::ReplaceLastListItem(std::string_view list, std::string_view entry)
{
    // "a.wav|b.wav" with "c.wav" gives "a.wav|c.wav". Without a bar the entry replaces the whole
    // list, and after a trailing bar it is appended.
    const std::size_t bar = list.rfind('|');
    std::string result(bar == std::string_view::npos ? std::string_view() : list.substr(0, bar + 1));
    result += entry;
    return result;
}

// ---- Statement text
// -------------------------------------------------------------------------------------------

std::string CModuleBase::FormatNumber(double value)
{
    if (!std::isfinite(value))
    {
        // The language has no form for these; a module never holds one when its setters got sane values.
        KVX_INTERNAL_ERROR();
        return "0";
    }
    // The shortest fixed-point form that reads back to the same double: no exponent, which the scanner would
    // split into a number and a word, and no digits lost to a fixed precision.
    char buffer[400];
    // The longest fixed forms of a double stay below 330 characters, so the buffer suffices and
    // the error code needs no test. No terminating zero is written, hence the string is built from
    // two pointers.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string CModuleBase::FormatPlateau(double duration, double level, const std::string& sound)
{
    return FormatCall(Keyword::Plateau, {FormatNumber(duration), FormatNumber(level), Quoted(sound)});
}

std::string CModuleBase::FormatDRamp(double duration, double finalValue, const std::string& sound, int measure)
{
    // Any measure other than 0 is written as 1.
    return FormatCall(Keyword::Dramp,
                      {FormatNumber(duration), FormatNumber(finalValue), Quoted(sound), measure != 0 ? "1" : "0"});
}

std::string CModuleBase::FormatSRamp(double duration, double rate, const std::string& sound)
{
    return FormatCall(Keyword::SRamp, {FormatNumber(duration), FormatNumber(rate), Quoted(sound)});
}

std::string CModuleBase::FormatContact(double maxPositionVoltage, double force, const std::string& sound)
{
    return FormatCall(Keyword::Contact, {FormatNumber(maxPositionVoltage), FormatNumber(force), Quoted(sound)});
}

// The state as the statement gave it, as the module writes its own statement: a profile re-saved keeps its
// text, and any value other than 0 reads back as on either way.
std::string CModuleBase::FormatFileStorage(int state)
{
    return FormatCall(Keyword::FileStorage, {std::to_string(state)});
}

std::string CModuleBase::FormatSine(double duration, double frequency, double amplitude, double offset,
                                    const std::string& sound)
{
    return FormatCall(Keyword::Sine, {FormatNumber(duration), FormatNumber(frequency), FormatNumber(amplitude),
                                      FormatNumber(offset), Quoted(sound)});
}

std::string CModuleBase::FormatThreshTrack(double duration, int inputLine, double firstStimulus, double step,
                                           double prePulseDuration, double prePulseValue, double pulseDuration,
                                           double pulseFrequency, int onsetLine, const std::string& sound)
{
    // Both line numbers are written as received, without the shift by one that the Idle statement
    // makes.
    return FormatCall(Keyword::ThreshTrack,
                      {FormatNumber(duration), std::to_string(inputLine), FormatNumber(firstStimulus),
                       FormatNumber(step), FormatNumber(prePulseDuration), FormatNumber(prePulseValue),
                       FormatNumber(pulseDuration), FormatNumber(pulseFrequency), std::to_string(onsetLine),
                       Quoted(sound)});
}

std::string CModuleBase::FormatDTI() { return FormatCall(Keyword::DTI, {}); }
