/*
 * Names a crash report after its local time without calling localtime in the signal handler.
 * Prepare, run at install, records the zone offset in force at that moment and each change over
 * about three years ahead. At picks the offset for a given time from that table. ReportName shifts
 * the time by the offset, converts it to a civil date and writes "YYYYMMDD_HHMMSS.dmp", which is
 * 19 characters plus the terminator.
 */
#include "diag/CrashTime.h"

#include <cstring>

namespace CrashTime {
namespace {

struct CivilTime
{
    long long year;
    unsigned month, day, hour, minute, second;
};

// Seconds since the epoch (already shifted to local time) as a calendar date: the days-from-civil
// algorithm run backwards, valid for every date of the proleptic Gregorian calendar.
CivilTime ToCivil(long long seconds)
{
    // Floor division: -1 second gives day -1 with 86399 seconds left.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01 instead of 1970-01-01. Second 0 becomes day 719468, era 4, and
    // finally 1970-01-01.
    days += 719468;
    // An era is 400 years, exactly 146097 days. The adjustment floors negative days into the
    // earlier era.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so January and February belong to the next year.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

long LocalOffset(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

} // namespace

void ZoneOffsets::Prepare(std::time_t now)
{
    constexpr std::time_t kDay = 86400;
    constexpr int kDays = 3 * 366;
    m_count = 0;
    m_entries[m_count++] = {now, LocalOffset(now)};
    std::time_t previous = now;
    // The offset is probed once a day, and entries stop at kMax.
    for (int day = 1; day <= kDays && m_count < kMax; ++day) {
        const std::time_t next = now + day * kDay;
        if (LocalOffset(next) == m_entries[m_count - 1].offset) {
            previous = next;
            continue;
        }
        std::time_t low = previous;
        std::time_t high = next;
        // Bisection keeps low on the old offset and high on the new one until they are one second
        // apart, so high is the change's first second.
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (LocalOffset(middle) == m_entries[m_count - 1].offset ? low : high) = middle;
        }
        m_entries[m_count++] = {high, LocalOffset(high)};
        previous = next;
    }
}

long ZoneOffsets::At(std::time_t when) const
{
    long offset = m_count > 0 ? m_entries[0].offset : 0;
    // Entries start in increasing order. A time before the first change, including one before now,
    // gets the install-time offset.
    for (int i = 1; i < m_count && m_entries[i].start <= when; ++i) {
        offset = m_entries[i].offset;
    }
    return offset;
}

void ReportName(std::time_t when, long offsetSeconds, char (&name)[20])
{
    const CivilTime t = ToCivil(static_cast<long long>(when) + offsetSeconds);
    int n = 0;
    // Writes a fixed number of digits, zero-padded: month 3 becomes "03".
    auto put = [&](unsigned long long value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            name[n + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        n += digits;
    };
    put(static_cast<unsigned long long>(t.year), 4);
    put(t.month, 2);
    put(t.day, 2);
    name[n++] = '_';
    put(t.hour, 2);
    put(t.minute, 2);
    put(t.second, 2);
    // Copies ".dmp" with its terminator, filling the 20 bytes exactly.
    std::memcpy(name + n, ".dmp", 5);
}

} // namespace CrashTime
