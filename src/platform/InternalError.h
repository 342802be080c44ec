// The internal-error report as the platform layer raises it (an inconsistency in our own code, with its file and
// line). The platform cannot log it itself: the application installs the function that does. Until then a report
// goes to standard error. Any thread.
#pragma once

namespace platform
{

using InternalErrorReport = void (*)(const char* file, int line);

// Installs the report (nullptr: standard error). Any thread; a report in progress finishes with the old one.
void SetInternalErrorReport(InternalErrorReport report);
void ReportInternalError(const char* file, int line);

} // namespace platform

// The platform's internal-error report with the caller's file and line.
#define PLATFORM_INTERNAL_ERROR() platform::ReportInternalError(__FILE__, __LINE__)
