// The base of every profile module. A module is one statement of a profile: its parameters, the statement's
// text, its part of the trial record sent to a stimulator's control routine, the stimulus value it produces
// and a small run-time clock with an optional sound played when it starts. UI thread only.
#pragma once

#include "devices/TrialTag.h"
#include "modules/Keywords.h"
#include "modules/ModuleHost.h"
#include "platform/WinTypes.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CModuleBase
{
public:
    CModuleBase() = default;
    virtual ~CModuleBase() = default;
    CModuleBase(const CModuleBase&) = delete;
    CModuleBase& operator=(const CModuleBase&) = delete;

    virtual bool HasDuration() const { return true; }
    virtual bool HasSound() const { return true; }
    virtual ModuleType GetModuleType() const = 0;
    // Writes the kind (+4), the duration (+16) and the module's parameters; no other field.
    virtual void GetTrialInfo(TRIAL_TAG& tag) const;
    virtual void Stop() {}
    // Start time in experiment seconds; owner is the window that started the module (the runner pane).
    virtual void Start(double startTime, HWND owner);

    // The stimulus value the module produces, in the stimulator's profile units; times in seconds into the
    // module.
    virtual double GetAbsoluteValue() const;
    virtual bool SetsAbsoluteValue() const { return false; }
    virtual bool KeepsStimulus() const { return true; }
    virtual double GetValueAt(double time, double startValue) const { return startValue; }
    virtual double GetEndValue(double startValue) const { return GetValueAt(GetDuration(), startValue); }
    virtual void GetValueRange(double time, double span, double startValue, double& low, double& high) const;

    // The statement as written into a profile; GetText is what callers use.
    virtual std::string FormatStatement() const = 0;
    std::string GetText() const { return FormatStatement(); }

    void SetDuration(double seconds);
    double GetDuration() const { return m_dDuration; }
    // Why no module may last this long (negative, longer than kMaxModuleDuration, not a number); empty when
    // any may. The parser and the module dialogs refuse such a duration before it reaches a module.
    static std::string DurationRefusal(double seconds);

    // The sound argument: a "|"-separated list of WAVE files in the install folder's "Sound" folder.
    void SetSoundList(const std::string& list);
    const std::string& GetSoundList() const { return m_strSoundList; }
    std::string GetSoundName(int index) const { return GetListItem(m_strSoundList, index); }
    // Loads the module sound from the "Sound" folder; a name that leads to no WAVE file leaves it silent, and so
    // does one SoundRefusal refuses.
    void SetSound(const std::string& fileName);
    // Why a sound-list entry cannot name a module sound, or empty. A sound is a file in the "Sound" folder: a
    // name with a folder part is refused, and so is a file there that is not a regular file of at most
    // platform::kMaxSoundFileBytes (a pipe, a link to a device, a huge file). A missing file is no refusal: the
    // module is silent, as it has always been.
    static std::string SoundRefusal(const std::string& name);
    bool HasLoadedSound() const { return m_pSound != nullptr; }
    void PlaySound(int volume);

    // Run-time clock, in experiment seconds. The forms without now read the application's experiment time.
    void Pause(double time);
    void Resume(double time);
    bool IsPaused() const { return m_dPauseStart >= 0.0; }
    double GetStartTime() const { return m_dStartTime; }
    HWND GetOwner() const { return m_hOwner; }
    double GetPausedTime(double now) const;
    double GetEndTime(double now) const { return m_dStartTime + m_dDuration + GetPausedTime(now); }
    double GetTimeRemaining(double now) const;
    double GetTimeElapsed(double now) const { return m_dDuration - GetTimeRemaining(now); }
    double GetPausedTime() const;
    double GetEndTime() const;
    double GetTimeRemaining() const;
    double GetTimeElapsed() const;

    // "|"-separated lists: the entries are the non-empty pieces between '|' characters.
    static std::string GetListItem(std::string_view list, int index);
    static int GetListCount(std::string_view list);
    static void SplitList(std::string_view list, std::vector<std::string>& out, std::string_view delimiters);
    static std::string ReplaceLastListItem(std::string_view list, std::string_view entry);

    // A number as statements write it: '.' as decimal point, no exponent, and just enough digits that the
    // scanner reads back the same value.
    static std::string FormatNumber(double value);

    // Statement formatters, shared with the pulse-train builder.
    static std::string FormatPlateau(double duration, double level, const std::string& sound);
    static std::string FormatDRamp(double duration, double finalValue, const std::string& sound, int measure);
    static std::string FormatSRamp(double duration, double rate, const std::string& sound);
    static std::string FormatContact(double maxPositionVoltage, double force, const std::string& sound);
    static std::string FormatFileStorage(int state);
    static std::string FormatSine(double duration, double frequency, double amplitude, double offset,
                                  const std::string& sound);
    static std::string FormatThreshTrack(double duration, int inputLine, double firstStimulus, double step,
                                         double prePulseDuration, double prePulseValue, double pulseDuration,
                                         double pulseFrequency, int onsetLine, const std::string& sound);
    static std::string FormatDTI();

protected:
    // keyword(arg, arg, ...), the arguments already formatted.
    static std::string FormatCall(Kivex::Keyword keyword, std::initializer_list<std::string> args);
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
    // Plays the loaded module sound once at its current volume.
    void PlaySoundOnce();
    // Kind and duration into the record, the part every module writes.
    void WriteTrialHeader(TRIAL_TAG& tag, ModuleType type) const;

    double m_dDuration = 1.0;

private:
    double m_dPausedTime = 0.0;
    double m_dStartTime = 0.0;
    double m_dPauseStart = -1.0;
    std::unique_ptr<IModuleSound> m_pSound;
    std::string m_strSoundList;
    HWND m_hOwner = 0;
};
