#include "run_data/CreationInfo.h"

#include "app_core/KivexApp.h"
#include "platform/Text.h"
#include "run_data/KVXArchive.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

constexpr double kSecondsPerDay = 86400.0;
constexpr double kOleDateOf1970 = 25569.0;
constexpr int kMaxYear = 9999;

const char kShortMonths[] = "Jan       Feb       Mar       Apr       May       Jun       "
                            "Jul       Aug       Sep       Oct       Nov       Dec       ";
const char kLongMonths[] = "January   February  March     April     May       June      "
                           "July      August    September October   November  December  ";
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::vector<std::string> SplitDateTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text)
    {
        if (c == ',' || c == ' ' || c == ':')
        {
            if (!token.empty())
                tokens.push_back(std::move(token));
            token.clear();
        }
        else
            token += c;
    }
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

// Month 0..11 from its slot in the table, -1 when the token does not occur there.
int LookUpMonth(const std::string& token, const std::string& table)
{
    std::size_t at = table.find(token);
    return at == std::string::npos ? -1 : static_cast<int>(at / 10);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (month 0..11).
long long DaysFrom1970(int year, int month, int day)
{
    int y = year - (month < 2 ? 1 : 0);
    int m = month + 1;
    long long era = y / 400;
    long long yearOfEra = y - era * 400;
    long long dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::tm CalendarOf(double seconds)
{
    std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm fields = {};
    gmtime_r(&t, &fields);
    return fields;
}

} // namespace

bool CCreationInfo::IsPossible() const
{
    // 10000-01-01 00:00:00, the first moment past the calendar's years.
    constexpr double kEndOfYear9999 = 253402300800.0;
    return std::isfinite(m_dCreationTime) && std::fabs(m_dCreationTime) < kEndOfYear9999;
}

void CCreationInfo::CheckLoaded(CKVXArchive& archive) const
{
    if (!archive.IsDamaged() && !IsPossible())
        archive.MarkDamaged(kImpossibleCreationTime);
}

void CCreationInfo::SetNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    m_dCreationTime = static_cast<double>(now + local.tm_gmtoff);
}

void CCreationInfo::Serialize(CKVXArchive& archive) { archive.TransferDouble(m_dCreationTime); }

bool CCreationInfo::Parse(const std::string& text)
{
    std::vector<std::string> tokens = SplitDateTokens(text);
    bool asctimeForm = text.size() > 3 && text[3] == ' ';
    // Token positions of month, day, year, hour, minute, second in each form.
    const int order[2][6] = {{1, 2, 6, 3, 4, 5}, {1, 2, 3, 4, 5, 6}};
    const int* at = order[asctimeForm ? 0 : 1];
    std::size_t needed = asctimeForm ? 7 : 8;
    if (tokens.size() < needed)
        return false;
    int month = LookUpMonth(tokens[at[0]], asctimeForm ? kShortMonths : kLongMonths);
    auto number = [&](int index) { return std::atoi(tokens[at[index]].c_str()); };
    int day = number(1);
    int year = number(2);
    int hour = number(3);
    int minute = number(4);
    int second = number(5);
    if (!asctimeForm && tokens[7].find("PM") != std::string::npos && hour < 12)
        hour += 12;
    if (month < 0 || year < 1970 || year > kMaxYear || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    m_dCreationTime =
        static_cast<double>(DaysFrom1970(year, month, day) * 86400LL + hour * 3600 + minute * 60 + second);
    return true;
}

std::string CCreationInfo::Format(double seconds, int mode) const
{
    if (m_dCreationTime == 0)
        mode = static_cast<int>(TimeFormat::Seconds);
    switch (static_cast<TimeFormat>(mode))
    {
    case TimeFormat::Seconds: return platform::FormatC("%.6f", seconds);
    case TimeFormat::ClockTime:
    {
        std::tm fields = CalendarOf(std::trunc(m_dCreationTime + seconds));
        std::string fraction = platform::FormatC("%.4f", 1 + seconds);
        return platform::FormatC("%02d:%02d:%02d.", fields.tm_hour, fields.tm_min, fields.tm_sec) +
               fraction.substr(fraction.find('.') + 1);
    }
    case TimeFormat::OleDate: return platform::FormatC("%.10f", ToOleDate(seconds));
    }
    KVX_INTERNAL_ERROR();
    return {};
}

std::string CCreationInfo::FormatLong() const
{
    std::tm f = CalendarOf(m_dCreationTime);
    int hour12 = f.tm_hour % 12 == 0 ? 12 : f.tm_hour % 12;
    return platform::FormatC("%s, %s %02d, %d %d:%02d:%02d %s", kDayNames[f.tm_wday], kMonthNames[f.tm_mon], f.tm_mday,
                             f.tm_year + 1900, hour12, f.tm_min, f.tm_sec, f.tm_hour < 12 ? "AM" : "PM");
}

std::string CCreationInfo::RecordingStartText(const std::string& stored) const
{
    return m_dCreationTime == 0 ? stored : FormatLong();
}

std::string CCreationInfo::FileStamp() const
{
    std::tm f = CalendarOf(m_dCreationTime);
    return platform::FormatC("%d-%02d-%02d_%02d-%02d-%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                             f.tm_min, f.tm_sec);
}

double CCreationInfo::ToOleDate(double seconds) const
{
    if (m_dCreationTime == 0)
        return seconds;
    return (m_dCreationTime + seconds) / kSecondsPerDay + kOleDateOf1970;
}
