/*
 * Sends internal errors through one replaceable function pointer.
 */
#include "platform/InternalError.h"

#include <atomic>
#include <cstdio>

namespace platform
{
namespace
{
std::atomic<InternalErrorReport> g_report{nullptr};
}

void SetInternalErrorReport(InternalErrorReport report) { g_report = report; }

void ReportInternalError(const char* file, int line)
{
    // One load serves both test and call, so a concurrent reset cannot come between them.
    if (const InternalErrorReport report = g_report.load())
        report(file, line);
    else
        std::fprintf(stderr, "Kivex: internal error at %s:%d\n", file, line);
}

} // namespace platform
