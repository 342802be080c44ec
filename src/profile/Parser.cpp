#include "profile/Parser.h"

#include "devices/TrialTag.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DTIDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
#include "modules/Keywords.h"
#include "modules/MessageBoxDlg.h"
#include "modules/MultiButtonSampleDlg.h"
#include "modules/PlateauDlg.h"
#include "modules/SRampDlg.h"
#include "modules/SetHaakeCompressorDlg.h"
#include "modules/SinewaveDlg.h"
#include "modules/StimoffDlg.h"
#include "modules/TTLDlg.h"
#include "modules/ThreshTrackDlg.h"
#include "modules/WaitDlg.h"
#include "profile/V6Profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

using namespace Kivex;

namespace
{
constexpr int kTriggerLines = 8;

constexpr const char* kDurationMissing = "Expecting a number of seconds for the module duration";
constexpr const char* kSoundMissing = "Expecting a string (enclosed in quotes) for sound file to use";
constexpr const char* kTriggerNumberMissing = "Expecting a trigger number.";
constexpr const char* kFrequencyNotPositive = "The frequency must be greater than 0.";

// A number as the statements take integers: truncated toward zero, limited to the int range.
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
} // namespace

CParser::CParser(CScanner& scanner) : m_scanner(scanner) {}

bool CParser::Parse(CV6Profile& target, const std::vector<int>* allowed, bool rangeCheck)
{
    m_pTarget = &target;
    m_pAllowed = allowed;
    m_bRangeCheck = rangeCheck;
    m_pTarget->RemoveAll(true);
    m_bError = false;
    m_error = CTranslationError();
    m_scanner.GetToken(m_pToken);
    if (ParseStatements())
        return true;
    m_pTarget->RemoveAll(true);
    return false;
}

bool CParser::Advance(int type)
{
    m_error.m_start = m_pToken->GetStart();
    m_error.m_end = m_pToken->GetEnd();
    if (m_pToken->GetType() != type)
        return false;
    m_lastToken = *m_pToken;
    m_scanner.GetToken(m_pToken);
    return true;
}

bool CParser::Fail(std::string message)
{
    m_error.m_strMessage = std::move(message);
    m_bError = true;
    return false;
}

bool CParser::ParseStatements()
{
    for (;;)
    {
        while (Advance(kTokenEndOfLine))
        {
        }
        if (!ParseStatement())
            return !m_bError && Expect(kTokenEndOfFile);
        if (Expect(kTokenEndOfFile))
            return true;
        if (!Advance(kTokenEndOfLine))
            return Fail("Unexpected end of statement");
    }
}

bool CParser::ParseStatement()
{
    if (Expect(kTokenEndOfFile))
        return false;
    const int type = m_pToken->GetType();
    // Every refusal says why, also for a line that starts with no keyword and for Query, which no stimulator
    // supports.
    m_error.m_start = m_pToken->GetStart();
    m_error.m_end = m_pToken->GetEnd();
    if (!IsKeyword(type))
        return Fail("Unknown module type");
    const bool listed = !m_pAllowed || m_pAllowed->empty() ||
                        std::find(m_pAllowed->begin(), m_pAllowed->end(), type) != m_pAllowed->end();
    if (!listed || type == static_cast<int>(Keyword::Query))
        return Fail("The module " + std::string(kKeywords[type]) + "() is not allowed with this stimulator.");
    return ParseKeyword(type);
}

bool CParser::ParseKeyword(int code)
{
    Advance(code);
    switch (static_cast<Keyword>(code))
    {
    case Keyword::ButtonSample:
    case Keyword::AutoSample:
    case Keyword::MultiButtonSample: return ParseRating(code);
    case Keyword::EnterData: return ParseEnterData();
    case Keyword::Wait: return ParseWait();
    case Keyword::DTI: return ParseDTI();
    case Keyword::Plateau: return ParsePlateau();
    case Keyword::Dramp: return ParseDRamp();
    case Keyword::SRamp: return ParseSRamp();
    case Keyword::SetCompressor: return ParseSetCompressor();
    case Keyword::TriggerOut: return ParseTriggerOut();
    case Keyword::StimOff: return ParseStimOff();
    case Keyword::Idle: return ParseIdle();
    case Keyword::Sine: return ParseSine();
    case Keyword::MessageBox: return ParseMessageBox();
    case Keyword::ThreshTrack: return ParseThreshTrack();
    case Keyword::FileStorage: return ParseFileStorage();
    case Keyword::Contact: return ParseContact();
    case Keyword::TTL: return ParseTTL();
    case Keyword::Query: break;
    }
    return Fail("Unknown module type");
}

// ---- Argument steps
// -------------------------------------------------------------------------------------------

template <typename T>
T& CParser::Add()
{
    auto module = std::make_unique<T>();
    T& result = *module;
    m_pTarget->Add(std::move(module));
    return result;
}

bool CParser::LeftParen() { return Advance(kTokenLeftParen) || Fail("Expecting a left parenthesis"); }
bool CParser::RightParen() { return Advance(kTokenRightParen) || Fail("Expecting a right parenthesis"); }
bool CParser::Comma() { return Advance(kTokenComma) || Fail("Expecting a comma"); }

bool CParser::Number(const char* message, double& value)
{
    if (!Advance(kTokenNumber))
        return Fail(message);
    value = m_lastToken.GetValue();
    return true;
}

bool CParser::Integer(const char* message, int& value)
{
    double number = 0.0;
    if (!Number(message, number))
        return false;
    value = TruncateToInt(number);
    return true;
}

bool CParser::String(const char* message, std::string& text)
{
    if (!Advance(kTokenString))
        return Fail(message);
    text = m_lastToken.GetText();
    return true;
}

bool CParser::Check(bool withinLimit, const char* message) { return !m_bRangeCheck || withinLimit || Fail(message); }

bool CParser::Within(std::string refusal) { return refusal.empty() || Fail(std::move(refusal)); }

bool CParser::Duration(CModuleBase& module, double minimum, const char* limitMessage)
{
    double seconds = 0.0;
    if (!Number(kDurationMissing, seconds))
        return false;
    if (limitMessage && !Check(seconds >= minimum, limitMessage))
        return false;
    // Whatever the kind's own minimum, a duration is never negative nor longer than the routine can time.
    if (!Within(CModuleBase::DurationRefusal(seconds)))
        return false;
    module.SetDuration(seconds);
    return true;
}

bool CParser::Sound(CModuleBase& module)
{
    std::string list;
    if (!String(kSoundMissing, list))
        return false;
    for (int i = 0; i < CModuleBase::GetListCount(list); ++i)
        if (const std::string refusal = CModuleBase::SoundRefusal(CModuleBase::GetListItem(list, i)); !refusal.empty())
            return Fail(refusal);
    module.SetSoundList(list);
    return true;
}

// ---- Statement rules
// ------------------------------------------------------------------------------------------

bool CParser::ParseRating(int code)
{
    const auto keyword = static_cast<Keyword>(code);
    CVASBase* module = nullptr;
    double minimum = 0.0;
    const char* limit = nullptr;
    switch (keyword)
    {
    case Keyword::AutoSample:
        module = &Add<CAutoSampleDlg>();
        minimum = CAutoSampleDlg::kMinDuration;
        limit = "The minimum duration for an Autosample() module is 5 seconds.";
        break;
    case Keyword::MultiButtonSample:
        module = &Add<CMultiButtonSampleDlg>();
        limit = "The minimum duration for a MultiButtonSample() module is 0 seconds.";
        break;
    default:
        module = &Add<CButtonSampleDlg>();
        limit = "The minimum duration for a ButtonSample() module is 0 seconds.";
        break;
    }
    if (!LeftParen() || !Duration(*module, minimum, limit))
        return false;
    if (auto* autoSample = dynamic_cast<CAutoSampleDlg*>(module))
    {
        double seconds = 0.0;
        if (!Comma() || !Number("Expecting the sample period in seconds", seconds) ||
            !Within(CAutoSampleDlg::SamplePeriodRefusal(seconds)))
            return false;
        const int ms = TruncateToInt(seconds * 1000.0 + 0.5);
        if (ms < 100)
            return Fail("The minimum sample period for an Autosample() module is 0.100000 seconds");
        autoSample->SetSamplePeriod(ms);
    }
    if (!ParseRatingLists(*module, keyword == Keyword::MultiButtonSample) || !Sound(*module))
        return false;
    if (keyword == Keyword::AutoSample && Expect(kTokenComma))
    {
        if (!ParseAutoSampleTriggering(*module))
            return false;
    }
    return RightParen();
}

// Scale names, prompts, colours and stream names, each after a comma, and the comma before the sound.
bool CParser::ParseRatingLists(CVASBase& module, bool multi)
{
    std::string text;
    if (!Comma() || !String("Expecting a string (enclosed in quotes) representing the VAS scale to use", text))
        return false;
    if (multi && CModuleBase::GetListCount(text) > 1)
        return Fail("A MultiButtonSample() module can have at most one VAS scaled selected.");
    for (int i = 0; i < CModuleBase::GetListCount(text); ++i)
        if (!CVASBase::IsScaleName(CModuleBase::GetListItem(text, i)))
            return Fail("A VAS scale is named without a folder: scales are taken from the VAS folder.");
    module.SetScaleName(text);
    if (!Comma() || !String("Expecting a string (enclosed in quotes) for the subject prompt", text))
        return false;
    module.SetPrompt(text);
    if (!Comma())
        return false;
    // A colour may be written as a number or a string; its text is kept as written.
    if (!Advance(kTokenNumber) && !Advance(kTokenString))
        return Fail("Expecting a number (enclosed in quotes) representing the stream color to use for the data");
    module.SetColor(m_lastToken.GetText());
    const char* streamMissing = "Expecting a string (enclosed in quotes) for the stream name to use in the data file";
    if (!Comma() || !String(streamMissing, text))
        return false;
    if (CModuleBase::GetListCount(text) == 0)
        return Fail(streamMissing);
    module.SetStreamName(text);
    if (multi && !module.HasMatchingLists())
        return Fail("A MutliButtonSample() module must have the same number of prompt strings, stream name "
                    "string, and color values.");
    if (multi && module.GetPromptCount() > CVASBase::kMaxSliders)
        return Fail("A MultiButtonSample() module can have at most 5 prompts: the rating window has 5 sliders.");
    return Comma();
}

bool CParser::ParseAutoSampleTriggering(CVASBase& module)
{
    auto& autoSample = static_cast<CAutoSampleDlg&>(module);
    const char* crossing =
        "Expecting 0 for triggering on negative threshold crossing or 1 for positive threshold crossings";
    const char* count = "Expecting a non-negative number indicating the number of valid triggers allowed during "
                        "the duration of the VAS";
    double threshold = 0.0;
    double rising = 0.0;
    double triggers = 0.0;
    int line = 0;
    if (!Comma() || !Number("Expecting a threshold value", threshold) || !Comma() || !Number(crossing, rising))
        return false;
    if (rising != 0.0 && rising != 1.0)
        return Fail(crossing);
    if (!Comma() || !Number(count, triggers))
        return false;
    if (triggers < 0.0)
        return Fail(count);
    if (!Comma() || !Integer("Expecting a trigger number", line))
        return false;
    if (line < 1 || line > kTriggerLines)
        return Fail("Expecting a trigger number between 1 and 8");
    autoSample.SetThreshold(threshold);
    autoSample.SetRising(rising == 1.0);
    autoSample.SetMaxTriggers(TruncateToInt(triggers));
    autoSample.SetTriggerLine(line - 1);
    autoSample.SetUseTriggering(true);
    return true;
}

bool CParser::ParseEnterData()
{
    auto& module = Add<CEnterDataDlg>();
    std::string form;
    if (!LeftParen() ||
        !Duration(module, 0.0,
                  "The minimum duration for an EnterData() module is for 0 seconds.\nEntering 0 disables the "
                  "duration timer for this module.") ||
        !Comma() || !String("Expecting a string (enclosed in quotes) representing the FRM file to use", form))
        return false;
    module.SetFormName(form);
    if (!module.LoadForm(form))
        return Fail("Unable to find this FRM file.");
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseWait()
{
    auto& module = Add<CWaitDlg>();
    return LeftParen() && Duration(module, 0.001, "The minimum duration for an Wait() module is 0.001 seconds") &&
           Comma() && Sound(module) && RightParen();
}

bool CParser::ParseDTI()
{
    Add<CDTIDlg>();
    return LeftParen() && RightParen();
}

bool CParser::ParsePlateau()
{
    auto& module = Add<CPlateauDlg>();
    double level = 0.0;
    if (!LeftParen() || !Duration(module, 0.0, nullptr) || !Comma() ||
        !Number("Expecting a number representing the desired stimulus value", level))
        return false;
    module.SetLevel(level);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseDRamp()
{
    auto& module = Add<CDRampDlg>();
    double value = 0.0;
    if (!LeftParen() || !Duration(module, 0.0, nullptr) || !Comma() ||
        !Number("Expecting a number representing final stimulus value of the ramp", value))
        return false;
    module.SetFinalValue(value);
    if (!Comma() || !Sound(module))
        return false;
    // Without the optional flag the ramp starts from the measured value.
    int measure = 1;
    if (Advance(kTokenComma) &&
        !Integer("Expecting 1 = measure current temperature or 0 = use desired temperature", measure))
        return false;
    module.SetMeasureStart(measure);
    return RightParen();
}

bool CParser::ParseSRamp()
{
    auto& module = Add<CSRampDlg>();
    double rate = 0.0;
    if (!LeftParen() || !Duration(module, 0.001, "The minimum duration for an Sramp() module is 0.001 seconds") ||
        !Comma() || !Number("Expecting a number representing stimulus change in units per seconds", rate))
        return false;
    module.SetRate(rate);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseSetCompressor()
{
    auto& module = Add<CSetHaakeCompressorDlg>();
    const char* message = "Expecting 0 to turn the compressor off or 1 to turn it on";
    double state = 0.0;
    if (!LeftParen() || !Number(message, state))
        return false;
    if (state != 0.0 && state != 1.0)
        return Fail(message);
    module.SetState(static_cast<int>(state));
    return RightParen();
}

bool CParser::ParseTriggerOut()
{
    auto& module = Add<CDigitalOutDlg>();
    int line = 0;
    if (!LeftParen() || !Integer("Expecting the number of the soft trigger to send", line))
        return false;
    if (line < 1 || line > kTriggerLines)
        return Fail("The line to trigger must be between 1 and 8");
    module.SetTriggerLine(line - 1);
    for (int n = 0; n < CDigitalOutDlg::kMaxPulseTimes && !Expect(kTokenRightParen); ++n)
    {
        double time = 0.0;
        if (!Advance(kTokenComma))
            return Fail("Expecting a comma or a right-parenthesis.");
        if (!Number("Expecting a time in second for the next trigger pulse.", time))
            return false;
        if (time < 0.0)
            return Fail("Trigger times must be non-negative.");
        // The module lasts until its last firing.
        static_assert(kMaxModuleDuration == 86400.0, "the message states the longest module");
        if (!(time <= kMaxModuleDuration * 1000.0))
            return Fail("Trigger times must be at most 86400000 milliseconds (one day).");
        module.AddPulseTime(time);
    }
    return Advance(kTokenRightParen) || Fail("Expecting a right parenthesis.");
}

bool CParser::ParseStimOff()
{
    auto& module = Add<CStimoffDlg>();
    return LeftParen() && Duration(module, 0.001, "The minimum duration for an Stimoff() module is 0.001 seconds") &&
           Comma() && Sound(module) && RightParen();
}

bool CParser::ParseIdle()
{
    auto& module = Add<CIdleDlg>();
    int line = 0;
    if (!LeftParen() || !Integer(kTriggerNumberMissing, line))
        return false;
    // Line 0 means no line.
    if (!Check(line >= 0 && line <= kTriggerLines, "The line to trigger the end of idle must be\nbetween 0 and 8"))
        return false;
    module.SetTriggerLine(line - 1);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseSine()
{
    auto& module = Add<CSinewaveDlg>();
    double frequency = 0.0;
    double amplitude = 0.0;
    double offset = 0.0;
    if (!LeftParen() || !Duration(module, 0.001, "The minimum duration for a Sine() module is 0.001 seconds.") ||
        !Comma() || !Number("Expecting a frequency in Hertz", frequency) ||
        !Check(frequency > 0.0, kFrequencyNotPositive))
        return false;
    module.SetFrequency(frequency);
    if (!Comma() || !Number("Expecting an amplitude in stimulator units", amplitude))
        return false;
    module.SetAmplitude(amplitude);
    if (!Comma() || !Number("Expecting an offset for the sine wave", offset))
        return false;
    module.SetOffset(offset);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseMessageBox()
{
    auto& module = Add<CMessageBoxDlg>();
    std::string prompt;
    if (!LeftParen() ||
        !Duration(module, 0.0,
                  "The minimum duration for a MessageBox() module is for 0 seconds.\nEntering 0 disables the "
                  "duration timer for this module.") ||
        !Comma() || !String("Expecting a string (enclosed in quotes) for the subject prompt", prompt))
        return false;
    module.SetPrompt(prompt);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseThreshTrack()
{
    auto& module = Add<CThreshTrackDlg>();
    int input = 0;
    double first = 0.0;
    double step = 0.0;
    double preDuration = 0.0;
    double preValue = 0.0;
    double pulseDuration = 0.0;
    double frequency = 0.0;
    int onset = 0;
    if (!LeftParen() || !Duration(module, 0.001, "The minimum duration for an TrackThresh() module is 0.001 seconds") ||
        !Comma() || !Integer(kTriggerNumberMissing, input) ||
        !Check(input >= 1 && input <= kTriggerLines,
               "The line to trigger the stimulus change must be\nbetween 1 and 8"))
        return false;
    module.SetInputLine(input - 1);
    if (!Comma() || !Number("Expecting a number representing first stimulus in milliamperes", first))
        return false;
    module.SetFirstStimulus(first);
    if (!Comma() || !Number("Expecting a number representing stimulus change for each new stimulus", step))
        return false;
    module.SetStep(step);
    if (!Comma() || !Number("Expecting a number of milliseconds for the prepulse duration", preDuration) ||
        !Check(preDuration >= 0.0, "The minimum pulse duration is 0 milliseconds (that is, no prepulse)") ||
        !Within(CThreshTrackDlg::PulseLengthRefusal(preDuration)))
        return false;
    module.SetPrePulseDuration(preDuration);
    if (!Comma() || !Number("Expecting the stimulus value for the prepulse", preValue))
        return false;
    module.SetPrePulseValue(preValue);
    if (!Comma() || !Number("Expecting a number of milliseconds for the pulse duration", pulseDuration) ||
        !Check(pulseDuration >= 0.1, "The minimum pulse duration is 0.1 milliseconds") ||
        !Within(CThreshTrackDlg::PulseLengthRefusal(pulseDuration)))
        return false;
    module.SetPulseDuration(pulseDuration);
    if (!Comma() || !Number("Expecting a pulse frequency in Hertz", frequency) ||
        !Check(frequency > 0.0, kFrequencyNotPositive))
        return false;
    module.SetPulseFrequency(frequency);
    if (!Comma() || !Integer(kTriggerNumberMissing, onset) ||
        !Check(onset >= 0 && onset <= kTriggerLines,
               "The trigger line for recording the stimulus onset\nmust be between 0 and 8"))
        return false;
    module.SetOnsetLine(onset - 1);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseFileStorage()
{
    auto& module = Add<CFileStorageDlg>();
    int state = 0;
    if (!LeftParen() || !Integer("Expecting 1 = turn on file storage or 0 = turn off file storage", state))
        return false;
    module.SetState(state);
    return RightParen();
}

bool CParser::ParseContact()
{
    auto& module = Add<CContactDlg>();
    double volts = 0.0;
    double grams = 0.0;
    if (!LeftParen() || !Number("Expecting a number representing maximum allowable position voltage.", volts))
        return false;
    module.SetMaxPositionVoltage(volts);
    if (!Comma() || !Number("Expecting a number of grams at which we declare that contact has been made.", grams))
        return false;
    module.SetForce(grams);
    return Comma() && Sound(module) && RightParen();
}

bool CParser::ParseTTL()
{
    auto& module = Add<CTTLDlg>();
    int lines = 0;
    int states = 0;
    if (!LeftParen() || !Integer("Expecting a mask for lines to change.", lines) || !Comma() ||
        !Integer("Expecting a mask for the desired line states", states))
        return false;
    // The module keeps the low eight bits of the low sixteen handed over.
    module.SetLineMask(lines & 0xFFFF);
    module.SetStateMask(states & 0xFFFF);
    return RightParen();
}
