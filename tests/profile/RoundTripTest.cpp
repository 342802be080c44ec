/*
 * Checks that profile modules survive being written as text and parsed again. EveryKind builds
 * modules with awkward values, Take records what can be seen of a module, and CV6Profile parses
 * the text into a new module whose record must equal the first. The parameterized test does this
 * one module at a time, under the default locale and under one with decimal commas. The last test
 * joins the modules into one profile and compares whole texts, then reads a text with shortened
 * numbers.
 */
#include "DecimalCommaLocale.h"
#include "TestSupport.h"
#include "modules/AutoSampleDlg.h"
#include "modules/ButtonSampleDlg.h"
#include "modules/ContactDlg.h"
#include "modules/DRampDlg.h"
#include "modules/DTIDlg.h"
#include "modules/DigitalOutDlg.h"
#include "modules/EnterDataDlg.h"
#include "modules/FileStorageDlg.h"
#include "modules/IdleDlg.h"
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

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

// Values that a fixed number of significant digits or an exponent form would not carry through the text.
constexpr double kTenth = 0.1 + 0.2;
// Six fixed decimals would turn this into 0.000000, and the shortest form needs an exponent, which
// the profile text does not accept.
constexpr double kSmall = 1.25e-7;
// With six significant digits this would become 1.23457e+08, losing both the fraction and the last
// digits before it.
constexpr double kLarge = 123456789.123;
// Nearly the longest a module may last, with a fraction that six significant digits would lose.
constexpr double kLongDuration = 86399.123456789;
// Written without an exponent this takes 22 digits before the point, and it is too large to pass
// through a 64-bit integer.
constexpr double kHuge = 3e21;

// What must survive module -> text -> parse: the text itself, the whole trial record and the fields that
// neither of them shows bit for bit.
struct Snapshot
{
    // Kept as a plain number so that a failed comparison is not about text alone: two kinds with
    // the same text would still differ here.
    int type = 0;
    std::string text;
    std::string trial;
    std::vector<std::string> fields;

    // Compares the members in order, and the vector by length as well, so a module that comes back
    // as another kind with fewer fields is not equal.
    bool operator==(const Snapshot&) const = default;
};

// Collects what the base class offers, then adds fields for the kinds that have more. The casts
// give null for other kinds, which simply skip that part.
Snapshot Take(const CModuleBase& module)
{
    Snapshot s;
    s.type = static_cast<int>(module.GetModuleType());
    s.text = module.GetText();
    TRIAL_TAG tag;
    // The record is compared as raw bytes, including padding and members that GetTrialInfo may not
    // set. A fixed fill gives those bytes the same content on both sides; otherwise leftovers on
    // the stack could make equal modules differ.
    std::memset(&tag, 0x5A, sizeof tag);
    module.GetTrialInfo(tag);
    // The length is passed because the record can contain zero bytes, at which a plain C string
    // would end.
    s.trial.assign(reinterpret_cast<const char*>(&tag), sizeof tag);
    s.fields.push_back(module.GetSoundList());
    if (auto* vas = dynamic_cast<const CVASBase*>(&module))
    {
        s.fields.insert(s.fields.end(),
                        {vas->GetScaleNameList(), vas->GetPromptList(), vas->GetColorList(), vas->GetStreamNameList()});
    }
    if (auto* a = dynamic_cast<const CAutoSampleDlg*>(&module))
    {
        // The threshold is kept as its bytes, since std::to_string writes six decimals and would
        // hide a small difference.
        char bits[64];
        const double threshold = a->GetThreshold();
        std::memcpy(bits, &threshold, sizeof threshold);
        s.fields.emplace_back(bits, sizeof threshold);
        // The spaces keep neighbouring numbers apart: without them 12 and 3 would look the same as
        // 1 and 23.
        s.fields.push_back(std::to_string(a->GetSamplePeriod()) + " " + std::to_string(a->GetRising()) + " " +
                           std::to_string(a->GetTriggerLine()) + " " + std::to_string(a->GetMaxTriggers()) + " " +
                           std::to_string(a->GetUseTriggering()));
    }
    if (auto* m = dynamic_cast<const CMessageBoxDlg*>(&module))
        s.fields.push_back(m->GetPrompt());
    if (auto* e = dynamic_cast<const CEnterDataDlg*>(&module))
        s.fields.push_back(e->GetFormName());
    return s;
}

// Creates a module, lets the caller fill it as its own type and returns it as the base type. T has
// to be named in the call, because it cannot be deduced from a lambda.
template <typename T>
std::unique_ptr<CModuleBase> Make(const std::function<void(T&)>& fill)
{
    auto module = std::make_unique<T>();
    fill(*module);
    return module;
}

// Builds new modules on each call and hands them over to the caller, who may move them on into a
// profile.
std::vector<std::unique_ptr<CModuleBase>> EveryKind()
{
    std::vector<std::unique_ptr<CModuleBase>> modules;
    modules.push_back(Make<CPlateauDlg>([](CPlateauDlg& m) {
        // The sum 0.1 + 0.2 is 0.30000000000000004 as a double, not 0.3, so 17 significant digits
        // are needed to get it back.
        m.SetDuration(kTenth);
        m.SetLevel(-kSmall);
        m.SetSoundList("a.wav|b.wav");
    }));
    modules.push_back(Make<CDRampDlg>([](CDRampDlg& m) {
        m.SetDuration(kLongDuration);
        m.SetFinalValue(2.0 / 3.0);
        m.SetMeasureStart(0);
    }));
    modules.push_back(Make<CSRampDlg>([](CSRampDlg& m) {
        m.SetDuration(0.001);
        m.SetRate(-kHuge);
    }));
    modules.push_back(Make<CIdleDlg>([](CIdleDlg& m) {
        m.SetTriggerLine(-1);
        m.SetSoundList("idle.wav");
    }));
    modules.push_back(Make<CStimoffDlg>([](CStimoffDlg& m) { m.SetDuration(1.0 / 3.0); }));
    modules.push_back(Make<CSinewaveDlg>([](CSinewaveDlg& m) {
        m.SetDuration(2.5);
        m.SetFrequency(1.0 / 0.07);
        m.SetAmplitude(kSmall);
        // Negative zero equals zero when doubles are compared, so a lost sign could show up only
        // in the text or in the bytes of the record.
        m.SetOffset(-0.0);
    }));
    modules.push_back(Make<CThreshTrackDlg>([](CThreshTrackDlg& m) {
        m.SetDuration(60.5);
        m.SetInputLine(7);
        m.SetFirstStimulus(kTenth);
        m.SetStep(-0.05);
        m.SetPrePulseDuration(0.3);
        m.SetPrePulseValue(-1.1);
        m.SetPulseDuration(0.1);
        m.SetPulseFrequency(33.3);
        m.SetOnsetLine(3);
    }));
    modules.push_back(Make<CContactDlg>([](CContactDlg& m) {
        m.SetMaxPositionVoltage(1.05);
        m.SetForce(kLarge);
    }));
    modules.push_back(Make<CTTLDlg>([](CTTLDlg& m) {
        // The mask 0xA5 has bits 0, 2, 5 and 7, and the states 0x81 set bits 0 and 7, so selected
        // lines occur both on and off.
        m.SetLineMask(0xA5);
        m.SetStateMask(0x81);
    }));
    modules.push_back(Make<CDigitalOutDlg>([](CDigitalOutDlg& m) {
        m.SetTriggerLine(5);
        // The times are out of order and include zero. Six significant digits would shorten the
        // last one, 1000000.5, to 1e+06.
        for (double t : {250.0, 12.7, kTenth, 0.0, 1e6 + 0.5})
            m.AddPulseTime(t);
    }));
    modules.push_back(Make<CSetHaakeCompressorDlg>([](CSetHaakeCompressorDlg& m) { m.SetState(1); }));
    modules.push_back(std::make_unique<CDTIDlg>());
    modules.push_back(Make<CWaitDlg>([](CWaitDlg& m) { m.SetDuration(kSmall * 1e5); }));
    modules.push_back(Make<CMessageBoxDlg>([](CMessageBoxDlg& m) {
        m.SetDuration(0.0);
        m.SetPrompt("Please rate the pain now");
        m.SetSoundList("ding.wav");
    }));
    modules.push_back(Make<CFileStorageDlg>([](CFileStorageDlg& m) { m.SetState(0); }));
    modules.push_back(Make<CEnterDataDlg>([](CEnterDataDlg& m) {
        m.SetDuration(kTenth);
        // Names the form that the fixture's SetUp writes.
        m.SetFormName("form.frm");
    }));
    modules.push_back(Make<CButtonSampleDlg>([](CButtonSampleDlg& m) {
        m.SetDuration(0.0);
        // Lists are joined with bars. Here two scales share one prompt; the next module has one
        // scale and two prompts.
        m.SetScaleName("pain|itch");
        m.SetPrompt("How much?");
        m.SetColor("255|65280");
        m.SetStreamName("Pain|Itch");
        m.SetSoundList("a.wav|b.wav");
    }));
    modules.push_back(Make<CMultiButtonSampleDlg>([](CMultiButtonSampleDlg& m) {
        m.SetDuration(12.5);
        m.SetScaleName("scale");
        m.SetPrompt("left|right");
        m.SetColor("1|2");
        m.SetStreamName("L|R");
    }));
    modules.push_back(Make<CAutoSampleDlg>([](CAutoSampleDlg& m) {
        m.SetDuration(5.0);
        m.SetSamplePeriod(1234);
        m.SetScaleName("pain");
        m.SetPrompt("Move the slider");
        m.SetColor("16711680");
        m.SetStreamName("Auto");
    }));
    // The second module of this kind turns triggering on, so that both forms of its text are read
    // back. The one above leaves the trigger settings at their defaults.
    modules.push_back(Make<CAutoSampleDlg>([](CAutoSampleDlg& m) {
        m.SetDuration(kLongDuration);
        m.SetSamplePeriod(100);
        m.SetScaleName("pain");
        m.SetPrompt("p");
        m.SetColor("0");
        m.SetStreamName("Auto");
        m.SetUseTriggering(true);
        m.SetThreshold(50.4);
        m.SetRising(false);
        m.SetMaxTriggers(3);
        m.SetTriggerLine(7);
    }));
    return modules;
}

// The parameter is true for the run with decimal commas.
class RoundTrip : public testing::TestWithParam<bool>
{
protected:
    // Runs after m_env is constructed, so the home folder is known when the form for the EnterData
    // module is stored.
    void SetUp() override
    {
        std::filesystem::create_directories(m_env.Home() + "/FRM");
        CFRMParam form;
        form.m_items = {CFRMItem("Itch")};
        kivex_test::WriteFile(m_env.Home() + "/FRM/form.frm", form.Store());
    }

    kivex_test::AppEnvironment m_env;
};

TEST_P(RoundTrip, EveryModuleKindReadsBackFromItsText)
{
    // Held for the whole test, so the locale is released on every way out, including a skip or a
    // failed assertion. A number written with a decimal comma would be torn apart, because commas
    // also separate the arguments.
    std::unique_ptr<kivex_test::DecimalCommaLocale> locale;
    if (GetParam())
    {
        locale = std::make_unique<kivex_test::DecimalCommaLocale>();
        if (!locale->Active())
            GTEST_SKIP() << "no locale with decimal commas on this machine";
    }
    for (const auto& module : EveryKind())
    {
        const Snapshot before = Take(*module);
        SCOPED_TRACE(before.text);
        CV6Profile profile;
        // These two checks must stop the test on failure, since GetAt(0) below relies on exactly
        // one parsed module.
        ASSERT_TRUE(profile.Translate(before.text, nullptr, true)) << profile.GetError().m_strMessage;
        ASSERT_EQ(profile.GetSize(), 1);
        EXPECT_EQ(Take(*profile.GetAt(0)), before);
    }
}

// The names end up in the test names, which may hold only letters, digits and underscores and must
// be unique.
INSTANTIATE_TEST_SUITE_P(Locale, RoundTrip, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "DecimalComma" : "Default";
});

// A whole profile reads back to the same text, and older texts with abbreviated numbers still read.
TEST(RoundTripProfile, ProfileTextIsStable)
{
    kivex_test::AppEnvironment env;
    std::string text;
    CV6Profile original;
    original.Add(std::make_unique<CDTIDlg>());
    for (auto& module : EveryKind())
    {
        // EnterData is left out: it names a form, and this test does not use the fixture that
        // writes one.
        if (module->GetModuleType() != ModuleType::EnterData)
            original.Add(std::move(module));
    }
    CV6Profile copy;
    ASSERT_TRUE(copy.Translate(original.GetText(), nullptr, true)) << copy.GetError().m_strMessage;
    EXPECT_EQ(copy.GetText(), original.GetText());

    // The exponent form that a fixed six-digit format gave large numbers never read back.
    EXPECT_FALSE(copy.Translate("Plateau(0.333333, 1e+06, \"\")", nullptr, false));
    // The same object is used again, and the text below holds just these two statements, so
    // Translate must drop the modules of the earlier profile.
    ASSERT_TRUE(copy.Translate("Plateau(0.333333, 1000000, \"\")\nTriggerOut(3,100,250)", nullptr, true));
    EXPECT_EQ(copy.GetText(), "Plateau(0.333333, 1000000, \"\")\nTriggerOut(3,100,250)");
}

} // namespace
