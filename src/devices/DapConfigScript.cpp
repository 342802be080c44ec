/*
 * Builds the text of the board's configuration script from the routine list. The head resets the
 * board and declares the shared variables, the definitions set up output and input pipes, and the
 * process starts the hub and one task per routine. The pipe numbers are worked out once, in
 * MakeWiring, and both later sections take them from there, so that a routine reads the pipe that
 * was defined for it.
 */
#include "devices/DapConfigScript.h"

#include "devices/DapRoutineParams.h"
#include "platform/Text.h"
#include "app_core/KivexApp.h"

namespace
{
class ScriptWriter
{
public:
    void Line(const std::string& text) { m_text += text + "\r\n"; }
    void Blank() { m_text += "\r\n"; }
    // Moves the text out, so the writer is finished after this call.
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};

// The date in English whatever the user's locale: "Monday, March 02, 2015  14:05:09".
std::string EnglishDate(const std::tm& t)
{
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // The double modulo keeps the index inside the table even for a negative field: weekday -1
    // gives 6, "Saturday".
    return platform::FormatC("%s, %s %02d, %d  %02d:%02d:%02d", days[(t.tm_wday % 7 + 7) % 7],
                             months[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min,
                             t.tm_sec);
}

void WriteHead(ScriptWriter& out, const std::tm& now)
{
    const std::string rule = ";" + std::string(61, '=');
    out.Line(rule);
    out.Line("; This file was automatically created from within Kivex on ");
    out.Line("; " + EnglishDate(now));
    out.Line(rule);
    out.Blank();
    out.Line("RESET");
    out.Blank();
    for (const char* option :
         {"ERRORQ=OFF", "OVERFLOWQ=OFF", "UNDERFLOWQ=OFF", "BUFFERING=OFF", "SYSINECHO=OFF", "SCHEDULING=FIXED"})
        out.Line(std::string("OPTIONS ") + option);
    out.Blank();
    out.Line("VARIABLE DAPTIME DOUBLE");
    out.Line("VECTOR ANIN FLOAT =    (0,0,0,0,0,0,0,0,0,0)");
    // Twenty zeros; only the first goes without a leading comma.
    std::string hub = "VECTOR HUB_CHANNELS LONG = (";
    for (int i = 0; i < 20; ++i)
        hub += i ? ",0" : "0";
    out.Line(hub + ")");
    out.Blank();
}

// Per routine: its input pipe number (2k + 1 for the k-th input routine, else 0) and output number k.
struct Wiring
{
    // The first two vectors run parallel to the routine list, with -1 as output number for a
    // routine without buffered output. The other two hold only the routines concerned, as pointers
    // the list still owns, so the wiring must not outlive it.
    std::vector<int> inputPipe;
    std::vector<int> outputNumber;
    std::vector<const CDAPRoutineInfo*> inputs;
    std::vector<const CDAPRoutineInfo*> outputs;
};

Wiring MakeWiring(const std::vector<std::unique_ptr<CDAPRoutineInfo>>& routines)
{
    Wiring wiring;
    for (const auto& routine : routines)
    {
        // The numbers come from the list sizes before this routine is added. For an input, a
        // buffered output and another input, inputPipe becomes 1, 0, 3 and outputNumber -1, 0, -1.
        wiring.inputPipe.push_back(routine->HasInput() ? 2 * static_cast<int>(wiring.inputs.size()) + 1 : 0);
        wiring.outputNumber.push_back(routine->HasBufferedOutput() ? static_cast<int>(wiring.outputs.size()) : -1);
        if (routine->HasInput())
            wiring.inputs.push_back(routine.get());
        if (routine->HasBufferedOutput())
            wiring.outputs.push_back(routine.get());
    }
    return wiring;
}

void WriteDefinitions(ScriptWriter& out, const Wiring& wiring, bool useDigitalExpansion)
{
    const int nOut = static_cast<int>(wiring.outputs.size());
    // Without a buffered output the whole output section is left out.
    if (nOut > 0)
    {
        out.Line(platform::FormatC("ODEF MAIN_OUTPUT %d", nOut));
        out.Line("  UPDATE BURST");
        for (int k = 0; k < nOut; ++k)
            out.Line(platform::FormatC("  SET OP%d A%d", k, wiring.outputs[k]->m_record.outputChannel));
        // The time shrinks with the number of outputs, so that one round over all of them stays at
        // 100: two outputs give 50, four give 25.
        out.Line(platform::FormatC("  TIME %g", 100.0 / nOut));
        out.Line("  OUTPUTWAIT 6");
        out.Line("END");
        out.Blank();
    }
    const int nIn = static_cast<int>(wiring.inputs.size());
    out.Line("IDEF MAIN_INPUT");
    // Each input routine takes two pipes, an even one on B0 and the odd one after it on its analog
    // channel. Two inputs give CHANNELS 4, with B0 on IP0 and IP2 and the analog channels on IP1
    // and IP3.
    out.Line(platform::FormatC("    CHANNELS %d", nIn ? 2 * nIn : 1));
    // The input section is needed even without analog inputs, because a digital routine reads IP0.
    if (nIn == 0)
        out.Line("    SET IP0 B0");
    for (int k = 0; k < nIn; ++k)
    {
        const DapRoutineRecord& record = wiring.inputs[k]->m_record;
        out.Line(platform::FormatC("    SET IP%d B0", 2 * k));
        // D selects a differential input, S a single-ended one.
        out.Line(
            platform::FormatC("    SET IP%d %c%d", 2 * k + 1, record.differential ? 'D' : 'S', record.inputChannel));
    }
    out.Line("    TIME 3");
    out.Line("END");
    out.Blank();
    if (useDigitalExpansion)
    {
        out.Line("; Set up digital expansion ports");
        out.Line("OUTPORT 0..3 TYPE=0");
        out.Line("; Set up analog expansion ports");
        out.Line("OUTPORT 4..11 TYPE=1");
        out.Blank();
    }
}

// Lists the even pipes, which WriteDefinitions sets to B0. Three inputs give "IP(0,2,4)"; with one
// or none only IP0 carries B0, and the plain name is enough.
std::string DigitalPorts(const Wiring& wiring)
{
    const int nIn = static_cast<int>(wiring.inputs.size());
    if (nIn <= 1)
        return "IP0";
    std::string ports = "IP(";
    for (int k = 0; k < nIn; ++k)
        ports += platform::FormatC(k ? ",%d" : "%d", 2 * k);
    return ports + ")";
}

// Writes one task line per routine, in list order. The index i finds the wiring, while the
// routine's id goes into the task's arguments and its output pipe name; the two must not be
// confused.
void WriteProcess(ScriptWriter& out, const std::vector<std::unique_ptr<CDAPRoutineInfo>>& routines,
                  const Wiring& wiring)
{
    out.Line("PDEF MAIN_PROCESS");
    out.Line("    HUB_ROUTINE(CP2IN,CP2OUT,HUB_CHANNELS,DAPTIME)");
    for (std::size_t i = 0; i < routines.size(); ++i)
    {
        const DapRoutineRecord& r = routines[i]->m_record;
        const int id = r.routineId;
        switch (static_cast<DapRoutineType>(r.type))
        {
        case DapRoutineType::DigitalIo:
            out.Line("    DIGIO_ROUTINE(" + DigitalPorts(wiring) + ",HUB_CHANNELS," +
                     platform::FormatC("%d,DAPTIME)", id));
            break;
        case DapRoutineType::Discriminator:
            // Output pipes start at id + 3, so id 0 writes to CP3OUT and stays clear of the hub's
            // CP2OUT.
            out.Line(
                platform::FormatC("    DISCR_ROUTINE(IP%d,CP%dOUT,HUB_CHANNELS, %d)", wiring.inputPipe[i], id + 3, id));
            break;
        case DapRoutineType::AnalogInput:
            out.Line(platform::FormatC("    ANIN_ROUTINE(IP%d,CP%dOUT,HUB_CHANNELS,%d,ANIN,DAPTIME)",
                                       wiring.inputPipe[i], id + 3, id));
            break;
        case DapRoutineType::Control:
        {
            std::string line = platform::FormatC("    CTRL_ROUTINE(ANIN,DAPTIME,HUB_CHANNELS,%d", id);
            // The output pipe is an optional last argument; without buffered output the call ends
            // after the id.
            if (wiring.outputNumber[i] >= 0)
                line += platform::FormatC(",OP%d", wiring.outputNumber[i]);
            out.Line(line + ")");
            break;
        }
        default: KVX_INTERNAL_ERROR();
        }
    }
    out.Line("END");
}
} // namespace

std::string BuildDapConfigScript(const std::vector<std::unique_ptr<CDAPRoutineInfo>>& routines,
                                 bool useDigitalExpansion, const std::tm& now)
{
    ScriptWriter out;
    // The head goes first because it declares DAPTIME, ANIN and HUB_CHANNELS, which the process
    // section names. The time comes from the caller, so equal arguments give equal text.
    WriteHead(out, now);
    const Wiring wiring = MakeWiring(routines);
    WriteDefinitions(out, wiring, useDigitalExpansion);
    WriteProcess(out, routines, wiring);
    return out.Take();
}
