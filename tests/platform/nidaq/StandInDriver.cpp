#include "StandInDriver.h"

#include "platform/nidaq/NiBackend.h"
#include "platform/nidaq/SimNiDaqmx.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sstream>

namespace kivex_test
{
CStandInDriver::CStandInDriver(bool withBox, bool choose)
{
    // The program's driver path opens the same library: one copy, whose controls are these.
    m_handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_handle, nullptr) << dlerror();
    // Resets before the program is pointed at the library, so the backend starts with the table
    // chosen here.
    Control<void(const DaqmxFunctions*)>("KivexStandInReset")(withBox ? &nisim::SimulatedFunctions() : nullptr);
    std::string why;
    if (choose)
        EXPECT_TRUE(nidaq::UseDriverLibrary(Path(), &why)) << why;
}

CStandInDriver::~CStandInDriver()
{
    Control<void(const DaqmxFunctions*)>("KivexStandInReset")(nullptr);
    // The backend changes before dlclose, which gives up just this object's reference to the
    // library.
    nidaq::UseSimulatedBox("tests");
    if (m_handle)
        dlclose(m_handle);
}

std::string CStandInDriver::Path() { return KIVEX_DAQMX_STANDIN; }

std::string CStandInDriver::IncompletePath() { return KIVEX_DAQMX_STANDIN_INCOMPLETE; }

template <typename Function>
Function* CStandInDriver::Control(const char* name) const
{
    // The compiler cannot check Function against the export: the signature written at each call
    // must match the library's own.
    auto* function = reinterpret_cast<Function*>(m_handle ? dlsym(m_handle, name) : nullptr);
    if (!function)
        ADD_FAILURE() << "the stand-in driver lacks " << name;
    return function;
}

void CStandInDriver::FailCall(const std::string& name, int after, int code, const std::string& text)
{
    Control<void(const char*, int, int32, const char*)>("KivexStandInFailCall")(name.c_str(), after, code,
                                                                                text.c_str());
}

void CStandInDriver::FailAlways(const std::string& name, int code, const std::string& text)
{
    Control<void(const char*, int32, const char*)>("KivexStandInFailAlways")(name.c_str(), code, text.c_str());
}

void CStandInDriver::Heal(const std::string& name) { Control<void(const char*)>("KivexStandInHeal")(name.c_str()); }

void CStandInDriver::ShortCount(const std::string& name, int calls)
{
    // The export takes no count, so each pass arms one short count; calls = 3 makes three passes.
    for (int i = 0; i < calls; ++i)
        Control<void(const char*)>("KivexStandInShortCount")(name.c_str());
}

void CStandInDriver::SlowCall(const std::string& name, double seconds)
{
    Control<void(const char*, double)>("KivexStandInSlowCall")(name.c_str(), seconds);
}

std::vector<std::string> CStandInDriver::Calls() const
{
    auto* calls = Control<uInt32(char*, uInt32)>("KivexStandInCalls");
    // The first call, with a null buffer, asks for the length; the extra byte leaves room for the
    // terminator.
    std::string text(calls(nullptr, 0) + 1, '\0');
    calls(text.data(), static_cast<uInt32>(text.size()));
    std::vector<std::string> lines;
    // Going through c_str() ends the text at its first null, so padding never becomes a line.
    std::istringstream stream(text.c_str());
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<CStandInDriver::Call> CStandInDriver::CallLog() const
{
    auto* log = Control<uInt32(char*, uInt32)>("KivexStandInCallLog");
    std::string text(log(nullptr, 0) + 1, '\0');
    log(text.data(), static_cast<uInt32>(text.size()));
    std::vector<Call> calls;
    std::istringstream stream(text.c_str());
    Call call;
    int failed = 0;
    // Records are name, time and a 0 or 1 flag separated by white space; an incomplete last record
    // ends the loop unstored.
    while (stream >> call.name >> call.time >> failed)
    {
        call.failed = failed != 0;
        calls.push_back(call);
    }
    return calls;
}

void CStandInDriver::HoldReads(bool hold) { Control<void(int)>("KivexStandInHoldReads")(hold ? 1 : 0); }

void CStandInDriver::HoldCallbacks(bool hold) { Control<void(int)>("KivexStandInHoldCallbacks")(hold ? 1 : 0); }

int CStandInDriver::HeldReads() const { return Control<int()>("KivexStandInHeldReads")(); }

void CStandInDriver::FireCallback() { Control<void()>("KivexStandInFireCallback")(); }

unsigned long long CStandInDriver::CallbacksDone() const
{
    return Control<unsigned long long()>("KivexStandInCallbacksDone")();
}

int CStandInDriver::ClearsDuringCallbacks() const { return Control<int()>("KivexStandInClearsDuringCallbacks")(); }

std::string NiBackendName(const ::testing::TestParamInfo<NiBackendKind>& info)
{
    return info.param == NiBackendKind::SimulatedBox ? "SimulatedBox" : "StandInDriver";
}

std::unique_ptr<CStandInDriver> UseNiBackend(NiBackendKind kind)
{
    // The caller must keep the result: dropping it runs the destructor, which selects the
    // simulated box again.
    if (kind == NiBackendKind::StandInDriver)
        return std::make_unique<CStandInDriver>();
    nidaq::UseSimulatedBox("tests");
    return nullptr;
}
} // namespace kivex_test
